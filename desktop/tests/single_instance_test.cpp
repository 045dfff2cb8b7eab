#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "headless_support.h"
#include "instance.h"
#include "kit/files.h"
#include "links.h"
#include "native/kelu.h"
#include "native/runtime_folder.h"
#include "native/single_instance.h"
#include "testkit/environment.h"

namespace {

using namespace std::chrono_literals;

struct InstanceFolder {
  InstanceFolder() {
    char pattern[] = "/tmp/quro-instance-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~InstanceFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

TEST(SingleInstance, SecondClaimantHandsItsLinkToTheFirst) {
  InstanceFolder folder;
  auto first = native::claim_instance(folder.path, "");
  ASSERT_EQ(first.outcome, native::ClaimOutcome::First);
  const auto take = [&] {
    auto message = first.server->wait(5s);
    first.server->answer();
    return message;
  };
  auto waited = std::async(std::launch::async, take);
  auto second = native::claim_instance(folder.path, "quroclass://j/?c=ABC");
  EXPECT_EQ(second.outcome, native::ClaimOutcome::HandedOver);
  EXPECT_EQ(waited.get(), "quroclass://j/?c=ABC");

  // Without a link the message is empty: show the window.
  waited = std::async(std::launch::async, take);
  EXPECT_EQ(native::claim_instance(folder.path, "").outcome, native::ClaimOutcome::HandedOver);
  EXPECT_EQ(waited.get(), "");
  EXPECT_EQ(first.server->wait(50ms), std::nullopt);
}

TEST(SingleInstance, AStaleSocketIsTakenOverAndTheSocketIsPrivate) {
  InstanceFolder folder;
  {
    auto gone = native::claim_instance(folder.path, "");
    ASSERT_EQ(gone.outcome, native::ClaimOutcome::First);
    // A process that died leaves its socket; its lock goes with it.
    std::filesystem::copy_file(folder.path / "instance.lock", folder.path / "keep");
  }
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder.path / "instance.sock").string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(stale);
  auto next = native::claim_instance(folder.path, "");
  ASSERT_EQ(next.outcome, native::ClaimOutcome::First);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(SingleInstance, OversizedMessagesAreRefused) {
  InstanceFolder folder;
  auto first = native::claim_instance(folder.path, "");
  ASSERT_EQ(first.outcome, native::ClaimOutcome::First);
  auto waited = std::async(std::launch::async, [&] { return first.server->wait(5s); });
  const std::string too_long = "quroclass:" + std::string(native::kHandOverLimit, 'a');
  // Refused, so not answered: the later process goes on alone.
  EXPECT_EQ(native::claim_instance(folder.path, too_long, 100ms).outcome, native::ClaimOutcome::Unclaimed);
  EXPECT_EQ(waited.get(), std::nullopt);
  waited = std::async(std::launch::async, [&] {
    auto message = first.server->wait(5s);
    first.server->answer();
    return message;
  });
  const std::string longest(native::kHandOverLimit, 'b');
  EXPECT_EQ(native::claim_instance(folder.path, longest).outcome, native::ClaimOutcome::HandedOver);
  EXPECT_EQ(waited.get(), longest);
}

// The first process read the link but ended before it acted on it and
// answered: the later start learns nothing was taken and becomes the first
// itself, keeping its link.
TEST(SingleInstance, ALinkReadButNotAnsweredBeforeTheFirstEndsStaysWithTheLaterStart) {
  InstanceFolder folder;
  auto first = native::claim_instance(folder.path, "");
  ASSERT_EQ(first.outcome, native::ClaimOutcome::First);
  auto ended = std::async(std::launch::async, [&] {
    auto message = first.server->wait(5s);
    first.server.reset();  // ends without answering
    return message;
  });
  auto second = native::claim_instance(folder.path, "quroclass://j/?c=LATE");
  EXPECT_EQ(ended.get(), "quroclass://j/?c=LATE");
  EXPECT_EQ(second.outcome, native::ClaimOutcome::First);
  EXPECT_NE(second.server, nullptr);
}

// A first process in a child: it holds the lock and listens on the socket
// as the instance does, and on a hand-over does what `serve` says.
class FirstProcess {
 public:
  enum class Serve {
    Never,           // holds the instance and takes nothing, as a hung process
    DieWhileTaking,  // reads the message and dies before answering
  };
  FirstProcess(const std::filesystem::path& folder, Serve serve) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      const std::string lock_path = (folder / "instance.lock").string();
      const std::string socket_path = (folder / "instance.sock").string();
      const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
      const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0 || listener < 0 ||
          ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 8) != 0) {
        ::_exit(2);
      }
      (void)::write(ready[1], "r", 1);
      if (serve == Serve::Never) {
        for (;;) ::pause();
      }
      const int peer = ::accept(listener, nullptr, nullptr);
      char buffer[256];
      while (peer >= 0 && ::read(peer, buffer, sizeof(buffer)) > 0) {
      }
      ::_exit(0);  // the link was read and never answered
    }
    ::close(ready[1]);
    char byte = 0;
    started_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  FirstProcess(const FirstProcess&) = delete;
  FirstProcess& operator=(const FirstProcess&) = delete;
  ~FirstProcess() { kill(); }

