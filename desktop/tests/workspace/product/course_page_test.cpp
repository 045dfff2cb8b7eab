// The course page in a headless product window on virtual time against the
// local test service: its writes as sent, the order and buttons of its
// lesson rows, who sees which control, the lesson-time editor's presses and
// zones, and the ways into a class from it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "teacher_pages_support.h"
#include "testkit/recordings_control.h"
#include "testkit/service_control.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::Lesson;
using workspace::product::Outcome;
using workspace::product::Page;
using workspace::product::ProductRoot;
namespace outcome = workspace::product::outcome;
namespace schedule = workspace::product::schedule;
using namespace desktop_testing;

constexpr const char* kLessonA1 = "bbbbbbbb-0000-4000-8000-0000000000a1";
constexpr const char* kLessonA2 = "bbbbbbbb-0000-4000-8000-0000000000a2";
constexpr const char* kLessonB1 = "bbbbbbbb-0000-4000-8000-0000000000b1";

std::string tenant(const std::string& suffix) { return std::string("/v1/tenants/") + kStudio + "/" + suffix; }

class CoursePage : public TeacherWindowTest {
 protected:
  // Course A (mine, a lesson in an hour and one past) and course B (mine,
  // one lesson), both active. The window is tall enough for the lesson
  // rows below the teacher's buttons and forms.
  void sign_in_with_courses(std::optional<std::string> role = "teacher") {
    sign_in(std::move(role), {1300, 1100});
    set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写")}),
               ordered_json::array({lesson(kLessonA1, kCourseA, 60min), lesson(kLessonA2, kCourseA, -3h),
                                    lesson(kLessonB1, kCourseB, 24h)}));
  }

  void open_course(const char* id) {
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_course(id, cx); });
  }

  void use_zone(const char* name) {
    auto zone = quro_core::kit::LocalZone::named(name);
    ASSERT_TRUE(zone.has_value());
    with_root([&](ProductRoot& view, ProductRoot::Context&) { view.zone = *zone; });
  }

  // The writes the service saw since the last call, as "METHOD target body".
  std::vector<std::string> writes() {
    quro_test::ServiceControl control(service_.url());
    std::vector<std::string> found;
    for (const auto& request : control.requests("/v1/tenants/")) {
      if (request.method == "POST" || request.method == "PUT") found.push_back(request.method + " " + request.target + " " + request.body);
    }
    control.clear_requests();
    return found;
  }

  std::vector<std::string> targets(std::string_view part) {
    std::vector<std::string> found;
    for (const auto& request : quro_test::ServiceControl(service_.url()).requests()) {
      if (request.target.find(part) != std::string::npos) found.push_back(request.method + " " + request.target);
    }
    return found;
  }

  static std::string put(const std::string& what, const ordered_json& body) { return "PUT " + tenant(what) + " " + body.dump(); }
  static std::string post(const std::string& what, const ordered_json& body) { return "POST " + tenant(what) + " " + body.dump(); }
};

TEST_F(CoursePage, CourseWritesSendTheFieldsAsTheRulesSay) {
  sign_in_with_courses();
  open_course(kCourseA);
  (void)writes();
  const ordered_json teachers = ordered_json::array({user_});

  // The name goes as typed: padded, or empty.
  for (const std::string& typed : {std::string("  阅读 提高班 "), std::string()}) {
    set_text(root().course_name_input, typed);
    const std::string version = root().catalog->courses.front().version;
    click("rename");
    EXPECT_EQ(writes(), std::vector<std::string>{put(std::string("courses/") + kCourseA,
                                                     ordered_json{{"title", typed}, {"teacherIds", teachers}, {"status", "active"},
                                                                  {"expectedVersion", version}})});
  }

  // Archiving sends the stored title, not the field; a status other than
  // "active" is restored to exactly "active".
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写", "Active")}), ordered_json::array());
  (void)writes();
  set_text(root().course_name_input, "改过的名字");
  click("archive");
  EXPECT_EQ(writes(), std::vector<std::string>{put(std::string("courses/") + kCourseA,
                                                   ordered_json{{"title", "阅读"}, {"teacherIds", teachers}, {"status", "archived"},
                                                                {"expectedVersion", "1"}})});
  open_course(kCourseB);
  click("archive");
  EXPECT_EQ(writes(), std::vector<std::string>{put(std::string("courses/") + kCourseB,
                                                   ordered_json{{"title", "书写"}, {"teacherIds", teachers}, {"status", "active"},
                                                                {"expectedVersion", "1"}})});
  EXPECT_EQ(root().catalog->courses.back().status, "active");
}

TEST_F(CoursePage, LessonWritesAddMoveAndCancelInKeyOrder) {
  sign_in_with_courses();
  use_zone("Asia/Shanghai");
  open_course(kCourseA);
  (void)writes();

  // Add: the editor's times, then the title as typed, then the course.
  with_root([](ProductRoot& view, ProductRoot::Context&) {
    view.schedule.date = std::chrono::year_month_day(std::chrono::year(2031), std::chrono::month(3), std::chrono::day(5));
    view.schedule.minute = 600;
    view.schedule.length = 60;
  });
  set_text(root().lesson_title_input, " 第三课 ");
  click("save-lesson");
  EXPECT_EQ(writes(), std::vector<std::string>{post("lessons", ordered_json{{"startsAt", "2031-03-05T10:00:00+08:00"},
                                                                             {"endsAt", "2031-03-05T11:00:00+08:00"},
                                                                             {"timeZone", "Asia/Shanghai"},
                                                                             {"title", " 第三课 "},
                                                                             {"courseId", kCourseA}})});
  EXPECT_FALSE(root().status_error) << root().status;

  // Move: the row loads the editor; the write carries the version and the
  // status of the lesson as loaded, so a cancelled lesson stays cancelled.
  set_studio(ordered_json::array({course(kCourseA, "阅读")}),
             ordered_json::array({lesson(kLessonA1, kCourseA, 60min, 45min, "cancelled")}));
  (void)writes();
  click((std::string("edit-") + kLessonA1).c_str());
  ASSERT_TRUE(root().editing_lesson.has_value());
  EXPECT_EQ(root().text_of(root().lesson_title_input, *app_), std::string("第 ") + kLessonA1 + " 课");
  EXPECT_EQ(root().schedule.length, 45u);
  EXPECT_TRUE(shows("new-lesson"));
  click("schedule-length-90");
  click("save-lesson");
  const auto moved = writes();
  ASSERT_EQ(moved.size(), 1u);
  const auto body = ordered_json::parse(moved.front().substr(moved.front().find('{')));
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"startsAt", "endsAt", "timeZone", "title", "expectedVersion", "status"}));
  EXPECT_EQ(moved.front().substr(0, moved.front().find(' ', 4)), "PUT " + tenant(std::string("lessons/") + kLessonA1));
  EXPECT_EQ(body["status"], "cancelled");
  EXPECT_EQ(body["expectedVersion"], "1");
  // The fresh catalog ends the move.
  EXPECT_FALSE(root().editing_lesson.has_value());

  // Cancel: the lesson's own fields, "cancelled", its version.
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array({lesson(kLessonA1, kCourseA, 60min)}));
  (void)writes();
  const Lesson shown = root().catalog->lessons.front();
  click((std::string("cancel-") + kLessonA1).c_str());
  EXPECT_EQ(writes(), std::vector<std::string>{put(std::string("lessons/") + kLessonA1,
                                                   ordered_json{{"title", shown.title},
                                                                {"startsAt", shown.starts_at},
                                                                {"endsAt", shown.ends_at},
                                                                {"timeZone", shown.time_zone},
                                                                {"status", "cancelled"},
                                                                {"expectedVersion", "1"}})});
  EXPECT_FALSE(shows((std::string("cancel-") + kLessonA1).c_str()));
  EXPECT_FALSE(shows((std::string("enter-") + kLessonA1).c_str()));
  EXPECT_TRUE(shows((std::string("edit-") + kLessonA1).c_str()));

  // A write from an out-of-date copy is refused and shown; the page keeps
  // its data.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.catalog.edit().lessons.front().version = "1"; });
  click((std::string("edit-") + kLessonA1).c_str());
  click("save-lesson");
  EXPECT_TRUE(root().status_error);
  EXPECT_EQ(root().status, "内容已被修改，请刷新后重试");
  EXPECT_TRUE(root().editing_lesson.has_value());
}

