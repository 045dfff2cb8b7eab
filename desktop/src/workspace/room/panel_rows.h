// What the side panels say, row by row, as functions over the room state:
// one row of the members panel per element of "participants" (its name,
// presence, stars and, for the teacher of a live class, the rights it may
// change) and the sender and text of one chat message. The panels only
// draw these; tables test them without a window.
//
// A value of the wrong JSON type counts as absent: a "role" that is no text
// reads as a student, a "status" that is no text as gone, a right that is
// no JSON bool as off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/room/state.h"
#include "workspace/room/class_chrome.h"

namespace workspace::room {

struct MemberRow {
  nlohmann::ordered_json id;  // the participant's "id", null when missing
  std::string id_text;        // the same when it is a text, else empty
  std::string name;           // "老师" or "学生", with "（我）" on the own row
  std::string status;         // "正在举手", "在线" or "已离开"
  bool teacher = false;       // "role" is exactly "teacher"
  std::uint64_t stars = 0;
  // The teacher of a live class may reward this present student and
  // change its rights.
  bool manageable = false;
  // The same row while this client's last command awaits the room's answer:
  // its controls stay where they are, shown dimmed and taking no press, so a
  // quick second press meets a control that visibly waits instead of empty
  // space.
  bool waiting = false;
  // Its microphone, camera and screen switches are shown.
  bool expanded = false;
  bool operate = false;  // "canWriteBoard" and "canEditMaterials"
  bool audio = false;
  bool video = false;
  bool screen = false;
  friend bool operator==(const MemberRow&, const MemberRow&) = default;
};

// One row per element of "participants", in the room's order; `selected` is
// the participant id text of the expanded row.
[[nodiscard]] std::vector<MemberRow> member_rows(const quro_core::control::room::State& state, const StarTable& table,
                                                 const std::optional<std::string>& selected);

// The room is connected, no command of this client awaits the next state,
// and the class has not ended.
[[nodiscard]] bool room_live(const quro_core::control::room::State& state);

// One chat message as the panel shows it: the own one under "我", any other
// under "对方"; a "text" that is no JSON text shows empty.
struct ChatLine {
  bool mine = false;
  std::string_view label;
  std::string_view text;  // into the message
};
[[nodiscard]] ChatLine chat_line(const nlohmann::ordered_json& message, const nlohmann::ordered_json& own_id);

// Whether `messages` holds the line whose "id" is `id`; the newest are
// looked at first, where a line just sent lands.
[[nodiscard]] bool carries_line(const std::vector<nlohmann::ordered_json>& messages, std::string_view id);

// A chat row's height before it was laid out, from its text's length in
// bytes at the rows' width `width` in px.
[[nodiscard]] float chat_row_estimate(std::size_t bytes, float width);

// The chat panel's rows, kept from frame to frame: each message's row id
// (its "id", which the room keeps unique; a message without one, or with
// one seen before, is known by its position) and its height estimate. A
// class ends with hundreds of lines and a frame adds a few at the end, so
// `update` walks the lines it knows without hashing or allocating and
// works out only those after them; a line changed or gone before the end
// has every row worked out again. The rows always come out as a fresh
// `ChatRows` makes them from the same messages.
class ChatRows {
 public:
  void update(const std::vector<nlohmann::ordered_json>& messages, float width);
  const std::vector<std::uint64_t>& ids() const { return ids_; }
  const std::vector<float>& estimates() const { return estimates_; }

 private:
  bool same_line(const nlohmann::ordered_json& message, std::size_t index) const;

  std::vector<std::uint64_t> ids_;
  std::vector<float> estimates_;
  // Per line: its "id" text (empty without one), whether it had one, and
  // its text's length, which its estimate follows.
  std::vector<std::string> id_texts_;
  std::vector<bool> with_id_;
  std::vector<std::size_t> bytes_;
  std::unordered_set<std::uint64_t> seen_;
  float width_ = 0;
};

}  // namespace workspace::room
