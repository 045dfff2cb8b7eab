// The in-app site page in a headless product window with scripted web
// objects: opening study pages and web items, the token bridge, the header's
// title and note, crash reloads, input under dialogs and the way back.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "child_process.h"
#include "control/menu/menu.h"
#include "kit/json.h"
#include "teacher_pages_support.h"
#include "workspace/product/sidebar.h"
#include "workspace/product/site.h"

namespace {

using nlohmann::ordered_json;
using workspace::product::Page;
using workspace::product::ProductRoot;
using namespace desktop_testing;
namespace site = workspace::product::site;
using quro_core::control::study::StudyPage;

// Key order does not matter, but the id must be written as a JSON integer from 0 to
// 18446744073709551615, the largest 64-bit unsigned value. One more than that is refused rather
// than wrapped or rounded, and 1.0 and 1e2 are refused although their values are whole. A repeated
// key spoils the whole message, so neither of its two ids is used.
TEST(SiteMessages, OnlyTokenRequestsWithAWholeUnsignedIdAreHeard) {
  struct Case {
    const char* message;
    // An empty optional means the message is not heard. It has to differ from 0, since 0 is a
    // valid id in the first case.
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {R"({"type":"token","id":0})", 0},
      {R"({"id":7,"type":"token"})", 7},
      {R"({"type":"token","id":18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
      {R"({"type":"token","id":18446744073709551616})", std::nullopt},
      {R"({"type":"token","id":-1})", std::nullopt},
      {R"({"type":"token","id":1.0})", std::nullopt},
      {R"({"type":"token","id":1e2})", std::nullopt},
      {R"({"type":"token","id":"1"})", std::nullopt},
      {R"({"type":"token"})", std::nullopt},
      {R"({"type":"other","id":1})", std::nullopt},
      {R"({"type":"token","id":1,"id":2})", std::nullopt},
      {R"([{"type":"token","id":1}])", std::nullopt},
      {"token 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(site::token_request(c.message), c.id) << c.message;
}

// Outer blanks go as well, and a blank after the suffix does not hide it. The suffix counts with
// the spaces around its dot, so "作业 ·库罗中文" stays whole, and one followed by more title text is
// kept.
TEST(SiteMessages, TheHeaderDropsOnlyALastProductSuffix) {
  struct Case {
    const char* title;
    const char* shown;
  };
  const Case cases[] = {
      {"作业 · 库罗中文", "作业"},
      {"  作业 · 库罗中文 ", "作业"},
      {"甲 · 乙 · 库罗中文", "甲 · 乙"},
      {"甲 · 库罗中文 · 乙", "甲 · 库罗中文 · 乙"},
      {"作业 ·库罗中文", "作业 ·库罗中文"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(site::header_title(c.title), c.shown) << c.title;
}

class SitePages : public TeacherWindowTest {
 protected:
  void SetUp() override {
    TeacherWindowTest::SetUp();
    // Set before a test opens a page, because the addresses expected below are built on this
    // origin.
    env_.set("KELU_WEBSITE_URL", "https://site.example");
  }

  void open_study(std::string student = "s1") {
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.open_study({StudyPage::Kind::Student, student}, cx); });
  }
  const site::SitePage& page() { return root().page.site_page()->read(*app_); }
  // The newest web object, so after a second open this no longer means the first page's. At least
  // one page must have been opened, as back() on an empty list is undefined. An object stays in
  // the list after its page releases it, which lets tests read its counters afterwards.
  board_testing::FakePage& fake() { return *board_testing::fake_natives().pages.back(); }
  template <class F>
  void with_site(F f) {
    // Goes through the root's update into the site page's own, so f gets the context that belongs
    // to the site page. A site page must be showing.
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      view.page.site_page()->update(cx.app(), [&](site::SitePage& site, site::SitePage::Context& inner) { f(site, inner); });
    });
  }
  // Tests put messages in the fake's inbox or set its status and then call this, so the page takes
  // them in at a known moment.
  void poll() {
    with_site([](site::SitePage& site, site::SitePage::Context& cx) { site.poll(cx); });
  }
  // The answers sent to the page, read back.
  std::vector<ordered_json> answers() {
    std::vector<ordered_json> read;
    // The ordered parse keeps the keys as they were sent, which the key order checks below rely
    // on. Every call must be valid JSON, since the result is dereferenced unchecked.
    for (const auto& call : fake().calls) read.push_back(*quro_core::kit::parse_strict_ordered(call));
    return read;
  }
};

TEST_F(SitePages, AStudyPageOpensWithItsContextAndReturnsWhereTheFirstCameFrom) {
  sign_in();
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Students); });
  open_study("s1");
  ASSERT_EQ(root().page.kind(), Page::Site);
  ASSERT_TRUE(board_testing::fake_natives().pages.size() == 1 && fake().site);
  EXPECT_EQ(fake().address, "https://site.example/study/student/?student=s1&assign=1#homework");
  const std::string service = service_.url();
  EXPECT_EQ(fake().context, ordered_json({{"origin", "https://site.example"},
                                          {"apiBase", service.substr(0, service.find('/', 8))},
                                          {"tenantId", kStudio}})
                                .dump());
  EXPECT_EQ(site::note(page(), "", false), (site::Note{"正在打开…", false}));
  EXPECT_EQ(root().header_title(), "我的学生");

  // Nested: the second returns where the first came from; the first's web
  // object is released.
  open_study("s2");
  EXPECT_EQ(board_testing::fake_natives().pages.front()->releases, 1);
  // An id with "&" or "#" stays one query value.
  EXPECT_EQ(fake().address, "https://site.example/study/student/?student=s2&assign=1#homework");
  // Unescaped, the "&" would start another parameter and the "#" would cut off the rest of the
  // query, including assign=1.
  open_study("a&b#c");
  EXPECT_EQ(fake().address, "https://site.example/study/student/?student=a%26b%23c&assign=1#homework");

  // Back does nothing while busy, then returns and reloads the roster.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = true; });
  click("site-back");
  EXPECT_EQ(root().page.kind(), Page::Site);
  // The sidebar item is set by hand so that the check after the click proves that going back
  // clears it.
  with_root([](ProductRoot& view, ProductRoot::Context&) {
    view.busy = false;
    view.sidebar.site_item = "w";
  });
  // Read before the click, so the check below shows exactly one reload.
  const auto reads = root().students.roster.generation;
  click("site-back");
  EXPECT_EQ(root().page, Page::Students);
  EXPECT_FALSE(root().sidebar.site_item.has_value());
  EXPECT_EQ(root().students.roster.generation, reads + 1);
}