TEST_F(CoursePage, AnAddedOrMovedLessonLeavesAFreshFormSoASecondPressMakesNoDuplicate) {
  sign_in_with_courses();
  use_zone("Asia/Shanghai");
  open_course(kCourseA);
  const auto fresh = [&] {
    return schedule::Schedule::create(std::chrono::floor<std::chrono::seconds>(app_->clock().wall()), root().local_zone());
  };
  const auto lessons_of_a = [&] {
    return std::ranges::count(root().catalog->lessons, std::string(kCourseA), &Lesson::course_id);
  };
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "保存改期" : "添加课次");
    if (moving) {
      click((std::string("edit-") + kLessonA1).c_str());
      ASSERT_TRUE(root().editing_lesson.has_value());
    } else {
      set_text(root().lesson_title_input, "第三课");
    }
    with_root([](ProductRoot& view, ProductRoot::Context&) {
      view.schedule.date = std::chrono::year_month_day(std::chrono::year(2031), std::chrono::month(3), std::chrono::day(5));
      view.schedule.minute = 600;
    });
    const auto before = lessons_of_a();
    (void)writes();
    click("save-lesson");
    ASSERT_EQ(writes().size(), 1u);
    ASSERT_FALSE(root().status_error) << root().status;
    EXPECT_EQ(lessons_of_a(), moving ? before : before + 1);
    // The form is back to a new lesson with nothing in it.
    EXPECT_FALSE(root().editing_lesson.has_value());
    EXPECT_FALSE(shows("new-lesson"));
    EXPECT_EQ(root().text_of(root().lesson_title_input, *app_), "");
    EXPECT_EQ(root().schedule.date, fresh().date);
    EXPECT_EQ(root().schedule.minute, fresh().minute);
    // A second press adds no copy of the lesson just written.
    click("save-lesson");
    EXPECT_EQ(lessons_of_a(), moving ? before : before + 1);
    EXPECT_TRUE(root().status_error);
    EXPECT_EQ(root().status, "课次主题不能为空");
  }
}

TEST_F(CoursePage, TheLessonBeingMovedOutlivesAReloadAndTheFormBelongsToItsCourse) {
  sign_in_with_courses();
  use_zone("Asia/Shanghai");
  open_course(kCourseA);
  click((std::string("edit-") + kLessonA1).c_str());
  ASSERT_TRUE(root().editing_lesson.has_value());

  // A reload (刷新, an answered invitation, the end of a class) is no write:
  // the move goes on, and the save moves the lesson instead of adding one.
  click("refresh");
  ASSERT_TRUE(root().editing_lesson.has_value());
  EXPECT_EQ(root().editing_lesson->id, kLessonA1);
  EXPECT_TRUE(shows("new-lesson"));
  (void)writes();
  click("save-lesson");
  const auto moved = writes();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_TRUE(moved.front().starts_with("PUT " + tenant(std::string("lessons/") + kLessonA1) + " ")) << moved.front();
  EXPECT_FALSE(root().editing_lesson.has_value());

  // A lesson the reload no longer holds is no longer being moved.
  click((std::string("edit-") + kLessonA1).c_str());
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写")}),
             ordered_json::array({lesson(kLessonB1, kCourseB, 24h)}));
  EXPECT_FALSE(root().editing_lesson.has_value());

  // The draft of one course's form stays with that course: another course
  // starts with an empty topic and the next hour.
  open_course(kCourseA);
  set_text(root().lesson_title_input, "草稿");
  with_root([](ProductRoot& view, ProductRoot::Context&) {
    view.schedule.date = std::chrono::year_month_day(std::chrono::year(2031), std::chrono::month(3), std::chrono::day(5));
  });
  const auto fresh = schedule::Schedule::create(std::chrono::floor<std::chrono::seconds>(app_->clock().wall()), root().local_zone());
  open_course(kCourseA);
  EXPECT_EQ(root().text_of(root().lesson_title_input, *app_), "草稿") << "the same course keeps its draft";
  open_course(kCourseB);
  EXPECT_EQ(root().text_of(root().lesson_title_input, *app_), "");
  EXPECT_EQ(root().schedule.date, fresh.date);
  EXPECT_EQ(root().schedule.minute, fresh.minute);
}

