// The teacher pages in a headless product window on virtual time against
// the local test service: home, the ways into a course, the course list,
// the invitation rows, the to-do panel and the hub, the account page and
// the preparation space.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "teacher_pages_support.h"
#include "testkit/classroom_control.h"
#include "testkit/service_control.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::product::Page;
using workspace::product::ProductRoot;
using namespace desktop_testing;

class TeacherPages : public TeacherWindowTest {
 protected:
  // A studio with a course of mine (A, its lesson in an hour), one of
  // another teacher (B) and an archived one of mine (C).
  void sign_in_with_courses(std::optional<std::string> role = "teacher", toolkit::Size size = {1300, 900}) {
    sign_in(std::move(role), size);
    set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写", "active", false),
                                    course(kCourseC, "拼音", "archived")}),
               ordered_json::array({lesson("la", kCourseA, 60min), lesson("lb", kCourseB, 24h * 2)}));
  }

  void resize(float width) {
    with_root([&](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.resize({width, 900}); });
  }

  std::string course_name() { return root().text_of(root().course_name_input, *app_); }

  std::vector<quro_test::LoggedRequest> posts(const std::string& target) {
    std::vector<quro_test::LoggedRequest> found;
    for (auto& request : quro_test::ServiceControl(service_.url()).requests(target)) {
      if (request.method == "POST") found.push_back(std::move(request));
    }
    return found;
  }
};

TEST_F(TeacherPages, HomeShowsTheNextLessonItsCardsAndTheWeekOnWideWindowsOnly) {
  sign_in_with_courses();
  EXPECT_EQ(root().page, Page::Home);
  auto record = root().home();
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(record->next.has_value());
  EXPECT_EQ(record->next->course_title, "阅读");
  EXPECT_EQ(record->cards.size(), 2u);  // the archived course has none
  for (const char* id : {"home-lead", "home-enter", "home-prepare", "home-全部课程", "home-week", "home-week-la"}) {
    EXPECT_TRUE(shows(id)) << id;
  }
  EXPECT_TRUE(shows((std::string("home-course-") + kCourseA).c_str()));
  resize(1160);
  EXPECT_FALSE(shows("home-week"));
  resize(1161);
  EXPECT_TRUE(shows("home-week"));

  // A next lesson of a course I do not teach offers only the way in.
  set_studio(ordered_json::array({course(kCourseB, "书写", "active", false)}), ordered_json::array({lesson("lb", kCourseB, 30min)}));
  EXPECT_TRUE(shows("home-enter"));
  EXPECT_FALSE(shows("home-prepare"));
}

TEST_F(TeacherPages, EveryWayIntoACourseFillsItsNameAndDropsAnotherCoursesEdit) {
  sign_in_with_courses();
  const std::string ways[] = {std::string("home-course-") + kCourseA, "home-prepare", "home-week-la"};
  for (const auto& way : ways) {
    SCOPED_TRACE(way);
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      view.page = Page(Page::Home);
      view.editing_lesson = quro_core::control::Lesson{"lb", kCourseB, "别的课", "", "", "", "scheduled", "1"};
      view.course_name_input.update(cx.app(), [](auto& input, auto& inner) { input.set("书写", inner); });
    });
    click(way.c_str());
    EXPECT_EQ(root().page, Page::course(kCourseA));
    EXPECT_EQ(course_name(), "阅读");
    EXPECT_FALSE(root().editing_lesson.has_value());
  }
  // An id the catalog lacks still opens its page, with an empty name.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_course("gone", cx); });
  EXPECT_EQ(root().page, Page::course("gone"));
  EXPECT_EQ(course_name(), "");
}

TEST_F(TeacherPages, WhileBusyTheHomeControlsDoNothing) {
  sign_in_with_courses();
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = true; });
  for (const char* id : {"home-全部课程", "home-week-la", "home-prepare"}) {
    click(id);
    EXPECT_EQ(root().page, Page::Home) << id;
  }
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = false; });
  click("home-全部课程");
  EXPECT_EQ(root().page, Page::Courses);
}

