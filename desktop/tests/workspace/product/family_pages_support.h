// A product window signed in as a student of the studio with a scripted
// own profile, on virtual time in a zone of UTC+8: the fixture of the
// student's own pages.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "teacher_pages_support.h"

namespace desktop_testing {

// The window's clock starts at 2027-01-15 08:00 UTC, 16:00 in the zone of
// UTC+8 the fixture shows times in.
inline constexpr std::int64_t kNowMs = 1'800'000'000'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

class FamilyPages : public TeacherWindowTest {
 protected:
  using Page = workspace::product::Page;
  // The demo service's development student has an id the study reads take;
  // its membership is replaced by one in the test's studio.
  FamilyPages() : TeacherWindowTest(std::vector<std::string>{"--demo"}) {}

  void sign_in(std::string role, toolkit::Size size = {1300, 900}) {
    open({"quroclass"}, size);
    ProductWindowTest::click("auth-dev-student");
    ASSERT_TRUE(root().catalog.has_value()) << root().status;
    user_ = root().catalog->account.user.id;
    with_root([](ProductRoot& view, ProductRoot::Context&) { view.zone = quro_core::kit::LocalZone::fixed(std::chrono::hours(8)); });
    set_account(role, ordered_json::array());
    ProductWindowTest::click("refresh");
  }

  // Signs in as a student of the studio with courses A (active), B
  // (archived) and C (active).
  void sign_in_student(ordered_json lessons, ordered_json held = ordered_json::array(), toolkit::Size size = {1300, 900}) {
    sign_in("student", size);
    ASSERT_EQ(root().catalog->tenant, std::optional<std::string>(kStudio));
    set_profile(std::move(held));
    set_studio(ordered_json::array({course(kCourseA, "阅读", "active", false), course(kCourseB, "拼音", "archived", false),
                                    course(kCourseC, "书写", "active", false)}),
               std::move(lessons));
    with_root([](ProductRoot& view, ProductRoot::Context& cx) {
      view.page = Page(Page::Lessons);
      view.load_own(cx);
    });
  }

  void set_profile(ordered_json held) {
    const ordered_json teachers = ordered_json::array({{{"userId", "t"}, {"displayName", "王"}}});
    catalog_control().set_profile(
        kStudio, user_,
        ordered_json{{"student", {{"userId", user_}, {"displayName", "小明"}}},
                     {"courses", ordered_json::array({{{"id", kCourseA}, {"title", "阅读"}, {"teachers", teachers}}})},
                     {"lessons", std::move(held)},
                     {"homework", ordered_json::array()},
                     {"stars", 0}});
  }

  // Replaces the own profile on the service with `made` and reads it again.
  void set_own(ordered_json made) {
    catalog_control().set_profile(kStudio, user_, std::move(made));
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.load_own(cx); });
  }
  // The own profile's read as if it had not answered yet.
  void forget_own() {
    with_root([](ProductRoot& view, ProductRoot::Context&) { view.students.profile.state.reset(); });
  }

  static ordered_json recording(std::string id, std::int64_t start, bool address = true) {
    ordered_json made{{"recordingId", std::move(id)}, {"startedAt", start}, {"endedAt", start + 600'000}};
    made["url"] = address ? ordered_json("http://127.0.0.1:9/" + made["recordingId"].get<std::string>()) : ordered_json();
    return made;
  }

  static ordered_json held(std::string session, const char* course, std::int64_t start, ordered_json recordings,
                           std::string lesson = "l") {
    return ordered_json{{"lessonId", std::move(lesson)}, {"courseId", course},    {"title", ""},
                        {"sessionId", std::move(session)}, {"startedAt", start}, {"endedAt", start + 2'700'000},
                        {"attended", true},                 {"recordings", std::move(recordings)}};
  }

  ordered_json lesson_at(std::string id, const char* course_id, std::string starts_at, std::string status = "scheduled") {
    auto made = lesson(std::move(id), course_id, std::chrono::minutes(0), std::chrono::minutes(45), std::move(status));
    // Every end lies ahead, except an unreadable one's: that lesson is no
    // lesson to come.
    made["endsAt"] = starts_at == "someday" ? "someday" : "2027-12-31T00:00:00Z";
    made["startsAt"] = std::move(starts_at);
    return made;
  }

  toolkit::Bounds bounds(const std::string& id) {
    auto found = driver().find(toolkit::ElementId(id));
    EXPECT_TRUE(found.has_value()) << id;
    return found ? found->bounds : toolkit::Bounds{};
  }

  std::size_t count_color(std::uint32_t color) {
    auto shot = driver().screenshot();
    EXPECT_TRUE(shot.has_value());
    if (!shot) return 0;
    auto channel = [](float value) { return static_cast<std::uint32_t>(value * 255.0f + 0.5f); };
    std::size_t found = 0;
    for (int y = 0; y < shot->height; ++y) {
      for (int x = 0; x < shot->width; ++x) {
        const auto seen = shot->pixel(x, y);
        if (((channel(seen.r) << 16) | (channel(seen.g) << 8) | channel(seen.b)) == color) ++found;
      }
    }
    return found;
  }

  bool shows(const std::string& id) { return ProductWindowTest::shows(id.c_str()); }
  void click(const std::string& id) { ProductWindowTest::click(id.c_str()); }
};

}  // namespace desktop_testing
