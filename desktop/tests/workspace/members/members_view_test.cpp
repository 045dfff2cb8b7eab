// The course members panel opened from a signed-in teacher window against
// the local test service: loading, the rows, removing and restoring,
// inviting, the one-at-a-time runner, and the panel over the other views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/service_control.h"
#include "workspace/members/members_view.h"
#include "workspace/product/teacher_pages_support.h"

namespace {

using desktop_testing::kCourseA;
using desktop_testing::kStudio;
using nlohmann::ordered_json;
using workspace::members::CourseMember;
using workspace::members::MembersView;

const std::string kMembersRoll = std::string("/v1/tenants/") + kStudio + "/courses/" + kCourseA + "/enrollments";

ordered_json enrolled(const char* user, std::string name, const char* role, const char* status, bool available = true,
                 const char* version = "3") {
  return ordered_json{{"enrollment", {{"userId", user}, {"role", role}, {"status", status}, {"version", version}}},
                      {"displayName", std::move(name)},
                      {"accountAvailable", available}};
}

// Two students in class, a removed one who may come back, one whose
// account is gone, and the teacher.
ordered_json members_roll() {
  return ordered_json::array({enrolled("s1", "小明", "student", "active"), enrolled("t1", "王老师", "teacher", "active"),
                              enrolled("s2", "小红", "student", "removed"), enrolled("s3", "小丽", "student", "removed", false),
                              enrolled("s4", "小刚", "student", "active")});
}

class Members : public desktop_testing::TeacherWindowTest {
 protected:
  // Signs in with course A, seeds its roll and opens the course page.
  void sign_in_with_roll(const ordered_json& roll, std::string course_status = "active") {
    sign_in("teacher");
    catalog().set_members(kStudio, kCourseA, roll);
    set_studio(ordered_json::array({course(kCourseA, "阅读", std::move(course_status))}), ordered_json::array());
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_course(kCourseA, cx); });
  }
  void open_panel() {
    click("open-members");
    ASSERT_TRUE(root().members.has_value());
  }

  quro_test::CatalogControl& catalog() { return catalog_control(); }
  const MembersView& panel() { return root().members->read(*app_); }
  // Runs `f` on the panel and lets every result arrive.
  template <class F>
  void with_panel(F f) {
    update_panel(f);
    app_->run_until_idle();
  }
  // Runs `f` on the panel; results of what it starts arrive later.
  template <class F>
  void update_panel(F f) {
    (void)root().members->update(*app_, [&](MembersView& view, MembersView::Context& cx) {
      f(view, cx);
      cx.notify();
    });
  }
  void press(const std::string& id) {
    auto clicked = driver().click(toolkit::ElementId(id));
    ASSERT_TRUE(clicked.has_value()) << id << ": " << clicked.error();
  }
  std::vector<quro_test::LoggedRequest> writes() {
    std::vector<quro_test::LoggedRequest> found;
    for (auto& request : control_.requests("/v1/tenants/")) {
      if (request.method != "GET") found.push_back(std::move(request));
    }
    return found;
  }
  std::size_t loads() {
    std::size_t found = 0;
    for (const auto& request : control_.requests(kMembersRoll)) found += request.method == "GET" ? 1 : 0;
    return found;
  }
  void type_address(std::string text) { set_text(panel().invite_input, std::move(text)); }

  quro_test::ServiceControl control_{service_.url()};
};

TEST_F(Members, LoadingShowsItsStatusAtOnceAndAnEmptyListSaysSo) {
  sign_in_with_roll(ordered_json::array({enrolled("t1", "王老师", "teacher", "active"), enrolled("s2", "小红", "student", "removed")}));
  (void)window_.update(*app_, [](ProductRoot& view, toolkit::Window&, ProductRoot::Context& cx) {
    view.open_members(view.catalog->courses.front(), cx);
  });
  // The first load has started before any result could arrive.
  EXPECT_TRUE(panel().busy);
  EXPECT_EQ(panel().status, "正在读取课程成员…");
  EXPECT_FALSE(panel().loaded);
  app_->run_until_idle();

  EXPECT_FALSE(panel().busy);
  EXPECT_TRUE(panel().loaded);
  EXPECT_TRUE(panel().status.empty());
  EXPECT_EQ(panel().members.size(), 2u);
  // No student in class: the empty text, the teacher's row, no student row.
  EXPECT_TRUE(shows("member-list"));
  EXPECT_FALSE(shows("member-s2"));
  const auto counts = workspace::members::count(panel().members);
  EXPECT_EQ(counts.active, 0u);
  EXPECT_EQ(counts.removed, 1u);
  // The removed student's row follows the empty text with the filter on.
  press("members-filter");
  app_->run_until_idle();
  EXPECT_TRUE(panel().show_removed);
  EXPECT_TRUE(shows("member-s2"));
}

