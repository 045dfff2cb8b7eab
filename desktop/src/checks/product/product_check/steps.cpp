// The product steps: each acts on the product window's root as a user's
// press would, so every service call goes through the window's own action
// runner; the settle test then sees the action's end in the busy flag and
// the status line.
#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "checks/product/smoke.h"

namespace workspace::product::product_check {
namespace {

using quro_core::control::Course;
using quro_core::control::Lesson;

// Runs the numbered actions of the product check on the product root and tells when each has
// ended. run_product_step starts an action and returns without waiting for it; product_settled is
// then asked repeatedly until the root, and any open library or room, is idle. The steps build on
// state left by earlier ones: sign-in needs the configuration, the course and lesson steps need
// the catalog, and later steps find the check course and lesson by title. A step whose
// precondition is absent refuses with a sentence instead of acting.
const Course* course_titled(const quro_core::control::Catalog& catalog, std::string_view title) {
  for (const Course& course : catalog.courses) {
    if (course.title == title) return &course;
  }
  return nullptr;
}

// The first exact match wins. The pointer leads into the catalog's own list, so it must not be
// kept once the catalog can be replaced.
const Lesson* lesson_titled(const quro_core::control::Catalog& catalog, std::string_view title) {
  for (const Lesson& lesson : catalog.lessons) {
    if (lesson.title == title) return &lesson;
  }
  return nullptr;
}

Result<void> missing(std::string_view what) { return quro_core::fail(std::string(what) + " is missing"); }

// The check course of the catalog.
Result<const Course*> check_course(const ProductRoot& s) {
  if (!s.catalog) return quro_core::fail(std::string("the catalog is missing"));
  const Course* course = course_titled(*s.catalog, kCourseTitle);
  if (course == nullptr) return quro_core::fail(std::string("the check course is missing"));
  return course;
}

Result<void> create_course(ProductRoot& s, ProductRoot::Context& cx) {
  if (!s.catalog) return missing("the catalog");
  const std::optional<std::string> target = s.path("courses");
  if (!target) return missing("the studio");
  // The title goes through the real input field, and the body is then built from what the field
  // holds, so a field that loses text shows up in the created course.
  QURO_TRY_VOID(compose_course_title(s.new_course_input, cx.app()));
  s.mutation(*target, "POST", course_body(s.text_of(s.new_course_input, cx.app()), s.catalog->account.user.id), cx);
  return quro_core::ok();
}

}  // namespace

// Keeps the editor's time if it is at least 30 minutes ahead. At 14:00 local time an editor set to
// 14:30 is kept, while one set to 14:20 is replaced by a schedule created for 14:30.
schedule::Schedule check_lesson_time(const schedule::Schedule& editor, std::chrono::sys_seconds now,
                                     const quro_core::kit::LocalZone& zone) {
  constexpr std::chrono::minutes kLead{30};
  // `minute` counts from midnight, so 870 is 14:30. The sum is local time, which is why `now` is
  // converted by the zone before the two are compared.
  const std::chrono::local_seconds start =
      std::chrono::local_days(editor.date) + std::chrono::minutes(editor.minute);
  if (start >= zone.local(now) + kLead) return editor;
  return schedule::Schedule::create(now + kLead, zone);
}

namespace {

Result<void> create_lesson(ProductRoot& s, ProductRoot::Context& cx) {
  QURO_TRY(const Course* course, check_course(s));
  const std::string course_id = course->id;
  // Written back to the root, so the editor holds the same time as the posted lesson.
  s.schedule = check_lesson_time(s.schedule, std::chrono::floor<std::chrono::seconds>(s.now()), s.local_zone());
  QURO_TRY(nlohmann::ordered_json body, s.schedule.body(s.local_zone()));
  body["courseId"] = course_id;
  body["title"] = std::string(kLessonTitle);
  const std::optional<std::string> target = s.path("lessons");
  if (!target) return missing("the studio");
  s.mutation(*target, "POST", std::move(body), cx);
  return quro_core::ok();
}

// Takes the role from the home page's entry rather than assuming a teacher. The lesson can be
// moved out because `shown` is this function's own value.
Result<void> enter_next(ProductRoot& s, ProductRoot::Context& cx) {
  std::optional<home::Home> shown = s.home();
  if (!shown) return missing("the home page");
  if (!shown->next) return quro_core::fail(std::string("the next lesson on the home page"));
  const bool teaching = shown->next->teaching;
  s.enter(std::move(shown->next->lesson), teaching, teaching, cx);
  return quro_core::ok();
}

// A room already open means the class was entered without the question about prepared material, so
// that is refused before the dialog is looked for.
Result<void> enter_unprepared(ProductRoot& s, ProductRoot::Context& cx) {
  if (s.room) return quro_core::fail(std::string("a teacher without prepared material is asked first"));
  if (!s.unprepared) return quro_core::fail(std::string("unprepared dialog"));
  // The lesson is taken out and the dialog cleared before entering, so the question is no longer
  // pending when `enter` runs.
  Lesson lesson = std::move(*s.unprepared);
  s.unprepared.reset();
  s.enter(std::move(lesson), true, false, cx);
  return quro_core::ok();
}

}  // namespace

Result<void> compose_course_title(const ProductRoot::Input& input, toolkit::App& app) {
  return input.update(app, [](input::TextInput& field, input::TextInput::Context& cx) -> Result<void> {
    field.set(toolkit::SharedString(std::string(kCompositionStart)), cx);
    // Units 1 to 3 are replaced by the composition. The last range counts from the start of the
    // inserted text, so 0..1 there becomes 1..2 in the whole field, which is what `wanted`
    // expects.
    field.replace_and_mark_text_in_range(toolkit::Utf16Range{1, 3}, kComposition, toolkit::Utf16Range{0, 1}, cx);
    const toolkit::Utf16Range selected = field.range_to_utf16(field.selected_range);
    const std::string seen = fmt::format("{} {}..{}", field.content.str(), selected.start, selected.end);
    const std::string wanted = fmt::format("{} 1..2", kComposed);
    if (seen != wanted) return quro_core::fail(checks::comparison_failure("==", "the composed input", seen, wanted));
    // A committing input method ends the composition and keeps the text.
    field.unmark_text();
    field.remember_edit();
    // The composed text served only the comparison; the field ends with the title by which later
    // steps look the course up.
    field.set(toolkit::SharedString(std::string(kCourseTitle)), cx);
    cx.notify();
    return quro_core::ok();
  });
}

nlohmann::ordered_json course_body(std::string title, std::string teacher) {
  nlohmann::ordered_json body;
  body["title"] = std::move(title);
  // `array` keeps a single id a list, as in ["u1"].
  body["teacherIds"] = nlohmann::ordered_json::array({std::move(teacher)});
  return body;
}

// Returning ok means only that the step was started or applied; errors of a service call appear
// later, in product_settled.
Result<void> run_product_step(ProductRoot& s, std::uint64_t n, ProductRoot::Context& cx) {
  switch (n) {
    case 0:
      s.connect(cx);
      return quro_core::ok();
    case 1:
      if (!s.config) return missing("the service configuration");
      // Signing in as the development teacher is refused unless the service declares itself
      // development only.
      if (!s.config->development_only) {
        return quro_core::fail(std::string("assertion failed: s.config.as_ref().unwrap().development_only"));
      }
      s.login(std::string("teacher"), cx);
      return quro_core::ok();
    case 2:
      return create_course(s, cx);
    case 3: {
      QURO_TRY(const Course* course, check_course(s));
      s.page = Page::course(course->id);
      return quro_core::ok();
    }
    case 4:
      s.page = Page::Schedule;
      return quro_core::ok();
    case 5:
      s.page = Page::Account;
      return quro_core::ok();
    case 6:
      s.open_board(cx);
      return quro_core::ok();
    case 7:
      return create_lesson(s, cx);
    case 8:
      return enter_next(s, cx);
    case 9:
      return enter_unprepared(s, cx);
    case 10:
      // Leaving needs a room to leave, so this step cannot pass unnoticed when an earlier entry
      // failed.
      if (!s.room) return quro_core::fail(std::string("assertion failed: s.classroom.is_some()"));
      s.room.reset();
      s.page = Page::Schedule;
      return quro_core::ok();
    case 11: {
      QURO_TRY(const Course* course, check_course(s));
      s.open_library(*course, cx);
      return quro_core::ok();
    }
    // Enters by title from the catalog, without relying on the lesson being the next one on the
    // home page.
    case 22: {
      if (!s.catalog) return missing("the catalog");
      const Lesson* lesson = lesson_titled(*s.catalog, kLessonTitle);
      if (lesson == nullptr) return missing("the check lesson");
      s.enter(*lesson, true, true, cx);
      return quro_core::ok();
    }
    default:
      break;
  }
  // The library view numbers its own steps from 0, so 12 becomes 0 and 21 becomes 9. Other numbers
  // without a case fall through to the refusal below.
  if (n >= 12 && n <= 21) {
    if (!s.library) return missing("the preparation space");
    s.library->update(cx.app(), [&](library::LibraryView& view, library::LibraryView::Context& inner) {
      view.smoke_step(static_cast<std::uint32_t>(n - 12), inner);
    });
    return quro_core::ok();
  }
  return quro_core::fail(fmt::format("product UI: no step {}", n));
}

// False means ask again, an error ends the wait. The busy flag comes first, so the status line is
// not judged while an action is still running.
Result<bool> product_settled(ProductRoot& s, ProductRoot::Context& cx) {
  if (s.busy) return false;
  if (s.status_error) return quro_core::fail("product UI effect failed: " + s.status);
  if (s.library) {
    const bool ready = s.library->update(
        cx.app(), [](library::LibraryView& view, library::LibraryView::Context& inner) { return view.smoke_ready(inner); });
    if (!ready) return false;
  }
  // Reached only when an open library is ready, so with both open both must be ready; with
  // neither, an idle root without an error is enough.
  if (s.room) {
    return s.room->update(cx.app(),
                          [](room::RoomView& view, room::RoomView::Context& inner) { return view.smoke_ready(inner.app()); });
  }
  return true;
}

std::optional<std::string> library_state(ProductRoot& s, ProductRoot::Context& cx) {
  if (!s.library) return std::nullopt;
  return s.library->update(cx.app(), [](library::LibraryView& view, library::LibraryView::Context& inner) {
    return view.smoke_debug(inner);
  });
}

// The library text is quoted and escaped. Without a library, step 5 gives "product UI step 5
// timeout: library None".
std::string settle_timeout(std::uint64_t n, const std::optional<std::string>& library) {
  const std::string state = library ? fmt::format("Some({:?})", *library) : std::string("None");
  return fmt::format("product UI step {} timeout: library {}", n, state);
}

}  // namespace workspace::product::product_check