TEST_F(CoursePage, EditBringsTheLessonFormIntoView) {
  // A short window and many lessons: the last rows are far below the form.
  sign_in("teacher", {1300, 720});
  ordered_json lessons = ordered_json::array();
  for (int index = 0; index < 14; ++index) {
    lessons.push_back(lesson(fmt::format("bbbbbbbb-0000-4000-8000-0000000001{:02}", index), kCourseA, std::chrono::hours(index + 1)));
  }
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), lessons);
  open_course(kCourseA);
  const auto area = driver().find("workbench-scroll");
  ASSERT_TRUE(area.has_value()) << area.error();
  const toolkit::Point middle{area->bounds.left() + area->bounds.size.width / 2, area->bounds.top() + area->bounds.size.height / 2};
  ASSERT_TRUE(driver().scroll(middle, {0, 100000}).has_value());
  app_->run_until_idle();
  const std::string last = "edit-bbbbbbbb-0000-4000-8000-000000000113";
  const auto row = driver().find(toolkit::ElementId(last));
  ASSERT_TRUE(row.has_value()) << row.error();
  ASSERT_LE(row->bounds.bottom(), area->bounds.bottom() + 1) << "the last row is in view before the press";
  const auto hidden = driver().find("lesson-form");
  ASSERT_TRUE(hidden.has_value());
  ASSERT_LT(hidden->bounds.bottom(), area->bounds.top()) << "the form is scrolled out of view above";

  click(last.c_str());
  ASSERT_TRUE(root().editing_lesson.has_value());
  const auto form = driver().find("lesson-form");
  ASSERT_TRUE(form.has_value()) << form.error();
  EXPECT_GE(form->bounds.top(), area->bounds.top() - 1);
  EXPECT_LE(form->bounds.bottom(), area->bounds.bottom() + 1);
}

// A pointer's press and release arrive together, before the window draws
// again: the press focuses 编辑 in its row, and the form must still come
// into view (the lesson list keeps a newly focused row of its own in view),
// also when the press came from the schedule page's rows.
TEST_F(CoursePage, EditPressedInOneGoBringsTheFormIntoViewWithTheFocusOnItsTopic) {
  sign_in("teacher", {1300, 720});
  ordered_json lessons = ordered_json::array();
  for (int index = 0; index < 14; ++index) {
    lessons.push_back(lesson(fmt::format("bbbbbbbb-0000-4000-8000-0000000001{:02}", index), kCourseA, std::chrono::hours(index + 1)));
  }
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), lessons);
  const std::string last = "edit-bbbbbbbb-0000-4000-8000-000000000113";
  struct Case {
    const char* from;
    std::function<void(ProductRoot&, ProductRoot::Context&)> open;
  };
  const std::vector<Case> cases = {
      {"its course page", [](ProductRoot& view, ProductRoot::Context& cx) { view.open_course(kCourseA, cx); }},
      {"the schedule page", [](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Schedule); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    with_root(c.open);
    ASSERT_TRUE(wheel_to(last));
    const auto button = driver().find(toolkit::ElementId(last));
    ASSERT_TRUE(button.has_value()) << button.error();
    toolkit::Window* window = app_->window(window_.id());
    ASSERT_NE(window, nullptr);
    const toolkit::Point at = button->visible_bounds.center();
    window->dispatch(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    window->dispatch(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    window->dispatch(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    app_->run_until_idle();
    ASSERT_TRUE(root().editing_lesson.has_value());
    EXPECT_EQ(root().page, Page::course(kCourseA));
    EXPECT_TRUE(in_view("lesson-form"));
    EXPECT_EQ(window->focused(), root().lesson_title_input.read(*app_).focus_handle.id());
  }
}

// One scroll area holds every page: a page opened from the foot of a long
// one starts at its own top, while the page shown keeps its place when it
// is drawn again.
TEST_F(CoursePage, ANewlyOpenedPageStartsAtItsTop) {
  sign_in("teacher", {1300, 720});
  ordered_json lessons = ordered_json::array();
  for (int index = 0; index < 14; ++index) {
    lessons.push_back(lesson(fmt::format("bbbbbbbb-0000-4000-8000-0000000001{:02}", index), kCourseA, std::chrono::hours(index + 1)));
  }
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写")}), lessons);
  auto offset = [&] {
    toolkit::Window* window = app_->window(window_.id());
    const auto key = window->key_of("workbench-scroll");
    return key ? window->scroll_offset(*key).y : -1.0f;
  };
  const std::string last = "edit-bbbbbbbb-0000-4000-8000-000000000113";
  struct Case {
    const char* name;
    std::function<void(ProductRoot&, ProductRoot::Context&)> go;
  };
  const std::vector<Case> cases = {
      {"the schedule page", [](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Schedule); }},
      {"the home page", [](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Home); }},
      {"another course", [](ProductRoot& view, ProductRoot::Context& cx) { view.open_course(kCourseB, cx); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_course(kCourseA);
    ASSERT_TRUE(wheel_to(last));
    const float scrolled = offset();
    ASSERT_GT(scrolled, 100);
    with_root([](ProductRoot&, ProductRoot::Context&) {});
    EXPECT_EQ(offset(), scrolled) << "a redraw of the same page keeps its place";
    with_root(c.go);
    EXPECT_EQ(offset(), 0);
  }
}

TEST_F(CoursePage, AHundredsOfLessonsCourseShowsEveryRowOnTheWayDownAndActsOnTheLast) {
  sign_in("teacher", {1300, 900});
  constexpr int kCount = 150;
  auto id_of = [](int index) { return fmt::format("bbbbbbbb-0000-4000-8000-000000{:06}", index); };
  ordered_json lessons = ordered_json::array();
  for (int index = 0; index < kCount; ++index) lessons.push_back(lesson(id_of(index), kCourseA, std::chrono::hours(index + 1)));
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), lessons);
  open_course(kCourseA);
  ASSERT_TRUE(shows(("lesson-" + id_of(0)).c_str()));
  EXPECT_FALSE(shows(("lesson-" + id_of(kCount - 1)).c_str())) << "a lesson far below is not built before it comes near";

  // Wheeled down a notch at a time, as a person would.
  // The lessons come into view in order, none passed unseen.
  int seen = 0;
  auto note = [&] {
    while (seen < kCount && in_view("lesson-" + id_of(seen))) ++seen;
  };
  const std::string last = "edit-" + id_of(kCount - 1);
  const std::string last_row = "lesson-" + id_of(kCount - 1);
  for (int notch = 0; notch < 3000 && !(in_view(last) && in_view(last_row)); ++notch) {
    note();
    const auto area = driver().find("workbench-scroll");
    ASSERT_TRUE(area.has_value());
    ASSERT_TRUE(driver().scroll(area->bounds.center(), {0, 60}).has_value());
    app_->run_until_idle();
  }
  ASSERT_TRUE(in_view(last) && in_view(last_row));
  note();
  EXPECT_EQ(seen, kCount) << "a lesson passed unseen on the way down";
  EXPECT_FALSE(shows(("lesson-" + id_of(0)).c_str())) << "the first rows are let go far above";
  // The rows near the view sit one below the other in the page's order.
  const auto before = driver().find(toolkit::ElementId("lesson-" + id_of(kCount - 2)));
  const auto after = driver().find(toolkit::ElementId("lesson-" + id_of(kCount - 1)));
  ASSERT_TRUE(before.has_value() && after.has_value());
  EXPECT_NEAR(after->bounds.top() - before->bounds.bottom(), 20, 0.5f);

  // The last lesson's edit fills the form with that lesson and brings the
  // form back into view.
  click(last.c_str());
  ASSERT_TRUE(root().editing_lesson.has_value());
  EXPECT_EQ(root().editing_lesson->id, id_of(kCount - 1));
  EXPECT_EQ(root().text_of(root().lesson_title_input, *app_), "第 " + id_of(kCount - 1) + " 课");
  EXPECT_TRUE(in_view("lesson-form"));
}

TEST_F(CoursePage, TheServiceRefusesBlankTitlesAndThePageSaysWhy) {
  sign_in_with_courses();
  const std::size_t courses = root().catalog->courses.size();
  const std::size_t lessons = root().catalog->lessons.size();
  struct Case {
    const char* what;
    const char* blank;     // typed into the field
    const char* refusal;   // the service's message, shown as an error
  };
  const Case cases[] = {
      {"create-course", "", "课程名称不能为空"},
      {"create-course", "\u3000 ", "课程名称不能为空"},
      {"rename", "", "课程名称不能为空"},
      {"save-lesson", "", "课次主题不能为空"},
      {"save-lesson", " \u3000", "课次主题不能为空"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " \"" + c.blank + "\"");
    if (std::string_view(c.what) == "create-course") {
      with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Courses); });
      click("course-create");
      set_text(root().new_course_input, c.blank);
    } else {
      open_course(kCourseA);
      set_text(std::string_view(c.what) == "rename" ? root().course_name_input : root().lesson_title_input, c.blank);
    }
    click(c.what);
    EXPECT_TRUE(root().status_error);
    EXPECT_EQ(root().status, c.refusal);
    // Nothing nameless was made, and the course kept its name.
    EXPECT_EQ(root().catalog->courses.size(), courses);
    EXPECT_EQ(root().catalog->lessons.size(), lessons);
    EXPECT_EQ(root().catalog->courses.front().title, "阅读");
  }
}