TEST_F(Members, AFailedFirstLoadShowsItsTextAndNoList) {
  sign_in_with_roll(members_roll());
  // Two pages that point at the same next page.
  control_.add_fault(quro_test::Fault(kMembersRoll)
                         .method("GET")
                         .times(2)
                         .status(200)
                         .content_type("application/json")
                         .body(R"({"items":[],"nextCursor":"again"})"));
  open_panel();
  EXPECT_EQ(panel().status, "服务返回了重复分页");
  EXPECT_TRUE(panel().failed);
  EXPECT_FALSE(panel().loaded);
  EXPECT_TRUE(panel().members.empty());
  // A refresh then loads the roll.
  press("members-refresh");
  app_->run_until_idle();
  EXPECT_TRUE(panel().loaded);
  EXPECT_FALSE(panel().failed);
  EXPECT_EQ(panel().members.size(), 5u);

  // A studio id that is not one.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.catalog.edit().tenant = "studio-1";
    view.open_members(view.catalog->courses.front(), cx);
  });
  EXPECT_EQ(panel().status, "机构编号无效");
  EXPECT_FALSE(panel().loaded);
}

TEST_F(Members, RowsShowBadgeNoteAndButtonByRoleAndStatus) {
  struct Case {
    ordered_json member;
    workspace::members::RowLook look;
    bool listed_without_removed;
  };
  const std::vector<Case> cases = {
      {enrolled("a", "在读", "student", "active"), {"学生", false, "移除"}, true},
      {enrolled("b", "可恢复", "student", "removed"), {"已移除", false, "恢复报名"}, false},
      {enrolled("c", "账号没了", "student", "removed", false), {"已移除", true, std::nullopt}, false},
      {enrolled("d", "在读但账号没了", "student", "active", false), {"学生", true, "移除"}, true},
      {enrolled("e", "老师", "teacher", "active"), {"老师", false, std::nullopt}, true},
      {enrolled("f", "被移除的老师", "teacher", "removed"), {"老师", false, std::nullopt}, false},
      {enrolled("g", "待定", "student", "pending"), {"学生", false, "移除"}, false},
  };
  ordered_json roll = ordered_json::array();
  for (const auto& entry : cases) roll.push_back(entry.member);
  sign_in_with_roll(roll);
  open_panel();
  ASSERT_EQ(panel().members.size(), cases.size());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const CourseMember& member = panel().members[index];
    SCOPED_TRACE(member.display_name);
    EXPECT_EQ(workspace::members::row_look(member), cases[index].look);
    EXPECT_EQ(workspace::members::listed(member, false), cases[index].listed_without_removed);
    EXPECT_TRUE(workspace::members::listed(member, true));
  }
  const auto counts = workspace::members::count(panel().members);
  EXPECT_EQ(counts.active, 2u);
  EXPECT_EQ(counts.removed, 2u);

  // On screen: the filter off shows only active enrolments' buttons.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "filter on" : "filter off");
    for (std::size_t index = 0; index < cases.size(); ++index) {
      const std::string id = "member-" + cases[index].member["enrollment"]["userId"].get<std::string>();
      const bool button = cases[index].look.button.has_value() && (on || cases[index].listed_without_removed);
      EXPECT_EQ(shows(id.c_str()), button) << id;
    }
    press("members-filter");
    app_->run_until_idle();
  }
}

