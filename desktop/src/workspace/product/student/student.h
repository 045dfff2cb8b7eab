// What the teacher's page of one student says in words: the state of a
// homework, the homework of one held class, a class's length and the
// one-line summary of a homework entry. Pure functions of the records, the
// time given and the zone given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/study/held_class.h"
#include "control/study/homework.h"
#include "control/study/profile.h"
#include "kit/local_zone.h"
#include "workspace/product/students/students.h"

namespace workspace::product::student {

// A homework entry's pill: its word and tone.
struct State {
  std::string_view word;
  students::Tone tone;

  friend bool operator==(const State&, const State&) = default;
};

// Speaking and free video homework are commented on ("点评"); the other
// kinds are marked ("批改").
bool spoken(quro_core::control::study::Kind kind);
// Open homework is overdue only while its due time lies strictly before `now_ms`.
State state(const quro_core::control::study::Homework& homework, std::int64_t now_ms);
// The button of a homework entry: "批改" or "点评" while it waits for the
// teacher, else "查看".
std::string_view action_label(const quro_core::control::study::Homework& homework);
// "读字", "写字", "口语", "视频", "互动".
std::string_view kind_word(quro_core::control::study::Kind kind);

// "{title} · {state}" of every homework given in the class `lesson_id`, in
// list order, joined with "；"; "没有布置" when there is none.
std::string lesson_homework(std::span<const quro_core::control::study::Homework> homework, std::string_view lesson_id,
                            std::int64_t now_ms);

// The instant of an RFC 3339 time in epoch milliseconds, rounded toward the
// past; none when the text is no such time.
std::optional<std::int64_t> lesson_ms(std::string_view text);

// A class's length in whole minutes, at least 1. The service's two instants
// may lie anywhere in 64 bits, so their difference saturates instead of
// overflowing.
std::int64_t class_minutes(std::int64_t started_ms, std::int64_t ended_ms);
// "{} 分钟" of a finished class, "—" of one still running.
std::string length_text(const quro_core::control::study::HeldClass& held);

// "{minutes}:{seconds:02}" of a hand-in's length; a negative length is 0.
std::string video_length(std::int64_t duration_ms);
// Local "MM-DD" or "MM-DD HH:MM"; empty out of the date range.
std::string local_day(std::int64_t ms, const quro_core::kit::LocalZone& zone);
std::string local_stamp(std::int64_t ms, const quro_core::kit::LocalZone& zone);

// The summary line of a homework entry: its chips joined with " · ".
std::string homework_meta(const quro_core::control::study::Homework& homework, const quro_core::kit::LocalZone& zone);

// The header's line under the name: each course with its teachers ("还没有
// 加入课程" without one), then "下次上课 {next}" when `next` is given, joined
// with "；".
std::string info_line(const quro_core::control::study::Profile& profile, const std::optional<std::string>& next);
// "上了 {} 节课", with " · 缺 {} 节" when a class was missed.
std::string attendance(const quro_core::control::study::Profile& profile);

}  // namespace workspace::product::student
