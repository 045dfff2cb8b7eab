// The demo's students as the teacher meets them on different pages: each
// student of the roster is a member of the courses the roster names, the
// roster's homework figures are those of the student's own page, the
// classes the student's file counts as used are the classes attended, and a
// student the roster gives no next lesson has no lesson still to come (the
// students page would say "还没有排下一节课" beside today's lesson).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/catalog.h"
#include "control/client.h"
#include "control/course.h"
#include "control/members.h"
#include "control/menu/menu.h"
#include "control/study/profile.h"
#include "control/study/roster.h"
#include "kit/rfc3339.h"
#include "testkit/environment.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"

namespace demo_students_test {

using namespace std::chrono_literals;
using quro_core::control::Client;
namespace study = quro_core::control::study;

constexpr const char* kTeacher = "00000000-0000-4000-8000-00000000d001";
constexpr const char* kStudio = "00000000-0000-4000-8000-00000000a001";

TEST(DemoStudents, EveryPageCountsTheSameStudentsHomeworkAndClasses) {
  quro_test::TestService service({"--demo"});
  quro_test::ServiceControl control(service.url());
  quro_test::TempDir home;
  quro_core::control::ClientOptions options;
  options.login_folder = home.path() / "login";
  auto teacher = Client::create(service.url(), std::move(options));
  ASSERT_TRUE(teacher) << teacher.error();
  quro_test::MintOptions mint;
  mint.subject = kTeacher;
  ASSERT_TRUE(teacher->install(quro_test::session_from(control.mint_session(mint), teacher->clock().wall() + 1h)));

  const auto roster = teacher->study_roster(kStudio, 0);
  ASSERT_TRUE(roster) << roster.error();
  ASSERT_FALSE(roster->students.empty());
  const auto catalog = teacher->catalog(std::string(kStudio));
  ASSERT_TRUE(catalog) << catalog.error();
  const auto now = std::chrono::system_clock::now();
  bool one_without_next = false;
  for (const study::RosterStudent& student : roster->students) {
    SCOPED_TRACE(student.display_name);
    if (!student.next_lesson) {
      one_without_next = true;
      for (const auto& lesson : catalog->lessons) {
        const bool theirs = std::ranges::any_of(student.courses, [&](const auto& course) { return course.id == lesson.course_id; });
        const auto ends = quro_core::kit::parse_rfc3339(lesson.ends_at);
        ASSERT_TRUE(ends) << lesson.ends_at;
        EXPECT_FALSE(theirs && lesson.status == "scheduled" && ends->instant > now) << lesson.title;
      }
    }
    for (const study::StudyCourse& course : student.courses) {
      const auto members = teacher->course_members(kStudio, course.id);
      ASSERT_TRUE(members) << members.error();
      EXPECT_TRUE(std::ranges::any_of(*members, [&](const auto& member) {
        return member.enrollment.user_id == student.user_id && member.enrollment.status == "active" &&
               member.display_name == student.display_name;
      })) << course.title;
    }
    const auto profile = teacher->study_profile(kStudio, student.user_id, 0);
    ASSERT_TRUE(profile) << profile.error();
    const auto count = [&](auto wanted) {
      return static_cast<std::uint32_t>(std::ranges::count_if(profile->homework, wanted));
    };
    EXPECT_EQ(student.homework.to_review,
              count([](const study::Homework& homework) { return homework.status == study::HomeworkStatus::Submitted; }));
    EXPECT_EQ(student.homework.open, count([](const study::Homework& homework) {
                return homework.status == study::HomeworkStatus::Open || homework.status == study::HomeworkStatus::Returned;
              }));
    if (profile->file && profile->file->package) {
      EXPECT_EQ(profile->file->package->used,
                static_cast<std::uint32_t>(std::ranges::count_if(profile->lessons, &study::HeldClass::attended)));
    }
  }
  EXPECT_TRUE(one_without_next) << "the demo shows a student without a next lesson";
}

}  // namespace demo_students_test