TEST_F(Members, RemovingAndRestoringWriteTheEnrolmentAndReload) {
  sign_in_with_roll(members_roll());
  open_panel();
  control_.clear_requests();

  press("member-s1");
  app_->run_until_idle();
  ASSERT_TRUE(panel().pending.has_value());
  EXPECT_EQ(panel().pending->enrollment.user_id, "s1");
  press("members-confirm");
  app_->run_until_idle();
  auto sent = writes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].target, kMembersRoll);
  EXPECT_EQ(sent[0].body, R"({"userId":"s1","role":"student","status":"removed","expectedVersion":"3"})");
  EXPECT_EQ(panel().status, "学生已移除，课堂访问已撤销");
  EXPECT_FALSE(panel().failed);
  EXPECT_FALSE(panel().pending.has_value());
  EXPECT_EQ(panel().members[0].enrollment.status, "removed");
  EXPECT_EQ(panel().members[0].enrollment.version, "4");
  EXPECT_FALSE(shows("member-s1"));  // hidden with the removed now

  press("members-filter");
  app_->run_until_idle();
  control_.clear_requests();
  press("member-s1");
  app_->run_until_idle();
  press("members-confirm");
  app_->run_until_idle();
  sent = writes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"userId":"s1","role":"student","status":"active","expectedVersion":"4"})");
  EXPECT_EQ(panel().status, "报名已恢复，可参加后续课堂");
  EXPECT_EQ(panel().members[0].enrollment.status, "active");

  // Teachers, and removed students whose account is gone, are passed over.
  control_.clear_requests();
  with_panel([&](MembersView& view, MembersView::Context& cx) {
    view.status.clear();
    view.change(view.members[1], cx);  // the teacher
    view.change(view.members[3], cx);  // removed, account gone
    EXPECT_FALSE(view.busy);
    EXPECT_TRUE(view.status.empty());
  });
  EXPECT_TRUE(control_.requests("/v1/tenants/").empty());
}

TEST_F(Members, AConflictOrAFailedReloadKeepsTheListAndClearsTheConfirmation) {
  sign_in_with_roll(members_roll());
  open_panel();
  const auto before = panel().members;

  // A version that is no longer the service's.
  catalog().set_members(kStudio, kCourseA,
                        ordered_json::array({enrolled("s1", "小明", "student", "active", true, "9"), enrolled("t1", "王老师", "teacher", "active")}));
  press("member-s1");
  app_->run_until_idle();
  press("members-confirm");
  app_->run_until_idle();
  EXPECT_EQ(panel().status, "数据已改变，请刷新后重试");
  EXPECT_TRUE(panel().failed);
  EXPECT_FALSE(panel().pending.has_value());
  EXPECT_EQ(panel().members, before);

  // The write goes through, the reload fails: its text, the old list.
  press("members-refresh");
  app_->run_until_idle();
  const auto current = panel().members;
  ASSERT_EQ(current[0].enrollment.version, "9");
  control_.add_fault(quro_test::Fault(kMembersRoll).method("GET").times(1).status(503));
  press("member-s1");
  app_->run_until_idle();
  press("members-confirm");
  app_->run_until_idle();
  EXPECT_EQ(panel().status, "服务暂时无法完成请求");
  EXPECT_TRUE(panel().failed);
  EXPECT_EQ(panel().members, current);
  EXPECT_EQ(catalog().members(kStudio, kCourseA)["members"][0]["enrollment"]["status"], "removed");
}

TEST_F(Members, AnInvitationSendsTheAddressTrimmedAndInLowerCase) {
  sign_in_with_roll(members_roll());
  open_panel();
  control_.clear_requests();

  // Blanks only, ideographic spaces included: refused before anything runs.
  type_address("\u3000 \u3000");
  press("members-invite");
  app_->run_until_idle();
  EXPECT_EQ(panel().status, "请先填写对方邮箱");
  EXPECT_TRUE(panel().failed);
  EXPECT_TRUE(control_.requests("/v1/").empty());
  // Something that is no address is refused as the sign-in form refuses it.
  type_address("not-an-email");
  press("members-invite");
  app_->run_until_idle();
  EXPECT_EQ(panel().status, "请输入有效的邮箱地址，例如 name@example.com");
  EXPECT_TRUE(panel().failed);
  EXPECT_TRUE(control_.requests("/v1/").empty());

  type_address("  Élève@Example.COM ");
  press("members-invite");
  app_->run_until_idle();
  const auto sent = writes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, std::string("/v1/tenants/") + kStudio + "/invitations");
  EXPECT_EQ(sent[0].body, std::string(R"({"role":"student","courseId":")") + kCourseA + R"(","email":"élève@example.com"})");
  EXPECT_EQ(panel().status, "邀请已发送，等待对方同意（48 小时内有效）");
  EXPECT_FALSE(panel().failed);
  EXPECT_EQ(panel().invited, std::optional<std::string>("élève@example.com"));
  // The input keeps what was typed; the list is not read again.
  EXPECT_EQ(panel().invite_input.read(*app_).content.str(), "  Élève@Example.COM ");
  EXPECT_EQ(loads(), 0u);

  // The check's hooks: an address typed in, then sent.
  with_panel([](MembersView& view, MembersView::Context& cx) {
    view.smoke_invite(cx);
    view.make_invite(cx);
  });
  EXPECT_EQ(panel().invited, std::optional<std::string>(workspace::members::kCheckAddress));
}