TEST_F(TeacherPages, HomeStandsForTheStudentPagesOfStaffAndNotesAMissingStudio) {
  sign_in_with_courses();
  for (auto kind : {Page::Lessons, Page::Homework, Page::Record, Page::Personal}) {
    with_root([&](ProductRoot& view, ProductRoot::Context&) { view.page = Page(kind); });
    EXPECT_TRUE(shows("home-lead")) << static_cast<int>(kind);
    EXPECT_FALSE(shows("account-card"));
  }
  set_account(std::nullopt, ordered_json::array());
  click("refresh");
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Home); });
  EXPECT_FALSE(root().catalog->tenant.has_value());
  EXPECT_TRUE(shows("home-note"));
  EXPECT_FALSE(root().home()->next.has_value());
  EXPECT_TRUE(shows("home-schedule"));
}

TEST_F(TeacherPages, TheCourseListFiltersCountsAndCreates) {
  sign_in_with_courses("teacher", {1300, 1400});
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "大写", "Active"), course(kCourseC, "空格", "active ")}),
             ordered_json::array());
  click("home-全部课程");
  struct Case {
    const char* filter;
    std::vector<const char*> listed;
  };
  const Case cases[] = {{"course-filter-1", {kCourseA}}, {"course-filter-2", {kCourseB, kCourseC}}, {"course-filter-0", {kCourseA, kCourseB, kCourseC}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    click("course-filter");
    click(c.filter);
    EXPECT_FALSE(root().course_filter_open);
    for (const char* id : {kCourseA, kCourseB, kCourseC}) {
      const bool listed = std::ranges::find(c.listed, id) != c.listed.end();
      EXPECT_EQ(shows((std::string("course-") + id).c_str()), listed) << id;
    }
  }
  // By the keyboard: Enter on the filter opens the menu on the filter in
  // use, Down and Up walk it round the ends, Escape closes it with the
  // focus back on the filter, and Enter there takes the focused filter.
  {
    toolkit::Window* raw = app_->window(window_.id());
    ASSERT_NE(raw, nullptr);
    const auto key = raw->key_of(toolkit::ElementId("course-filter"));
    ASSERT_TRUE(key);
    const auto handle = raw->element_focus_handle(*key);
    (void)window_.update(*app_, [&](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.focus(handle); });
    app_->run_until_idle();
    auto focused = [&]() -> std::string {
      for (const char* name : {"course-filter", "course-filter-0", "course-filter-1", "course-filter-2"}) {
        const auto at = raw->key_of(toolkit::ElementId(std::string(name)));
        if (at && raw->is_focused(raw->element_focus_handle(*at))) return name;
      }
      return raw->focused() ? "elsewhere" : "nothing";
    };
    struct Step {
      const char* keys;
      bool open;
      const char* focused;
    };
    for (const Step& step : {Step{"enter", true, "course-filter-0"}, Step{"up", true, "course-filter-2"}, Step{"down", true, "course-filter-0"},
                             Step{"down", true, "course-filter-1"}, Step{"tab", true, "course-filter-2"}, Step{"escape", false, "course-filter"},
                             Step{"space", true, "course-filter-0"}, Step{"down", true, "course-filter-1"}, Step{"enter", false, "course-filter"}}) {
      if (std::string(step.keys) == "tab") {
        raw->focus_next();
      } else {
        ASSERT_TRUE(driver().send_keystrokes(step.keys).has_value()) << step.keys;
      }
      app_->run_until_idle();
      EXPECT_EQ(root().course_filter_open, step.open) << "after " << step.keys;
      EXPECT_EQ(focused(), step.focused) << "after " << step.keys;
    }
    EXPECT_EQ(root().course_filter, 1);
    click("course-filter");
    click("course-filter-0");
  }
  // With the menu open, a press on a card only closes the menu, also while busy.
  for (const bool busy : {false, true}) {
    click("course-filter");
    ASSERT_TRUE(root().course_filter_open);
    with_root([&](ProductRoot& view, ProductRoot::Context&) { view.busy = busy; });
    click((std::string("course-") + kCourseA).c_str());
    EXPECT_FALSE(root().course_filter_open) << busy;
    EXPECT_EQ(root().page, Page::Courses) << busy;
    with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = false; });
  }
  click((std::string("course-") + kCourseA).c_str());
  EXPECT_EQ(root().page, Page::course(kCourseA));
  EXPECT_EQ(course_name(), "阅读");

  // An empty name is sent as typed and the service decides (it refuses
  // it); the form closes at once.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Courses); });
  click("course-create");
  ASSERT_TRUE(shows("create-course"));
  // The form opens on its name; after a press no ring shows.
  const toolkit::Window* window = app_->window(window_.id());
  EXPECT_TRUE(window->is_focused(root().new_course_input.read(*app_).focus_handle));
  EXPECT_FALSE(window->focus_visible());
  click("create-course");
  EXPECT_FALSE(root().creating_course);
  const auto sent = posts(std::string("/v1/tenants/") + kStudio + "/courses");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"title":"","teacherIds":[")" + user_ + R"("]})");
  EXPECT_EQ(root().status, "课程名称不能为空");
  EXPECT_EQ(root().catalog->courses.size(), 3u);
}

