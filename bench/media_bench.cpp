// A live room on the test service's own Janus with 2, 4 and 8 clients, each
// a process of its own publishing the generated picture (640 x 360) and
// tone and subscribing to every other client, as a class's media host does.
//
// Room/N, one run per size, reports per client (averaged over the clients):
//   first_frame_ms   join to the first remote picture;
//   feeds_seen       remote feeds whose pictures reached the client: the
//                    host shows one remote camera (the first that publishes),
//                    as in a one-to-one class, so this is 1 in larger rooms
//                    even though every remote feed is subscribed and decoded;
//   fps              pictures received a second from each feed seen;
//   msg_p50_ms/p95   one-way latency of a data-channel message (ids 7, one
//                    every 100 ms from each client), read as the room reads
//                    it: when the event transport tells of its arrival, and
//                    on the 16 ms poll;
//   udp_p50_ms/p95   round trip of a raw UDP datagram on the same address,
//                    measured in the same run as the floor of the above;
//   cpu_pct, rss_mb  CPU (% of one core) over the measured window and RSS;
//   cpu_pct_max, rss_mb_max  the same for the busiest client;
// and for the media server: janus_cpu_pct over the same window, janus_rss_mb
// (janus_idle_rss_mb before the clients join; one Janus serves the sizes one
// after another); load1 is the machine's one-minute load average at the end
// of the window. A client that never got a figure (no picture or no message)
// is counted in missing_figures and left out of that figure's average.
//
// KELU_BENCH_WARMUP_S and KELU_BENCH_MEASURE_S change the warm-up (6 s) and
// the measured window (10 s) on a machine too busy for the defaults.
//
// NetFirstRemotePicture: a class's two media clients, the teacher's and the
// student's, the teacher already publishing when the student joins; the time
// from the student's join to its first picture of the teacher's camera, over
// eight joins one after the other (a join before them warms Janus and the
// teacher's feed and is not counted). The loopback row has the service and
// both clients on the private network's one address; the others put the
// service with its Janus, the teacher and the student each on a host of a
// test network (desktop/tests/checks/network_rig.h), the student's link as
// the row says: not impaired, delayed 80 ms varying by up to 20 ms each way,
// and that with 3 % of its packets lost each way. round_trip_ms is the
// student's TCP round trip to the service, measured before the joins; load1
// the machine's one-minute load average at the end.
//
// Needs the private network of scripts/private-network
// (Janus gathers no ICE candidates on loopback):
//   scripts/private-network build-bench/bench/media_bench
// Without it every run is skipped with that hint.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../desktop/tests/checks/network_rig.h"
#include "testkit/control_call.h"
#include "testkit/test_service.h"
#include "toolkit/toolkit.h"
#include "transport/event_transport.h"
#include "transport/trtc_media.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using quro_core::transport::Channel;
using quro_core::transport::Order;

// A client's name, "u3". Appended in place: `"u" + number` would insert in
// front of the number's own buffer, which GCC 12 at -O3 takes for an
// overlapping copy (GCC bug 105329).
std::string client_name(int index) {
  std::string name = "u";
  name += std::to_string(index);
  return name;
}

std::chrono::seconds media_bench_seconds_from(const char *variable,
                                              int fallback) {
  const char *text = std::getenv(variable);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return std::chrono::seconds(value > 0 ? value : fallback);
}

const std::chrono::seconds kWarmUp =
    media_bench_seconds_from("KELU_BENCH_WARMUP_S", 6);
const std::chrono::seconds kMeasured =
    media_bench_seconds_from("KELU_BENCH_MEASURE_S", 10);

double media_bench_load1() {
  std::ifstream loadavg("/proc/loadavg");
  double load = 0;
  loadavg >> load;
  return load;
}

double media_bench_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
             1e6;
}

std::int64_t media_bench_wall_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "VmRSS" of a process in MB, from /proc.
double rss_mb_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:"))
      return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// User plus system CPU seconds of another process, from /proc.
double cpu_seconds_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14 || index == 15)
      ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The Janus the service started: its child named "janus".