TEST_F(Members, WhileBusyEveryPressIsDroppedAndALateResultFindsNoPanel) {
  sign_in_with_roll(members_roll());
  open_panel();
  type_address("a@example.com");
  with_panel([](MembersView& view, MembersView::Context& cx) { view.smoke_confirm(cx); });
  ASSERT_TRUE(panel().pending.has_value());
  control_.clear_requests();

  update_panel([](MembersView& view, MembersView::Context& cx) { view.refresh(cx); });
  ASSERT_TRUE(panel().busy);
  for (const char* id : {"members-back", "members-cancel", "members-filter", "members-invite", "member-s4", "members-confirm",
                         "members-refresh"}) {
    press(id);
  }
  EXPECT_TRUE(root().members.has_value());
  EXPECT_EQ(panel().pending->enrollment.user_id, "s1");
  EXPECT_FALSE(panel().show_removed);
  EXPECT_EQ(panel().status, "正在读取课程成员…");
  app_->run_until_idle();
  // Only the load went out; its result cleared the confirmation.
  const auto sent = control_.requests("/v1/");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_FALSE(panel().pending.has_value());
  EXPECT_FALSE(panel().busy);

  // Without students the check's confirmation is cleared.
  with_panel([](MembersView& view, MembersView::Context& cx) {
    view.pending = view.members[0];
    view.members = {view.members[1]};
    view.smoke_confirm(cx);
    EXPECT_FALSE(view.pending.has_value());
  });

  // A result that comes after the panel is gone is dropped.
  std::optional<toolkit::WeakEntity<MembersView>> weak;
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    (void)view.members->update(cx.app(), [&](MembersView& members, MembersView::Context& inner) {
      weak = inner.weak_entity();
      members.refresh(inner);
    });
    view.members.reset();
  });
  ASSERT_TRUE(weak.has_value());
  EXPECT_FALSE(weak->upgrade().has_value());
  EXPECT_FALSE(root().members.has_value());
}

TEST_F(Members, ThePanelCoversTheLibraryAndClosingReloadsNothing) {
  sign_in_with_roll(members_roll(), "archived");
  // A course teacher gets the panel whatever the course's status.
  ASSERT_TRUE(shows("open-members"));
  EXPECT_FALSE(shows("open-library"));
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    auto course = view.catalog->courses.front();
    course.status = "active";
    view.open_library(course, cx);
  });
  ASSERT_TRUE(root().library.has_value());
  EXPECT_TRUE(shows("library"));
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_members(view.catalog->courses.front(), cx); });
  EXPECT_TRUE(shows("members"));
  EXPECT_FALSE(shows("library"));

  control_.clear_requests();
  click("members-back");
  EXPECT_FALSE(root().members.has_value());
  EXPECT_TRUE(shows("library"));
  // No reload of any kind, not even the recent materials.
  EXPECT_TRUE(control_.requests("/").empty());
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.library.reset(); });
  EXPECT_TRUE(shows("course-page"));
}

TEST_F(Members, OnlyTheCourseTeacherSeesTheButton) {
  sign_in("admin");
  set_studio(ordered_json::array({course(kCourseA, "阅读", "active", false)}), ordered_json::array());
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_course(kCourseA, cx); });
  EXPECT_TRUE(shows("course-page"));
  EXPECT_TRUE(shows("open-library"));
  EXPECT_FALSE(shows("open-members"));
}

}  // namespace
