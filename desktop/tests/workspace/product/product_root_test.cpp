// The product window against the local test service, headless on virtual
// time: start-up, sign-in, account and menu sync, navigation, the action
// runner, outcomes and the class hand-off.
#include "workspace/product/product_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "control/menu/kept.h"
#include "headless_support.h"
#include "links.h"
#include "product_window_support.h"
#include "testkit/catalog_control.h"
#include "testkit/environment.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::product::ActionResult;
using workspace::product::Outcome;
using workspace::product::Page;
using workspace::product::ProductRoot;
namespace outcome = workspace::product::outcome;

constexpr const char* kTenant = "11111111-2222-4333-8444-555555555555";

ordered_json menu_entry(std::string id, std::string page, std::string section = "main") {
  return ordered_json{{"id", id},
                      {"title", {{"zh", "项 " + id}}},
                      {"icon", "home"},
                      {"section", std::move(section)},
                      {"target", {{"kind", "native"}, {"page", std::move(page)}}}};
}

class ProductWindow : public desktop_testing::ProductWindowTest {
 protected:
  using ProductWindowTest::ProductWindowTest;

  void SetUp() override {
    ProductWindowTest::SetUp();
    env_.set("KELU_WEBSITE_URL", "https://site.example");
  }

  // Signs in as the development teacher and gives the account a studio with
  // a menu whose first item is "courses".
  void sign_in_with_studio() {
    open();
    click("auth-dev-teacher");
    ASSERT_TRUE(root().catalog.has_value()) << root().status;
    const std::string user = root().catalog->account.user.id;
    quro_test::CatalogControl catalog(service_.url());
    catalog.join(user, kTenant, "teacher");
    catalog.set_tenant(kTenant, ordered_json::array({ordered_json{{"id", "c1"}, {"title", "阅读"}, {"teacherIds", {user}},
                                                                   {"status", "active"}, {"version", "1"}}}),
                       ordered_json::array());
    ordered_json items = ordered_json::array({menu_entry("courses", "courses"), menu_entry("home", "home"),
                                              menu_entry("students", "students"), menu_entry("freeboard", "freeboard", "more")});
    items.push_back(ordered_json{{"id", "report"},
                                 {"title", {{"zh", "学习报告"}}},
                                 {"icon", "link"},
                                 {"section", "more"},
                                 {"target", {{"kind", "web"}, {"url", "/report/{studentId}"}}}});
    catalog.set_menu(kTenant, std::nullopt, ordered_json{{"items", items}});
    click("refresh");
  }

  std::vector<std::string> item_ids() {
    std::vector<std::string> ids;
    for (const auto& item : root().sidebar.items) ids.push_back(item.id);
    return ids;
  }
};

TEST_F(ProductWindow, StartsConnectedWithTheLeastSignInForm) {
  open();
  EXPECT_TRUE(root().client.has_value()) << root().status;
  ASSERT_TRUE(root().config.has_value());
  EXPECT_TRUE(root().config->development_only);
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_FALSE(root().busy);
  EXPECT_TRUE(root().class_windows);
  for (const char* id : {"auth-dev-teacher", "auth-dev-student"}) EXPECT_TRUE(shows(id)) << id;
  EXPECT_EQ(root().text_of(root().region_input, *app_), "nz");
  EXPECT_EQ(root().text_of(root().address_input, *app_), service_.url());
  EXPECT_EQ(root().device_id.size(), 36u);
  EXPECT_TRUE(std::filesystem::exists(home_.path() / "data/quroclass/device-id"));
  // The three loops and the deep-link watcher run on the virtual clock.
  links::arrived(std::optional<std::string>("quroclass://join/ABCDEFGHJK"));
  app_->advance_clock(300ms);
  ASSERT_TRUE(root().join.has_value());
  EXPECT_EQ(root().join->code, "ABCDEFGHJK");
}

TEST_F(ProductWindow, CheckModeNeitherConnectsNorOpensClassWindows) {
  open({"quroclass", "--product-ui-smoke"});
  EXPECT_FALSE(root().client.has_value());
  EXPECT_TRUE(root().status.empty());
  EXPECT_FALSE(root().class_windows);
  EXPECT_TRUE(shows("auth-retry"));
  // The poll never reconnects in this mode.
  app_->advance_clock(21s);
  EXPECT_FALSE(root().client.has_value());
}