TEST_F(SitePages, TokenRequestsAreAnsweredEachByItsIdAndNeverAfterTheyClose) {
  sign_in();
  open_study();
  // Five messages, of which "not json" and the id -2 are not heard, leaving answers for 3, 1 and
  // 2.
  fake().inbox = {R"({"type":"token","id":3})", "not json", R"({"type":"token","id":1})", R"({"type":"token","id":-2})",
                  R"({"type":"token","id":2})"};
  poll();
  auto sent = answers();
  ASSERT_EQ(sent.size(), 3u);
  std::vector<std::uint64_t> ids;
  for (const auto& answer : sent) {
    ids.push_back(answer["id"].get<std::uint64_t>());
    EXPECT_EQ(answer.begin().key(), "type");
    EXPECT_EQ(std::next(answer.begin()).key(), "id");
    EXPECT_FALSE(answer["token"].get<std::string>().empty());
  }
  // Sorted first because answers may come in any order; the id is what ties each to its request.
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));

  // A client without a session answers with its message.
  with_site([&](site::SitePage& site, site::SitePage::Context&) { site.client = *quro_core::control::Client::create(service_.url()); });
  fake().inbox = {R"({"type":"token","id":5})"};
  poll();
  EXPECT_EQ(fake().calls.back(), R"({"type":"token","id":5,"error":"请先登录"})");

  // The page closes before its token arrives: no answer, nothing fails.
  auto& closing = fake();
  closing.inbox = {R"({"type":"token","id":6})"};
  const auto before = closing.calls.size();
  // The poll and the way back share one update. The poll() helper on its own returns with the
  // answers already sent, so a separate step would let the token arrive before the page closes.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.page.site_page()->update(cx.app(), [](site::SitePage& site, site::SitePage::Context& inner) { site.poll(inner); });
    view.site_back(cx);
  });
  EXPECT_EQ(closing.calls.size(), before);
  EXPECT_EQ(closing.releases, 1);
}

