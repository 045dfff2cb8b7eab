/*
 * Turns homework, held-class and profile records into the short Chinese texts that the student's
 * page paints. The clock and the zone come in as arguments, so the same records, time and zone
 * give the same words. The homework functions look at the status first and then, where the wording
 * differs, at whether the kind is spoken, which keeps pill, button and summary in step with one
 * another. The longer summaries gather their parts in a list and join them last, so a part that is
 * left out leaves no stray separator.
 */
#include "workspace/product/student/student.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/rfc3339.h"
#include "kit/text.h"
#include "workspace/product/family/family.h"
#include "workspace/product/students/time.h"

namespace workspace::product::student {
namespace {

using quro_core::control::study::Homework;
using quro_core::control::study::HomeworkStatus;
using quro_core::control::study::Kind;

// A comment made of nothing but Unicode white space counts as none, so it earns no chip.
bool has_words(const std::optional<std::string>& comment) {
  return comment && !quro_core::kit::trim_unicode_white_space(*comment).empty();
}

// The counter has the type of `count`, so even 255 ends the loop without wrapping; 3 gives "★★★"
// and 0 an empty string.
std::string stars(std::uint8_t count) {
  std::string made;
  for (std::uint8_t i = 0; i < count; ++i) made += "★";
  return made;
}

// Any source other than the two named ones, an empty one included, reads as recorded on the spot.
std::string_view source_word(std::string_view source) {
  if (source == "cards") return "跟着字卡录";
  if (source == "album") return "从相册上传";
  return "现场录";
}

// Separators go between parts only: no parts give an empty line and one part stands alone. An
// empty part is not skipped and still gets its separator, so callers leave out what they don't
// want shown.
std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += between;
    line += parts[i];
  }
  return line;
}

}  // namespace

bool spoken(Kind kind) { return kind == Kind::Speak || kind == Kind::Free; }

State state(const Homework& homework, std::int64_t now_ms) {
  switch (homework.status) {
    case HomeworkStatus::Open:
      // Homework without a due time never turns overdue, however old it is.
      if (homework.due_at && *homework.due_at < now_ms) return {"逾期", students::Tone::Alert};
      return {"没交", students::Tone::Quiet};
    case HomeworkStatus::Submitted: return {spoken(homework.kind) ? "待点评" : "待批改", students::Tone::Info};
    case HomeworkStatus::Reviewed: return {spoken(homework.kind) ? "已点评" : "已批改", students::Tone::Good};
    case HomeworkStatus::Returned: return {"要重交", students::Tone::Quiet};
  }
  // A status outside the four cases lands here and reads as not handed in.
  return {"没交", students::Tone::Quiet};
}

std::string_view action_label(const Homework& homework) {
  if (homework.status != HomeworkStatus::Submitted) return "查看";
  return spoken(homework.kind) ? "点评" : "批改";
}

std::string_view kind_word(Kind kind) {
  switch (kind) {
    case Kind::Read: return "读字";
    case Kind::Write: return "写字";
    case Kind::Speak: return "口语";
    case Kind::Free: return "视频";
    case Kind::Interactive: return "互动";
  }
  // A kind outside the five cases falls back to the reading word, so the first chip of a summary
  // is never blank.
  return "读字";
}

std::string lesson_homework(std::span<const Homework> homework, std::string_view lesson_id, std::int64_t now_ms) {
  std::string joined;
  for (const Homework& entry : homework) {
    // Homework that belongs to no lesson is skipped before the comparison, so an empty `lesson_id`
    // does not collect it.
    if (!entry.lesson_id || *entry.lesson_id != lesson_id) continue;
    if (!joined.empty()) joined += "；";
    joined += fmt::format("{} · {}", entry.title, state(entry, now_ms).word);
  }
  return joined.empty() ? std::string("没有布置") : joined;
}

std::optional<std::int64_t> lesson_ms(std::string_view text) {
  auto parsed = quro_core::kit::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  // Floor also rounds times before 1970 downward, where a plain cast would go toward zero: 0.4 ms
  // before the epoch becomes -1, not 0.
  return std::chrono::floor<std::chrono::milliseconds>(parsed->instant).time_since_epoch().count();
}

std::int64_t class_minutes(std::int64_t started_ms, std::int64_t ended_ms) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  std::int64_t length = 0;
  // The limit is moved by `started_ms` instead of subtracting first, because signed overflow is
  // undefined. Adding a negative start to the maximum cannot overflow. With a start of -1 and an
  // end at the maximum, the end exceeds maximum - 1, so the length is pinned to the maximum.
  if (started_ms < 0 && ended_ms > kMost + started_ms) {
    length = kMost;
  } else if (started_ms > 0 && ended_ms < kLeast + started_ms) {
    // The mirror case: a positive start added to the minimum stays in range. A start of 0 needs
    // neither check, since the difference is then the end itself.
    length = kLeast;
  } else {
    length = ended_ms - started_ms;
  }
  // Division drops the started minute and the floor of 1 covers the rest: 150000 ms gives 2, 59999
  // ms gives 1, and an end before the start also gives 1.
  return std::max<std::int64_t>(length / 60000, 1);
}