TEST_F(ProductWindow, TheTeacherSignsInAndTheSidebarFollowsTheAccount) {
  open();
  // A development teacher with no studio yet.
  quro_test::CatalogControl(service_.url())
      .set_user("dev-teacher", ordered_json{{"displayName", "开发老师"}, {"memberships", ordered_json::array()},
                                            {"invitations", ordered_json::array()}});
  click("auth-dev-teacher");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  // No studio yet: the key ends in "||" and the unknown role sees the
  // teacher default without "students" and "quick-class".
  EXPECT_TRUE(root().sidebar.key.ends_with("||"));
  EXPECT_EQ(root().sidebar.items, workspace::product::sidebar::default_for(""));
  EXPECT_FALSE(shows("nav-students"));
  EXPECT_FALSE(shows("nav-quick-class"));
  EXPECT_TRUE(shows("nav-home"));
  EXPECT_EQ(root().page, Page::Home);
  EXPECT_EQ(root().header_title(), "首页");
  // The kept menu's read drops any fetch of the account before it; there
  // is no fetch of its own without a studio.
  EXPECT_EQ(root().sidebar.generation, 1u);

  const std::string user = root().catalog->account.user.id;
  quro_test::CatalogControl catalog(service_.url());
  catalog.join(user, kTenant, "teacher");
  catalog.set_menu(kTenant, std::nullopt,
                   ordered_json{{"items", ordered_json::array({menu_entry("courses", "courses"), menu_entry("home", "home"),
                                                               menu_entry("students", "students")})}});
  click("refresh");
  // The new key rebuilt the sidebar, landed, and the fetched menu whose first
  // item differs moved the window to it.
  EXPECT_EQ(item_ids(), (std::vector<std::string>{"courses", "home", "students"}));
  EXPECT_EQ(root().page, Page::Courses);
  EXPECT_EQ(root().sidebar.landed, Page(Page::Courses));
  EXPECT_TRUE(shows("nav-students"));
  EXPECT_TRUE(root().manager());
  const auto kept = quro_core::control::menu::kept(
      quro_core::control::menu::file(home_.path() / "data/quroclass/menus", root().client->base_text(), "desktop"));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->user, user);

  // The user moves on; a changed menu then changes only the sidebar.
  click("nav-home");
  EXPECT_EQ(root().page, Page::Home);
  catalog.set_menu(kTenant, std::nullopt,
                   ordered_json{{"items", ordered_json::array({menu_entry("students", "students"), menu_entry("home", "home")})}});
  const auto fetches = root().sidebar.generation;
  click("refresh");
  EXPECT_EQ(root().sidebar.generation, fetches + 1);  // same key: a new fetch, no rebuild
  EXPECT_EQ(item_ids(), (std::vector<std::string>{"students", "home"}));
  EXPECT_EQ(root().page, Page::Home);
}

TEST_F(ProductWindow, TheKeptMenuServesOnlyItsOwnUserAndTenant) {
  sign_in_with_studio();
  const auto path = quro_core::control::menu::file(home_.path() / "data/quroclass/menus", root().client->base_text(), "desktop");
  const ordered_json kept_menu{{"items", ordered_json::array({menu_entry("students", "students"), menu_entry("home", "home")})}};
  const std::string user = root().catalog->account.user.id;
  struct Case {
    std::string user;
    std::string tenant;
    bool used;
  };
  const Case cases[] = {{user, kTenant, true}, {"someone-else", kTenant, false}, {user, "another-tenant", false}};
  // The fetch fails, so what shows is what the kept file gave (or the
  // default), read away from the UI thread and landed on.
  quro_test::ServiceControl control(service_.url());
  control.add_fault(quro_test::Fault(std::string("/v1/tenants/") + kTenant + "/menu").status(503));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " " + c.tenant);
    quro_core::control::menu::keep(path, c.user, c.tenant, kept_menu);
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      view.sidebar = workspace::product::sidebar::Sidebar{};  // as after signing out
      view.sync_account(cx);
    });
    if (c.used) {
      ASSERT_EQ(root().sidebar.items.size(), 2u);
      EXPECT_EQ(root().sidebar.items[0].id, "students");
      EXPECT_EQ(root().page, Page::Students);
    } else {
      EXPECT_EQ(root().sidebar.items, workspace::product::sidebar::default_for("teacher"));
      EXPECT_EQ(root().page, Page::Home);
    }
  }
  control.clear_faults();

  // A role the sidebar does not know: the teacher default without the
  // staff-only items.
  quro_test::CatalogControl catalog(service_.url());
  catalog.set_user(user, nlohmann::json{{"memberships", {{{"tenantId", kTenant}, {"role", "visitor"}}}}});
  catalog.set_menu(kTenant, std::nullopt, ordered_json{{"items", ordered_json::array({menu_entry("zz", "garden")})}});
  click("refresh");
  EXPECT_TRUE(root().sidebar.key.ends_with("|visitor"));
  EXPECT_EQ(root().sidebar.items, workspace::product::sidebar::default_for("teacher"));
  EXPECT_FALSE(shows("nav-students"));
  EXPECT_FALSE(shows("nav-quick-class"));
  EXPECT_TRUE(shows("nav-home"));
}

