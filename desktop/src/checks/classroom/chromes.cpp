#include "checks/classroom/chromes.h"

#include <utility>

namespace workspace::classroom::checks {

namespace {

// A running shared class seen by the teacher or a student, every right and
// panel off; the callers switch on what their chrome holds.
SessionChrome running(std::string text, bool is_teacher) {
  SessionChrome chrome;
  chrome.phase_text = std::move(text);
  chrome.connected = true;
  chrome.is_teacher = is_teacher;
  chrome.shared = true;
  chrome.live = true;
  return chrome;
}

Tile teacher_tile(std::string label) {
  return Tile{"teacher", "t", std::move(label), 0, true, true, true, false, false};
}

}  // namespace

SessionChrome teacher(std::uint64_t stars) {
  SessionChrome chrome = running("上课中 00:10", true);
  chrome.tiles = {teacher_tile("我"), Tile{"student", "s", "学生", 2, false, false, true, true, true}};
  chrome.stars = stars;
  chrome.can_operate = true;
  chrome.can_end = true;
  return chrome;
}

SessionChrome bare_teacher(std::string text, std::string notice) {
  SessionChrome chrome = running(std::move(text), true);
  chrome.notice = std::move(notice);
  chrome.can_operate = true;
  return chrome;
}

SessionChrome student(std::string text, bool operation, bool audio) {
  SessionChrome chrome = running(std::move(text), false);
  chrome.tiles = {teacher_tile("老师")};
  chrome.can_operate = operation;
  chrome.can_audio = audio;
  chrome.can_video = true;
  return chrome;
}

}  // namespace workspace::classroom::checks