TEST_F(SitePages, TheNoteCrashesAndInputFollowTheWebObject) {
  sign_in();
  open_study();
  // Ready with a title: no note, the title without the product's suffix.
  fake().status = R"({"ready":true,"title":"作业 · 库罗中文"})";
  poll();
  EXPECT_EQ(page().header_title(), "作业");
  EXPECT_FALSE(site::note(page(), "", false).has_value());
  // With the page ready, only a root status that is an error shows as a note. The web page's own
  // error goes before it, and the site page's error field before both.
  EXPECT_EQ(site::note(page(), "出错了", true), (site::Note{"出错了", true}));
  EXPECT_FALSE(site::note(page(), "进行中", false).has_value());
  fake().status = R"({"ready":true,"error":"网页加载失败（-1）"})";
  poll();
  EXPECT_EQ(site::note(page(), "出错了", true), (site::Note{"网页加载失败（-1）", true}));
  with_site([](site::SitePage& site, site::SitePage::Context&) { site.error = "无法创建网页视图"; });
  EXPECT_EQ(site::note(page(), "出错了", true), (site::Note{"无法创建网页视图", true}));
  // Left set, this error would cover the crash note checked below.
  with_site([](site::SitePage& site, site::SitePage::Context&) { site.error.clear(); });

  // One reload per crash seen, and none after three in a row without a
  // finished load; the crash note stays.
  for (int crashes = 1; crashes <= 5; ++crashes) {
    fake().status = R"({"ready":false,"crashes":)" + std::to_string(crashes) + R"(,"error":"网页进程已退出，请重新加载"})";
    poll();
    poll();
  }
  EXPECT_EQ(fake().actions, (std::vector<std::uint32_t>{1, 1, 1}));
  EXPECT_EQ(site::note(page(), "", false), (site::Note{"网页进程已退出，请重新加载", true}));
  // The crash count stays at 5 here, so it is the ready state that ends the run, and crash 6 then
  // gives the fourth action.
  fake().status = R"({"ready":true,"crashes":5})";
  poll();
  fake().status = R"({"ready":false,"crashes":6})";
  poll();
  EXPECT_EQ(fake().actions.size(), 4u) << "a finished load starts the count again";

  // Placed where painted, taking input unless a dialog is open.
  EXPECT_EQ(fake().modes.back(), 3u);
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_join(std::nullopt, cx); });
  ASSERT_TRUE(root().join.has_value());
  poll();
  EXPECT_EQ(fake().modes.back(), 1u);
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.join.reset(); });
  poll();
  EXPECT_EQ(fake().modes.back(), 3u);
  // Another page: not placed any more.
  const auto placed = fake().modes.size();
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Home); });
  EXPECT_EQ(fake().modes.size(), placed);
}

// Plain http is accepted for the loopback address but not for site.example, and ftp is refused.
// The item's path replaces the site's own, so "/app/" and "/report" give "/report".
TEST_F(SitePages, WebItemsNeedASiteThatKeepsTheTokenOffTheWire) {
  sign_in();
  quro_core::control::menu::Menu menu;
  menu.items.push_back(quro_core::control::menu::Item{"w", {"网页", std::nullopt}, "link", "more",
                                                      {quro_core::control::menu::Target::Web{"/report"}}});
  const auto item = workspace::product::sidebar::read_items(menu).front();
  struct Case {
    const char* site;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"http://site.example", std::nullopt},
      {"http://127.0.0.1:9", "http://127.0.0.1:9/report"},
      {"https://site.example/app/", "https://site.example/report"},
      {"ftp://site.example", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    // The variable changes between opens within one window, so the site address has to be read
    // afresh at each open.
    env_.set("KELU_WEBSITE_URL", c.site);
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      // Each case starts from the same page with no status. Otherwise the site page opened by the
      // third case would still be showing when the fourth expects Courses.
      view.page = Page::Courses;
      view.status.clear();
      view.status_error = false;
      view.open_item(item, cx);
    });
    if (c.opened) {
      ASSERT_EQ(root().page.kind(), Page::Site);
      EXPECT_EQ(page().address, *c.opened);
    } else {
      EXPECT_EQ(root().page, Page::Courses);
      EXPECT_EQ(root().status, "网页地址无效");
    }
  }
  // Without a catalog nothing at all is shown.
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.page = Page::Courses;
    view.status.clear();
    // Taken out and put back within one update, so later work finds the catalog in place. The
    // failure passed in between carries the same text that reached the status in the refused cases
    // above.
    auto held = std::exchange(view.catalog, std::nullopt);
    view.open_site(quro_core::fail(std::string("网页地址无效")), std::nullopt, cx);
    EXPECT_TRUE(view.status.empty());
    view.catalog = std::move(held);
  });
}

}  // namespace

namespace {

// The whole road on GTK: the window, the web view, the bridge, the token
// and the service's check of it.
TEST(SitePageGtk, AStudyPageOfTheServicesSiteGetsItsTokenAcceptedUnderItsOwnXvfb) {
  // The probe runs as a process of its own with its data and state under a separate home.
  // halt_on_error makes an undefined behaviour report end the probe with a failure instead of only
  // printing it, so it shows in the exit status.
  const child_process::ProbeRun run = child_process::run_under_xvfb({
      .screen = "1400x1000x24",
      .home_prefix = "site-probe-home",
      .command = {DESKTOP_SITE_PROBE},
      .environment = {"XDG_DATA_HOME={home}/data", "XDG_STATE_HOME={home}/state", "DBUS_SESSION_BUS_ADDRESS=",
                      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=" DESKTOP_WEB_UBSAN_SUPP},
  });
  // Checked first and fatally, before the status and output of the run are looked at.
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  // A zero exit status alone is not enough: a probe that ended early without printing its marker
  // would fail here.
  EXPECT_NE(run.output.find("SITE_PROBE_OK"), std::string::npos) << run.output;
}

}  // namespace
