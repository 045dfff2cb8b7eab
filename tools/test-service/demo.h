// The demo data of `--demo`: a studio with the development teacher and
// student as fixed accounts, three courses (one archived), lessons (one
// running now, one cancelled two hours ago, one two hours ahead, one
// tomorrow, one of each course next month; for the reading course also two
// held two and one days ago with one and two recordings at loopback
// addresses, and a cancelled one),
// recent materials (each with its file, demo_files.h) and a preparation for
// the reading course
// (the writing course has none), the reading course's members (the
// teacher, two students, a removed student whose account is available and
// one whose account is not), an invitation from a second studio (with
// a course of its own) for each account, a teacher's menu with a "more"
// section and a web item into the service's stand-in site (site.h), a
// student's menu of a student's pages with the same web item, and the study
// roster and the student's own profile of demo_study.h. Times are relative
// to `now`; the lessons are kept in `zone` (an IANA name), the zone of the
// machine the demo runs on, so that a lesson's row names the zone its times
// are shown in. The identity provider then lets the browser pick one of the
// two accounts.
#pragma once

#include <chrono>
#include <string_view>

#include "demo_files.h"
#include "server.h"

namespace quro_test_service {

inline constexpr const char* kDemoTeacher = "00000000-0000-4000-8000-00000000d001";
inline constexpr const char* kDemoStudent = "00000000-0000-4000-8000-00000000d002";
inline constexpr const char* kDemoStudio = "00000000-0000-4000-8000-00000000a001";
inline constexpr const char* kDemoOtherStudio = "00000000-0000-4000-8000-00000000a002";

void seed_demo(State& state, std::chrono::system_clock::time_point now, const DemoFiles& files, std::string_view zone);

}  // namespace quro_test_service
