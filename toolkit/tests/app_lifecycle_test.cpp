/*
 * Drives a headless application through quitting, reopen and URL requests, menu choices and
 * library logging, recording in local counters and vectors what the callbacks hear. Requests that
 * must reach the UI thread are first posted, then checked to have done nothing, and take effect
 * when run_until_idle turns that thread. The test thread is itself the UI thread here, so it can
 * compare thread ids and read the results without locking.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kit/log.h"
#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::HeadlessApp;

// MenuProbe gets an application handler in the menu test and UnhandledProbe deliberately gets
// none, so one menu can show both outcomes.
TOOLKIT_ACTION(MenuProbe, "app_lifecycle_test::MenuProbe");
TOOLKIT_ACTION(UnhandledProbe, "app_lifecycle_test::UnhandledProbe");

TEST(AppLifecycle, QuitRunsItsCallbacksOnceInOrder) {
  HeadlessApp app(Fonts::None);
  std::vector<int> calls;
  app->on_quit([&](App&) { calls.push_back(1); });
  app->on_quit([&](App& inner) {
    calls.push_back(2);
    // Registering from inside a running callback must not disturb the pass over the callbacks: a 3
    // in the list would mean the new one was picked up by this quit or by the second one below.
    inner.on_quit([&](App&) { calls.push_back(3); });  // too late for this quit
  });
  app->run([](App& inner) { inner.quit(); });
  EXPECT_TRUE(app->quitting());
  // The application has already quit when this second call comes, so a repeated pass would leave
  // {1, 2, 1, 2} or longer.
  app->quit();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(AppLifecycle, ReopenAndLinksFromOtherThreadsRunOnTheUiThread) {
  HeadlessApp app(Fonts::None);
  const auto ui_thread = std::this_thread::get_id();
  int reopened = 0;
  std::vector<std::string> opened;
  bool all_on_ui_thread = true;
  app->on_reopen([&](App&) {
    ++reopened;
    all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
  });
  app->on_open_urls([&](std::vector<std::string> urls, App&) {
    opened.insert(opened.end(), urls.begin(), urls.end());
    all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
  });
  // The thread gets its own shared pointer to the inbox and never touches the App itself. Joining
  // it at once means both requests are already posted when the count is checked, so a zero there
  // shows deferral and not a slow thread.
  auto inbox = app->inbox();
  std::thread([inbox] {
    inbox->open_urls({"quroclass://j/?c=A", "quroclass://j/?c=B"});
    inbox->reopen();
  }).join();
  EXPECT_EQ(reopened, 0);  // nothing runs until the UI thread turns
  app->run_until_idle();
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(opened, (std::vector<std::string>{"quroclass://j/?c=A", "quroclass://j/?c=B"}));
  EXPECT_TRUE(all_on_ui_thread);
}

// An address no handler takes is told back on the UI thread, with the
// system's reason; without a callback the refusal goes nowhere.
TEST(AppLifecycle, AnAddressNothingOpensIsToldBackOnTheUiThread) {
  HeadlessOptions refusing;
  refusing.open_refusal = "Operation not supported";
  auto app = App::create(headless_platform(refusing), AppOptions{});
  const auto ui_thread = std::this_thread::get_id();
  std::vector<std::string> reasons;
  app->open_url("http://127.0.0.1:9/r1.mp4", [&](std::string reason, App&) {
    EXPECT_EQ(std::this_thread::get_id(), ui_thread);
    reasons.push_back(std::move(reason));
  });
  app->open_url("http://127.0.0.1:9/r2.mp4");
  EXPECT_TRUE(reasons.empty()) << "told only once the UI thread turns";
  app->run_until_idle();
  EXPECT_EQ(reasons, (std::vector<std::string>{"Operation not supported"}));
  // Both addresses are recorded although the platform refused them, while just the first, which
  // had a callback, adds a reason.
  EXPECT_EQ(app->opened_urls().size(), 2u);
}

TEST(AppLifecycle, InboxOutlivingTheApplicationDropsRequests) {
  std::shared_ptr<AppInbox> inbox;
  {
    HeadlessApp app(Fonts::None);
    // The pointer leaves the scope while the application is destroyed at its end. The calls below
    // have no expectations: the test holds if they return normally.
    inbox = app->inbox();
  }
  inbox->reopen();
  inbox->open_urls({"quroclass:x"});
}

TEST(AppLifecycle, MenuEntriesDispatchTheirActionsThroughTheDriver) {
  HeadlessApp app(Fonts::None);
  int probes = 0;
  app->on_action<MenuProbe>([&](const MenuProbe&, App&) { ++probes; });
  app->set_menus({Menu{"Main", {MenuItem::entry<MenuProbe>("Probe"), MenuItem::separator(),
                                MenuItem::entry<UnhandledProbe>("Nobody")}}});
  auto window = testing::open(*app, {100, 100}, [](Window&, Context<testing::FunctionView>&) { return AnyElement(div().size_full()); });
  app->run_until_idle();
  Driver driver(*app, window);
  ASSERT_EQ(app->menus().size(), 1u);
  EXPECT_EQ(app->menus()[0].items[1].kind, MenuItem::Kind::Separator);
  EXPECT_TRUE(driver.choose_menu_item("Main", "Probe").has_value());
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(driver.choose_menu_item("Main", "Nobody").error(), "menu entry not handled: Nobody");
  EXPECT_EQ(driver.choose_menu_item("Main", "Missing").error(), "no menu entry: Missing");
  EXPECT_EQ(driver.choose_menu_item("Other", "Probe").error(), "no menu: Other");
}

TEST(AppLifecycle, LibraryMessagesReachTheProcessLoggerAndCriticalsCount) {
  route_library_logs();
  // The counter belongs to the process, so the test measures the change from this baseline and
  // does not depend on what ran earlier.
  const auto before = quro_core::kit::log::ui_errors();
  g_log("Gtk", G_LOG_LEVEL_WARNING, "a warning from a library");
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "a message");
  g_log("Gtk", G_LOG_LEVEL_INFO, "some info");
  EXPECT_EQ(quro_core::kit::log::ui_errors(), before);
  g_log("Gtk", G_LOG_LEVEL_CRITICAL, "a critical from a library");
  EXPECT_EQ(quro_core::kit::log::ui_errors(), before + 1);
}

}  // namespace
}  // namespace toolkit
