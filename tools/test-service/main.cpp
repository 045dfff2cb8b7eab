// quro-test-service: the local stand-in for the classroom service, used by
// tests and by scripts/run. It listens on 127.0.0.1 (or the one address
// --listen names) and keeps its state in memory; with --state FILE it also
// keeps all of it in that SQLite database (uploaded files beside it, in
// FILE.files) across restarts, each change committed before it is answered.
//
// Start-up contract (read by the test kit's launcher and by scripts/run):
// once the server accepts connections, it writes exactly one line to
// standard output and flushes it:
//
//   QURO_TEST_SERVICE http://127.0.0.1:PORT/
//
// (with --listen, that address in place of 127.0.0.1). Nothing else is written to standard output; diagnostics go to standard
// error. It stops cleanly and exits 0 on SIGTERM or SIGINT, and with
// --watch-stdin also when its standard input reaches end of file (the
// launcher holds the other end, so the service ends with the test process
// even when that one crashes). Exit 1: it could not start or the server
// failed; exit 2: bad command line.

#include <fcntl.h>
#include <malloc.h>
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "areas.h"
#include "auth_config.h"
#include "media_server.h"
#include "kit/local_zone.h"
#include "kit/result.h"
#include "class_boards.h"
#include "connections.h"
#include "demo.h"
#include "demo_study.h"
#include "kept_start.h"
#include "kept_state.h"
#include "server.h"

namespace {

using quro_core::fail;
using quro_core::Result;
using quro_test_service::AuthConfig;

constexpr std::string_view kAnnouncementMarker = "QURO_TEST_SERVICE";
constexpr const char* kLoopbackHost = "127.0.0.1";

constexpr const char* kUsage = R"(usage: quro-test-service [flags]

  --port N                  listen on this port (default 0: any free port)
  --listen IP               listen (and run the event relay) on this IPv4 address (default 127.0.0.1);
                            the links it hands out still name 127.0.0.1 and the port, where the
                            programs reach it through their own loopback (plain HTTP is taken there only)
  --method TEXT             sign-in method answered by v1/auth/config (default "oidc")
  --issuer URL              identity provider issuer (default: own address + "oidc")
  --client-id TEXT          OAuth client id of the desktop client (default "quroclass-desktop")
  --audience TEXT           audience of the service API (default "quroclass-api")
  --development-only BOOL   true or false (default true)
  --token-lifetime SECONDS  lifetime of the access tokens of the development and browser sign-ins
                            and of their renewals, 1 to 86400 (default 3600); short for tests
                            of a class that outlasts its tokens
  --media-address IP        run a Janus media server on this IPv4 address (with --media-interface)
  --media-interface NAME    the network interface that holds that address (ICE uses only it)
  --watch-stdin             stop when standard input reaches end of file
  --demo                    start with the demo studio, accounts, courses, lessons and menu
  --demo-files DIR          the folder of the demo's video and web packages (default: the
                            program's check fixtures in this build)
  --state FILE              keep everything the service holds (sign-ins, accounts, studios,
                            courses, lessons, rolls, materials and uploads, preparations,
                            classes, recordings, ...) in this SQLite database (mode 0600, its
                            files in FILE.files, mode 0700) across restarts, each change
                            committed before it is answered; a database that holds state
                            replaces the --demo data; without --port the service listens on
                            the port the database names again when it is free
  --max-connections N       hold at most this many connections at once, 1 to 65536 (default 4096, or
                            fewer where the descriptor limit is lower); beyond it quiet ones are closed
                            or new ones wait in the listen backlog
  --request-head-seconds N  how long a request's head may take to arrive from its first byte, 1 to
                            3600 (default 10); a slower one ends its connection
  --presentation-package DIR  the web package (a folder with index.html) every presentation
                            upload is converted to once ready; without it a presentation keeps its file
  --help                    show this text

Flags take their value as the next argument or after "=" (--port=8080);
a value that begins with "--" must come after "=".
Once listening, one line goes to standard output:
  QURO_TEST_SERVICE http://127.0.0.1:PORT/  (the --listen address in place of 127.0.0.1)
)";

enum class InputWatch { Ignore, StopAtEnd };