TEST_F(ProductWindow, MenuAnswersOutOfOrderForAnotherAccountOrUnchangedAreDropped) {
  sign_in_with_studio();
  const std::string key = root().sidebar.key;
  const auto before = root().sidebar.items;
  auto replaced = workspace::product::sidebar::default_for("teacher");
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    const auto current = view.sidebar.generation;
    view.apply_menu(current - 1, key, "teacher", replaced, cx);  // superseded fetch
    view.apply_menu(current, key + "x", "teacher", replaced, cx);  // another account
    EXPECT_EQ(view.sidebar.items, before);
    const Page landed = view.page;
    view.apply_menu(current, key, "teacher", before, cx);  // equal answer: nothing at all
    EXPECT_EQ(view.page, landed);
    view.apply_menu(current, key, "teacher", replaced, cx);  // first item differs, still on the landed page
    EXPECT_EQ(view.sidebar.items, replaced);
    EXPECT_EQ(view.page, Page::Home);
  });
}

TEST_F(ProductWindow, AFreeBoardFirstItemLandsOnHome) {
  sign_in_with_studio();
  auto board_first = workspace::product::sidebar::read_items(*quro_core::control::menu::Menu::read(
      ordered_json{{"items", ordered_json::array({menu_entry("freeboard", "freeboard"), menu_entry("courses", "courses")})}}));
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.sidebar.items = board_first;
    view.land(cx);
    EXPECT_EQ(view.page, Page::Home);
    EXPECT_FALSE(view.busy);  // no class was started
  });
}

TEST_F(ProductWindow, WebItemsOpenTheBrowserTheSitePageOrNothing) {
  sign_in_with_studio();
  const std::string user = root().catalog->account.user.id;
  struct Case {
    std::string url;
    enum { Browser, Site, Refused } expect;
    std::string address;
  };
  const Case cases[] = {
      {"https://help.example/x?u={studentId}", Case::Browser, "https://help.example/x?u=" + user},
      {"/report/{studentId}", Case::Site, "https://site.example/report/" + user},
      {"/", Case::Site, "https://site.example/"},
      {"//evil.example/x", Case::Refused, ""},
      {"report", Case::Refused, ""},
      {"javascript:alert(1)", Case::Refused, ""},
      {"HTTPS://help.example/", Case::Refused, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Made directly: the core's reader refuses some of these already.
    quro_core::control::menu::Menu menu;
    menu.items.push_back(quro_core::control::menu::Item{
        "w", {"网页", std::nullopt}, "link", "more", {quro_core::control::menu::Target::Web{c.url}}});
    const auto item = workspace::product::sidebar::read_items(menu).front();
    const auto opened = app_->opened_urls().size();
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      view.page = Page::Courses;
      view.status.clear();
      view.status_error = false;
      view.open_item(item, cx);
      switch (c.expect) {
        case Case::Browser:
          ASSERT_EQ(app_->opened_urls().size(), opened + 1);
          EXPECT_EQ(app_->opened_urls().back(), c.address);
          EXPECT_EQ(view.page, Page::Courses);
          break;
        case Case::Site:
          ASSERT_EQ(view.page.kind(), Page::Site);
          EXPECT_EQ(view.page.site_page()->read(cx.app()).address, c.address);
          EXPECT_EQ(view.sidebar.site_item, "w");
          EXPECT_TRUE(view.lit(item));
          EXPECT_EQ(view.header_title(), "我的课程");
          break;
        case Case::Refused:
          EXPECT_EQ(view.status, "网页地址无效");
          EXPECT_TRUE(view.status_error);
          EXPECT_EQ(view.page, Page::Courses);
          EXPECT_EQ(app_->opened_urls().size(), opened);
          break;
      }
    });
  }
}

