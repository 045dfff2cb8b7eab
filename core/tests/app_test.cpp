#include "app.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testkit/environment.h"

namespace {

using quro_core::app::courseware;
using quro_core::app::login;
using quro_core::app::logs;
using quro_core::app::menus;
using quro_core::app::recovery;

TEST(AppFolders, FollowHomeWhenSet) {
  for (const std::string home : {"/home/ann", "/home/ann/", "/home/ann//"}) {
    SCOPED_TRACE(home);
    quro_test::ScopedEnvironment environment;
    environment.set("HOME", home);
    environment.unset("KELU_LOG_DIR");
    EXPECT_EQ(courseware(), "/home/ann/.quroclass/courseware");
    EXPECT_EQ(recovery(), "/home/ann/.quroclass/classroom-recovery");
    EXPECT_EQ(menus(), "/home/ann/.quroclass/menus");
    EXPECT_EQ(login(), "/home/ann/Library/Application Support/QuroClass/login");
    EXPECT_EQ(logs(), "/home/ann/Library/Logs/Kelu Classroom");
  }
}

TEST(AppFolders, FallBackToTemporaryFolderWithoutHome) {
  quro_test::ScopedEnvironment environment;
  environment.unset("HOME");
  environment.unset("KELU_LOG_DIR");
  environment.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(courseware(), "/var/tmp/.quroclass/courseware");
  EXPECT_EQ(recovery(), "/var/tmp/.quroclass/classroom-recovery");
  EXPECT_EQ(menus(), "/var/tmp/.quroclass/menus");
  EXPECT_EQ(login(), std::nullopt);
  EXPECT_EQ(logs(), std::nullopt);
}

TEST(AppFolders, LogFolderOverride) {
  struct Case {
    std::optional<std::string> home;
    std::string log_dir;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/ann", "/srv/logs", "/srv/logs"},
      {std::nullopt, "/srv/logs", "/srv/logs"},
      {"/home/ann", "", ""},
      {"/home/ann", "relative/logs", "relative/logs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_dir);
    quro_test::ScopedEnvironment environment;
    if (c.home) {
      environment.set("HOME", *c.home);
    } else {
      environment.unset("HOME");
    }
    environment.set("KELU_LOG_DIR", c.log_dir);
    EXPECT_EQ(logs(), std::filesystem::path(c.expected));
  }
}

// The version cell is process-wide, so one test covers its whole life:
// unknown before, the first of many racing writers wins, later writes lose.
TEST(AppVersion, IsSetOnceAcrossThreads) {
  EXPECT_EQ(quro_core::app::version(), "unknown");
  EXPECT_EQ(quro_core::app::stored_version(), std::nullopt);
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&winners, i] {
      if (quro_core::app::set_version("0.36." + std::to_string(i))) ++winners;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(winners.load(), 1);
  const std::string stored = quro_core::app::version();
  EXPECT_TRUE(stored.starts_with("0.36.")) << stored;
  EXPECT_FALSE(quro_core::app::set_version("9.9.9"));
  EXPECT_EQ(quro_core::app::version(), stored);
}

}  // namespace
