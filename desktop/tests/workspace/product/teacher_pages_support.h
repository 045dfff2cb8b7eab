// A product window signed in as the development teacher with a studio of
// the test's making: courses and lessons set on the service relative to the
// window's virtual clock, shown in a zone of UTC+8 set here only.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/local_zone.h"
#include "kit/rfc3339.h"
#include "product_window_support.h"
#include "testkit/catalog_control.h"

namespace desktop_testing {

inline constexpr const char* kStudio = "11111111-2222-4333-8444-555555555555";
inline constexpr const char* kOtherStudio = "22222222-3333-4444-8555-666666666666";
inline constexpr const char* kCourseA = "aaaaaaaa-0000-4000-8000-000000000001";
inline constexpr const char* kCourseB = "aaaaaaaa-0000-4000-8000-000000000002";
inline constexpr const char* kCourseC = "aaaaaaaa-0000-4000-8000-000000000003";

class TeacherWindowTest : public ProductWindowTest {
 protected:
  using ordered_json = nlohmann::ordered_json;
  using ProductWindowTest::ProductWindowTest;

  // Opens the window and signs in; `role` is the membership in kStudio
  // (none: no studio at all).
  void sign_in(std::optional<std::string> role = "teacher", toolkit::Size size = {1300, 900}) {
    open({"quroclass"}, size);
    click("auth-dev-teacher");
    ASSERT_TRUE(root().catalog.has_value()) << root().status;
    user_ = root().catalog->account.user.id;
    with_root([](ProductRoot& view, ProductRoot::Context&) { view.zone = quro_core::kit::LocalZone::fixed(std::chrono::hours(8)); });
    set_account(role, ordered_json::array());
    click("refresh");
  }

  void set_account(const std::optional<std::string>& role, const ordered_json& invitations) {
    ordered_json memberships = ordered_json::array();
    if (role) memberships.push_back(ordered_json{{"tenantId", kStudio}, {"role", *role}});
    catalog_control().set_user(user_, ordered_json{{"displayName", "王老师"}, {"memberships", memberships}, {"invitations", invitations}});
  }

  // Replaces the studio's courses and lessons and reloads the catalog.
  void set_studio(const ordered_json& courses, const ordered_json& lessons) {
    catalog_control().set_tenant(kStudio, courses, lessons);
    click("refresh");
  }

  ordered_json course(const char* id, std::string title, std::string status = "active", bool mine = true) const {
    ordered_json teachers = ordered_json::array();
    teachers.push_back(mine ? user_ : std::string("someone-else"));
    return ordered_json{{"id", id}, {"title", std::move(title)}, {"teacherIds", teachers}, {"status", std::move(status)}, {"version", "1"}};
  }

  // A lesson starting `from` from the window's now, lasting `length`.
  ordered_json lesson(std::string id, const char* course_id, std::chrono::minutes from, std::chrono::minutes length = std::chrono::minutes(45),
                      std::string status = "scheduled") {
    const auto now = std::chrono::floor<std::chrono::seconds>(app_->clock().wall());
    auto text = [](auto moment) { return quro_core::kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(moment)); };
    return ordered_json{{"id", id},
                        {"courseId", course_id},
                        {"title", "第 " + id + " 课"},
                        {"startsAt", text(now + from)},
                        {"endsAt", text(now + from + length)},
                        {"timeZone", "Asia/Shanghai"},
                        {"status", std::move(status)},
                        {"version", "1"}};
  }

  quro_test::CatalogControl& catalog_control() {
    if (!catalog_control_) catalog_control_.emplace(service_.url());
    return *catalog_control_;
  }

  std::string user_;
  std::optional<quro_test::CatalogControl> catalog_control_;
};

}  // namespace desktop_testing