TEST_F(CoursePage, TheServiceKeepsTitlesWithoutBlanksAtTheirEnds) {
  sign_in_with_courses();
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Courses); });
  click("course-create");
  set_text(root().new_course_input, " \u3000春季班 ");
  click("create-course");
  ASSERT_FALSE(root().status_error) << root().status;
  EXPECT_TRUE(std::ranges::any_of(root().catalog->courses, [](const auto& course) { return course.title == "春季班"; }));
  open_course(kCourseA);
  set_text(root().course_name_input, "  阅读课\t");
  click("rename");
  ASSERT_FALSE(root().status_error) << root().status;
  EXPECT_TRUE(std::ranges::any_of(root().catalog->courses, [](const auto& course) { return course.title == "阅读课"; }));
}

// The new course form from the keyboard alone: Tab goes from the pill that
// opened it into the name field, Space there types a blank and presses
// nothing, and once the form's own button created the course (the form
// and the button are gone) the focus stays where the form was opened
// rather than starting again at the top of the sidebar.
TEST_F(CoursePage, TheNewCourseFormIsUsedFromTheKeyboardAlone) {
  sign_in_with_courses();
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Courses); });
  app_->run_until_idle();
  toolkit::Window* window = app_->window(window_.id());
  auto focused_is = [&](const char* id) {
    const auto key = window->key_of(toolkit::ElementId(std::string(id)));
    return key && window->is_focused(window->element_focus_handle(*key));
  };
  auto keys = [&](const char* pressed) {
    ASSERT_TRUE(driver().send_keystrokes(pressed).has_value()) << pressed;
    app_->run_until_idle();
  };
  const auto pill = window->key_of(toolkit::ElementId("course-create"));
  ASSERT_TRUE(pill.has_value());
  window->focus(window->element_focus_handle(*pill));
  keys("enter");
  ASSERT_TRUE(shows("create-form"));
  ASSERT_TRUE(window->is_focused(root().new_course_input.read(*app_).focus_handle)) << "the form opens on its name";
  EXPECT_TRUE(window->focus_visible());
  ASSERT_TRUE(driver().type_text("春季").has_value());
  keys("space");
  ASSERT_TRUE(driver().type_text("班").has_value());
  app_->run_until_idle();
  EXPECT_EQ(root().text_of(root().new_course_input, *app_), "春季 班");
  EXPECT_TRUE(shows("create-form")) << "the blank pressed nothing";
  keys("tab");
  ASSERT_TRUE(focused_is("create-course"));
  keys("enter");
  ASSERT_FALSE(root().status_error) << root().status;
  EXPECT_TRUE(std::ranges::any_of(root().catalog->courses, [](const auto& course) { return course.title == "春季 班"; }));
  EXPECT_FALSE(shows("create-form"));
  EXPECT_TRUE(focused_is("course-create")) << "the focus stays where the form was";
}

TEST_F(CoursePage, TheInviteBoxTakesAddressesByTheMembersPanelsRule) {
  sign_in_with_courses();
  open_course(kCourseA);
  (void)writes();
  struct Case {
    std::string typed;
    std::string sent;     // empty: refused with `refusal`
    std::string refusal;
  };
  const std::vector<Case> cases{
      // Ideographic spaces from a Chinese input method, and a non-ASCII capital.
      {"\u3000Élève@Example.COM\u3000", "élève@example.com", ""},
      {"not-an-email", "", "请输入有效的邮箱地址，例如 name@example.com"},
      {"\u3000 ", "", "请先填写对方邮箱"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    set_text(root().invite_input, c.typed);
    click("invite");
    const auto sent = writes();
    if (c.sent.empty()) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(root().status_error);
      EXPECT_EQ(root().status, c.refusal);
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent.front(), post("invitations", ordered_json{{"role", "student"}, {"email", c.sent}, {"courseId", kCourseA}}));
      EXPECT_EQ(root().invited, std::optional<std::string>(c.sent));
      EXPECT_TRUE(shows("invited-note"));
      EXPECT_TRUE(root().invite_input.read(*app_).content.empty()) << "the next box starts empty";
    }
  }
  // The note belongs to this course's page: not the studio's box on the
  // account page, nor another course's.
  set_text(root().invite_input, "\u3000Élève@Example.COM\u3000");
  click("invite");
  ASSERT_TRUE(shows("invited-note")) << root().status;
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Account); });
  EXPECT_FALSE(shows("invited-note"));
  open_course(kCourseB);
  EXPECT_FALSE(shows("invited-note"));
  open_course(kCourseA);
  EXPECT_TRUE(shows("invited-note"));
}