// A studio of 200 courses: the cards lie in rows across the list, only the
// rows near the view are built, and a press on a card far below (as a
// check makes it) scrolls it into view and opens its course.
TEST_F(TeacherPages, AStudioOfHundredsOfCoursesBuildsTheCardsNearTheViewAndOpensAFarOne) {
  sign_in("teacher", {1300, 900});
  constexpr int kCount = 200;
  std::vector<std::string> ids;
  ordered_json courses = ordered_json::array();
  for (int index = 0; index < kCount; ++index) {
    ids.push_back(fmt::format("cccccccc-0000-4000-8000-000000{:06}", index));
    courses.push_back(course(ids.back().c_str(), "课程 " + std::to_string(index)));
  }
  set_studio(courses, ordered_json::array());
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Courses); });
  app_->run_until_idle();
  ASSERT_TRUE(shows(("course-" + ids[0]).c_str()));
  EXPECT_FALSE(shows(("course-" + ids[kCount - 1]).c_str())) << "a card far below is not built";
  // The first cards side by side, 20 px apart, as a wrapping row had them.
  const auto first = driver().find(toolkit::ElementId("course-" + ids[0]));
  const auto second = driver().find(toolkit::ElementId("course-" + ids[1]));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(second->bounds.top(), first->bounds.top());
  EXPECT_NEAR(second->bounds.left() - first->bounds.right(), 20, 0.5f);
  int built = 0;
  for (const auto& id : ids) built += shows(("course-" + id).c_str()) ? 1 : 0;
  EXPECT_LT(built, 40);

  click(("course-" + ids[kCount - 1]).c_str());
  EXPECT_EQ(root().page, Page::course(ids[kCount - 1]));
  EXPECT_EQ(course_name(), "课程 " + std::to_string(kCount - 1));
}

