// Every test program, however it is started, runs with a home of its own:
// a test or the program under it writes settings, class recoveries and
// their journals, logs and caches into HOME and the XDG folders, and run by
// hand (`desktop_tests --gtest_filter=...`) those were the developer's own.
// CTest's rows come with a home in the build folder (cmake/TestHomes.cmake,
// which names it in QURO_TEST_HOME) and keep it; any other start gets a
// fresh 0700 folder under $TMPDIR (else /tmp), removed when the program
// ends. Linked into every test program (cmake/TestHomes.cmake), set up
// before main so that nothing reads the old HOME first.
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
    if (folder_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
  pid_t owner_ = -1;
};

const PrivateHome private_home;

}  // namespace