TEST_F(CoursePage, ALongTitleLeavesTheBackButtonOnThePage) {
  sign_in("teacher", {1300, 900});
  std::string title;
  for (int index = 0; index < 5000; ++index) title += "长";
  set_studio(ordered_json::array({course(kCourseA, title)}), ordered_json::array());
  open_course(kCourseA);
  const auto page = driver().find("course-page");
  const auto back = driver().find("back");
  const auto shown = driver().find("course-title");
  ASSERT_TRUE(page.has_value() && back.has_value() && shown.has_value());
  EXPECT_LE(back->bounds.right(), page->bounds.right() + 1);
  EXPECT_GT(back->bounds.size.width, 40);
  // One line of 24 px text, not a column of thousands of characters.
  EXPECT_LT(shown->bounds.size.height, 60);
  click("back");
  EXPECT_EQ(root().page, Page(Page::Courses));
}

TEST_F(CoursePage, LessonsAreListedByTheirInstant) {
  quro_core::control::Catalog catalog;
  auto at = [](std::string id, std::string starts_at) {
    return Lesson{std::move(id), "c", "", std::move(starts_at), "", "", "scheduled", "1"};
  };
  catalog.lessons = {
      at("utc-two", "2026-03-05T02:00:00Z"),   at("other-course", "2026-03-01T00:00:00Z"),
      at("cst-nine", "2026-03-05T09:00:00+08:00"), at("same-as-nine", "2026-03-05T01:00:00Z"),
      at("unreadable", "明天"),                 at("also-unreadable", ""),
      at("earliest", "2026-03-04T23:59:59-08:00"),
  };
  catalog.lessons[1].course_id = "d";
  std::vector<std::string> order;
  for (const Lesson* lesson : workspace::product::course_lessons(catalog, "c")) order.push_back(lesson->id);
  EXPECT_EQ(order, (std::vector<std::string>{"unreadable", "also-unreadable", "cst-nine", "same-as-nine", "utc-two", "earliest"}));
}

TEST_F(CoursePage, WhoSeesWhichControl) {
  struct Case {
    const char* what;
    std::optional<std::string> role;
    std::string status;
    bool mine;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  };
  const std::vector<Case> cases = {
      {"course teacher", "teacher", "active", true,
       {"back", "open-library", "rename", "archive", "invite", "lesson-form", "edit-", "cancel-"}, {}},
      {"owner who does not teach it", "owner", "active", false,
       {"open-library", "rename", "archive", "invite"}, {"lesson-form", "edit-", "cancel-"}},
      {"admin who does not teach it", "admin", "active", false, {"open-library", "rename", "invite"}, {"lesson-form", "edit-"}},
      {"teacher of an archived course", "teacher", "archived", true,
       {"rename", "archive", "edit-", "cancel-"}, {"open-library", "invite", "lesson-form"}},
      {"neither", "teacher", "active", false, {"back", "enter-"}, {"open-library", "rename", "archive", "invite", "lesson-form", "edit-"}},
      {"\"Owner\" is no admin", "Owner", "active", false, {"back"}, {"open-library", "rename", "archive", "invite"}},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_account(c.role, ordered_json::array());
    set_studio(ordered_json::array({course(kCourseA, "阅读", c.status, c.mine)}),
               ordered_json::array({lesson(kLessonA1, kCourseA, 60min)}));
    open_course(kCourseA);
    auto id = [](const char* name) {
      std::string made(name);
      return made.ends_with('-') ? made + kLessonA1 : made;
    };
    for (const char* name : c.shown) EXPECT_TRUE(shows(id(name).c_str())) << name;
    for (const char* name : c.hidden) EXPECT_FALSE(shows(id(name).c_str())) << name;
  }

  // An id the catalog does not hold: the heading alone.
  open_course("aaaaaaaa-0000-4000-8000-00000000ffff");
  EXPECT_TRUE(shows("course-unavailable"));
  EXPECT_FALSE(shows("back"));
}

TEST_F(CoursePage, RowButtonsFollowStatusAndStart) {
  // Tall enough for all six rows: a list builds only the rows near its view
  // once a frame has laid it out.
  sign_in("teacher", {1300, 1700});
  struct Case {
    const char* id;
    std::string status;
    std::optional<std::chrono::minutes> from;  // none: an unreadable start
    bool enter, replay, cancel;
  };
  const std::vector<Case> cases = {
      {"cccccccc-0000-4000-8000-000000000001", "scheduled", 60min, true, false, true},
      {"cccccccc-0000-4000-8000-000000000002", "scheduled", -60min, true, true, true},
      {"cccccccc-0000-4000-8000-000000000003", "scheduled", std::nullopt, true, false, true},
      {"cccccccc-0000-4000-8000-000000000004", "cancelled", 60min, false, false, false},
      {"cccccccc-0000-4000-8000-000000000005", "cancelled", -60min, false, false, false},
      {"cccccccc-0000-4000-8000-000000000006", "Scheduled", -60min, false, false, false},
  };
  ordered_json lessons = ordered_json::array();
  for (const auto& c : cases) {
    auto made = lesson(c.id, kCourseA, c.from.value_or(0min), 45min, c.status);
    if (!c.from) made["startsAt"] = "下周一上午";
    lessons.push_back(made);
  }
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), lessons);
  open_course(kCourseA);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(shows((std::string("enter-") + c.id).c_str()), c.enter);
    EXPECT_EQ(shows((std::string("replay-") + c.id).c_str()), c.replay);
    EXPECT_EQ(shows((std::string("cancel-") + c.id).c_str()), c.cancel);
    EXPECT_TRUE(shows((std::string("edit-") + c.id).c_str()));
  }
}