// The home page and the course list keep what they read off the catalog's
// lessons from one draw to the next: a catalog changed in place after a
// draw shows as the same catalog loaded afresh.
TEST_F(TeacherPages, ACatalogChangedAfterADrawShowsAsTheSameOneLoadedAfresh) {
  sign_in_with_courses();
  ASSERT_TRUE(shows("home-prepare"));
  ASSERT_TRUE(shows("home-week-la"));
  const std::string looked[] = {"home-prepare", "home-enter", "home-week-la", "home-week-lb", std::string("home-course-") + kCourseA,
                                std::string("home-course-") + kCourseB, "todo-la", "todo-lb", std::string("course-teacher-") + kCourseA};
  auto seen = [&] {
    std::vector<std::string> shown;
    for (const Page& page : {Page(Page::Home), Page(Page::Courses), Page(Page::Home)}) {
      with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
        view.page = page;
        cx.notify();
      });
      app_->run_until_idle();
      for (const auto& id : looked) {
        if (shows(id.c_str())) shown.push_back(fmt::format("{} on {}", id, page == Page::Home ? "home" : "courses"));
      }
    }
    return shown;
  };
  // The lesson of my course is cancelled and the other teacher's moved
  // before it; my course loses its teacher.
  const auto moved = lesson("lb", kCourseB, 30min);
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    auto& changed = view.catalog.edit();
    for (auto& held : changed.lessons) {
      if (held.id == "la") held.status = "cancelled";
      if (held.id == "lb") {
        held.starts_at = moved["startsAt"].get<std::string>();
        held.ends_at = moved["endsAt"].get<std::string>();
      }
    }
    for (auto& held : changed.courses) {
      if (held.id == kCourseA) held.teacher_ids = {"someone-else"};
    }
    cx.notify();
  });
  app_->run_until_idle();
  const auto in_place = seen();
  EXPECT_EQ(std::ranges::count(in_place, "home-prepare on home"), 0);
  EXPECT_EQ(std::ranges::count(in_place, "home-week-la on home"), 0);
  EXPECT_EQ(std::ranges::count(in_place, "home-week-lb on home"), 2);

  auto mine = course(kCourseA, "阅读");
  mine["teacherIds"] = ordered_json::array({"someone-else"});
  set_studio(ordered_json::array({mine, course(kCourseB, "书写", "active", false), course(kCourseC, "拼音", "archived")}),
             ordered_json::array({lesson("la", kCourseA, 60min, 45min, "cancelled"), moved}));
  EXPECT_EQ(in_place, seen());
}

TEST_F(TeacherPages, ACreatedCourseEmptiesItsFieldAndAFailedOneKeepsIt) {
  sign_in_with_courses();
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Courses); });
  const std::size_t before = root().catalog->courses.size();
  quro_test::ServiceControl(service_.url())
      .add_fault(quro_test::Fault(std::string("/v1/tenants/") + kStudio + "/courses").method("POST").times(1).status(503).message("服务暂停"));
  click("course-create");
  set_text(root().new_course_input, "周末阅读");
  click("create-course");
  EXPECT_TRUE(root().status_error);
  EXPECT_EQ(root().status, "服务暂停");
  // The title waits in the field for the next try.
  EXPECT_EQ(root().text_of(root().new_course_input, *app_), "周末阅读");
  EXPECT_EQ(root().catalog->courses.size(), before);

  click("course-create");
  click("create-course");
  EXPECT_FALSE(root().status_error) << root().status;
  EXPECT_EQ(root().catalog->courses.size(), before + 1);
  // Done: a second press would make a second course, so the field is empty.
  EXPECT_EQ(root().text_of(root().new_course_input, *app_), "");
  // A plain reload leaves a title being typed alone.
  set_text(root().new_course_input, "下一门");
  click("refresh");
  EXPECT_EQ(root().text_of(root().new_course_input, *app_), "下一门");
}