std::string length_text(const quro_core::control::study::HeldClass& held) {
  if (!held.ended_at) return "—";
  return fmt::format("{} 分钟", class_minutes(held.started_at, *held.ended_at));
}

std::string video_length(std::int64_t duration_ms) {
  const std::int64_t length = std::max<std::int64_t>(duration_ms, 0);
  // Minutes are not folded into hours, and part seconds are dropped: 3725900 ms gives "62:05".
  return fmt::format("{}:{:02}", length / 60000, (length / 1000) % 60);
}

std::string local_day(std::int64_t ms, const quro_core::kit::LocalZone& zone) { return students::date(ms, zone); }

std::string local_stamp(std::int64_t ms, const quro_core::kit::LocalZone& zone) {
  // Leaving here keeps the empty optional from being read below, and keeps a lone space from
  // standing in for the stamp.
  const auto local = students::local_of(ms, zone);
  if (!local) return "";
  return students::date(ms, zone) + " " + family::clock_text(*local);
}

std::string homework_meta(const Homework& homework, const quro_core::kit::LocalZone& zone) {
  // Once the homework is reviewed, the due date and the character count drop out and the outcome
  // takes their place. Open reading homework with three steps done and ten characters might read
  // "读字 · 截止 05-20 · 做了 3 步 · 10 个字".
  const bool reviewed = homework.status == HomeworkStatus::Reviewed;
  std::vector<std::string> chips{std::string(kind_word(homework.kind))};
  if (!reviewed && homework.due_at) chips.push_back("截止 " + local_day(*homework.due_at, zone));
  // `work` and `latest` are tested independently, so an entry that carries both gets chips from
  // both, those of `work` first.
  if (const auto& work = homework.work) {
    if (reviewed && work->review) {
      if (work->review->stars > 0) chips.push_back(stars(work->review->stars));
      if (has_words(work->review->comment)) chips.emplace_back("有评语");
    } else if (homework.status == HomeworkStatus::Submitted) {
      if (work->finished_at) chips.push_back(local_stamp(*work->finished_at, zone) + " 交");
      chips.push_back(fmt::format("{} 步", work->answered));
    } else if (work->answered != 0) {
      chips.push_back(fmt::format("做了 {} 步", work->answered));
    }
  }
  if (const auto& latest = homework.latest) {
    if (latest->submitted_at) chips.push_back(local_stamp(*latest->submitted_at, zone) + " 交");
    if (reviewed && latest->review) {
      const auto& review = *latest->review;
      if (!review.marks.empty()) {
        std::size_t right = 0;
        // Seven correct marks out of ten give "认对 7 / 10".
        for (const auto& mark : review.marks) right += mark.correct ? 1 : 0;
        chips.push_back(fmt::format("认对 {} / {}", right, review.marks.size()));
      }
      if (review.stars > 0) chips.push_back(stars(review.stars));
      if (review.notes != 0) chips.push_back(fmt::format("留言 {} 条", review.notes));
      if (has_words(review.comment)) chips.emplace_back("有评语");
    } else {
      // Length and source describe a hand-in that has no review to show yet; a review replaces
      // them.
      chips.push_back("视频 " + video_length(latest->duration_ms));
      chips.emplace_back(source_word(latest->source));
    }
  }
  if ((homework.kind == Kind::Read || homework.kind == Kind::Write) && !reviewed && !homework.chars.empty()) {
    chips.push_back(fmt::format("{} 个字", homework.chars.size()));
  }
  return joined(chips, " · ");
}

std::string info_line(const quro_core::control::study::Profile& profile, const std::optional<std::string>& next) {
  std::vector<std::string> parts;
  if (profile.courses.empty()) parts.emplace_back("还没有加入课程");
  for (const auto& course : profile.courses) {
    std::string names;
    // Two teachers become "甲、乙"; a course without teachers shows its bare title, with no dangling
    // " · ".
    for (std::size_t i = 0; i < course.teachers.size(); ++i) names += (i == 0 ? "" : "、") + course.teachers[i].display_name;
    parts.push_back(names.empty() ? course.title : fmt::format("{} · {} 老师", course.title, names));
  }
  if (next) parts.push_back("下次上课 " + *next);
  return joined(parts, "；");
}

std::string attendance(const quro_core::control::study::Profile& profile) {
  std::size_t attended = 0;
  for (const auto& held : profile.lessons) attended += held.attended ? 1 : 0;
  // Each lesson adds at most one to `attended`, so this unsigned subtraction cannot wrap: 9
  // lessons with 7 attended leave 2 missed.
  const std::size_t missed = profile.lessons.size() - attended;
  if (missed > 0) return fmt::format("上了 {} 节课 · 缺 {} 节", attended, missed);
  return fmt::format("上了 {} 节课", attended);
}

}  // namespace workspace::product::student