struct Options {
  int port = 0;
  std::string listen = kLoopbackHost;
  InputWatch input = InputWatch::Ignore;
  AuthConfig auth_config;
  std::string media_address;
  std::string media_interface;
  std::string presentation_package;
  std::string demo_files = QURO_DEMO_FILES;
  std::string state_file;
  std::chrono::seconds token_lifetime{3600};
  std::size_t max_connections = 4096;
  std::chrono::seconds request_head{10};
  bool help = false;
  bool demo = false;
};

Result<int> parse_port(std::string_view text) {
  int port = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return fail(fmt::format("--port wants a number from 0 to 65535, not \"{}\"", text));
  }
  return port;
}

Result<std::string> parse_listen(std::string value) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, value.c_str(), &parsed) != 1) {
    return fail(fmt::format("--listen wants an IPv4 address such as 10.0.0.1, not \"{}\"", value));
  }
  return value;
}

Result<std::chrono::seconds> parse_lifetime(std::string_view text) {
  long seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 86400) {
    return fail(fmt::format("--token-lifetime wants a number of seconds from 1 to 86400, not \"{}\"", text));
  }
  return std::chrono::seconds(seconds);
}

// A whole number from `low` to `high` for `flag`, said in `unit`.
Result<long> parse_count(std::string_view flag, std::string_view text, long low, long high, std::string_view unit) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return fail(fmt::format("{} wants {} from {} to {}, not \"{}\"", flag, unit, low, high, text));
  }
  return value;
}

Result<bool> parse_bool(std::string_view flag, std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return fail(fmt::format("{} wants true or false, not \"{}\"", flag, text));
}

constexpr std::string_view kValueFlags[] = {
    "--port", "--listen", "--method", "--issuer", "--client-id", "--audience", "--development-only",
    "--media-address", "--media-interface", "--presentation-package", "--demo-files",
    "--state", "--token-lifetime", "--max-connections", "--request-head-seconds",
};

// Applies one flag that takes a value; the flag is one of value_flags.
Result<void> apply(Options& options, std::string_view flag, std::string value) {
  AuthConfig& config = options.auth_config;
  if (flag == "--port") {
    QURO_TRY(options.port, parse_port(value));
  } else if (flag == "--listen") {
    QURO_TRY(options.listen, parse_listen(std::move(value)));
  } else if (flag == "--method") {
    config.method = std::move(value);
  } else if (flag == "--issuer") {
    config.issuer = std::move(value);
  } else if (flag == "--client-id") {
    config.client_id = std::move(value);
  } else if (flag == "--audience") {
    config.audience = std::move(value);
  } else if (flag == "--media-address") {
    options.media_address = std::move(value);
  } else if (flag == "--media-interface") {
    options.media_interface = std::move(value);
  } else if (flag == "--presentation-package") {
    options.presentation_package = std::move(value);
  } else if (flag == "--state") {
    if (value.empty()) return fail("--state wants a file name");
    options.state_file = std::move(value);
  } else if (flag == "--demo-files") {
    options.demo_files = std::move(value);
  } else if (flag == "--token-lifetime") {
    QURO_TRY(options.token_lifetime, parse_lifetime(value));
  } else if (flag == "--max-connections") {
    QURO_TRY(const long count, parse_count(flag, value, 1, 65536, "a number of connections"));
    options.max_connections = static_cast<std::size_t>(count);
  } else if (flag == "--request-head-seconds") {
    QURO_TRY(const long seconds, parse_count(flag, value, 1, 3600, "a number of seconds"));
    options.request_head = std::chrono::seconds(seconds);
  } else if (flag == "--development-only") {
    QURO_TRY(config.development_only, parse_bool(flag, value));
  }
  return quro_core::ok();
}

