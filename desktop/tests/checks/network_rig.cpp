/*
 * Builds a small IPv4 network on one Linux machine: a bridge, and hosts that are network
 * namespaces joined to it by veth pairs. A test makes the rig, adds its hosts, connects them once
 * all are there, and then delays, cuts or measures links. Hosts are found by name in hosts_; that
 * map and the lists of devices, children and pipe ends record what was made, so that the
 * destructor can undo it. Commands report failure as text in `problem`. The two probes fork a
 * child that joins a host's namespace and sends its times back through a pipe.
 */
#include "checks/network_rig.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "child_process.h"

namespace network_rig {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The name is fixed, so two rigs cannot stand in one namespace at the same time.
constexpr const char* kBridge = "qrbr0";
// The same name in each host. The hosts are separate namespaces, so the names do not clash, and
// the rules can name the device without knowing the host.
constexpr const char* kHostDevice = "eth0";
// The host's number is put at the end: host 1 is 10.87.0.1. The rig itself takes 254 on the
// bridge.
constexpr const char* kSubnet = "10.87.0.";
// A limit on every command the rig runs: they answer at once, so this only
// ends one that hung.
constexpr std::chrono::seconds kCommandLimit{30};

// The last byte is the host's number in hexadecimal, so host 10 gets 02:87:00:00:00:0a. The 17
// characters and the closing zero just fill the buffer. add_host and connect both use this, so the
// neighbour entries match the real devices.
std::string mac_of(int number) {
  char text[18];
  std::snprintf(text, sizeof text, "02:87:00:00:00:%02x", number);
  return text;
}

// Runs `words` to its end; false with its output as `problem` when it fails.
bool run(const std::vector<std::string>& words, std::string& problem) {
  auto [pid, fd] = child_process::start(words, child_process::current_environment({}), child_process::Streams::Piped);
  if (pid < 0) {
    problem = "cannot start " + words.front();
    return false;
  }
  // The output is read before the wait. A command that wrote more than the pipe holds would
  // otherwise block and never end.
  const std::string output = child_process::read_from(fd, kCommandLimit);
  ::close(fd);
  const int status = child_process::wait_for(pid, kCommandLimit);
  if (status == 0) return true;
  std::string command;
  for (const auto& word : words) command += (command.empty() ? "" : " ") + word;
  problem = command + " (" + (status < 0 ? std::string("killed, or past its limit") : "exit code " + std::to_string(status)) +
            "): " + output;
  return false;
}

// Looks in the system folders themselves and not along PATH, which for an ordinary user may leave
// out the sbin folders.
bool executable(const char* name) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (::access((std::string(folder) + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// In a child just forked: closes every file but `first` and `second`.
void hold_only(int first, int second) {
  const int low = std::min(first, second), high = std::max(first, second);
  // For file 0, low - 1 would turn into the largest unsigned number, and the range would take in
  // the files to be kept.
  if (low > 0) ::close_range(0, static_cast<unsigned>(low - 1), 0);
  if (high > low + 1) ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
  ::close_range(static_cast<unsigned>(high + 1), ~0u, 0);
}

// The device has a program behind it: a tap is without carrier until a
// process opens it.
bool carrier(const std::string& device) {
  // The socket carries no traffic; the ioctl only needs one to ask about a device by its name.
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", device.c_str());
  // A device that does not exist makes the ioctl fail and counts as one without carrier.
  const bool running = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
  ::close(probe);
  return running;
}

// Reads `size` bytes; false when the writer ended before.
bool read_exactly(int fd, void* into, std::size_t size) {
  // A pipe may hand over a long result in several pieces, so `at` and `size` move on with each
  // piece until nothing is left to read.
  auto* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// A log that cannot be opened gives an empty text, so the messages built with it still come out.
std::string log_text(const std::filesystem::path& log) {
  std::ifstream file(log);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Waits until `path` exists or `limit` passes.
bool appears(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  // The path is looked for before the clock, so one that is already there is found even with a
  // limit of zero.
  while (!std::filesystem::exists(path)) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace

// Returns the reason why the rig cannot be made here, or nothing when it can. Looking comes first
// and making a device last, so nothing is created in a namespace that has a default route.
std::optional<std::string> Rig::unavailable() {
  // Its bridge and devices belong in a namespace of the test's own with no
  // way out, never in one with a default route (the machine's network).
  std::ifstream routes("/proc/self/net/route");
  std::string interface, destination, rest;
  std::getline(routes, rest);  // the heading
  // Takes the first two columns of each route and skips the rest of its line.
  while (routes >> interface >> destination && std::getline(routes, rest)) {
    // The table prints addresses as eight hexadecimal digits, and a default route has the
    // destination 0.0.0.0.
    if (destination == "00000000") {
      return "this network namespace has a default route (via " + interface +
             "): the rig is made only inside a private one (scripts/private-network)";
    }
  }
  for (const char* tool : {"nft", "vde_switch", "wirefilter", "nsenter", "ip"}) {
    if (!executable(tool)) return std::string("no ") + tool + " (scripts/setup installs it)";
  }
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return std::string("no /dev/net/tun for tap devices");
  std::string problem;
  // The right to make devices is tested by using it: a bridge is added and deleted again, under a
  // name that the rig itself does not use.
  if (!run({"ip", "link", "add", "qrprobe0", "type", "bridge"}, problem)) return "no right to make devices: " + problem;
  (void)run({"ip", "link", "del", "qrprobe0"}, problem);
  return std::nullopt;
}

std::unique_ptr<Rig> Rig::make(const std::filesystem::path& folder, std::string& problem) {
  // The object exists before the first device. When a later step fails, returning nullptr destroys
  // it, and its destructor removes what was already made.
  std::unique_ptr<Rig> rig(new Rig(folder));
  std::filesystem::create_directories(folder);
  if (!run({"ip", "link", "add", kBridge, "type", "bridge"}, problem)) return nullptr;
  // Noted only once the bridge exists, and before it is configured, so the destructor deletes it
  // also when the address or the start-up fails.
  rig->devices_.emplace_back(kBridge);
  // The rig's own process drives the service's test controls over the
  // bridge, from an address of the hosts' network.
  if (!run({"ip", "addr", "add", std::string(kSubnet) + "254/24", "dev", kBridge}, problem) ||
      !run({"ip", "link", "set", kBridge, "up"}, problem)) {
    return nullptr;
  }
  return rig;
}

Rig::~Rig() {
  // These ends feed the holders as well as the vde programs, which see the end of their input
  // here. The kills below do not rely on them acting on it.
  for (const int input : inputs_) ::close(input);
  for (const pid_t child : children_) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // Only there because run asks for it. The clean-up goes on past a command that fails.
  std::string problem;
  // A host's veth pair would go with its namespace, but the kernel frees a
  // namespace later, and not at all while a socket made in it is still
  // open: deleted here, so that a rig made next can use the same names.
  for (auto& [name, host] : hosts_) (void)run({"ip", "link", "del", host.device}, problem);
  for (auto& [name, host] : hosts_) {
    // A pid of 0 or below would address a group of processes, or nearly every process, instead of
    // one holder.
    if (host.holder <= 0) continue;
    ::kill(host.holder, SIGKILL);
    ::waitpid(host.holder, nullptr, 0);
  }
  // Taps and bridges stay until deleted.
  for (auto device = devices_.rbegin(); device != devices_.rend(); ++device) (void)run({"ip", "link", "del", *device}, problem);
}

// Makes the namespace by forking a holder, then the veth pair into it, then the addresses. A host
// that fails halfway stays recorded, so that the destructor still ends its holder.
bool Rig::add_host(const std::string& name, std::string& problem) {
  const int number = static_cast<int>(hosts_.size()) + 1;
  // Carries one byte from the holder: 'y' once it has a namespace of its own, 'n' if it got none.
  int ready[2];
  // The flag keeps both ends out of the programs that the rig executes. A child that only forks
  // still inherits them, which is why the holder calls hold_only.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    problem = "pipe failed";
    return false;
  }
  // The holder lives until this process's end of `life` closes, which only
  // the process's own end does (a parent-death signal would follow the
  // thread that forked, and kill the holder when that thread ends).
  int life[2];
  if (::pipe2(life, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    problem = "pipe failed";
    return false;
  }
  const pid_t holder = ::fork();
  if (holder == 0) {
    // Only system calls from here: the holder keeps the namespace alive for
    // as long as it lives, and holds no other file of the process, so no
    // other child's life waits on it.
    hold_only(life[0], ready[1]);
    // Until this call /proc/<holder>/ns/net still names the rig's own namespace. The parent has to
    // wait for the byte, or its commands would change the wrong network.
    const char done = ::unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
    (void)::write(ready[1], &done, 1);
    ::close(ready[1]);
    char byte = 0;
    // Nothing is ever written to `life`, so the read blocks until the last write end is closed and
    // then returns 0. An interrupted read returns -1 and the loop simply reads again.
    while (::read(life[0], &byte, 1) != 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(life[0]);
  if (holder < 0) {
    ::close(ready[0]);
    ::close(life[1]);
    problem = "fork failed: " + std::string(std::strerror(errno));
    return false;
  }
  // Recorded before the answer is awaited, so that a holder that fails or hangs is still taken
  // down by the destructor.
  inputs_.push_back(life[1]);
  hosts_[name] = Host{.holder = holder, .number = number, .device = "qrh" + std::to_string(number)};
  names_.push_back(name);
  pollfd wait{ready[0], POLLIN, 0};
  char done = 'n';
  // A holder that died has closed its end: poll then returns, the read gives 0 bytes, and the host
  // counts as unanswered without waiting out the 30 s.
  const bool answered = ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kCommandLimit).count())) == 1 &&
                        ::read(ready[0], &done, 1) == 1;
  ::close(ready[0]);
  if (!answered || done != 'y') {
    problem = "the host " + name + " got no network namespace of its own";
    return false;
  }
  const Host& host = hosts_[name];
  const std::string self = std::to_string(holder);
  const std::string address = kSubnet + std::to_string(number);
  // Runs the words in the new host's namespace by putting the nsenter prefix before them.
  auto inside = [&](std::vector<std::string> words) {
    std::vector<std::string> all = enter(name);
    all.insert(all.end(), words.begin(), words.end());
    return run(all, problem);
  };
  // The order matters, and the chain stops at the first failure, whose text stays in `problem`.
  // The far end of the pair is born in the holder's namespace under its final name and hardware
  // address; the near end joins the bridge; only then can the inside be given its address and
  // brought up.
  return run({"ip", "link", "add", host.device, "type", "veth", "peer", "name", kHostDevice, "address", mac_of(number),
              "netns", self},
             problem) &&
         run({"ip", "link", "set", host.device, "master", kBridge, "up"}, problem) &&
         inside({"ip", "link", "set", "lo", "up"}) &&
         inside({"ip", "addr", "add", address + "/24", "dev", kHostDevice}) &&
         inside({"ip", "link", "set", kHostDevice, "up"}) &&
         inside({"sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
}

// Gives each host a fixed neighbour entry for each other host, so no address has to be asked for
// over a lossy or delayed link. Three hosts take six commands. A host added later has no entries
// until this runs again, which `replace` allows.
bool Rig::connect(std::string& problem) {
  for (const auto& name : names_) {
    for (const auto& other : names_) {
      if (other == name) continue;
      std::vector<std::string> words = enter(name);
      words.insert(words.end(), {"ip", "neigh", "replace", address(other), "lladdr", mac_of(hosts_.at(other).number),
                                 "dev", kHostDevice, "nud", "permanent"});
      if (!run(words, problem)) return false;
    }
  }
  return true;
}

// at() throws for a name that was never added, here and in the other methods that look up a host
// this way.
std::string Rig::address(const std::string& name) const { return kSubnet + std::to_string(hosts_.at(name).number); }

// Only the beginning of a command: the caller appends the program and its arguments after the
// "--", which ends nsenter's own options.
std::vector<std::string> Rig::enter(const std::string& name) const {
  return {"nsenter", "--net=" + namespace_file(name).string(), "--"};
}

// The path goes through the holder's pid, so it is good only while the holder lives.
std::filesystem::path Rig::namespace_file(const std::string& name) const {
  return "/proc/" + std::to_string(hosts_.at(name).holder) + "/ns/net";
}

bool Rig::forward_loopback(const std::string& name, int port, const std::string& to, std::string& problem) {
  const auto rules = folder_ / (name + "-loopback.nft");
  const std::string where = to + ":" + std::to_string(port);
  std::ofstream(rules) << "table ip quro-loopback {\n"
                       << "  chain out { type nat hook output priority -100; ip daddr 127.0.0.1 tcp dport " << port
                       << " dnat to " << where << "; }\n"
                       << "  chain post { type nat hook postrouting priority 100; ip saddr 127.0.0.1 oifname \""
                       << kHostDevice << "\" snat to " << address(name) << "; }\n"
                       << "}\n";
  // The kernel does not route loopback addresses out of an ordinary device unless route_localnet
  // is set, so the rewritten packets would be dropped without this.
  std::vector<std::string> sysctl = enter(name);
  sysctl.insert(sysctl.end(), {"sysctl", "-qw", "net.ipv4.conf.all.route_localnet=1",
                               std::string("net.ipv4.conf.") + kHostDevice + ".route_localnet=1"});
  std::vector<std::string> nft = enter(name);
  nft.insert(nft.end(), {"nft", "-f", rules.string()});
  return run(sysctl, problem) && run(nft, problem);
}

// Starts a program that is to run as long as the rig, with both its outputs in `log`, which is
// emptied first. Returns its pid, or -1. A program that cannot be executed shows up later as exit
// code 127.
pid_t Rig::start_child(const std::vector<std::string>& words, const std::filesystem::path& log) {
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return -1;
  const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The arguments are copied and laid out before the fork: execvp wants writable pointers, and the
  // child then has nothing to allocate, which could hang if another thread held the allocator's
  // lock at the fork.
  std::vector<std::string> texts = words;
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // vde_switch and wirefilter end at the end of their standard input,
    // which comes when this process ends, whichever thread started them.
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output);
  if (child < 0) {
    ::close(input[1]);
    return -1;
  }
  children_.push_back(child);
  // Nothing is written to this end. That it stays open is what keeps the program running.
  inputs_.push_back(input[1]);
  return child;
}

bool Rig::serving(pid_t child, const std::string& tap, const std::string& what, const std::filesystem::path& log,
                  std::string& problem) {
  if (child < 0) {
    problem = what + " did not start: " + std::strerror(errno);
    return false;
  }
  // Up once it holds its tap; a program that ended said why in its log.
  const auto until = Clock::now() + std::chrono::milliseconds(kCommandLimit);
  // The end of the program is looked for before the carrier, so one that has already gone is
  // reported with its log and not taken for serving.
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      // waitpid has reaped the child, so its pid may be given to another process. Left in the
      // list, it would be killed by the destructor.
      std::erase(children_, child);
      problem = what + " ended at once (" + ended_by(status) + "): " + log_text(log);
      return false;
    }
    if (carrier(tap)) return true;
    if (Clock::now() > until) {
      problem = what + " did not open " + tap + " within " + std::to_string(kCommandLimit.count()) + " s: " + log_text(log);
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Sets delay and loss of one host's link. The delay can be built once; a later call with neither
// delay nor jitter changes the loss and leaves the delay standing.
bool Rig::impair(const std::string& name, const Link& link, std::string& problem) {
  Host& host = hosts_.at(name);
  if (link.delay_ms > 0 || link.jitter_ms > 0) {
    if (host.delayed) {
      problem = "the delay of " + name + "'s link is set once";
      return false;
    }
    // The host's end moves from the bridge to a bridge of its own with tap
    // A; the hub on A hands each frame to the wirefilter, which holds it
    // for the delay and writes it to tap B on the shared bridge, both ways.
    const std::string n = std::to_string(host.number);
    // For host 2 the frames go qrh2, qrbr2, qra2, hub, wirefilter, qrb2 and so to the shared
    // bridge, and back the same way.
    const std::string a = "qra" + n, b = "qrb" + n, own = "qrbr" + n;
    const auto socket = folder_ / ("vde-" + name);
    for (const auto& device : {a, b}) {
      if (!run({"ip", "tuntap", "add", device, "mode", "tap"}, problem)) return false;
      // Noted device by device, so that a failure at the next command leaves nothing behind.
      devices_.push_back(device);
    }
    if (!run({"ip", "link", "add", own, "type", "bridge"}, problem)) return false;
    devices_.push_back(own);
    // From the moment the host's end leaves the shared bridge until the wirefilter serves, the
    // host is cut off from the others.
    if (!run({"ip", "link", "set", own, "up"}, problem) || !run({"ip", "link", "set", host.device, "nomaster"}, problem) ||
        !run({"ip", "link", "set", host.device, "master", own}, problem) ||
        !run({"ip", "link", "set", a, "master", own, "up"}, problem) ||
        !run({"ip", "link", "set", b, "master", kBridge, "up"}, problem)) {
      return false;
    }
    const auto hub_log = folder_ / ("vde-" + name + ".log");
    const pid_t hub = start_child({"vde_switch", "--hub", "--tap", a, "--sock", socket.string()}, hub_log);
    if (!serving(hub, a, "the vde hub of " + name, hub_log, problem)) return false;
    // The wirefilter connects to the hub through this socket folder, so it is started only once
    // the hub's "ctl" is there. The hub's tap being up does not yet prove that.
    if (!appears(socket / "ctl", 10s)) {
      problem = "the vde hub of " + name + " made no socket: " + log_text(hub_log);
      return false;
    }
    // A delay of 50 with a jitter of 10 becomes "50+10", the wirefilter's form for a base and its
    // random part.
    const std::string delay = std::to_string(link.delay_ms) + "+" + std::to_string(link.jitter_ms);
    const auto filter_log = folder_ / ("wirefilter-" + name + ".log");
    const pid_t filter = start_child({"wirefilter", "-v", socket.string() + ":tap://" + b, "-d", delay}, filter_log);
    if (!serving(filter, b, "the wirefilter of " + name, filter_log, problem)) return false;
    host.delayed = true;
  }
  // Kept with the host because set_rules and cut_media read it when they write their rules.
  // Applying it replaces the whole table, so this call also ends a partition or a media cut.
  host.loss_percent = link.loss_percent;
  return set_rules(name, problem);
}

// Drops every frame in both directions at the host's device. Ending the cut goes through
// set_rules, which brings back the loss set before, since loss_percent is not touched here.
bool Rig::partition(const std::string& name, bool cut, std::string& problem) {
  const auto rules = folder_ / (name + "-link.nft");
  if (!cut) return set_rules(name, problem);
  // The empty declaration makes sure that there is a table to delete, as deleting a missing one is
  // an error. nft applies the file as one transaction, so the old rules give way to the new
  // without a gap.
  std::ofstream(rules) << "table netdev quro-link {}\ndelete table netdev quro-link\n"
                       << "table netdev quro-link {\n"
                       << "  chain in { type filter hook ingress device \"" << kHostDevice << "\" priority 0; drop; }\n"
                       << "  chain out { type filter hook egress device \"" << kHostDevice << "\" priority 0; drop; }\n"
                       << "}\n";
  std::vector<std::string> nft = enter(name);
  nft.insert(nft.end(), {"nft", "-f", rules.string()});
  return run(nft, problem);
}

// Drops only UDP packets, and of those the ones that do not begin with a fixed mark; TCP and ICMP
// still pass. The link's loss goes on meanwhile, and set_rules ends the cut.
bool Rig::cut_media(const std::string& name, bool cut, std::string& problem) {
  if (!cut) return set_rules(name, problem);
  const int loss = hosts_.at(name).loss_percent;
  // Put before the media rule, so the packets that the media rule would let through are still lost
  // at the set rate.
  const std::string lost = loss > 0 ? "numgen random mod 100 < " + std::to_string(loss) + " drop; " : "";
  // The first four bytes of a UDP payload sit 64 bits into the transport
  // header.
  const std::string media = "meta l4proto udp @th,64,32 != 0x51435231 drop;";
  const auto rules = folder_ / (name + "-link.nft");
  std::ofstream(rules) << "table netdev quro-link {}\ndelete table netdev quro-link\n"
                       << "table netdev quro-link {\n"
                       << "  chain in { type filter hook ingress device \"" << kHostDevice << "\" priority 0; " << lost
                       << media << " }\n"
                       << "  chain out { type filter hook egress device \"" << kHostDevice << "\" priority 0; " << lost
                       << media << " }\n"
                       << "}\n";
  std::vector<std::string> nft = enter(name);
  nft.insert(nft.end(), {"nft", "-f", rules.string()});
  return run(nft, problem);
}

// Puts the link back to its plain state, where only the set loss remains. partition and cut_media
// write the same table, so whatever they had set is gone afterwards. With a loss of 0 the file
// only removes the table.
bool Rig::set_rules(const std::string& name, std::string& problem) {
  const int loss = hosts_.at(name).loss_percent;
  const auto rules = folder_ / (name + "-link.nft");
  std::ofstream file(rules);
  file << "table netdev quro-link {}\ndelete table netdev quro-link\n";
  if (loss > 0) {
    // With 5, the random number from 0 to 99 is below it in five cases of a hundred. The rule
    // stands in both directions, so a round trip survives with 0.95 × 0.95, about 90 percent.
    const std::string drop = "numgen random mod 100 < " + std::to_string(loss) + " drop;";
    file << "table netdev quro-link {\n"
         << "  chain in { type filter hook ingress device \"" << kHostDevice << "\" priority 0; " << drop << " }\n"
         << "  chain out { type filter hook egress device \"" << kHostDevice << "\" priority 0; " << drop << " }\n"
         << "}\n";
  }
  // Closed by hand, because nft reads the file while the stream is still in scope and part of the
  // text could still be buffered.
  file.close();
  std::vector<std::string> nft = enter(name);
  nft.insert(nft.end(), {"nft", "-f", rules.string()});
  return run(nft, problem);
}

// Measures how long TCP connections from one host to a port of another take to come up, in
// milliseconds. Something must listen there, as a refused connection counts as lost like one past
// `limit`. An error is returned only when the probe itself fails.
std::expected<RoundTrips, std::string> Rig::round_trips(const std::string& from, const std::string& to, int port,
                                                       int count, std::chrono::milliseconds limit) const {
  RoundTrips trips;
  int results[2];
  if (::pipe2(results, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed: ") + std::strerror(errno));
  const std::string space = "/proc/" + std::to_string(hosts_.at(from).holder) + "/ns/net";
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address(to).c_str(), &target.sin_addr);
  // What the probe tells before its times when it could not begin.
  constexpr long long kNoNamespace = -2;
  const pid_t child = ::fork();
  if (child == 0) {
    // In the host's namespace: each connection's time until it is up, in
    // microseconds, or -1. It holds no other file of the process, so the
    // rig's children end with the process even while it runs.
    hold_only(results[1], results[1]);
    const int ns = ::open(space.c_str(), O_RDONLY | O_CLOEXEC);
    // Only the child changes its namespace; the rig's process stays where it is.
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
      // The marker -2 can be neither a time nor the -1 of a lost connection. The errno follows it,
      // so the parent can name the cause.
      const long long code[2] = {kNoNamespace, errno};
      (void)::write(results[1], code, sizeof code);
      ::_exit(1);
    }
    // One connection after another, so the probe may take up to `count` times `limit`.
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      timespec start{}, end{};
      ::clock_gettime(CLOCK_MONOTONIC, &start);
      long long micros = -1;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 || errno == EINPROGRESS) {
        pollfd up{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // The socket also turns writable when the connection failed, so SO_ERROR has to tell the
        // two apart.
        if (::poll(&up, 1, static_cast<int>(limit.count())) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
          ::clock_gettime(CLOCK_MONOTONIC, &end);
          // The nanosecond part may be negative and the sum is still right: from 1.9 s to 2.1 s
          // gives 1,000,000 - 800,000 = 200,000 microseconds.
          micros = (end.tv_sec - start.tv_sec) * 1'000'000LL + (end.tv_nsec - start.tv_nsec) / 1000;
        }
      }
      ::close(fd);
      (void)::write(results[1], &micros, sizeof micros);
    }
    ::_exit(0);
  }
  // Kept at once, since the close that follows may change errno.
  const int fork_error = errno;
  ::close(results[1]);
  if (child < 0) {
    ::close(results[0]);
    return std::unexpected(std::string("the round-trip probe did not start: fork failed: ") + std::strerror(fork_error));
  }
  std::vector<double> taken;
  long long micros = 0;
  int read_count = 0;
  std::string problem;
  // Ends when the child's write end closes. Each number is written in one small piece, which a
  // pipe does not split.
  while (::read(results[0], &micros, sizeof micros) == sizeof micros) {
    if (read_count == 0 && micros == kNoNamespace) {
      long long error = 0;
      (void)::read(results[0], &error, sizeof error);
      problem = "the round-trip probe could not join " + from + "'s network namespace (" + space +
                "): " + std::strerror(static_cast<int>(error));
      break;
    }
    ++read_count;
    if (micros < 0) {
      ++trips.lost;
    } else {
      taken.push_back(static_cast<double>(micros) / 1000.0);
    }
  }
  ::close(results[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!problem.empty()) return std::unexpected(problem);
  // A child that ended early leaves fewer reports than connections. That is an error of the probe
  // and is not counted as loss.
  if (read_count != count) {
    return std::unexpected("the round-trip probe ended after " + std::to_string(read_count) + " of " +
                           std::to_string(count) + " connections (" + ended_by(status) + ")");
  }
  // With every connection lost the times keep their defaults, and `lost` equals `count`.
  if (taken.empty()) return trips;
  std::sort(taken.begin(), taken.end());
  trips.min = taken.front();
  trips.max = taken.back();
  // For an even count this is the upper of the two middle values: of four, the third.
  trips.median = taken[taken.size() / 2];
  return trips;
}

// Sends `count` pings at a steady spacing without waiting for each answer, then waits up to
// `limit` after the last one. Answers are matched by their sequence number, so they may come late
// or out of order.
std::expected<Echoes, std::string> Rig::echoes(const std::string& from, const std::string& to, int count,
                                               std::chrono::milliseconds spacing,
                                               std::chrono::milliseconds limit) const {
  int results[2];
  if (::pipe2(results, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed: ") + std::strerror(errno));
  const std::string space = "/proc/" + std::to_string(hosts_.at(from).holder) + "/ns/net";
  sockaddr_in target{};
  target.sin_family = AF_INET;
  ::inet_pton(AF_INET, address(to).c_str(), &target.sin_addr);
  // Sized before the fork, so the child has its own copies and need not allocate. Only the child
  // fills in the sending times.
  std::vector<long long> sent_at(static_cast<std::size_t>(count), 0);
  std::vector<long long> taken(static_cast<std::size_t>(count), -1);
  const pid_t child = ::fork();
  if (child == 0) {
    // In the host's namespace: each echo's round trip in microseconds, or
    // -1; first the errno of what failed, or 0.
    hold_only(results[1], results[1]);
    auto now = [] {
      timespec at{};
      ::clock_gettime(CLOCK_MONOTONIC, &at);
      return at.tv_sec * 1'000'000LL + at.tv_nsec / 1000;
    };
    const int ns = ::open(space.c_str(), O_RDONLY | O_CLOEXEC);
    // Whichever of the three steps fails leaves its errno, which goes to the parent as the first
    // number.
    const int fd = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0 ? ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1;
    const long long error = fd < 0 ? errno : 0;
    (void)::write(results[1], &error, sizeof error);
    if (fd < 0) ::_exit(1);
    // A raw socket receives the other ICMP packets of the namespace too; this id tells the probe's
    // own echoes from them.
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const long long step = spacing.count() * 1000, wait = limit.count() * 1000;
    int sent = 0, answered = 0;
    long long next = now(), until = 0;
    // `until` is set at the last send, so before that the loop ends for no time limit. It stops
    // early once every echo is answered.
    while (answered < count && (sent < count || now() < until)) {
      if (sent < count && now() >= next) {
        // An echo request is type 8 and code 0. The checksum bytes are zero while the sum is
        // taken; id and sequence follow with the high byte first.
        std::uint8_t packet[16] = {8, 0, 0, 0, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                                   static_cast<std::uint8_t>(sent >> 8), static_cast<std::uint8_t>(sent)};
        // The Internet checksum: 16-bit words are added, the carries folded back in, and the
        // complement stored in the packet.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < sizeof packet; i += 2) sum += (packet[i] << 8) | packet[i + 1];
        while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
        packet[2] = static_cast<std::uint8_t>(~sum >> 8);
        packet[3] = static_cast<std::uint8_t>(~sum);
        sent_at[static_cast<std::size_t>(sent)] = now();
        (void)::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        ++sent;
        // Counted from the planned time and not from now, so one late send does not shift those
        // after it.
        next += step;
        if (sent == count) until = now() + wait;
        continue;
      }
      const long long left = sent < count ? next - now() : until - now();
      pollfd answer{fd, POLLIN, 0};
      // Rounded up to at least 1 ms, so the loop does not spin when less than that is left: 400
      // microseconds give a wait of 1 ms.
      if (::poll(&answer, 1, static_cast<int>(std::max(0LL, left) / 1000 + 1)) != 1) continue;
      std::uint8_t reply[128];
      const ssize_t size = ::recv(fd, reply, sizeof reply, 0);
      if (size < 20) continue;
      // A raw IPv4 socket delivers the IP header too. Its low four bits give the length in words
      // of four bytes, so 5 means 20.
      const std::size_t header = static_cast<std::size_t>(reply[0] & 0x0f) * 4;
      if (static_cast<std::size_t>(size) < header + 8 || reply[header] != 0) continue;
      const std::uint16_t their_id = static_cast<std::uint16_t>((reply[header + 4] << 8) | reply[header + 5]);
      const int sequence = (reply[header + 6] << 8) | reply[header + 7];
      // A sequence not yet sent is refused, which also keeps the index within the table. A second
      // answer to the same echo is ignored, so it neither counts twice nor changes the time.
      if (their_id != id || sequence >= sent || taken[static_cast<std::size_t>(sequence)] >= 0) continue;
      taken[static_cast<std::size_t>(sequence)] = now() - sent_at[static_cast<std::size_t>(sequence)];
      ++answered;
    }
    (void)::write(results[1], taken.data(), taken.size() * sizeof(long long));
    ::_exit(0);
  }
  const int fork_error = errno;
  ::close(results[1]);
  if (child < 0) {
    ::close(results[0]);
    return std::unexpected(std::string("the echo probe did not start: fork failed: ") + std::strerror(fork_error));
  }
  long long error = -1;
  const bool began = read_exactly(results[0], &error, sizeof error);
  // The table is read before the child is waited for, because it may exceed what the pipe holds:
  // 10,000 echoes make 80,000 bytes, and the child would block in its write.
  const bool ended = began && error == 0 && read_exactly(results[0], taken.data(), taken.size() * sizeof(long long));
  ::close(results[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!began) return std::unexpected("the echo probe ended at once (" + ended_by(status) + ")");
  if (error != 0) {
    return std::unexpected("the echo probe could not join " + from + "'s network namespace or open its socket: " +
                           std::strerror(static_cast<int>(error)));
  }
  if (!ended) return std::unexpected("the echo probe ended before its answers (" + ended_by(status) + ")");
  Echoes echoes{.sent = count};
  std::vector<double> times;
  for (const long long micros : taken) {
    if (micros < 0) continue;
    ++echoes.answered;
    times.push_back(static_cast<double>(micros) / 1000.0);
  }
  // Without an answer the median keeps its default, and `answered` stays 0.
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    echoes.median = times[times.size() / 2];
  }
  return echoes;
}

}  // namespace network_rig
