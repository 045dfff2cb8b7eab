/*
 * Builds fixed SessionChrome values for the classroom checks, one as a teacher sees the class and
 * one as a student does. Both take their teacher tile from the same helper, so that tile differs
 * between the two views by its label alone. Callers vary only the arguments; everything else set
 * here is constant.
 */
#include "workspace/classroom_check/chromes.h"

namespace workspace::classroom::checks {

namespace {

// The label depends on who is looking: teacher() passes "我" for the viewer's own tile, student()
// passes "老师".
Tile teacher_tile(std::string label) {
  Tile tile;
  tile.media_user = "teacher";
  tile.participant_id = "t";
  tile.label = std::move(label);
  tile.stars = 0;
  tile.is_teacher = true;
  tile.can_audio = true;
  tile.can_video = true;
  tile.can_operate = false;
  tile.hand_raised = false;
  return tile;
}

}  // namespace

// `stars` sets the chrome's own count, not the student tile's: teacher(5) holds 5 on the chrome
// beside a tile that stays at 2.
SessionChrome teacher(std::uint64_t stars) {
  Tile student_tile;
  student_tile.media_user = "student";
  student_tile.participant_id = "s";
  student_tile.label = "学生";
  student_tile.stars = 2;
  student_tile.is_teacher = false;
  student_tile.can_audio = false;
  student_tile.can_video = true;
  student_tile.can_operate = true;
  student_tile.hand_raised = true;

  SessionChrome chrome;
  chrome.phase_text = "上课中 00:10";
  chrome.tiles = {teacher_tile("我"), std::move(student_tile)};
  chrome.stars = stars;
  chrome.connected = true;
  chrome.is_teacher = true;
  chrome.shared = true;
  chrome.can_operate = true;
  chrome.can_audio = false;
  chrome.can_video = false;
  chrome.can_share_screen = false;
  chrome.can_end = true;
  chrome.members_open = false;
  chrome.messages_open = false;
  chrome.live = true;
  chrome.hand_raised = std::nullopt;
  chrome.call_state = 0;
  chrome.recording_on = std::nullopt;
  return chrome;
}

// The two flags reach the chrome's permissions, not the tile: student(text, false, true) cannot
// operate but has audio, and can_video is true either way.
SessionChrome student(std::string text, bool operation, bool audio) {
  SessionChrome chrome;
  chrome.phase_text = std::move(text);
  chrome.tiles = {teacher_tile("老师")};
  chrome.stars = 0;
  chrome.connected = true;
  chrome.is_teacher = false;
  chrome.shared = true;
  chrome.can_operate = operation;
  chrome.can_audio = audio;
  chrome.can_video = true;
  chrome.can_share_screen = false;
  chrome.can_end = false;
  chrome.members_open = false;
  chrome.messages_open = false;
  chrome.live = true;
  chrome.hand_raised = std::nullopt;
  chrome.call_state = 0;
  chrome.recording_on = std::nullopt;
  return chrome;
}

}  // namespace workspace::classroom::checks