TEST_F(ProductWindow, TheRunnerRunsOneActionAndDropsAbandonedResults) {
  open();
  auto returns = [](Outcome value) { return [value]() -> ActionResult { return value; }; };
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    const auto start = view.generation;
    view.effect("正在甲…", returns(outcome::PasswordSet{}), cx);
    view.effect("正在乙…", returns(outcome::SignedOut{}), cx);  // a double start: dropped unrun
    EXPECT_EQ(view.generation, start + 1);
    EXPECT_EQ(view.status, "正在甲…");
    EXPECT_TRUE(view.busy);
    EXPECT_FALSE(view.email_input.read(cx.app()).enabled);
  });
  EXPECT_FALSE(root().busy);
  EXPECT_EQ(root().status, "密码已设置，其他设备的登录已失效。");
  EXPECT_TRUE(root().email_input.read(*app_).enabled);

  // Start, cancel, start again: the first result arrives late and is dropped.
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.effect("正在甲…", returns(outcome::PasswordSet{}), cx);
    view.cancel_login(cx);
    EXPECT_FALSE(view.busy);
    EXPECT_EQ(view.status, "已取消");
    EXPECT_TRUE(view.cancel->load());
    EXPECT_TRUE(view.address_input.read(cx.app()).enabled);  // cancelling re-enables the inputs
    view.effect("正在乙…", []() -> ActionResult { return quro_core::fail("服务暂时无法完成请求"); }, cx);
  });
  EXPECT_FALSE(root().busy);
  EXPECT_EQ(root().status, "服务暂时无法完成请求");
  EXPECT_TRUE(root().status_error);

  // With the join dialog open, an error goes to the dialog.
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.join = workspace::product::quick::Join{.message = "", .code = "XYZ", .about = std::nullopt, .by_name = false};
    view.effect("正在丙…", []() -> ActionResult { return quro_core::fail("课堂不存在"); }, cx);
  });
  EXPECT_EQ(root().join->message, "课堂不存在");
  EXPECT_TRUE(root().status.empty());
}

TEST_F(ProductWindow, AResultForAGoneWindowIsDropped) {
  open();
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.effect("正在甲…", []() -> ActionResult { return Outcome{outcome::PasswordSet{}}; }, cx);
  });
  // Closing before the result arrives: nothing is applied, nothing crashes.
  auto closed = window_.update(*app_, [](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.remove_window(); });
  ASSERT_TRUE(closed.has_value());
  app_->run_until_idle();
  EXPECT_TRUE(app_->windows().empty());
}

TEST_F(ProductWindow, OutcomesChangeTheWindow) {
  sign_in_with_studio();
  auto apply = [&](Outcome value) {
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.apply_outcome(view.generation, std::move(value), cx); });
  };
  apply(outcome::CodeSent{"a@example.com", std::string(43, 'c'), app_->clock().now() + 60s, 300});
  EXPECT_EQ(root().status, "验证码已发送，5 分钟内有效；请同时检查垃圾邮件。");
  ASSERT_TRUE(root().code_challenge.has_value());

  // Recordings: none and two are listed; one opens at once, but only an
  // address of the service's kinds.
  apply(outcome::Recordings{"L1", {}});
  ASSERT_TRUE(root().replays.has_value());
  EXPECT_TRUE(root().replays->second.empty());
  const nlohmann::json good{{"recordingId", "r1"}, {"url", "https://cdn.example/r1.mp4"}};
  apply(outcome::Recordings{"L1", {good, good}});
  EXPECT_EQ(root().replays->second.size(), 2u);
  const auto opened = app_->opened_urls().size();
  apply(outcome::Recordings{"L1", {good}});
  EXPECT_FALSE(root().replays.has_value());
  ASSERT_EQ(app_->opened_urls().size(), opened + 1);
  EXPECT_EQ(app_->opened_urls().back(), "https://cdn.example/r1.mp4");
  apply(outcome::Recordings{"L1", {nlohmann::json{{"recordingId", 5}, {"url", "javascript:alert(1)"}}}});
  apply(outcome::Recordings{"L1", {nlohmann::json{{"recordingId", "r2"}}}});
  EXPECT_EQ(app_->opened_urls().size(), opened + 1);

  // A lesson without materials opens its dialog; its course is known.
  quro_core::control::Lesson lesson{"L2", "c1", "第一课", "", "", "", "scheduled", "1"};
  apply(outcome::Lesson{lesson});
  EXPECT_TRUE(shows("unprepared-enter"));
  EXPECT_TRUE(shows("unprepared-prepare"));
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.unprepared->course_id = "gone";
    cx.notify();
  });
  EXPECT_FALSE(shows("unprepared-prepare"));
  click("unprepared-enter");
  EXPECT_FALSE(root().unprepared.has_value());

  apply(outcome::SignedOut{});
  EXPECT_EQ(root().status, "已退出登录");
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_TRUE(root().client.has_value());
  EXPECT_TRUE(root().sidebar.items.empty());
  EXPECT_TRUE(root().sidebar.key.empty());
  EXPECT_EQ(root().page, Page::Home);
}

