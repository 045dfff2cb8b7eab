// A small network of test hosts for a class over an imperfect link: each
// host a network namespace of its own (held by a child that does nothing
// else), joined by a veth pair to one bridge in the caller's namespace, the
// one scripts/private-network made, so no packet leaves it; the bridge
// itself is 10.87.0.254, for the caller's own calls. Hosts have
// fixed addresses 10.87.0.N/24 and fixed MAC addresses, and every host knows
// every other's by a static ARP entry (no broadcast, no neighbour timeouts
// during a partition).
//
// One host's link can be impaired: delay and jitter by a vde hub and a
// wirefilter between two tap devices on that host's way to the bridge (this
// kernel has no netem), loss and a partition by nftables rules on the
// host's own interface (ingress and egress hooks, so a dropped packet is
// lost silently, as on a real link, not refused to its sender).
//
// Everything the rig makes it removes again: the destructor ends its
// children by their ids and deletes its devices; a rig whose process is
// killed takes its children along (each ends when the process's end of a
// pipe it holds closes, whichever thread made it) and its devices with the
// namespaces.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace network_rig {

// How a child ended, from its wait status: "exit code 3", "signal 9
// (Killed)"; the raw status (768 for an exit code of 3) says neither.
inline std::string ended_by(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
  }
  return "wait status " + std::to_string(status);
}

// How one host's link behaves, both directions alike.
struct Link {
  int delay_ms = 0;
  int jitter_ms = 0;  // the delay varies by up to this much either way
  int loss_percent = 0;
};

// Round trips of TCP connections from one host to another, in milliseconds.
struct RoundTrips {
  double min = 0;
  double median = 0;
  double max = 0;
  int lost = 0;  // connections that did not come up
};

// ICMP echoes from one host to another: how many came back, and the
// median of their round trips in milliseconds.
struct Echoes {
  int sent = 0;
  int answered = 0;
  double median = 0;
};

class Rig {
 public:
  // The reason this machine cannot hold a rig (no nft, vde_switch,
  // wirefilter or tap devices, no right to make namespaces, or this
  // process's namespace has a default route, so it is not a private one of
  // the test's own), or nothing.
  static std::optional<std::string> unavailable();

  // A rig whose logs go into `folder`; null with `problem` said when the
  // bridge cannot be made.
  static std::unique_ptr<Rig> make(const std::filesystem::path& folder, std::string& problem);
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  ~Rig();

  // A new host, 10.87.0.(number of hosts + 1); false with `problem` said.
  [[nodiscard]] bool add_host(const std::string& name, std::string& problem);
  // Gives every host a static ARP entry for every other; after the last
  // add_host.
  [[nodiscard]] bool connect(std::string& problem);

  std::string address(const std::string& name) const;
  // The words that run a command inside the host's namespace.
  std::vector<std::string> enter(const std::string& name) const;
  // The host's network namespace, for a thread that joins it (setns).
  std::filesystem::path namespace_file(const std::string& name) const;

  // Connections inside `name` to 127.0.0.1:`port` go to `to`:`port`: a
  // program takes plain HTTP only from its loopback, while the service
  // lives on another host.
  [[nodiscard]] bool forward_loopback(const std::string& name, int port, const std::string& to, std::string& problem);

  // Delay and jitter (once per host) and loss on the host's link.
  [[nodiscard]] bool impair(const std::string& name, const Link& link, std::string& problem);
  // Every packet of the host's link dropped (true) or the link as impair
  // left it (false).
  [[nodiscard]] bool partition(const std::string& name, bool cut, std::string& problem);
  // The host's media dropped (true: every UDP datagram but the event
  // relay's, which all begin with "QCR1"; its HTTP, the media server's
  // signalling included, still goes) or the link as impair left it (false).
  [[nodiscard]] bool cut_media(const std::string& name, bool cut, std::string& problem);

  // `count` TCP connections from `from` to `to`:`port`, one after the other,
  // each given at most `limit`; the reason when the probe could not run
  // them all (it could not start or join `from`'s namespace).
  [[nodiscard]] std::expected<RoundTrips, std::string> round_trips(const std::string& from, const std::string& to,
                                                                   int port, int count,
                                                                   std::chrono::milliseconds limit) const;
  // `count` ICMP echoes from `from` to `to`, `spacing` apart, each answer
  // awaited until `limit` after the last is sent: the kernel answers them,
  // so a missing answer is the link's loss; the reason when the probe could
  // not run.
  [[nodiscard]] std::expected<Echoes, std::string> echoes(const std::string& from, const std::string& to, int count,
                                                          std::chrono::milliseconds spacing,
                                                          std::chrono::milliseconds limit) const;

 private:
  struct Host {
    pid_t holder = -1;
    int number = 0;
    std::string device;  // its end of the veth pair, on the bridge side
    int loss_percent = 0;
    bool delayed = false;
  };
  explicit Rig(std::filesystem::path folder) : folder_(std::move(folder)) {}
  [[nodiscard]] bool set_rules(const std::string& name, std::string& problem);
  // A child that dies with this process, its standard input a pipe this
  // process holds open and its output in `log`.
  pid_t start_child(const std::vector<std::string>& words, const std::filesystem::path& log);
  // The child `what` started and holds `tap` open; false with `problem`
  // said (with its log) when it did not start or ended.
  [[nodiscard]] bool serving(pid_t child, const std::string& tap, const std::string& what,
                             const std::filesystem::path& log, std::string& problem);

  std::filesystem::path folder_;
  std::map<std::string, Host> hosts_;
  std::vector<std::string> names_;  // in order of making
  std::vector<std::string> devices_;  // bridges and taps to delete
  std::vector<pid_t> children_;  // vde switches and wirefilters
  std::vector<int> inputs_;  // the write ends of their standard inputs and of the holders' pipes
};

}  // namespace network_rig
