// Every test program, however it is started, runs with a home of its own:
// a test or the program under it writes settings, class recoveries and
// their journals, logs and caches into HOME and the XDG folders, and run by
// hand (`desktop_tests --gtest_filter=...`) those were the developer's own.
// CTest's rows come with a home in the build folder (cmake/TestHomes.cmake,
// which names it in QURO_TEST_HOME) and keep it; any other start gets a
// fresh 0700 folder under $TMPDIR (else /tmp), removed when the program
// ends, or kept and named when a test failed, for a look at what the
// failing test left there. A test program started by another (a death
// test's child, which ends without a word and which a test gave a HOME of
// its own) keeps the environment it was given. Linked into every test
// program (cmake/TestHomes.cmake).
//
// The environment is set before main, ahead of the program's other
// constructors, while the process has one thread: glibc's setenv beside a
// thread reading the environment crashed a run, and GLib remembers the
// home it read first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateHome {
 public:
  PrivateHome() {
    // Named for the test programs this one starts (a death test's child, a
    // copy of itself): theirs is the environment one of its tests chose.
    const std::string starter = std::to_string(::getppid());
    const char* started_by = std::getenv("QURO_TEST_PROGRAM");
    const bool by_a_test = started_by != nullptr && starter == started_by;
    ::setenv("QURO_TEST_PROGRAM", std::to_string(::getpid()).c_str(), 1);
    if (by_a_test) return;
    const char* home = std::getenv("HOME");
    const char* given = std::getenv("QURO_TEST_HOME");
    if (home != nullptr && given != nullptr && *given != '\0' && std::string(home) == given) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quro-test-home-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
      // A test that then wrote into the user's folders would do harm that a
      // failed start does not.
      std::fprintf(stderr, "cannot make a private home for the tests under %s\n", folder.c_str());
      std::_Exit(1);
    }
    folder_ = folder;
    owner_ = ::getpid();
    struct Entry {
      const char* name;
      const char* under;
    };
    for (const Entry entry : {Entry{"XDG_CONFIG_HOME", "config"}, Entry{"XDG_DATA_HOME", "data"},
                              Entry{"XDG_STATE_HOME", "state"}, Entry{"XDG_CACHE_HOME", "cache"},
                              Entry{"XDG_RUNTIME_DIR", "runtime"}}) {
      const std::string path = folder_ + "/" + entry.under;
      ::mkdir(path.c_str(), 0700);
      ::setenv(entry.name, path.c_str(), 1);
    }
    ::setenv("HOME", folder_.c_str(), 1);
    ::setenv("QURO_TEST_HOME", folder_.c_str(), 1);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;
  // Only by the process that made it: a forked child's exit leaves it.
  ~PrivateHome() {
    if (folder_.empty() || kept_ || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Kept at the end, and said where: once the tests are done, so that the
  // line stands below their report.
  void keep() {
    if (folder_.empty() || kept_ || ::getpid() != owner_) return;
    kept_ = true;
    std::fprintf(stderr, "QURO_TEST_HOME_KEPT a test failed; its home is kept: %s\n", folder_.c_str());
  }

 private:
  std::string folder_;
  pid_t owner_ = -1;
  bool kept_ = false;
};

// First of the program's own constructors, last of its destructors.
[[gnu::init_priority(101)]] PrivateHome private_home;

class KeepWhenFailed : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    if (!unit.Passed()) private_home.keep();
  }
};

// Appended before main: the listeners are GoogleTest's own lasting object.
[[maybe_unused]] const bool keep_when_failed_listened = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new KeepWhenFailed);
  return true;
}();

}  // namespace
