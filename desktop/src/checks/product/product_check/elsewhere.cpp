// The lesson from elsewhere: a second client of the same teacher schedules
// a lesson on the service, and the home page must show it through the
// product's own catalog refresh, with nothing pressed.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/late_phases.h"
#include "checks/product/smoke.h"
#include "kit/rfc3339.h"

namespace workspace::product::product_check {
namespace {

constexpr int kLessonAttempts = 60;
constexpr std::chrono::milliseconds kLessonPoll{500};

Result<std::string> shifted(const nlohmann::ordered_json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end()) return quro_core::fail(fmt::format("{} is missing", key));
  if (!found->is_string()) return quro_core::fail(fmt::format("{} is not text", key));
  auto time = quro_core::kit::parse_rfc3339(found->get_ref<const std::string&>());
  if (!time) return quro_core::fail(fmt::format("{} is not an RFC 3339 time: {}", key, time.error()));
  using Instant = decltype(time->instant);
  // The instant counts nanoseconds in 64 bits: near their end the shift
  // would wrap round to a time long past.
  if (time->instant > Instant::max() - kElsewhereShift) return quro_core::fail("the lesson time cannot move 3 hours");
  time->instant += kElsewhereShift;
  return quro_core::kit::write_rfc3339(*time);
}

struct Elsewhere {
  std::string tenant;
  nlohmann::ordered_json body;
};

// The root lets go of the class it showed (the catalog refresh waits while
// a class fills the window), then the course's tenant and the lesson.
Result<Elsewhere> prepare_elsewhere(ProductRoot& s, ProductRoot::Context& cx) {
  s.room.reset();
  cx.notify();
  if (!s.catalog) return quro_core::fail("the catalog is missing");
  const auto& courses = s.catalog->courses;
  const auto course = std::ranges::find_if(courses, [](const auto& each) { return each.title == kCourseTitle; });
  if (course == courses.end()) return quro_core::fail("the check course is missing");
  if (!s.catalog->tenant) return quro_core::fail("the tenant is missing");
  QURO_TRY(nlohmann::ordered_json body, s.schedule.body(s.local_zone()));
  QURO_TRY(body, elsewhere_lesson(std::move(body), course->id));
  return Elsewhere{*s.catalog->tenant, std::move(body)};
}

toolkit::Task<Result<void>> elsewhere_walk(Walk& walk);

}  // namespace

Result<nlohmann::ordered_json> elsewhere_lesson(nlohmann::ordered_json body, const std::string& course) {
  if (!body.is_object()) return quro_core::fail("the lesson body is not an object");
  QURO_TRY(std::string starts, shifted(body, "startsAt"));
  QURO_TRY(std::string ends, shifted(body, "endsAt"));
  body["startsAt"] = std::move(starts);
  body["endsAt"] = std::move(ends);
  body["courseId"] = course;
  body["title"] = kElsewhereTitle;
  return body;
}

bool elsewhere_lesson_listed(const ProductRoot& s) {
  return s.catalog && std::ranges::any_of(s.catalog->lessons, [](const auto& each) { return each.title == kElsewhereTitle; });
}

Result<void> create_elsewhere(const std::string& address, const std::string& tenant,
                              const nlohmann::ordered_json& body) {
  QURO_TRY(quro_core::control::Client teacher, quro_core::control::Client::create(address));
  QURO_TRY_VOID(teacher.development_login("teacher"));
  QURO_TRY(const std::string path, teacher.tenant_path(tenant, "lessons"));
  QURO_TRY(const nlohmann::ordered_json made, teacher.request<nlohmann::ordered_json>("POST", path, body));
  (void)made;
  return quro_core::ok();
}

namespace {

toolkit::Task<Result<void>> elsewhere_walk(Walk& walk) {
  CHECK_TRY(Elsewhere lesson, on_root(walk, prepare_elsewhere));
  CHECK_TRY(std::string address, classroom_address(checks::process_environment()));
  auto made = walk.app.background_spawn([address = std::move(address), lesson = std::move(lesson)] {
    return create_elsewhere(address, lesson.tenant, lesson.body);
  });
  CHECK_TRY_VOID(co_await std::move(made));
  for (int attempt = 0; attempt < kLessonAttempts; ++attempt) {
    co_await walk.app.timer(kLessonPoll);
    CHECK_TRY(const bool listed, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { return elsewhere_lesson_listed(s); }));
    if (!listed) continue;
    checks::say("CATALOG_REFRESH_OK lesson_from_elsewhere=true");
    co_return quro_core::ok();
  }
  co_return quro_core::fail("a lesson scheduled elsewhere did not reach the home page");
}

}  // namespace

// The walk's frame holds types of this file alone.
toolkit::Task<Result<void>> elsewhere_phase(Walk& walk) { return elsewhere_walk(walk); }

}  // namespace workspace::product::product_check