TEST_F(CoursePage, RecordingListsOpenTheirPartsAndLocalCopies) {
  sign_in_with_courses();
  use_zone("Asia/Shanghai");
  open_course(kCourseA);
  auto apply = [&](std::vector<nlohmann::json> list) {
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      view.apply_outcome(view.generation, Outcome{outcome::Recordings{kLessonA2, std::move(list)}}, cx);
    });
  };

  apply({});
  EXPECT_TRUE(shows((std::string("no-recordings-") + kLessonA2).c_str()));
  EXPECT_FALSE(shows((std::string("no-recordings-") + kLessonA1).c_str()));

  const nlohmann::json first{{"recordingId", "r1"}, {"url", "http://127.0.0.1:9/r1.mp4"},
                             {"startedAt", "2026-03-05T02:00:00Z"}, {"endedAt", "2026-03-05T02:20:00Z"}};
  const nlohmann::json second{{"recordingId", "r2"}, {"url", "ftp://cdn.example/r2.mp4"}, {"startedAt", 5}};
  apply({first, second, "不是对象"});
  const std::string part = std::string("replay-") + kLessonA2 + "-";
  for (const char* index : {"0", "1", "2"}) EXPECT_TRUE(shows((part + index).c_str())) << index;
  const auto zone = root().local_zone();
  EXPECT_EQ(workspace::product::recording_label(0, first, zone), "第 1 段 · 10:00–10:20");
  EXPECT_EQ(workspace::product::recording_label(1, second, zone), "第 2 段 · –");
  EXPECT_EQ(workspace::product::recording_label(2, "不是对象", zone), "第 3 段 · –");

  const auto opened = app_->opened_urls().size();
  click((part + "0").c_str());
  ASSERT_EQ(app_->opened_urls().size(), opened + 1);
  EXPECT_EQ(app_->opened_urls().back(), "http://127.0.0.1:9/r1.mp4");
  // Neither https nor loopback http, or no address at all: nothing opens,
  // and the press says why.
  for (const char* index : {"1", "2"}) {
    with_root([](ProductRoot& view, ProductRoot::Context&) { view.status.clear(); });
    click((part + index).c_str());
    EXPECT_EQ(root().status, "这段回放暂时无法播放：课堂服务没有给出它的地址") << index;
    EXPECT_TRUE(root().status_error);
  }
  EXPECT_EQ(app_->opened_urls().size(), opened + 1);

  // A local copy of the recording opens the file instead.
  const ordered_json notes{{"server", root().client->base_text()}, {"tenantId", kStudio}, {"classSessionId", "s1"},
                           {"recordingId", "r1"}};
  const auto video = quro_test::write_recording(home_.path() / "recordings", "s1", "20260305T020000Z", notes,
                                                quro_test::pattern_bytes(64, 1));
  click((part + "0").c_str());
  ASSERT_EQ(app_->opened_urls().size(), opened + 2);
  EXPECT_TRUE(app_->opened_urls().back().starts_with("file://")) << app_->opened_urls().back();
  EXPECT_TRUE(app_->opened_urls().back().ends_with(video.filename().string())) << app_->opened_urls().back();

  // One recording opens at once and closes the list.
  apply({first});
  EXPECT_FALSE(root().replays.has_value());
  EXPECT_EQ(app_->opened_urls().size(), opened + 3);
}

TEST_F(CoursePage, TheEditorsPopupsTakeTheirPressesAndAnOutsidePressOnly) {
  sign_in_with_courses();
  open_course(kCourseA);
  click("schedule-day");
  EXPECT_EQ(root().schedule.open, schedule::Open::Day);
  EXPECT_TRUE(shows("schedule-calendar"));

  // With the calendar open, a press on the other picker or a length chip
  // only closes it.
  const auto length = root().schedule.length;
  click("schedule-time");
  EXPECT_FALSE(root().schedule.open.has_value());
  click("schedule-day");
  click("schedule-length-90");
  EXPECT_FALSE(root().schedule.open.has_value());
  EXPECT_EQ(root().schedule.length, length);
  click("schedule-time");
  ASSERT_EQ(root().schedule.open, schedule::Open::Time);

  // The hour keeps the panel open, the minute closes it.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.schedule.minute = 19 * 60 + 45; });
  click("schedule-hour-8");
  EXPECT_EQ(schedule::clock(root().schedule.minute), "08:45");
  EXPECT_TRUE(shows("schedule-hours"));
  click("schedule-minute-15");
  EXPECT_EQ(schedule::clock(root().schedule.minute), "08:15");
  EXPECT_FALSE(shows("schedule-hours"));

  // The keyboard switches straight from one popup to the other.
  click("schedule-day");
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.schedule.toggle(schedule::Open::Time);  // what enter on the focused picker runs
    cx.notify();
  });
  EXPECT_EQ(root().schedule.open, schedule::Open::Time);

  // While an action runs the chips ignore presses, but an outside press
  // still closes the popup and goes no further.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.busy = true;
    cx.notify();
  });
  click("schedule-hour-3");
  EXPECT_EQ(schedule::clock(root().schedule.minute), "08:15");
  click("back");
  EXPECT_FALSE(root().schedule.open.has_value());
  EXPECT_EQ(root().page, Page::course(kCourseA));
  click("schedule-day");
  EXPECT_FALSE(root().schedule.open.has_value());
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.busy = false;
    cx.notify();
  });

  click("schedule-length-30");
  EXPECT_EQ(root().schedule.length, 30u);
}

// Tab and enter alone choose a day and a start: the chip that closes its
// popup takes the focus with it, which goes back to the picker it came
// from, so that Tab goes on from there and not from the window's top.
TEST_F(CoursePage, TheEditorIsUsedFromTheKeyboardAloneAndTheFocusReturnsToThePicker) {
  sign_in_with_courses();
  open_course(kCourseA);
  toolkit::Window* window = app_->window(window_.id());
  ASSERT_NE(window, nullptr);
  auto focused_is = [&](const std::string& id) {
    const auto key = window->key_of(toolkit::ElementId(id));
    return key && window->focused() == window->element_focus_handle(*key).id();
  };
  auto keys = [&](std::string_view strokes, int times = 1) {
    for (int press = 0; press < times; ++press) ASSERT_TRUE(driver().send_keystrokes(strokes).has_value());
    app_->run_until_idle();
  };
  // Next month: every day of it can be chosen, the first one first.
  const std::chrono::year_month_day month = root().schedule.month + std::chrono::months(1);
  with_root([&](ProductRoot& view, ProductRoot::Context&) { view.schedule.month = month; });
  const std::string first = fmt::format("schedule-day-{:04}-{:02}-01", static_cast<int>(month.year()), static_cast<unsigned>(month.month()));

  struct Step {
    const char* picker;
    schedule::Open popup;
    int tabs;  // from the picker to the chip: the start picker, the four lengths, then the popup's chips
    std::string chip;
    const char* next;
  };
  const std::vector<Step> steps = {
      {"schedule-day", schedule::Open::Day, 1 + 4 + 2 + 1, first, "schedule-time"},
      {"schedule-time", schedule::Open::Time, 4 + 24 + 3, "schedule-minute-30", "schedule-length-30"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.picker);
    const auto key = window->key_of(toolkit::ElementId(step.picker));
    ASSERT_TRUE(key.has_value());
    window->focus(window->element_focus_handle(*key));
    keys("enter");
    ASSERT_EQ(root().schedule.open, step.popup);
    keys("tab", step.tabs);
    ASSERT_TRUE(focused_is(step.chip));
    keys("enter");
    EXPECT_FALSE(root().schedule.open.has_value());
    EXPECT_TRUE(focused_is(step.picker)) << "the focus is back on the picker";
    keys("tab");
    EXPECT_TRUE(focused_is(step.next)) << "Tab goes on from the picker";
  }
  EXPECT_EQ(root().schedule.date, month);
  EXPECT_EQ(root().schedule.minute % 60, 30u);
}