Result<Options> parse_command_line(std::span<char* const> arguments) {
  Options options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    std::string_view argument = arguments[index];
    if (argument == "--help") {
      options.help = true;
      continue;
    }
    if (argument == "--demo") {
      options.demo = true;
      continue;
    }
    if (argument == "--watch-stdin") {
      options.input = InputWatch::StopAtEnd;
      continue;
    }
    if (!argument.starts_with("--")) return fail(fmt::format("unexpected argument \"{}\"", argument));
    std::size_t equals = argument.find('=');
    std::string_view flag = argument.substr(0, equals);
    if (std::ranges::find(kValueFlags, flag) == std::ranges::end(kValueFlags)) {
      return fail(fmt::format("unknown flag {}", flag));
    }
    std::string value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size() && !std::string_view(arguments[index + 1]).starts_with("--")) {
      // A following flag is never taken as a value ("--method --watch-stdin"
      // is a mistake); such values can still be given after "=".
      value = arguments[++index];
    } else {
      return fail(fmt::format("{} needs a value", flag));
    }
    QURO_TRY_VOID(apply(options, flag, std::move(value)));
  }
  return options;
}

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

void report(std::string_view text) { fmt::print(stderr, "quro-test-service: {}\n", text); }

// Why the wait for the end ended.
enum class StopReason { Signal, InputClosed, ServerEnded };

StopReason wait_for_stop(int signal_fd, int listener_ended_fd, InputWatch input) {
  pollfd watched[3] = {
      {signal_fd, POLLIN, 0},
      {listener_ended_fd, POLLIN, 0},
      {input == InputWatch::StopAtEnd ? STDIN_FILENO : -1, POLLIN, 0},
  };
  while (true) {
    if (::poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      report(fmt::format("poll failed: {}", std::strerror(errno)));
      return StopReason::ServerEnded;
    }
    if (watched[0].revents != 0) {
      signalfd_siginfo info{};
      [[maybe_unused]] auto ignored = ::read(signal_fd, &info, sizeof(info));
      return StopReason::Signal;
    }
    if (watched[1].revents != 0) return StopReason::ServerEnded;
    if (watched[2].revents != 0) {
      char discarded[256];
      ssize_t count = ::read(STDIN_FILENO, discarded, sizeof(discarded));
      if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) return StopReason::InputClosed;
    }
  }
}