TEST_F(ProductWindow, APendingJoinResumesAfterTheCatalog) {
  sign_in_with_studio();
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.pending_join = "NOSUCH";
    view.refresh(cx);
  });
  EXPECT_FALSE(root().pending_join.has_value());
  ASSERT_TRUE(root().join.has_value());
  EXPECT_EQ(root().join->code, "NOSUCH");
  EXPECT_FALSE(root().join->message.empty());  // the join's failure shows in the dialog
  EXPECT_FALSE(root().status_error);
}

TEST_F(ProductWindow, ServiceFaultsEndInTheStatusLine) {
  open();
  quro_test::ServiceControl control(service_.url());
  control.add_fault(quro_test::Fault("/v1/account").times(1).status(503));
  click("auth-dev-teacher");
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_TRUE(root().status_error);
  EXPECT_FALSE(root().status.empty());
  click("auth-dev-teacher");
  EXPECT_TRUE(root().catalog.has_value()) << root().status;
}

TEST_F(ProductWindow, AStaleWriteShowsTheServicesText) {
  sign_in_with_studio();
  quro_test::ServiceControl control(service_.url());
  control.add_fault(quro_test::Fault("/v1/tenants/").method("POST").times(1).status(409));
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    auto target = view.path("courses");
    ASSERT_TRUE(target.has_value());
    view.mutation(*target, "POST", ordered_json{{"title", "新课"}, {"teacherIds", ordered_json::array()}}, cx);
  });
  EXPECT_EQ(root().status, "数据已改变，请刷新后重试");
  EXPECT_TRUE(root().status_error);
  with_root([&](ProductRoot& view, ProductRoot::Context&) {
    EXPECT_FALSE(view.path("lessons", "../../v1/account").has_value());
    EXPECT_FALSE(view.path("lessons", "L1").has_value());
    EXPECT_EQ(view.path("lessons", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"),
              std::string("v1/tenants/") + kTenant + "/lessons/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
  });
}

TEST_F(ProductWindow, ALoginTheServiceNoLongerKnowsEndsOnTheSignInScreen) {
  sign_in_with_studio();
  quro_test::ServiceControl control(service_.url());
  // A write refused for its own reasons keeps the workbench.
  control.add_fault(quro_test::Fault("/v1/tenants/").method("POST").times(1).status(403));
  const auto write = [&] {
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      auto target = view.path("courses");
      ASSERT_TRUE(target.has_value());
      view.mutation(*target, "POST", ordered_json{{"title", "新课"}, {"teacherIds", ordered_json::array()}}, cx);
    });
  };
  write();
  EXPECT_TRUE(root().catalog.has_value());
  // The service lost its state: the token is refused.
  control.add_fault(quro_test::Fault("/v1/tenants/").method("POST").times(1).status(401).message("访问令牌无效"));
  write();
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_EQ(root().status, "登录已失效，请重新登录");
  EXPECT_TRUE(root().status_error);
  ASSERT_TRUE(root().client.has_value());
  auto session = root().client->session();
  ASSERT_TRUE(session.has_value());
  EXPECT_FALSE(session->has_value());
  EXPECT_TRUE(shows("auth-dev-teacher"));
  // Signing in again works as ever.
  click("auth-dev-teacher");
  EXPECT_TRUE(root().catalog.has_value()) << root().status;
}