TEST_F(CoursePage, TheCalendarOffersTodayOnAndSwitchesMonthsAcrossYears) {
  sign_in_with_courses();
  use_zone("Asia/Shanghai");
  open_course(kCourseA);
  const auto zone = root().local_zone();
  const auto now = std::chrono::floor<std::chrono::seconds>(root().now());
  const std::chrono::year_month_day today = zone.local_date(now);
  auto day_id = [](std::chrono::year_month_day day) {
    return fmt::format("schedule-day-{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
  };
  with_root([&](ProductRoot& view, ProductRoot::Context&) {
    view.schedule.month = today.year() / today.month() / 1;
    view.schedule.date = std::chrono::year_month_day(std::chrono::sys_days(today) + std::chrono::days(40));
  });
  click("schedule-day");
  EXPECT_TRUE(shows(day_id(today).c_str()));
  const std::chrono::year_month_day yesterday(std::chrono::sys_days(today) - std::chrono::days(1));
  if (yesterday.month() == today.month()) {
    EXPECT_FALSE(shows(day_id(yesterday).c_str()));
  }

  // Back a year: only the chosen date stays pressable there.
  for (int step = 0; step < 12; ++step) click("schedule-month-back");
  EXPECT_EQ(root().schedule.month, (today.year() - std::chrono::years(1)) / today.month() / 1);
  EXPECT_FALSE(shows(day_id(today - std::chrono::years(1)).c_str()));
  // Forward across the turn of the year and onto a day.
  for (int step = 0; step < 14; ++step) click("schedule-month-next");
  const std::chrono::year_month_day later = (today.year() / today.month() / 1) + std::chrono::months(2);
  EXPECT_EQ(root().schedule.month, later);
  click(day_id(later.year() / later.month() / 3).c_str());
  EXPECT_EQ(root().schedule.date, later.year() / later.month() / 3);
  EXPECT_FALSE(root().schedule.open.has_value());
}

TEST_F(CoursePage, SummaryAndSavesFollowTheZone) {
  sign_in_with_courses();
  open_course(kCourseA);
  const auto now = std::chrono::floor<std::chrono::seconds>(root().now());
  auto at = [](std::uint32_t minute, std::uint32_t length) {
    schedule::Schedule made;
    made.date = std::chrono::year(2031) / 3 / 5;
    made.month = std::chrono::year(2031) / 3 / 1;
    made.minute = minute;
    made.length = length;
    return made;
  };
  const auto shanghai = *quro_core::kit::LocalZone::named("Asia/Shanghai");
  EXPECT_EQ(schedule::summary(at(1395, 45), now, shanghai), "2031年3月5日 周三　23:15–00:00（次日）　Asia/Shanghai 时间");
  EXPECT_EQ(schedule::summary(at(1394, 45), now, shanghai), "2031年3月5日 周三　23:14–23:59　Asia/Shanghai 时间");
  EXPECT_EQ(schedule::summary(at(600, 45), now, quro_core::kit::LocalZone::fixed(std::chrono::hours(8))),
            "2031年3月5日 周三　10:00–10:45　UTC 时间");

  // A start the zone skips is refused in the status line and nothing is
  // sent; the editor keeps its values.
  use_zone("America/New_York");
  (void)writes();
  with_root([](ProductRoot& view, ProductRoot::Context&) {
    view.schedule.date = std::chrono::year(2031) / 3 / 9;
    view.schedule.minute = 150;
  });
  click("save-lesson");
  EXPECT_TRUE(root().status_error);
  EXPECT_EQ(root().status, schedule::kSkippedTime);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(root().schedule.minute, 150u);

  // Far beyond what the service's times hold: our own message, nothing sent.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.schedule.date = std::chrono::year(2300) / 1 / 1; });
  click("save-lesson");
  EXPECT_EQ(root().status, schedule::kOutOfRange);
  EXPECT_TRUE(writes().empty());

  // Without a tenant path a press does nothing and says nothing.
  with_root([](ProductRoot& view, ProductRoot::Context&) {
    view.catalog.edit().tenant = "not-a-uuid";
    view.status.clear();
    view.status_error = false;
    view.schedule.date = std::chrono::year(2031) / 3 / 10;
  });
  for (const std::string& id : {std::string("save-lesson"), std::string("rename"), std::string("archive"),
                                std::string("cancel-") + kLessonA1}) {
    click(id.c_str());
  }
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(root().status.empty());
}

TEST_F(CoursePage, EnteringFromTheRowsAndTheFamilyButton) {
  sign_in_with_courses();
  open_course(kCourseA);
  // A course without prepared material: the teacher's row asks first and
  // opens no room.
  click((std::string("enter-") + kLessonA1).c_str());
  ASSERT_TRUE(root().unprepared.has_value());
  EXPECT_EQ(root().unprepared->id, kLessonA1);
  EXPECT_TRUE(shows("unprepared-prepare"));
  EXPECT_TRUE(targets(std::string("lessons/") + kLessonA1 + "/active-session").empty());
  EXPECT_FALSE(targets("preparations?courseId=").empty());
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.unprepared.reset(); });

  // The family button's entry (as a student, no preparation check) takes
  // no look at the library: its lesson is unknown to the service, so the
  // entry fails in the status line.
  quro_test::ServiceControl(service_.url()).clear_requests();
  const Lesson stray{"dddddddd-0000-4000-8000-000000000001", kCourseA, "家长课", "", "", "", "scheduled", "1"};
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.enter(stray, false, false, cx); });
  EXPECT_FALSE(root().unprepared.has_value());
  EXPECT_TRUE(targets("preparations?courseId=").empty());
  EXPECT_FALSE(targets(std::string("lessons/") + stray.id + "/active-session").empty());
  EXPECT_TRUE(root().status_error);
}