pid_t janus_of(pid_t service) {
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)),
                     std::istreambuf_iterator<char>());
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == service &&
        text.substr(open + 1, close - open - 1).starts_with("janus")) {
      return static_cast<pid_t>(std::atoi(name.c_str()));
    }
  }
  return -1;
}

double percentile_of(std::vector<double> values, double p) {
  if (values.empty())
    return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(
      values.size() - 1,
      static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

std::vector<double> udp_round_trips_on(const char *address, int count) {
  std::vector<double> trips;
  const int a = socket(AF_INET, SOCK_DGRAM, 0);
  const int b = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a_at{}, b_at{};
  a_at.sin_family = AF_INET;
  inet_pton(AF_INET, address, &a_at.sin_addr);
  b_at = a_at;
  socklen_t length = sizeof a_at;
  if (bind(a, reinterpret_cast<sockaddr *>(&a_at), sizeof a_at) == 0 &&
      bind(b, reinterpret_cast<sockaddr *>(&b_at), sizeof b_at) == 0) {
    getsockname(a, reinterpret_cast<sockaddr *>(&a_at), &length);
    getsockname(b, reinterpret_cast<sockaddr *>(&b_at), &length);
    char bytes[64] = {};
    for (int i = 0; i < count; ++i) {
      const auto start = Clock::now();
      sendto(a, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr *>(&b_at),
             sizeof b_at);
      recv(b, bytes, sizeof bytes, 0);
      sendto(b, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr *>(&a_at),
             sizeof a_at);
      recv(a, bytes, sizeof bytes, 0);
      trips.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start)
              .count());
    }
  }
  close(a);
  close(b);
  return trips;
}

