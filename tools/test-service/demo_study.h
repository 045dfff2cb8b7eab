// The demo studio's study roster: four students of the reading course, one
// each with homework to review, overdue homework, a missed class and twelve
// characters due, and Tom of last year's course, which has no lessons, with
// no next lesson. Times are relative to `now`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "server.h"

namespace quro_test_service {

void seed_demo_study(State& state, std::chrono::system_clock::time_point now);

// The demo student's own profile: classes held over two months in the
// reading and writing courses, most with recordings at the service's
// address (so `state.base_url` must be set), one missed; homework in every
// state, the character record and the teacher-kept file. Times are relative
// to `now`. The roster's other students get the same classes and homework
// with a free video handed in; of them only Lily has a character record,
// and Tom has no file.
void seed_demo_profile(State& state, std::chrono::system_clock::time_point now);

// One demo homework as its page on the stand-in site shows it.
struct DemoHomeworkText {
  std::string title;
  std::string instructions;  // may be empty
  bool example = false;      // the teacher recorded an example
};
std::optional<DemoHomeworkText> demo_homework_text(std::string_view id);

}  // namespace quro_test_service
