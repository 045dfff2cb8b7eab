// The lessons still to come (or still in class), the home record, and the
// ways into a course's page, its preparation space and its members panel.
#include <algorithm>

#include "workspace/product/product_root.h"

namespace workspace::product {

// A clock set on the root takes precedence over the system clock, so callers here follow a
// substituted time.
quro_core::kit::WallTime ProductRoot::now() const {
  return clock != nullptr ? clock->wall() : quro_core::kit::system_clock().wall();
}

// Rebuilt when the catalog's revision differs from the one indexed; without a catalog an empty
// index is kept in the same way. Holders of an older pointer keep their index alive after a
// rebuild.
std::shared_ptr<const home::LessonIndex> ProductRoot::lesson_index() const {
  if (!drawn_lessons_.index || drawn_lessons_.indexed_revision != catalog.revision()) {
    drawn_lessons_.index = std::make_shared<const home::LessonIndex>(catalog ? home::index_lessons(*catalog) : home::LessonIndex{});
    drawn_lessons_.indexed_revision = catalog.revision();
  }
  return drawn_lessons_.index;
}

// While the drawing mark is set, the first result is kept and reused, so the parts of one drawing
// agree even if the clock passes a lesson's end. Outside drawing it is worked out anew, as the
// time has moved.
std::shared_ptr<const home::Coming> ProductRoot::coming() const {
  if (drawn_lessons_.drawing && drawn_lessons_.coming) return drawn_lessons_.coming;
  auto picked = std::make_shared<const home::Coming>(
      catalog ? home::coming(*lesson_index(), std::chrono::time_point_cast<std::chrono::nanoseconds>(now()), live.lessons)
              : home::Coming{});
  if (drawn_lessons_.drawing) drawn_lessons_.coming = picked;
  return picked;
}

// The vector is a copy, but its pointers own nothing and do not keep the lessons alive.
std::vector<const quro_core::control::Lesson*> ProductRoot::upcoming() const { return coming()->lessons; }

bool ProductRoot::class_running(std::string_view lesson) const {
  return std::ranges::find(live.lessons, lesson) != live.lessons.end();
}

std::optional<home::Home> ProductRoot::home() const {
  if (!catalog) return std::nullopt;
  return home::build(*catalog, *lesson_index(), *coming(), std::chrono::time_point_cast<std::chrono::nanoseconds>(now()), local_zone());
}

// An id the catalog lacks still opens the page, with an empty name in the input.
void ProductRoot::open_course(std::string id, Context& cx) {
  std::string title;
  if (catalog) {
    auto found = std::ranges::find(catalog->courses, id, &quro_core::control::Course::id);
    if (found != catalog->courses.end()) title = found->title;
  }
  course_name_input.update(cx.app(), [&](input::TextInput& view, input::TextInput::Context& inner) {
    view.set(toolkit::SharedString(std::move(title)), inner);
  });
  editing_lesson.reset();
  // Reopening the course the form already belongs to keeps what was typed; another course starts a
  // fresh form.
  if (lesson_form_course != id) start_lesson_form(id, cx);
  course_filter_open = false;
  // The id is moved away here, so its other uses must stay above.
  page = Page::course(std::move(id));
}

void ProductRoot::start_lesson_form(const std::string& course, Context& cx) {
  clear_input(lesson_title_input, cx.app());
  // Fractions of a second are cut off: 10:15:30.8 becomes 10:15:30.
  schedule = schedule::Schedule::create(std::chrono::floor<std::chrono::seconds>(now()), local_zone());
  lesson_form_course = course;
}

// Does nothing without a client and a tenant. The view gets its own clone of the client, and the
// root holds the view until Closed arrives, when it drops it and reloads the recent materials.
void ProductRoot::open_library(quro_core::control::Course course, Context& cx) {
  if (!client || !catalog || !catalog->tenant) return;
  auto made = cx.new_entity<library::LibraryView>([&](library::LibraryView::Context& inner) {
    auto view = library::LibraryView::create(client->clone(), *catalog->tenant, std::move(course.id),
                                             std::move(course.title), inner);
    // Its web previews use the window's web objects, as the site pages do.
    view.web_native = web_native;
    return view;
  });
  cx.subscribe<library::Closed>(made, [](ProductRoot& root, toolkit::Entity<library::LibraryView>, const library::Closed&,
                                         Context& inner) {
      root.library.reset();
      root.load_recent(inner);
      inner.notify();
    }).detach();
  // An open space is never reused: the new one starts afresh.
  library = std::move(made);
  cx.notify();
}

// Works as open_library does, with the same preconditions, but its Closed handler just drops the
// panel and redraws.
void ProductRoot::open_members(quro_core::control::Course course, Context& cx) {
  namespace panel = ::workspace::members;
  if (!client || !catalog || !catalog->tenant) return;
  auto made = cx.new_entity<panel::MembersView>([&](panel::MembersView::Context& inner) {
    return panel::MembersView::create(client->clone(), *catalog->tenant, std::move(course.id), std::move(course.title),
                                      inner);
  });
  // Leaving the panel changes nothing the pages show: nothing reloads.
  cx.subscribe<panel::Closed>(made, [](ProductRoot& root, toolkit::Entity<panel::MembersView>, const panel::Closed&,
                                       Context& inner) {
      root.members.reset();
      inner.notify();
    }).detach();
  members = std::move(made);
  cx.notify();
}

}  // namespace workspace::product