  bool started() const { return started_; }
  void kill() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  bool started_ = false;
};

// A link counts as handed over only once the first process answered that
// it took it; otherwise the later start keeps it and goes on.
TEST(SingleInstance, AHandOverNobodyAnsweredDidNotHappen) {
  InstanceFolder folder;
  {
    // The first process hangs: the link stays here, and this start runs
    // alone rather than end with its link lost.
    FirstProcess hung(folder.path, FirstProcess::Serve::Never);
    ASSERT_TRUE(hung.started());
    const auto claim = native::claim_instance(folder.path, "quroclass://j/?c=HUNG", 200ms);
    EXPECT_EQ(claim.outcome, native::ClaimOutcome::Unclaimed);
    EXPECT_EQ(claim.server, nullptr);
    // Once it is gone, the next start is the first.
    hung.kill();
    EXPECT_EQ(native::claim_instance(folder.path, "").outcome, native::ClaimOutcome::First);
  }
  {
    // The first process dies in the middle of taking the link: this start
    // becomes the first itself and keeps the link.
    FirstProcess dying(folder.path, FirstProcess::Serve::DieWhileTaking);
    ASSERT_TRUE(dying.started());
    const auto claim = native::claim_instance(folder.path, "quroclass://j/?c=DIED");
    EXPECT_EQ(claim.outcome, native::ClaimOutcome::First);
    EXPECT_NE(claim.server, nullptr);
  }
}

// The first copy tells a later start that it took its link only once the
// link is on disk: a kill -9 right after that answer, before the window's
// next look at the waiting links, leaves the link to the copy that runs
// next, which shows it once and then forgets it.
TEST(SingleInstance, ALinkAnsweredAsTakenWaitsOnDiskUntilShown) {
  quro_test::TempDir runtime;
  quro_test::TempDir state;
  quro_test::ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", runtime.path().string());
  environment.set("XDG_STATE_HOME", state.path().string());
  const std::filesystem::path kept_file = links::pending_file();
  ASSERT_EQ(kept_file.parent_path(), state.path() / "quroclass");

  // This process is the first copy, with the program's listener.
  ASSERT_EQ(kelu_single_instance(nullptr), 1);
  desktop_testing::HeadlessApp app;
  app->on_open_urls([](std::vector<std::string> urls, toolkit::App&) { links::arrived(std::move(urls)); });
  (void)links::take();
  const std::string link = "quroclass://join/ABC123";
  {
    InstanceListener listener(app->inbox());
    const auto folder = native::runtime_folder();
    ASSERT_TRUE(folder.has_value());
    auto later = std::async(std::launch::async, [&] { return native::claim_instance(*folder, link).outcome; });
    while (later.wait_for(5ms) != std::future_status::ready) app->run_until_idle();
    ASSERT_EQ(later.get(), native::ClaimOutcome::HandedOver);

    // The moment of the kill: the later start has ended, the window has
    // not shown the link, and all the first copy still holds in memory is
    // about to go.
    EXPECT_EQ(links::kept(kept_file), std::vector<std::string>{link});
    EXPECT_EQ(quro_test::mode_of(kept_file), 0600u);
  }
  (void)links::take();

  // The copy that runs next shows it, once, even when its own command
  // line brought the same link.
  links::arrived(std::optional<std::string>(link));
  links::restore(kept_file);
  EXPECT_EQ(links::take(), std::vector<std::string>{link});
  links::shown(link, kept_file);
  EXPECT_TRUE(links::kept(kept_file).empty());
  EXPECT_FALSE(std::filesystem::exists(kept_file)) << "nothing is left to show";
  links::restore(kept_file);
  EXPECT_TRUE(links::take().empty());
}

