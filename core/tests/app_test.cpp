#include "app.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testkit/environment.h"

namespace {

using quro_core::app::courseware;
using quro_core::app::login;
using quro_core::app::logs;
using quro_core::app::menus;
using quro_core::app::recovery;

// Unsets every variable the folder table reads, so the machine's own
// settings never leak into a case.
void clear_folder_variables(quro_test::ScopedEnvironment& environment) {
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "KELU_LOG_DIR",
                           "KELU_RECORDING_DIR"}) {
    environment.unset(name);
  }
}

TEST(AppFolders, FollowHomeWhenNoXdgVariableCounts) {
  // Empty and relative XDG values count as unset.
  for (const std::string xdg : {"", "relative/data"}) {
    for (const std::string home : {"/home/ann", "/home/ann/", "/home/ann//"}) {
      SCOPED_TRACE(home + " xdg=" + xdg);
      quro_test::ScopedEnvironment environment;
      clear_folder_variables(environment);
      environment.set("HOME", home);
      for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) environment.set(name, xdg);
      EXPECT_EQ(courseware(), "/home/ann/.cache/quroclass/courseware");
      EXPECT_EQ(recovery(), "/home/ann/.local/share/quroclass/classroom-recovery");
      EXPECT_EQ(menus(), "/home/ann/.local/share/quroclass/menus");
      EXPECT_EQ(login(), "/home/ann/.local/share/quroclass/login");
      EXPECT_EQ(logs(), "/home/ann/.local/state/quroclass/logs");
      EXPECT_EQ(quro_core::app::recordings(), "/home/ann/.local/share/quroclass/recordings");
    }
  }
}

TEST(AppFolders, XdgVariablesWinOverHome) {
  quro_test::ScopedEnvironment environment;
  clear_folder_variables(environment);
  environment.set("HOME", "/home/ann");
  environment.set("XDG_DATA_HOME", "/d");
  environment.set("XDG_STATE_HOME", "/s/");
  environment.set("XDG_CACHE_HOME", "/c");
  EXPECT_EQ(courseware(), "/c/quroclass/courseware");
  EXPECT_EQ(recovery(), "/d/quroclass/classroom-recovery");
  EXPECT_EQ(login(), "/d/quroclass/login");
  EXPECT_EQ(logs(), "/s/quroclass/logs");
  EXPECT_EQ(quro_core::app::recordings(), "/d/quroclass/recordings");
  EXPECT_EQ(quro_core::app::base(quro_core::app::Base::Data), "/d/quroclass");
}

TEST(AppFolders, FallBackToTemporaryFolderWithoutHome) {
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(home == nullptr ? "unset" : "empty");
    quro_test::ScopedEnvironment environment;
    clear_folder_variables(environment);
    if (home != nullptr) environment.set("HOME", home);
    environment.set("TMPDIR", "/var/tmp");
    const std::string own = "/var/tmp/quroclass-" + std::to_string(::geteuid());
    EXPECT_EQ(courseware(), own + "/courseware");
    EXPECT_EQ(quro_core::app::thumbnails(), own + "/thumbnails");
    EXPECT_EQ(recovery(), own + "/classroom-recovery");
    EXPECT_EQ(menus(), own + "/menus");
    EXPECT_EQ(login(), std::nullopt);
    EXPECT_EQ(logs(), std::nullopt);
    EXPECT_EQ(quro_core::app::recordings(), std::nullopt);
  }
}

TEST(AppFolders, LogAndRecordingFolderOverrides) {
  struct Case {
    std::optional<std::string> home;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/ann", "/srv/x", "/srv/x"},
      {std::nullopt, "/srv/x", "/srv/x"},
      {"/home/ann", "", ""},
      {"/home/ann", "relative/x", "relative/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    quro_test::ScopedEnvironment environment;
    clear_folder_variables(environment);
    if (c.home) environment.set("HOME", *c.home);
    environment.set("KELU_LOG_DIR", c.value);
    environment.set("KELU_RECORDING_DIR", c.value);
    EXPECT_EQ(logs(), std::filesystem::path(c.expected));
    EXPECT_EQ(quro_core::app::recordings(), std::filesystem::path(c.expected));
  }
}

// Per-user files follow the folder table above: a module that builds a path
// from the home folder itself (HOME, USERPROFILE, GLib's or the password
// file's home) puts its files where neither the README nor a user looks.
TEST(AppFolders, NoSourceBuildsAPathFromTheHomeFolderItself) {
  const std::filesystem::path root = QURO_SOURCE_ROOT;
  // Known debt: the recordings folder still follows HOME until the teacher
  // pages move it onto `app::recordings()`.
  const std::vector<std::filesystem::path> exempt = {root / "core/src/app.cpp",
                                                     root / "desktop/src/workspace/room/recording.cpp"};
  constexpr std::string_view kHomeUses[] = {"\"HOME\"", "\"USERPROFILE\"", "g_get_home_dir", "getpwuid",
                                            "\"~/", "\".quroclass/", "\".quroclass\""};
  std::size_t scanned = 0;
  for (const char* tree : {"core/src", "toolkit/src", "desktop/src", "desktop/native", "tools/test-service"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / tree)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      if (std::find(exempt.begin(), exempt.end(), entry.path()) != exempt.end()) continue;
      std::ifstream file(entry.path());
      std::string line;
      for (int number = 1; std::getline(file, line); ++number) {
        // Code only: a comment may name the home folder.
        const std::string_view code = std::string_view(line).substr(0, line.find("//"));
        for (std::string_view use : kHomeUses) {
          EXPECT_EQ(code.find(use), std::string_view::npos) << entry.path().string() << ":" << number << ": " << line;
        }
      }
      ++scanned;
    }
  }
  EXPECT_GT(scanned, 100u);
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
