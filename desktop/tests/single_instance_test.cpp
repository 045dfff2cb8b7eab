#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "native/single_instance.h"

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
  auto waited = std::async(std::launch::async, [&] { return first.server->wait(5s); });
  auto second = native::claim_instance(folder.path, "quroclass://j/?c=ABC");
  EXPECT_EQ(second.outcome, native::ClaimOutcome::HandedOver);
  EXPECT_EQ(waited.get(), "quroclass://j/?c=ABC");

  // Without a link the message is empty: show the window.
  waited = std::async(std::launch::async, [&] { return first.server->wait(5s); });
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
  (void)native::claim_instance(folder.path, too_long);
  EXPECT_EQ(waited.get(), std::nullopt);
  waited = std::async(std::launch::async, [&] { return first.server->wait(5s); });
  const std::string longest(native::kHandOverLimit, 'b');
  (void)native::claim_instance(folder.path, longest);
  EXPECT_EQ(waited.get(), longest);
}

}  // namespace
