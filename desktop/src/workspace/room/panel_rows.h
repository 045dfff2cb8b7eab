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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace workspace::room