// One client of the room, in its own process: joins, then measures for
// kMeasured after kWarmUp and writes its figures as one JSON object.
void run_bench_peer() {
  const std::string me = std::getenv("KELU_BENCH_NAME");
  const int clients = std::atoi(std::getenv("KELU_BENCH_CLIENTS"));
  setenv("KELU_MEDIA_SERVER", std::getenv("KELU_BENCH_SERVER"), 1);
  toolkit::AppOptions options;
  options.background_threads = 1;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  auto app = toolkit::App::create(toolkit::headless_platform({}), options);
  toolkit::WindowOptions window_options;
  window_options.title = me;
  window_options.size = {320, 200};
  struct BenchBlank {
    toolkit::AnyElement render(toolkit::Window &,
                               toolkit::Context<BenchBlank> &) {
      return toolkit::div();
    }
  };
  auto window = app->open_window<BenchBlank>(
      window_options, [](toolkit::Window &, toolkit::App &cx) {
        return cx.new_entity<BenchBlank>(
            [](toolkit::Context<BenchBlank> &) { return BenchBlank{}; });
      });
  if (!window)
    return;
  const quro_core::rtc_auth::Credentials credentials{
      .user_id = me,
      .user_sig = std::getenv("KELU_BENCH_TOKEN"),
      .private_map_key = std::getenv("KELU_BENCH_KEY"),
      .sdk_app_id = 1400000000,
      .media_server = {}};
  auto session = transport::trtc::create(*app->window(window->id()),
                                         credentials, std::nullopt);
  const auto joined_at = Clock::now();
  session.media->join(std::getenv("KELU_BENCH_ROOM"),
                      {.microphone = true, .camera = true, .synthetic = true});

  std::map<std::string, std::uint64_t> sequences;
  std::vector<std::uint8_t> buffer;
  transport::Picture picture;
  double first_frame_ms = -1;
  std::set<std::string> seen;
  std::uint64_t measured_frames = 0;
  std::vector<double> latencies;
  Clock::time_point last_send{};
  const auto measure_from = joined_at + kWarmUp;
  const auto measure_until = measure_from + kMeasured;
  std::optional<double> cpu_at_start;
  double cpu_at_end = 0;
  // Told on the UI thread, inside `run_until_idle`, as the room is.
  bool arrived = false;
  session.events->on_arrival([&arrived] { arrived = true; });
  auto take_messages = [&](Clock::time_point now) {
    while (auto message = session.events->receive(Channel::Pen)) {
      if (now >= measure_from) {
        latencies.push_back(
            static_cast<double>(media_bench_wall_us() -
                                std::atoll(message->payload.c_str())) /
            1000.0);
      }
    }
  };
  auto next_poll = Clock::now();
  while (Clock::now() < measure_until) {
    app->run_until_idle();
    if (Clock::now() < next_poll) {
      // Between polls: only what arrived is taken, then the loop waits
      // for the next post or the poll.
      if (std::exchange(arrived, false)) take_messages(Clock::now());
      app->scheduler().wait(next_poll);
      continue;
    }
    arrived = false;
    const auto now = Clock::now();
    if (!cpu_at_start && now >= measure_from)
      cpu_at_start = media_bench_cpu_seconds();
    for (int other = 0; other < clients; ++other) {
      const std::string name = client_name(other);
      if (name == me)
        continue;
      if (session.media->frame(name, sequences[name], buffer, picture)) {
        sequences[name] = picture.sequence;
        if (first_frame_ms < 0) {
          first_frame_ms = std::chrono::duration<double, std::milli>(
                               Clock::now() - joined_at)
                               .count();
        }
        seen.insert(name);
        if (now >= measure_from)
          measured_frames += 1;
      }
    }
    if (session.media->state() == 2 &&
        now - last_send >= std::chrono::milliseconds(100)) {
      last_send = now;
      std::string payload = std::to_string(media_bench_wall_us()) + " ";
      payload.resize(57, '.');
      (void)session.events->send(Channel::Pen, Order::Unordered, payload);
    }
    take_messages(now);
    next_poll = Clock::now() + std::chrono::milliseconds(16);
  }
  session.events->on_arrival({});
  cpu_at_end = media_bench_cpu_seconds();
  const double seconds = std::chrono::duration<double>(kMeasured).count();
  const nlohmann::json figures = {
      {"first_frame_ms", first_frame_ms},
      {"feeds_seen", static_cast<double>(seen.size())},
      {"fps", static_cast<double>(measured_frames) / seconds /
                  static_cast<double>(std::max<std::size_t>(1, seen.size()))},
      {"msg_p50_ms", percentile_of(latencies, 0.5)},
      {"msg_p95_ms", percentile_of(latencies, 0.95)},
      {"cpu_pct",
       (cpu_at_end - cpu_at_start.value_or(cpu_at_end)) / seconds * 100.0},
      {"rss_mb", rss_mb_of(getpid())},
  };
  std::ofstream(std::getenv("KELU_BENCH_OUT")) << figures.dump();
  session.media->leave();
  const auto leave_deadline = Clock::now() + std::chrono::seconds(5);
  while (session.media->state() != 0 && Clock::now() < leave_deadline) {
    app->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session = {};
  app->run_until_idle();
}

// The benchmark a client process runs (see Room).
void MediaPeer(benchmark::State &state) {
  if (std::getenv("KELU_BENCH_NAME") == nullptr) {
    state.SkipWithError("a client of Room only");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state)
    run_bench_peer();
}
BENCHMARK(MediaPeer)->Iterations(1);

quro_test::TestService &bench_service(const char *address,
                                      const char *interface) {
  static quro_test::TestService service(
      {"--media-address", address, "--media-interface", interface});
  return service;
}

void Room(benchmark::State &state) {
  const char *address = std::getenv("KELU_MEDIA_ADDRESS");
  const char *interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (std::getenv("KELU_BENCH_NAME") != nullptr || address == nullptr ||
      interface == nullptr) {
    state.SkipWithError("run it through scripts/private-network");
    for (auto _ : state) {
    }
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  quro_test::TestService &service = bench_service(address, interface);
  const quro_test::ControlCall control(service.url(), "media bench");
  const std::string room =
      "bench" + std::to_string(clients) + "_" + std::to_string(getpid());
  const auto folder =
      std::filesystem::temp_directory_path() / ("quro-media-bench-" + room);
  std::filesystem::create_directories(folder);

  for (auto _ : state) {
    std::vector<pid_t> children;
    for (int index = 0; index < clients; ++index) {
      const nlohmann::json body = {{"room", room}};
      const auto grant = control("POST", "_test/media-server/grant", &body);
      setenv("KELU_BENCH_NAME", client_name(index).c_str(), 1);
      setenv("KELU_BENCH_CLIENTS", std::to_string(clients).c_str(), 1);
      setenv("KELU_BENCH_SERVER",
             grant["mediaServer"].get<std::string>().c_str(), 1);
      setenv("KELU_BENCH_TOKEN", grant["token"].get<std::string>().c_str(), 1);
      setenv("KELU_BENCH_KEY",
             grant["privateMapKey"].get<std::string>().c_str(), 1);
      setenv("KELU_BENCH_ROOM", room.c_str(), 1);
      setenv("KELU_BENCH_OUT",
             (folder / (client_name(index) + ".json")).c_str(), 1);
      std::string self = "/proc/self/exe";
      std::string filter = "--benchmark_filter=MediaPeer";
      char *child_argv[] = {self.data(), filter.data(), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                       O_WRONLY, 0);
      pid_t child = -1;
      if (posix_spawn(&child, self.c_str(), &actions, nullptr, child_argv,
                      environ) == 0)
        children.push_back(child);
      posix_spawn_file_actions_destroy(&actions);
    }
    unsetenv("KELU_BENCH_NAME");
    const pid_t janus = janus_of(service.pid());
    state.counters["janus_idle_rss_mb"] = rss_mb_of(janus);
    std::this_thread::sleep_for(kWarmUp);
    const double janus_before = cpu_seconds_of(janus);
    std::this_thread::sleep_for(kMeasured);
    const double janus_after = cpu_seconds_of(janus);
    state.counters["janus_rss_mb"] = rss_mb_of(janus);
    state.counters["janus_cpu_pct"] = (janus_after - janus_before) /
                                      static_cast<double>(kMeasured.count()) *
                                      100.0;
    state.counters["load1"] = media_bench_load1();
    for (pid_t child : children)
      waitpid(child, nullptr, 0);

    std::map<std::string, double> sums;
    std::map<std::string, double> largest;
    std::map<std::string, int> counted;
    state.counters["missing_figures"] = 0;
    int reported = 0;
    for (int index = 0; index < clients; ++index) {
      std::ifstream in(folder / (client_name(index) + ".json"));
      const auto figures = nlohmann::json::parse(in, nullptr, false);
      if (!figures.is_object())
        continue;
      reported += 1;
      // -1 is a figure a client never reached (no picture, no message);
      // `missing_figures` counts those instead of averaging them in.
      for (const auto &[key, value] : figures.items()) {
        if (value.get<double>() < 0) {
          state.counters["missing_figures"] += 1;
          continue;
        }
        sums[key] += value.get<double>();
        counted[key] += 1;
        largest[key] = std::max(largest[key], value.get<double>());
      }
    }
    for (const auto &[key, sum] : sums)
      state.counters[key] = sum / counted[key];
    state.counters["cpu_pct_max"] = largest["cpu_pct"];
    state.counters["rss_mb_max"] = largest["rss_mb"];
    state.counters["clients_reporting"] = reported;
    const auto trips = udp_round_trips_on(address, 500);
    state.counters["udp_p50_ms"] = percentile_of(trips, 0.5);
    state.counters["udp_p95_ms"] = percentile_of(trips, 0.95);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(Room)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// --- The first remote picture over a test network --------------------------

// Each student's join is a process of its own, named "s1", "s2", ...
std::string student_name(int index) {
  std::string name = "s";
  name += std::to_string(index);
  return name;
}

constexpr int kStudentJoins = 8;
// A student that saw no picture in this long gives up and counts as missing.
constexpr auto kPictureLimit = std::chrono::seconds(30);
// A teacher left waiting for its end this long leaves anyway.
constexpr auto kTeacherLimit = std::chrono::minutes(10);

// One side of NetFirstRemotePicture, in its own process. The teacher
// (KELU_BENCH_WATCH unset) joins, writes "ready" to KELU_BENCH_OUT once its
// media is connected and stays until its standard input ends; a student joins
// and writes {"first_frame_ms": ...} for the first picture of the client
// KELU_BENCH_WATCH names (-1 when none came), then leaves.
void run_picture_peer() {
  const std::string me = std::getenv("KELU_BENCH_NAME");
  const char *watch = std::getenv("KELU_BENCH_WATCH");
  const bool teacher = watch == nullptr;
  setenv("KELU_MEDIA_SERVER", std::getenv("KELU_BENCH_SERVER"), 1);
  toolkit::AppOptions options;
  options.background_threads = 1;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  auto app = toolkit::App::create(toolkit::headless_platform({}), options);
  toolkit::WindowOptions window_options;
  window_options.title = me;
  window_options.size = {320, 200};
  struct PictureBlank {
    toolkit::AnyElement render(toolkit::Window &,
                               toolkit::Context<PictureBlank> &) {
      return toolkit::div();
    }
  };
  auto window = app->open_window<PictureBlank>(
      window_options, [](toolkit::Window &, toolkit::App &cx) {
        return cx.new_entity<PictureBlank>(
            [](toolkit::Context<PictureBlank> &) { return PictureBlank{}; });
      });
  if (!window)
    return;
  const quro_core::rtc_auth::Credentials credentials{
      .user_id = me,
      .user_sig = std::getenv("KELU_BENCH_TOKEN"),
      .private_map_key = std::getenv("KELU_BENCH_KEY"),
      .sdk_app_id = 1400000000,
      .media_server = {}};
  auto session = transport::trtc::create(*app->window(window->id()),
                                         credentials, std::nullopt);
  const auto joined_at = Clock::now();
  session.media->join(std::getenv("KELU_BENCH_ROOM"),
                      {.microphone = true, .camera = true, .synthetic = true});
  const auto until = joined_at + (teacher ? std::chrono::duration_cast<
                                                Clock::duration>(kTeacherLimit)
                                          : std::chrono::duration_cast<
                                                Clock::duration>(kPictureLimit));
  std::vector<std::uint8_t> buffer;
  transport::Picture picture;
  std::map<std::string, std::uint64_t> sequences;
  double first_frame_ms = -1;
  bool ready = false;
  while (Clock::now() < until) {
    app->run_until_idle();
    if (teacher) {
      if (!ready && session.media->state() == 2) {
        ready = true;
        std::ofstream(std::getenv("KELU_BENCH_OUT")) << "ready";
      }
      // The students' pictures are taken as a host takes them.
      for (int index = 0; index <= kStudentJoins; ++index) {
        const std::string name = student_name(index);
        if (session.media->frame(name, sequences[name], buffer, picture))
          sequences[name] = picture.sequence;
      }
      // The bench closes this input when the students are done (or ends).
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (poll(&input, 1, 0) == 1)
        break;
    } else if (session.media->frame(watch, sequences[watch], buffer,
                                    picture)) {
      first_frame_ms =
          std::chrono::duration<double, std::milli>(Clock::now() - joined_at)
              .count();
      break;
    }
    app->scheduler().wait(Clock::now() + std::chrono::milliseconds(16));
  }
  if (!teacher) {
    std::ofstream(std::getenv("KELU_BENCH_OUT"))
        << nlohmann::json{{"first_frame_ms", first_frame_ms}}.dump();
  }
  session.media->leave();
  const auto leave_deadline = Clock::now() + std::chrono::seconds(5);
  while (session.media->state() != 0 && Clock::now() < leave_deadline) {
    app->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session = {};
  app->run_until_idle();
}

// The benchmark a side's process runs (see NetFirstRemotePicture).
void PicturePeer(benchmark::State &state) {
  if (std::getenv("KELU_BENCH_NAME") == nullptr) {
    state.SkipWithError("a client of NetFirstRemotePicture only");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state)
    run_picture_peer();
}
BENCHMARK(PicturePeer)->Iterations(1);

// A side's process: `words` (how to enter its host, or nothing) then this
// program's PicturePeer, with this environment less the bench's and the
// media address entries, plus `entries`; its standard input `input` (or
// /dev/null), its output thrown away. -1 when it did not start.
pid_t start_picture_peer(const std::vector<std::string> &words,
                         const std::vector<std::string> &entries,
                         int input) {
  std::vector<std::string> argv_text = words;
  argv_text.push_back(std::filesystem::read_symlink("/proc/self/exe"));
  argv_text.emplace_back("--benchmark_filter=^PicturePeer/");
  std::vector<std::string> env_text;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("KELU_BENCH_NAME=") ||
        text.starts_with("KELU_BENCH_WATCH=") ||
        (!words.empty() && (text.starts_with("KELU_MEDIA_ADDRESS=") ||
                            text.starts_with("KELU_MEDIA_INTERFACE="))))
      continue;
    env_text.emplace_back(text);
  }
  env_text.insert(env_text.end(), entries.begin(), entries.end());
  std::vector<char *> argv, envp;
  for (auto &word : argv_text)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  for (auto &entry : env_text)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  pid_t child = -1;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(),
                   envp.data()) != 0)
    child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Waits for `child` at most `limit`, then ends it.
void reap_within(pid_t child, std::chrono::seconds limit) {
  if (child <= 0)
    return;
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (waitpid(child, nullptr, WNOHANG) == child)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// The service with its Janus and the two sides' hosts: one address for all
// (no link), or a test network whose student's link is `link`.
struct PictureClass {
  std::unique_ptr<network_rig::Rig> rig;  // outlives the service on it
  std::optional<quro_test::TestService> service;
  double round_trip_ms = 0;

  // The reason it could not be made, or nothing.
  std::optional<std::string> make(const std::optional<network_rig::Link> &link,
                                  const std::filesystem::path &folder) {
    const char *address = std::getenv("KELU_MEDIA_ADDRESS");
    const char *interface = std::getenv("KELU_MEDIA_INTERFACE");
    if (address == nullptr || interface == nullptr)
      return "run it through scripts/private-network";
    if (!link) {
      service.emplace(quro_test::TestService::Options{
          .arguments = {"--media-address", address, "--media-interface",
                        interface}});
      return std::nullopt;
    }
    if (auto missing = network_rig::Rig::unavailable())
      return missing;
    std::string problem;
    rig = network_rig::Rig::make(folder / "rig", problem);
    if (!rig)
      return problem;
    for (const char *host : {"service", "teacher", "student"}) {
      if (!rig->add_host(host, problem))
        return problem;
    }
    if (!rig->connect(problem))
      return problem;
    if ((link->delay_ms > 0 || link->jitter_ms > 0 || link->loss_percent > 0) &&
        !rig->impair("student", *link, problem))
      return problem;
    const std::string at = rig->address("service");
    service.emplace(quro_test::TestService::Options{
        .arguments = {"--listen", at, "--media-address", at,
                      "--media-interface", "eth0"},
        .wrapper = rig->enter("service")});
    const auto trips =
        rig->round_trips("student", "service", service->port(), 20,
                         std::chrono::milliseconds(5000));
    if (!trips)
      return trips.error();
    round_trip_ms = trips->median;
    return std::nullopt;
  }
  std::vector<std::string> enter(const char *host) const {
    return rig ? rig->enter(host) : std::vector<std::string>{};
  }
  std::vector<std::string> media_entries(const char *host) const {
    if (!rig)
      return {};
    return {"KELU_MEDIA_ADDRESS=" + rig->address(host),
            "KELU_MEDIA_INTERFACE=eth0"};
  }
};

void NetFirstRemotePicture(benchmark::State &state,
                           std::optional<network_rig::Link> link) {
  if (std::getenv("KELU_BENCH_NAME") != nullptr) {
    state.SkipWithError("not in a client");
    for (auto _ : state) {
    }
    return;
  }
  const std::string room = "picture_" + std::to_string(getpid()) + "_" +
                           std::to_string(Clock::now().time_since_epoch().count());
  const auto folder =
      std::filesystem::temp_directory_path() / ("quro-media-bench-" + room);
  std::filesystem::create_directories(folder);
  PictureClass made;
  if (auto problem = made.make(link, folder)) {
    state.SkipWithError(problem->c_str());
    for (auto _ : state) {
    }
    std::filesystem::remove_all(folder);
    return;
  }
  const quro_test::ControlCall control(made.service->url(), "media bench");
  auto side_entries = [&](const std::string &name, const char *host,
                          const std::filesystem::path &out) {
    const nlohmann::json body = {{"room", room}};
    const auto grant = control("POST", "_test/media-server/grant", &body);
    std::vector<std::string> entries = made.media_entries(host);
    entries.insert(
        entries.end(),
        {"KELU_BENCH_NAME=" + name,
         "KELU_BENCH_SERVER=" + grant["mediaServer"].get<std::string>(),
         "KELU_BENCH_TOKEN=" + grant["token"].get<std::string>(),
         "KELU_BENCH_KEY=" + grant["privateMapKey"].get<std::string>(),
         "KELU_BENCH_ROOM=" + room, "KELU_BENCH_OUT=" + out.string()});
    return entries;
  };

  // The teacher publishes first, as a class's teacher is in the room when
  // the student comes; it stays until its input closes.
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    state.SkipWithError("pipe failed");
    std::filesystem::remove_all(folder);
    return;
  }
  const auto teacher_ready = folder / "teacher.ready";
  const pid_t teacher =
      start_picture_peer(made.enter("teacher"),
                         side_entries("t0", "teacher", teacher_ready), input[0]);
  close(input[0]);
  const auto ready_until = Clock::now() + std::chrono::seconds(60);
  bool teacher_ended = teacher <= 0;
  while (!teacher_ended && !std::filesystem::exists(teacher_ready) &&
         Clock::now() < ready_until) {
    teacher_ended = waitpid(teacher, nullptr, WNOHANG) == teacher;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool teacher_up = std::filesystem::exists(teacher_ready);

  // A student's join: its first picture of the teacher in ms, or -1.
  auto student_join = [&](int index) {
    const auto out = folder / (student_name(index) + ".json");
    auto entries = side_entries(student_name(index), "student", out);
    entries.emplace_back("KELU_BENCH_WATCH=t0");
    const pid_t student = start_picture_peer(made.enter("student"), entries, -1);
    reap_within(student, std::chrono::seconds(60));
    std::ifstream in(out);
    const auto figures = nlohmann::json::parse(in, nullptr, false);
    return figures.is_object() ? figures.value("first_frame_ms", -1.0) : -1.0;
  };

  std::vector<double> pictures;
  int missing = 0;
  if (!teacher_up) {
    state.SkipWithError("the teacher's media did not connect");
  } else {
    (void)student_join(0);  // warms Janus and the teacher's feed
  }
  int index = 0;
  for (auto _ : state) {
    if (!teacher_up)
      break;
    const double ms = student_join(++index);
    if (ms < 0) {
      missing += 1;
      state.SetIterationTime(
          std::chrono::duration<double>(kPictureLimit).count());
      continue;
    }
    pictures.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  close(input[1]);
  if (!teacher_ended)
    reap_within(teacher, std::chrono::seconds(30));
  state.counters["first_picture_p50_ms"] = percentile_of(pictures, 0.5);
  state.counters["first_picture_p95_ms"] = percentile_of(pictures, 0.95);
  state.counters["first_picture_max_ms"] = percentile_of(pictures, 1.0);
  state.counters["missing_pictures"] = missing;
  if (made.rig)
    state.counters["round_trip_ms"] = made.round_trip_ms;
  state.counters["load1"] = media_bench_load1();
  std::filesystem::remove_all(folder);
}
BENCHMARK_CAPTURE(NetFirstRemotePicture, loopback,
                  std::optional<network_rig::Link>{})
    ->Iterations(kStudentJoins)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NetFirstRemotePicture, student_direct,
                  std::optional(network_rig::Link{}))
    ->Iterations(kStudentJoins)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NetFirstRemotePicture, student_80ms_20ms,
                  std::optional(network_rig::Link{.delay_ms = 80,
                                                  .jitter_ms = 20}))
    ->Iterations(kStudentJoins)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NetFirstRemotePicture, student_80ms_20ms_loss_3,
                  std::optional(network_rig::Link{
                      .delay_ms = 80, .jitter_ms = 20, .loss_percent = 3}))
    ->Iterations(kStudentJoins)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);


} // namespace