TEST_F(ProductWindow, TheFreeBoardOpensAndClosesAClassWindow) {
  sign_in_with_studio();
  click("nav-freeboard");
  ASSERT_TRUE(root().room.has_value()) << root().status;
  ASSERT_TRUE(root().class_window.has_value());
  EXPECT_EQ(app_->windows().size(), 2u);
  EXPECT_EQ(root().page, Page::Courses);  // the page stays

  // Signing out during the class would sign out the client the class uses.
  click("logout");
  EXPECT_EQ(root().status, "正在上课中，离开这节课后再退出登录");
  EXPECT_TRUE(root().catalog.has_value());
  // A second entry only brings the class window forward.
  click("nav-freeboard");
  EXPECT_FALSE(root().busy);

  toolkit::Driver class_driver(*app_, *root().class_window);
  ASSERT_TRUE(class_driver.click(toolkit::ElementId("back")).has_value());
  app_->run_until_idle();
  // Nothing is on the board: no question about clearing it, the window goes.
  EXPECT_FALSE(root().room.has_value());
  EXPECT_FALSE(root().class_window.has_value());
  EXPECT_EQ(app_->windows().size(), 1u);
  EXPECT_FALSE(root().busy);  // the catalog refresh ran
  // A late second `Left` closes nothing and refreshes again.
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.class_left(cx); });
  EXPECT_EQ(app_->windows().size(), 1u);

  click("logout");
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_EQ(root().status, "已退出登录");
  EXPECT_TRUE(shows("auth-dev-teacher"));
}

TEST_F(ProductWindow, AClassWhoseSignInEndsTakesANewOneAndKeepsItsBoard) {
  sign_in_with_studio();
  click("nav-freeboard");
  ASSERT_TRUE(root().room.has_value()) << root().status;
  const auto room = *root().room;
  toolkit::Driver class_driver(*app_, *root().class_window);
  const auto tick = [&] {
    app_->advance_clock(workspace::room::kStatePeriod);
    app_->run_until_idle();
  };
  tick();
  EXPECT_FALSE(class_driver.exists(toolkit::ElementId("sign-in-again")));

  // The service no longer takes the sign-in the class shares with the
  // workbench (as after a renewal it refused).
  quro_test::ServiceControl control(service_.url());
  control.add_fault(quro_test::Fault("/v1/account").times(1).status(401));
  ASSERT_FALSE(root().client->request<ordered_json>("GET", "v1/account"));
  tick();
  ASSERT_TRUE(class_driver.exists(toolkit::ElementId("sign-in-again")));
  ASSERT_TRUE(class_driver.click(toolkit::ElementId("sign-in-again")).has_value());
  app_->run_until_idle();
  // The workbench takes the sign-in; the class stays as it was.
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_EQ(root().status, "登录已过期，请重新登录");
  EXPECT_TRUE(shows("auth-dev-teacher"));
  ASSERT_TRUE(root().room.has_value());
  EXPECT_EQ(root().room->id(), room.id());
  EXPECT_TRUE(root().class_window.has_value());

  // Another account would speak for someone who is not in the class: it is
  // signed out again, and the class still asks.
  click("auth-dev-student");
  EXPECT_FALSE(root().catalog.has_value());
  EXPECT_EQ(root().status, "请使用进入课堂时的账号重新登录");
  tick();
  EXPECT_TRUE(class_driver.exists(toolkit::ElementId("sign-in-again")));

  click("auth-dev-teacher");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  tick();
  EXPECT_FALSE(class_driver.exists(toolkit::ElementId("sign-in-again")));
  ASSERT_TRUE(root().room.has_value());
  EXPECT_EQ(root().room->id(), room.id());
  EXPECT_FALSE(root().client->session_refused());
}

TEST_F(ProductWindow, ShellLinesAndTitles) {
  sign_in_with_studio();
  with_root([&](ProductRoot& view, ProductRoot::Context&) {
    view.status = "完成";
    view.status_error = false;
    view.page = Page::Home;
    EXPECT_FALSE(view.status_visible());
    view.page = Page::Account;
    EXPECT_TRUE(view.status_visible());
    view.page = Page::Home;
    view.status_error = true;
    EXPECT_TRUE(view.status_visible());
    const std::pair<Page, const char*> titles[] = {
        {Page::Lessons, "首页"},     {Page::Homework, "首页"},  {Page::Record, "首页"},
        {Page::Personal, "首页"},    {Page::Schedule, "课程表"}, {Page::course("c1"), "我的课程"},
        {Page::student("zz"), "我的学生  /  学生档案"},
    };
    for (const auto& [page, title] : titles) {
      view.page = page;
      EXPECT_EQ(view.header_title(), title);
    }
  });
}