int run(const Options& options) {
  // Block the stop signals before any thread exists, so every thread inherits
  // the mask and the signals are only ever taken from the signalfd below: no
  // code runs in signal context at all.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that hangs up mid-answer must not kill the service.
  ::signal(SIGPIPE, SIG_IGN);

  UniqueFd signal_fd(::signalfd(-1, &stop_signals, SFD_CLOEXEC));
  int ended_pipe[2];
  if (signal_fd.get() < 0 || ::pipe2(ended_pipe, O_CLOEXEC) != 0) {
    report(fmt::format("cannot set up signal handling: {}", std::strerror(errno)));
    return 1;
  }
  UniqueFd ended_read(ended_pipe[0]);
  UniqueFd ended_write(ended_pipe[1]);

  quro_test_service::State initial;
  initial.auth_config = options.auth_config;
  initial.token_lifetime = options.token_lifetime;
  const auto started = std::chrono::system_clock::now();
  if (options.demo) {
    auto files = quro_test_service::read_demo_files(options.demo_files);
    if (!files) {
      report(files.error());
      return 1;
    }
    // The program's lesson form names the machine's zone the same way.
    const std::string zone = quro_core::kit::LocalZone::system().name().value_or("UTC");
    quro_test_service::seed_demo(initial, started, *files, zone);
  }
  if (!options.presentation_package.empty()) {
    auto package = quro_test_service::package_zip(options.presentation_package);
    if (!package) {
      report(package.error());
      return 1;
    }
    initial.converted_presentation = std::make_shared<const std::string>(std::move(*package));
  }
  // The database is opened first: it names the port to listen on again.
  std::shared_ptr<quro_test_service::KeptStore> kept;
  if (!options.state_file.empty()) {
    auto opened = quro_test_service::KeptStore::open(options.state_file);
    if (!opened) {
      report(opened.error());
      return 1;
    }
    kept = std::move(*opened);
  }
  const int saved_port = kept ? kept->port() : 0;
  const bool seeded_afresh = !kept || kept->fresh();
  quro_test_service::Service service(std::move(initial));
  quro_test_service::ConnectionServer server(quro_test_service::ConnectionLimits{
      .max_connections = quro_test_service::connections_the_system_allows(options.max_connections),
      .head = options.request_head});
  const std::shared_ptr<int> listening = quro_test_service::prepare_server(server);
  quro_test_service::Routes routes;
  quro_test_service::add_all_areas(routes, options.listen);
  routes.install(server, service);
  std::vector<quro_test_service::KeptPart> parts = quro_test_service::kept_state();
  for (const quro_test_service::KeptPart& part : routes.kept_parts()) parts.push_back(part);
  if (kept) {
    if (auto restored = quro_test_service::restore_kept(service, *kept, parts); !restored) {
      report(restored.error());
      return 1;
    }
  }

  const char* host = options.listen.c_str();
  int port = -1;
  if (options.port != 0) {
    if (server.bind_to_port(host, options.port)) port = options.port;
  } else {
    // The program keeps its saved login under the service's address, so a
    // kept state is served at the same port again while that one is free.
    if (saved_port > 0 && saved_port <= 65535 && server.bind_to_port(host, saved_port)) port = saved_port;
    if (port <= 0) port = server.bind_to_any_port(host);
  }
  if (port <= 0) {
    report(fmt::format("cannot listen on {}:{} (in use?)", host, options.port));
    return 1;
  }
  if (!quro_test_service::widen_backlog(*listening)) report("the listening socket keeps its backlog of 5");
  // The programs take plain HTTP only from a loopback address, so a service
  // in another network namespace is reached through the program's own
  // loopback at the same port: the links it hands out name that address.
  std::string base_url = fmt::format("http://{}:{}/", kLoopbackHost, port);
  const std::string announced = fmt::format("http://{}:{}/", host, port);
  service.locked([&](quro_test_service::State& state) {
    state.base_url = base_url;
    // The demo student's recordings are at this service's own address; a
    // kept profile names the address it was made at.
    if (options.demo && seeded_afresh) quro_test_service::seed_demo_profile(state, started);
  });

  if (kept) {
    service.keep_in(kept, std::move(parts), port);
    // Committed at once, so a fresh database holds the seed and the port
    // even before the first request.
    service.save(quro_test_service::Kept::Everything);
  }

  if (!options.media_address.empty() || !options.media_interface.empty()) {
    auto started = quro_test_service::MediaServer::start({options.media_address, options.media_interface});
    if (!started) {
      report(fmt::format("no media server: {}", started.error()));
    } else {
      std::shared_ptr<quro_test_service::MediaServer> media_server = std::move(*started);
      service.locked([&](quro_test_service::State& state) { state.media.server = media_server; });
    }
  }

  std::jthread listener([&] {
    server.listen_after_bind();
    [[maybe_unused]] auto ignored = ::write(ended_write.get(), "x", 1);
  });

  // Announce only once the accept loop runs: before that, stop() would do
  // nothing and an early SIGTERM would be lost.
  pollfd ended{ended_read.get(), POLLIN, 0};
  while (!server.is_running()) {
    if (::poll(&ended, 1, 1) > 0) {
      report("the server ended before it was ready");
      return 1;
    }
  }
  std::fputs(fmt::format("{} {}\n", kAnnouncementMarker, announced).c_str(), stdout);
  std::fflush(stdout);

  StopReason reason = wait_for_stop(signal_fd.get(), ended_read.get(), options.input);
  server.stop();
  quro_test_service::end_kept_connections(port);
  listener.join();
  server.end_connections();
  // Janus stops with the service.
  service.locked([](quro_test_service::State& state) { state.media.server.reset(); });
  if (reason == StopReason::ServerEnded) {
    report("the server ended unexpectedly");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A class sends a board checkpoint of a megabyte or more every few
  // seconds, each read on whichever worker takes it: with an allocator arena
  // per worker and a threshold for mapping large blocks that rises with
  // every large block freed, each worker would keep its own megabytes.
  // Large blocks are mapped and given back, and the workers share one
  // arena: each arena kept the high mark of the saves it served, and that
  // mark rises with the board, so every arena more cost a few KiB a stroke.
  // The handlers run one at a time under the service's lock anyway. A young
  // class's board is tens of KiB: at a threshold of 256 KiB its copies (the
  // body, the text kept, the row written) came from the heap, and each save
  // left the heap's high mark a little higher.
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  ::mallopt(M_ARENA_MAX, 1);
  auto options = parse_command_line(std::span<char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (!options) {
    report(options.error() + " (--help lists the flags)");
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return run(*options);
}