// What the file keeps: each link once, in the order they came, only deep
// links, and what the window showed no longer; a damaged file is started
// afresh rather than keeping what could not be read.
TEST(SingleInstance, TheKeptLinks) {
  quro_test::TempDir folder;
  const auto file = folder / "state" / "pending-links.json";
  const links::WallTime now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + std::chrono::hours{9};
  links::keep("quroclass://join/A", file, now);
  links::keep("https://example.com/not-ours", file, now);
  links::keep("quroclass://join/B", file, now);
  links::keep("quroclass://join/A", file, now);
  EXPECT_EQ(links::kept(file, now), (std::vector<std::string>{"quroclass://join/A", "quroclass://join/B"}));
  EXPECT_EQ(quro_test::mode_of(file.parent_path()), 0700u);
  links::shown("quroclass://join/A", file);
  EXPECT_EQ(links::kept(file, now), std::vector<std::string>{"quroclass://join/B"});
  links::shown("quroclass://join/unknown", file);
  EXPECT_EQ(links::kept(file, now), std::vector<std::string>{"quroclass://join/B"});

  const std::string at = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  for (const std::string& damaged : {std::string("not json"), std::string("{\"a\":1}"),
                                    "[1, \"quroclass://join/old-form\", {\"link\":\"quroclass://join/C\",\"at\":" + at + "}]"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(quro_core::kit::save_atomic(file, damaged).has_value());
    const auto readable = links::kept(file, now);
    EXPECT_EQ(readable, damaged.starts_with("[") ? std::vector<std::string>{"quroclass://join/C"} : std::vector<std::string>{});
    links::keep("quroclass://join/D", file, now);
    EXPECT_EQ(links::kept(file, now).back(), "quroclass://join/D");
  }
}

// A link kept by a copy that crashed is shown by the next start only within
// a few minutes: a week later its class is long over. A clock turned back
// makes a link look kept in the future, which is no reason to keep it.
TEST(SingleInstance, KeptLinksAreShownOnlyWhileRecent) {
  using namespace std::chrono_literals;
  quro_test::TempDir folder;
  const auto file = folder / "pending-links.json";
  const links::WallTime kept_at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 9h;
  struct Case {
    std::chrono::seconds later;
    bool shown;
  };
  const std::vector<Case> cases{
      {0s, true},
      {3min, true},
      {links::kKeptFor, true},
      {links::kKeptFor + 1s, false},
      {std::chrono::days{7}, false},
      {-(links::kKeptFor + 1s), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later.count());
    std::filesystem::remove(file);
    (void)links::take();
    links::keep("quroclass://join/OLD", file, kept_at);
    links::restore(file, kept_at + c.later);
    EXPECT_EQ(links::take(), c.shown ? std::vector<std::string>{"quroclass://join/OLD"} : std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(file), c.shown) << "an old link is dropped from the file too";
  }

  // Keeping a new link drops the old ones beside it, and a link kept again
  // later counts from its first keeping.
  std::filesystem::remove(file);
  links::keep("quroclass://join/OLD", file, kept_at);
  links::keep("quroclass://join/NEW", file, kept_at + 4min);
  links::keep("quroclass://join/NEW", file, kept_at + 6min);
  EXPECT_EQ(links::kept(file, kept_at + 6min), std::vector<std::string>{"quroclass://join/NEW"});
  EXPECT_TRUE(links::kept(file, kept_at + 4min + links::kKeptFor + 1s).empty());
}

// At the cap the file keeps what it has and says in the log that a link
// went unkept, without writing the link (it carries a class code).
TEST(SingleInstance, ALinkBeyondTheCapIsLogged) {
  quro_test::TempDir folder;
  const auto file = folder / "pending-links.json";
  const links::WallTime now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2};
  for (std::size_t index = 0; index < links::kWaitingLimit; ++index) {
    links::keep("quroclass://join/" + std::to_string(index), file, now);
  }
  testing::internal::CaptureStderr();
  links::keep("quroclass://join/SECRET-CODE", file, now);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("WARN: "), std::string::npos) << logged;
  EXPECT_NE(logged.find("没有保存"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("SECRET-CODE"), std::string::npos) << logged;
  const auto kept = links::kept(file, now);
  ASSERT_EQ(kept.size(), links::kWaitingLimit);
  EXPECT_EQ(kept.back(), "quroclass://join/" + std::to_string(links::kWaitingLimit - 1));
}

}  // namespace