TEST_F(TeacherPages, TheToDoPanelListsSixAndTheHubFollowsTheRole) {
  sign_in_with_courses();
  ordered_json lessons = ordered_json::array();
  for (int index = 0; index < 8; ++index) lessons.push_back(lesson(fmt::format("l{}", index), kCourseB, std::chrono::minutes(30 + index)));
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写", "active", false), course(kCourseC, "拼音", "archived")}),
             lessons);
  click("home-全部课程");
  for (int index = 0; index < 8; ++index) {
    EXPECT_EQ(shows(("todo-enter-l" + std::to_string(index)).c_str()), index < 6) << index;
  }
  EXPECT_TRUE(shows("todo-more"));

  // Staff prepare every active course; a student member only those they teach.
  struct Case {
    const char* role;
    bool a, b;
  };
  for (const auto& c : {Case{"teacher", true, true}, Case{"owner", true, true}, Case{"student", true, false}}) {
    SCOPED_TRACE(c.role);
    set_account(std::string(c.role), ordered_json::array());
    click("refresh");
    with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Preparations); });
    EXPECT_EQ(shows((std::string("prepare-") + kCourseA).c_str()), c.a);
    EXPECT_EQ(shows((std::string("prepare-") + kCourseB).c_str()), c.b);
    EXPECT_FALSE(shows((std::string("prepare-") + kCourseC).c_str()));
  }
}

TEST_F(TeacherPages, AClassThatOutlastsItsLessonIsOfferedUntilItEnds) {
  sign_in_with_courses();
  // My lesson began an hour ago, planned for 45 minutes.
  const std::string overrun = "bbbbbbbb-0000-4000-8000-000000000001";
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写", "active", false)}),
             ordered_json::array({lesson(overrun, kCourseA, -60min), lesson("lb", kCourseB, 24h * 2)}));
  ASSERT_TRUE(root().home()->next.has_value());
  EXPECT_EQ(root().home()->next->lesson.id, "lb");  // over, and no class runs

  // Its class still runs: home leads with it, and its way in enters it.
  quro_test::ClassroomControl classroom(service_.url());
  classroom.create_session({.tenant = kStudio, .lesson = overrun, .teacher = user_});
  click("refresh");
  auto record = root().home();
  ASSERT_TRUE(record.has_value() && record->next.has_value());
  EXPECT_EQ(record->next->lesson.id, overrun);
  EXPECT_TRUE(record->next->heading.starts_with("正在上课 · ")) << record->next->heading;
  EXPECT_TRUE(shows("home-prepare"));
  click("home-enter");
  // The course has no materials yet: the entry asks first, for this lesson.
  ASSERT_TRUE(root().unprepared.has_value()) << root().status;
  EXPECT_EQ(root().unprepared->id, overrun);
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.unprepared.reset(); });

  // The course list's to-do panel and the course's own rows offer it too.
  click("home-全部课程");
  EXPECT_TRUE(shows(("todo-enter-" + overrun).c_str()));
  EXPECT_TRUE(shows((std::string("course-") + kCourseA).c_str()));
  click((std::string("course-") + kCourseA).c_str());
  EXPECT_TRUE(shows(("enter-" + overrun).c_str()));

  // The class ends: the next poll takes the lesson off the pages that offer
  // the lessons to come.
  classroom.reset();
  app_->advance_clock(20s);
  app_->run_until_idle();
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Courses); });
  EXPECT_FALSE(shows(("todo-enter-" + overrun).c_str()));
  EXPECT_EQ(root().home()->next->lesson.id, "lb");
}