namespace demo_studios_test {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::Client;

// Whoever accepts the second studio's invitation keeps their pages there,
// the account page among them for a teacher (it switches back).
TEST(DemoStudios, TheSecondStudioOffersEachRoleItsPages) {
  quro_test::TestService service({"--demo"});
  quro_test::ServiceControl control(service.url());
  quro_test::TempDir home;
  struct Case {
    const char* subject;
    const char* role;
    const char* invitation;
    std::vector<std::string> wanted;
  };
  for (const Case& account : {Case{"00000000-0000-4000-8000-00000000d001", "teacher", "00000000-0000-4000-8000-00000000e002",
                                   {"home", "courses", "schedule", "account"}},
                              Case{"00000000-0000-4000-8000-00000000d002", "student", "00000000-0000-4000-8000-00000000e001",
                                   {"lessons", "homework", "record"}}}) {
    SCOPED_TRACE(account.role);
    constexpr const char* kOther = "00000000-0000-4000-8000-00000000a002";
    quro_core::control::ClientOptions options;
    options.login_folder = home.path() / account.role;
    auto client = quro_core::control::Client::create(service.url(), std::move(options));
    ASSERT_TRUE(client) << client.error();
    quro_test::MintOptions mint;
    mint.subject = account.subject;
    ASSERT_TRUE(client->install(quro_test::session_from(control.mint_session(mint), client->clock().wall() + 1h)));
    const auto path = client->tenant_path(kOther, "invitations/accept");
    ASSERT_TRUE(path) << path.error();
    const auto accepted = client->request<ordered_json>("POST", *path, ordered_json{{"id", account.invitation}});
    ASSERT_TRUE(accepted) << accepted.error();
    const auto menu = client->menu(home.path() / (std::string(account.role) + "-menus"), kOther, account.subject,
                                   account.role, "desktop");
    for (const std::string& id : account.wanted) {
      EXPECT_TRUE(std::ranges::any_of(menu.items, [&](const auto& item) { return item.id == id; })) << id;
    }
  }
}

// A client of `service` signed in as `subject`, keeping its sign-in in `folder`.
Client signed_in(const quro_test::TestService& service, const std::string& subject, const std::filesystem::path& folder) {
  quro_test::ServiceControl control(service.url());
  quro_core::control::ClientOptions options;
  options.login_folder = folder;
  auto client = Client::create(service.url(), std::move(options));
  EXPECT_TRUE(client) << client.error();
  quro_test::MintOptions mint;
  mint.subject = subject;
  EXPECT_TRUE(client->install(quro_test::session_from(control.mint_session(mint), client->clock().wall() + 1h)));
  return std::move(*client);
}

// The demo's student meets a student's pages in the first studio, not the
// teacher's home, courses, materials and class report, which hold nothing
// for them.
TEST(DemoStudios, TheStudentsMenuHoldsAStudentsPages) {
  quro_test::TestService service({"--demo"});
  quro_test::TempDir home;
  constexpr const char* kStudent = "00000000-0000-4000-8000-00000000d002";
  Client student = signed_in(service, kStudent, home.path() / "login");
  const auto menu = student.menu(home.path() / "menus", "00000000-0000-4000-8000-00000000a001", kStudent, "student", "desktop");
  std::vector<std::string> ids;
  for (const auto& item : menu.items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"lessons", "homework", "record", "freeboard"}));
}

// A lesson's row names the lesson's zone beside its time in the machine's
// zone: the demo keeps its lessons in the zone of the machine it runs on,
// as the program's lesson form does.
TEST(DemoStudios, TheLessonsAreKeptInTheZoneOfTheMachineTheDemoRunsOn) {
  quro_test::ScopedEnvironment environment;
  quro_test::TempDir home;
  for (const char* zone : {"Pacific/Auckland", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    environment.set("TZ", zone);
    quro_test::TestService service({"--demo"});
    Client teacher = signed_in(service, "00000000-0000-4000-8000-00000000d001", home.path() / zone);
    const auto catalog = teacher.catalog(std::nullopt);
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_FALSE(catalog->lessons.empty());
    for (const auto& lesson : catalog->lessons) EXPECT_EQ(lesson.time_zone, zone) << lesson.title;
  }
}

}  // namespace demo_studios_test
