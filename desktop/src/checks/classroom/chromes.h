// The session chromes the classroom UI check hands its view: a teacher's
// with both participants' tiles, and a student's with the teacher's tile
// and the two rights the script switches.
#pragma once

#include <cstdint>
#include <string>

#include "workspace/classroom/session_chrome.h"

namespace workspace::classroom::checks {

// The teacher's chrome with `stars` on the star counter.
SessionChrome teacher(std::uint64_t stars);
// A teacher's chrome without tiles or stars, under `text` with the room
// view's `notice`, as a class shows while nobody else is drawn.
SessionChrome bare_teacher(std::string text, std::string notice);
// A student's chrome under the top-bar `text`, with the operation and audio
// rights as given (the camera always granted, the screen never).
SessionChrome student(std::string text, bool operation, bool audio);

}  // namespace workspace::classroom::checks