TEST_F(TeacherPages, InvitationsShowTheirRoleAndExpiryAndAnswerIntoTheirStudio) {
  sign_in_with_courses();
  const ordered_json invitations = ordered_json::array(
      {ordered_json{{"id", "i1"}, {"tenantId", kOtherStudio}, {"title", "周末书法课"}, {"inviterName", "李老师"},
                    {"role", "teacher"}, {"expiresAt", "2027-01-20T01:30:00Z"}},
       ordered_json{{"id", "i2"}, {"tenantId", kOtherStudio}, {"title", "国画"}, {"inviterName", "赵老师"},
                    {"role", "admin"}, {"expiresAt", "next week"}}});
  set_account(std::string("teacher"), invitations);
  click("refresh");
  EXPECT_TRUE(shows("accept-i1"));
  EXPECT_TRUE(shows("decline-i2"));
  EXPECT_EQ(workspace::product::invitation_expiry("2027-01-20T01:30:00Z", root().local_zone()), "01月20日 09:30");
  EXPECT_EQ(workspace::product::invitation_expiry("next week", root().local_zone()), "");

  // Declining reloads the studio shown; accepting goes home at once and
  // reloads the invitation's studio.
  click("decline-i2");
  EXPECT_EQ(posts(std::string("/v1/tenants/") + kOtherStudio + "/invitations/decline").size(), 1u);
  EXPECT_EQ(root().catalog->tenant, std::optional<std::string>(kStudio));
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.page = Page(Page::Courses);
    view.respond_invitation(view.catalog->account.invitations.front(), true, cx);
    EXPECT_EQ(view.page, Page::Home);  // before the answer arrives
  });
  const auto accepted = posts(std::string("/v1/tenants/") + kOtherStudio + "/invitations/accept");
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].body, R"({"id":"i1"})");
  EXPECT_EQ(root().catalog->tenant, std::optional<std::string>(kOtherStudio));
  EXPECT_TRUE(root().catalog->account.invitations.empty());
}

TEST_F(TeacherPages, TheAccountPageShowsTheStudioBlockByRole) {
  struct Case {
    std::optional<std::string> role;
    bool invite, create;
  };
  const Case cases[] = {{"owner", true, false}, {"admin", true, false}, {"teacher", false, false}, {"student", false, false}, {std::nullopt, false, true}};
  sign_in_with_courses();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role.value_or("none"));
    set_account(c.role, ordered_json::array());
    click("refresh");
    with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Account); });
    EXPECT_TRUE(shows("check-updates"));
    EXPECT_TRUE(shows("account-display-name"));
    EXPECT_EQ(shows("studio-invite"), c.invite);
    EXPECT_EQ(shows("studio-create"), c.create);
  }
  // The first studio is made from the fields as typed, name first.
  click("bootstrap");
  const auto sent = posts("/v1/account/bootstrap");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"name":"","homeRegion":"nz"})");
  // The new studio's owner (its menu may have landed on another page).
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Account); });
  EXPECT_EQ(root().role(), "owner") << root().status;
  EXPECT_TRUE(shows("studio-invite"));

  click("invite-account");
  EXPECT_EQ(root().status, "请先填写对方邮箱");
  set_text(root().invite_input, "  Student@Example.COM ");
  click("invite-account");
  EXPECT_TRUE(shows("invited-note")) << root().status;
  EXPECT_EQ(root().invited, std::optional<std::string>("student@example.com"));
}

TEST_F(TeacherPages, ThePreparationSpaceOpensFromTheHubAndTheDialogAndClosesBack) {
  sign_in_with_courses();
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Materials); });
  click((std::string("prepare-") + kCourseA).c_str());
  ASSERT_TRUE(root().library.has_value());
  EXPECT_TRUE(shows("close-library"));
  EXPECT_EQ(root().library->read(*app_).title(), "阅读");
  const auto first = *root().library;

  // A second open replaces the first even for the same course.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_library(view.catalog->courses.front(), cx); });
  EXPECT_NE(root().library->id(), first.id());

  const auto loads = root().recent_generation;
  click("close-library");
  EXPECT_FALSE(root().library.has_value());
  EXPECT_EQ(root().recent_generation, loads + 1);
  EXPECT_EQ(root().page, Page::Materials);

  // The unprepared dialog's "去准备素材" leads there too.
  with_root([](ProductRoot& view, ProductRoot::Context&) {
    view.unprepared = quro_core::control::Lesson{"la", kCourseA, "第 la 课", "", "", "", "scheduled", "1"};
  });
  click("unprepared-prepare");
  EXPECT_FALSE(root().unprepared.has_value());
  ASSERT_TRUE(root().library.has_value());
  EXPECT_EQ(root().library->read(*app_).course(), kCourseA);
}

}  // namespace