TEST_F(ProductWindow, TabMovesThroughTheWorkbenchControls) {
  sign_in_with_studio();
  toolkit::Window* raw = app_->window(window_.id());
  auto focused = [&](const char* id) {
    auto key = raw->key_of(toolkit::ElementId(std::string(id)));
    return key && raw->is_focused(raw->element_focus_handle(*key));
  };
  ASSERT_TRUE(driver().click(toolkit::ElementId("header")).has_value());
  ASSERT_TRUE(driver().send_keystrokes("tab").has_value());
  EXPECT_TRUE(focused("nav-courses"));
  ASSERT_TRUE(driver().send_keystrokes("tab").has_value());
  EXPECT_TRUE(focused("nav-home"));
  ASSERT_TRUE(driver().send_keystrokes("shift-tab").has_value());
  EXPECT_TRUE(focused("nav-courses"));
}

// The header's buttons stand on one line: their middles are level with the
// refresh icon's.
TEST_F(ProductWindow, TheHeaderButtonsShareOneMiddleLine) {
  open();
  click("auth-dev-teacher");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  auto middle = [&](const char* id) {
    auto info = driver().find(toolkit::ElementId(std::string(id)));
    EXPECT_TRUE(info.has_value()) << id;
    return info ? info->visible_bounds.center().y : 0.0f;
  };
  const auto refresh = middle("refresh");
  for (const char* id : {"join-class", "logout", "header-title"}) {
    EXPECT_NEAR(static_cast<double>(middle(id)), static_cast<double>(refresh), 1.0) << id;
  }
}

// The demo data of `scripts/run`: both development accounts reach the
// workbench with the fetched menu, their names, roles and the badge.
class DemoWindow : public ProductWindow {
 protected:
  DemoWindow() : ProductWindow({"--demo"}) {}
};

TEST_F(DemoWindow, BothDevelopmentAccountsReachTheirWorkbench) {
  open();
  click("auth-dev-teacher");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  EXPECT_EQ(root().catalog->account.user.display_name, "王老师");
  EXPECT_EQ(root().role(), "teacher");
  EXPECT_EQ(root().catalog->courses.size(), 3u);
  EXPECT_EQ(root().catalog->lessons.size(), 9u);
  EXPECT_TRUE(shows("nav-report"));    // the web item of the "more" section
  EXPECT_FALSE(shows("nav-lessons"));  // a student's item
  EXPECT_EQ(root().page, Page::Home);
  EXPECT_TRUE(shows("account-name"));
  click("refresh");
  EXPECT_FALSE(root().status_error) << root().status;
  // Home has something to show: materials and an invitation (the demo's
  // lessons are timed by the service's clock, not this window's).
  EXPECT_TRUE(shows("home-lead"));
  EXPECT_EQ(root().recent.size(), 3u);
  // A held lesson of the reading course lists its two recordings, each at
  // an address the window may open.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.recordings("00000000-0000-4000-8000-00000000b007", cx); });
  ASSERT_TRUE(root().replays.has_value()) << root().status;
  ASSERT_EQ(root().replays->second.size(), 2u);
  for (const auto& entry : root().replays->second) {
    EXPECT_TRUE(workspace::product::openable_address(entry.value("url", std::string()))) << entry.dump();
  }
  ASSERT_EQ(root().catalog->account.invitations.size(), 1u);
  const auto invitation = root().catalog->account.invitations.front();
  click(("accept-" + invitation.id).c_str());
  EXPECT_EQ(root().catalog->tenant, std::optional<std::string>(invitation.tenant_id)) << root().status;
  EXPECT_EQ(root().catalog->courses.size(), 1u);
  // The second studio keeps the teacher's pages, and the account page
  // switches back to the first one.
  for (const char* item : {"nav-home", "nav-courses", "nav-schedule", "nav-account"}) EXPECT_TRUE(shows(item)) << item;
  click("nav-account");
  ASSERT_TRUE(driver().click(toolkit::ElementId("tenant", 0)).has_value());
  app_->run_until_idle();
  EXPECT_EQ(root().catalog->tenant, std::optional<std::string>("00000000-0000-4000-8000-00000000a001")) << root().status;
  EXPECT_EQ(root().catalog->courses.size(), 3u);
  click("logout");
  EXPECT_FALSE(root().catalog.has_value());

  click("auth-dev-student");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  EXPECT_EQ(root().catalog->account.user.display_name, "小明");
  EXPECT_EQ(root().role(), "student");
  EXPECT_EQ(root().catalog->account.invitations.size(), 1u);
  EXPECT_EQ(root().page, Page::Lessons);
  // The lessons page is named as its page title names it, and no two items
  // of the student's sidebar share a name.
  EXPECT_EQ(root().header_title(), "课程");
  // A student's pages: none of the teacher's home, courses, materials or
  // class report, which hold nothing of a student's own.
  std::vector<std::string> titles;
  for (const auto& [title, lit] : root().smoke_menu()) titles.push_back(title);
  EXPECT_EQ(titles, (std::vector<std::string>{"课程", "作业", "学习档案", "自由白板"}));
  EXPECT_TRUE(shows("nav-personal"));
  EXPECT_FALSE(shows("nav-students"));
}