TEST_F(CoursePage, EscapeLeavesTheUnpreparedDialogWithoutEnteringOrPreparing) {
  sign_in_with_courses();
  open_course(kCourseA);
  // With the focus where the press left it, and with no focus at all.
  for (const bool blurred : {false, true}) {
    SCOPED_TRACE(blurred);
    quro_test::ServiceControl(service_.url()).clear_requests();
    click((std::string("enter-") + kLessonA1).c_str());
    ASSERT_TRUE(root().unprepared.has_value());
    ASSERT_TRUE(shows("unprepared"));
    if (blurred) with_root([](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.blur(); });
    ASSERT_TRUE(driver().send_keystrokes("escape").has_value());
    app_->run_until_idle();
    EXPECT_FALSE(root().unprepared.has_value());
    EXPECT_FALSE(shows("unprepared"));
    EXPECT_TRUE(targets(std::string("lessons/") + kLessonA1 + "/active-session").empty()) << "no class entered";
    EXPECT_FALSE(root().library.has_value()) << "no preparation space opened";
    EXPECT_EQ(root().page, Page::course(kCourseA));
  }
  // Without the dialog Escape is nobody's: the page stays as it was.
  ASSERT_TRUE(driver().send_keystrokes("escape").has_value());
  app_->run_until_idle();
  EXPECT_EQ(root().page, Page::course(kCourseA));
}

// The dialog holds the keyboard: opened by Enter from the lesson's row,
// Tab goes round its two buttons and never to the page behind it; with the
// focus put back on the row by the program, Enter is still the dialog's
// (its default, "去准备素材") and enters no class; Escape gives the focus
// back to the row it came from.
TEST_F(CoursePage, TheUnpreparedDialogHoldsTheKeyboardAndGivesTheFocusBack) {
  sign_in_with_courses();
  open_course(kCourseA);
  toolkit::Window* window = app_->window(window_.id());
  const std::string row = std::string("enter-") + kLessonA1;
  auto handle_of = [&](const std::string& id) {
    const auto key = window->key_of(toolkit::ElementId(id));
    return key ? window->element_focus_handle(*key) : toolkit::FocusHandle();
  };
  auto focused_is = [&](const std::string& id) { return window->is_focused(handle_of(id)); };
  auto keys = [&](std::string_view strokes) {
    ASSERT_TRUE(driver().send_keystrokes(strokes).has_value()) << strokes;
    app_->run_until_idle();
  };
  auto open_dialog = [&] {
    window->focus(handle_of(row));
    keys("enter");
    ASSERT_TRUE(shows("unprepared"));
  };
  open_dialog();
  EXPECT_TRUE(focused_is("unprepared-prepare")) << "it opens on its default";
  for (const std::string_view press : {"tab", "tab", "tab", "shift-tab", "shift-tab", "shift-tab"}) {
    keys(press);
    EXPECT_TRUE(focused_is("unprepared-enter") || focused_is("unprepared-prepare")) << press;
  }
  keys("escape");
  EXPECT_FALSE(shows("unprepared"));
  EXPECT_TRUE(focused_is(row)) << "the focus is back on the row";

  open_dialog();
  quro_test::ServiceControl(service_.url()).clear_requests();
  window->focus(handle_of(row));
  ASSERT_TRUE(driver().send_keystrokes("enter").has_value());
  app_->run_until_idle();
  EXPECT_TRUE(targets(std::string("lessons/") + kLessonA1 + "/active-session").empty()) << "the row behind entered no class";
  EXPECT_FALSE(root().unprepared.has_value());
  EXPECT_TRUE(root().library.has_value()) << "the dialog's default opened the preparation space";
}

// Enter in a form's one-line field presses the form's button, as GTK's
// forms do: the new course's name creates the course, the lesson's title
// adds the lesson.
TEST_F(CoursePage, EnterInAFormsFieldPressesTheFormsButton) {
  sign_in_with_courses();
  toolkit::Window* window = app_->window(window_.id());
  auto type_and_enter = [&](const ProductRoot::Input& input, const char* text) {
    window->focus(input.read(*app_).focus_handle);
    app_->run_until_idle();
    ASSERT_TRUE(driver().type_text(text).has_value());
    ASSERT_TRUE(driver().send_keystrokes("enter").has_value());
    app_->run_until_idle();
  };
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Courses); });
  app_->run_until_idle();
  click("course-create");
  ASSERT_TRUE(shows("create-form"));
  type_and_enter(root().new_course_input, "秋季班");
  ASSERT_FALSE(root().status_error) << root().status;
  EXPECT_TRUE(std::ranges::any_of(root().catalog->courses, [](const auto& course) { return course.title == "秋季班"; }));
  EXPECT_FALSE(shows("create-form"));

  open_course(kCourseA);
  (void)writes();
  type_and_enter(root().lesson_title_input, "第九课");
  const auto added = writes();
  ASSERT_EQ(added.size(), 1u) << root().status;
  EXPECT_TRUE(added.front().starts_with("POST " + tenant("lessons") + " ")) << added.front();
  EXPECT_NE(added.front().find("第九课"), std::string::npos) << added.front();
}

TEST_F(CoursePage, AnEditCarriedToAnotherCourseWritesOnlyThatCourse) {
  sign_in_with_courses();
  use_zone("Asia/Shanghai");
  open_course(kCourseA);
  click((std::string("edit-") + kLessonA1).c_str());
  ASSERT_TRUE(root().editing_lesson.has_value());
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Home); });
  click((std::string("home-course-") + kCourseB).c_str());
  ASSERT_EQ(root().page, Page::course(kCourseB));
  EXPECT_FALSE(root().editing_lesson.has_value());
  (void)writes();

  click("save-lesson");
  const auto added = writes();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(added.front().starts_with("POST " + tenant("lessons") + " ")) << added.front();
  EXPECT_NE(added.front().find(std::string("\"courseId\":\"") + kCourseB + "\""), std::string::npos) << added.front();

  click("rename");
  const auto renamed = writes();
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_TRUE(renamed.front().starts_with("PUT " + tenant(std::string("courses/") + kCourseB) + " ")) << renamed.front();
  EXPECT_NE(renamed.front().find("\"title\":\"书写\""), std::string::npos) << renamed.front();
  EXPECT_TRUE(targets(kCourseA).empty() || std::ranges::none_of(targets(kCourseA), [](const std::string& t) {
                return t.starts_with("PUT") || t.starts_with("POST");
              }));
  EXPECT_TRUE(std::ranges::none_of(targets(kLessonA1), [](const std::string& t) { return t.starts_with("PUT"); }));
}

}  // namespace
