#include "native/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "native/kelu.h"
#include "native/runtime_folder.h"

namespace native {

namespace {

// A file descriptor closed with its owner.
class InstanceFd {
 public:
  explicit InstanceFd(int fd = -1) : fd_(fd) {}
  InstanceFd(const InstanceFd&) = delete;
  InstanceFd& operator=(const InstanceFd&) = delete;
  ~InstanceFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The byte the first process answers with once it has taken a message.
constexpr char kTaken = 0x06;

// Hands `link` to the process listening on `path`; a few tries while it
// may still be binding its socket. True only once that process answered
// that it took the link: a process that hangs, refuses it or dies first
// has not, and the link would be lost.
bool hand_over(const std::filesystem::path& path, std::string_view link, std::chrono::milliseconds patience) {
  const auto address = socket_address(path);
  if (!address) return false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    InstanceFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      if (!send_all(fd.get(), link)) return false;
      ::shutdown(fd.get(), SHUT_WR);
      const auto deadline = std::chrono::steady_clock::now() + patience;
      while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char answer = 0;
        const ssize_t got = ::recv(fd.get(), &answer, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        return got == 1 && answer == kTaken;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Takes the lock, waiting a little: a first process that died while a
// hand-over was under way lets go of its lock only as its files close.
bool take_lock(int fd, int tries) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (attempt + 1 < tries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Reads one message of at most the limit, within `limit` of time.
std::optional<std::string> read_message(int fd) {
  std::string message;
  char buffer[1024];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return message;
    message.append(buffer, static_cast<std::size_t>(got));
    if (message.size() > kHandOverLimit) return std::nullopt;
  }
}

}  // namespace

InstanceServer::InstanceServer(int lock_fd, int socket_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), socket_fd_(socket_fd), socket_path_(std::move(socket_path)) {}

InstanceServer::~InstanceServer() {
  if (peer_fd_ >= 0) ::close(peer_fd_);
  ::close(socket_fd_);
  ::unlink(socket_path_.c_str());
  ::close(lock_fd_);
}

std::optional<std::string> InstanceServer::wait(std::chrono::milliseconds timeout) {
  if (peer_fd_ >= 0) ::close(std::exchange(peer_fd_, -1));
  pollfd p{socket_fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  InstanceFd peer(::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC));
  if (peer.get() < 0) return std::nullopt;
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != ::geteuid()) {
    return std::nullopt;
  }
  auto message = read_message(peer.get());
  // Only a message that was taken is answered, once acted on; the later
  // process goes on alone for any other.
  if (message) peer_fd_ = peer.release();
  return message;
}

void InstanceServer::answer() {
  if (peer_fd_ < 0) return;
  (void)send_all(peer_fd_, std::string_view(&kTaken, 1));
  ::close(std::exchange(peer_fd_, -1));
}

InstanceClaim claim_instance(const std::filesystem::path& folder, std::string_view link,
                             std::chrono::milliseconds patience) {
  const auto lock_path = folder / "instance.lock";
  const auto socket_path = folder / "instance.sock";
  InstanceFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return {};
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return {};
    if (hand_over(socket_path, link, patience)) return {ClaimOutcome::HandedOver, nullptr};
    // Not taken: the first process died (its lock goes with it, and this
    // one becomes the first) or does not answer (go on alone).
    if (!take_lock(lock.get(), 20)) return {};
  }
  // The lock is ours: whatever socket is there was left by a process that died.
  ::unlink(socket_path.c_str());
  const auto address = socket_address(socket_path);
  if (!address) return {};
  InstanceFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return {};
  const mode_t previous = ::umask(0077);
  const bool bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
  ::umask(previous);
  if (!bound || ::listen(listener.get(), 8) != 0) return {};
  InstanceClaim claim;
  claim.outcome = ClaimOutcome::First;
  claim.server = std::make_unique<InstanceServer>(lock.release(), listener.release(), socket_path);
  return claim;
}

}  // namespace native

namespace {

std::unique_ptr<native::InstanceServer>& instance_server() {
  static std::unique_ptr<native::InstanceServer> server;
  return server;
}

}  // namespace

extern "C" {

std::int32_t kelu_single_instance(const char* link) {
  const auto folder = native::runtime_folder();
  if (!folder) return 1;
  auto claim = native::claim_instance(*folder, link != nullptr ? std::string_view(link) : std::string_view());
  if (claim.outcome == native::ClaimOutcome::HandedOver) return 0;
  if (claim.server) instance_server() = std::move(claim.server);
  return 1;
}

std::int32_t kelu_single_instance_wait(std::int32_t timeout_ms, char* buffer, std::uint32_t capacity,
                                       std::uint32_t* length) {
  const auto& server = instance_server();
  if (!server) return -1;
  auto message = server->wait(std::chrono::milliseconds(timeout_ms));
  if (!message || message->size() > capacity) return 0;
  std::memcpy(buffer, message->data(), message->size());
  if (length != nullptr) *length = static_cast<std::uint32_t>(message->size());
  return 1;
}

void kelu_single_instance_answer() {
  if (const auto& server = instance_server()) server->answer();
}

}