// From the keyboard alone: a page opened from the sidebar, or from a card
// of the page before, goes on at the new page's own first control instead
// of leaving the next Tab a dozen stops away on the sidebar.
TEST_F(DemoWindow, APageOpenedFromTheKeyboardTakesTheFocusToItsFirstControl) {
  open();
  click("auth-dev-teacher");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  toolkit::Window* raw = app_->window(window_.id());
  auto on_the_page = [&] {
    const auto area = raw->key_of(toolkit::ElementId("workbench-scroll"));
    return area && raw->focus_lies_within(*area);
  };
  auto focus = [&](const toolkit::ElementId& id) {
    const auto key = raw->key_of(id);
    ASSERT_TRUE(key.has_value());
    raw->focus(raw->element_focus_handle(*key));
    app_->run_until_idle();
  };
  auto press = [&](const char* keys) {
    ASSERT_TRUE(driver().send_keystrokes(keys).has_value()) << keys;
    app_->run_until_idle();
  };
  EXPECT_TRUE(on_the_page()) << "the first page after signing in";

  focus(toolkit::ElementId("nav-courses"));
  press("enter");
  EXPECT_EQ(root().page, Page::Courses);
  EXPECT_TRUE(on_the_page()) << "the sidebar's entry keeps it no longer";
  press("tab");
  EXPECT_TRUE(on_the_page()) << "the next Tab goes on through the page";

  // A course card that opens its course page leaves the tree with its
  // page: the course page's first control has the focus.
  const std::string course = root().catalog->courses.front().id;
  focus(toolkit::ElementId("course-" + course));
  press("enter");
  EXPECT_EQ(root().page, Page::course(course));
  EXPECT_TRUE(on_the_page());
}

TEST_F(DemoWindow, TheTeacherOpensEachRosterStudentsProfile) {
  // Tall enough for every roster row to be on screen.
  open({"quroclass"}, {1300, 2000});
  click("auth-dev-teacher");
  ASSERT_TRUE(root().catalog.has_value()) << root().status;
  click("nav-students");
  const char* tom = "00000000-0000-4000-8000-00000000d006";
  const char* lily = "00000000-0000-4000-8000-00000000d005";
  for (const char* id : {"00000000-0000-4000-8000-00000000d002", "00000000-0000-4000-8000-00000000d003",
                         "00000000-0000-4000-8000-00000000d004", lily, tom}) {
    click(("student-" + std::string(id)).c_str());
    EXPECT_TRUE(shows("student-header")) << id << " " << root().status;
    click("student-back");
  }
  // Tom has no character bank yet: the characters tab offers the import.
  click(("student-" + std::string(tom)).c_str());
  click("student-tab-识字记录");
  EXPECT_TRUE(shows("student-no-bank"));
  EXPECT_FALSE(shows("student-stable"));
  click("student-back");
  click(("student-" + std::string(lily)).c_str());
  EXPECT_EQ(root().students.tab, workspace::product::students::Tab::Overview);
  click("student-tab-识字记录");
  EXPECT_FALSE(shows("student-no-bank"));
  EXPECT_TRUE(shows("student-stable"));
}

}  // namespace
