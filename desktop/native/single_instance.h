// One running instance per user session. Linux starts a new process for
// every opened link, so the first process claims the instance and later
// ones hand their link (or, without one, a request to show the window)
// over a local socket and end, once the first has answered that it took
// it: the first answers only after it has acted on the message, and a
// later process whose message was not answered goes on with it itself.
//
// The instance lives in the runtime folder (runtime_folder.h): the lock
// file "instance.lock", held with flock for the life of the first process,
// and the socket "instance.sock". A socket left by a process that died is
// taken over, since its lock went with it. A message is at most 4 KiB;
// longer ones, and any from another user (SO_PEERCRED), are refused.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace native {

inline constexpr std::size_t kHandOverLimit = 4096;

// The first process's end: the held lock and the listening socket.
class InstanceServer {
 public:
  InstanceServer(int lock_fd, int socket_fd, std::filesystem::path socket_path);
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;
  ~InstanceServer();

  // Waits up to `timeout` for one hand-over; its text (empty: show the
  // window). None when nothing came in time or what came was refused. The
  // later process is not answered yet: it learns that the message was
  // taken only from `answer`, so a first process that dies before it has
  // acted on the message leaves the later one to go on with it itself.
  // A hand-over still unanswered is dropped by the next wait.
  std::optional<std::string> wait(std::chrono::milliseconds timeout);
  // Answers the hand-over the last wait gave as taken; nothing when none.
  void answer();

 private:
  int lock_fd_;
  int socket_fd_;
  std::filesystem::path socket_path_;
  int peer_fd_ = -1;  // the hand-over waiting for its answer
};

enum class ClaimOutcome {
  First,       // this process is the instance (`server` set)
  HandedOver,  // another process is; it answered that it took the message
  Unclaimed,   // neither could be settled (the other holds the instance but took nothing): go on alone
};

// How long a later process waits for the first one to answer.
inline constexpr std::chrono::milliseconds kHandOverPatience{5000};

struct InstanceClaim {
  ClaimOutcome outcome = ClaimOutcome::Unclaimed;
  std::unique_ptr<InstanceServer> server;
};

// Claims the instance in `folder` (which must exist, private to the user),
// or hands `link` (empty for none) to the process that holds it. A
// hand-over the holder does not answer within `patience` did not happen:
// when the holder died meanwhile this process claims the instance itself.
InstanceClaim claim_instance(const std::filesystem::path& folder, std::string_view link,
                             std::chrono::milliseconds patience = kHandOverPatience);

}  // namespace native
