// The runner of the built-in checks that need a display, a sound server and
// a live class: one row of a table per run. For its row it makes fresh
// folders, starts an Xvfb, a PulseAudio server and (when the row wants one)
// the demo service with its Janus, starts one or two processes of the
// program with the row's flag (the teacher first), and judges each by its
// status and lines.
//
//   check_runner PROGRAM --flag FLAG [--arg VALUE] [--service | --own-service [--service-arg ARG]...]
//     [--roles teacher[,student]]
//     [--env NAME=VALUE] [--teacher-env NAME=VALUE] [--student-env NAME=VALUE]
//     [--absent PATTERN] [--left-none PREFIX]
//     [--stale ROLE:FILE] [--teacher-line PATTERN] [--student-line PATTERN]
//     [--teacher-failure LINE] [--student-failure LINE] [--shots N] [--limit SECONDS]
//     [--fault JSON] [--control CALL]
//     [--when ROLE:LINE (--fault JSON | --control CALL | --kill ROLE | --restart ROLE | --restart-service now)]
//     [--no-shot-dir] [--png-size PREFIX=WxH]
//     [--trtc ROOM [--trtc-file-app ID] [--trtc-each] [--peer]]
//     [--role-env ROLE:NAME=VALUE] [--role-line ROLE:PATTERN] [--pulse LINE] [--speech SINK:TEXT]
//     [--session JSON] [--grant-lifetime SECONDS[,SECONDS...]] [--recording]
//     [--media-ready rotate|dismiss] [--keep]
//     [--hosts [--link ROLE:MS+JITTER[:LOSS]]... [--when ROLE:LINE (--partition | --media-cut) ROLE:SECONDS]]
//
// --service-arg arguments follow the demo service's own (--service).
// --own-service starts a test service of the row's own instead, given the
// --service-arg arguments (no demo data unless they ask for it), without
// Janus, so it needs no private network; its address is KELU_CLASSROOM_URL
// and faults go to it. "{work}" in a value stands for the row's own folder.
// Lines are patterns whose "{}" stand for any text; a role with a failure line must end with
// status 1, its wanted lines in order and then that exact line. A fault is posted to the service's test
// controls before any process starts or, after --when, once that role
// printed that line; --kill ends a role then (it is judged by its lines
// alone). --restart ends a role (SIGKILL) and starts it again in the same
// folders with KELU_MEDIA_LESSON_REJOIN=1, its standard error into
// "{work}/ROLE-2.err" (then -3, ...), where its later lines are looked for
// and judged; --restart-service kills the service (SIGKILL, taking its
// Janus along) and starts it again with the same arguments, as
// scripts/run does for a program whose service died: with --service-arg
// --state=FILE it comes back on the same port with what it held. Each
// action, and each link given back, is printed with the time it was taken
// ("RUNNER_ACTION at_ms=MS_SINCE_EPOCH ..."). With --keep the row's folder
// stays after a pass too ("RUNNER_WORK FOLDER" names it). A --control CALL, "METHOD PATH JSON" (the JSON may be left out),
// is a call of the service's test controls made at the same moments.
// "{service}" in a value stands for the service's address. With --png-size
// every picture whose name begins with PREFIX (the longest matching one)
// must be W × H pixels. --arg follows the flag on the command line (in order); no role
// may print a line that is an --absent pattern, nor leave a file whose name
// begins with a --left-none prefix in its temporary folder. With
// --no-shot-dir the processes get no `KELU_UI_SHOT_DIR` and none may print
// a "UI_SHOT" line. --session makes the lesson's live session through the
// service's test controls before any process starts, the JSON's members
// (such as "mediaEpoch") over the lesson and its teacher; --grant-lifetime
// makes that session's media grants expire that many seconds after they
// are issued: with a list, each participant's n-th grant the n-th value,
// the last one repeating. The lesson lists that session's recordings. With
// --recording the teacher's uploaded stretches (their side files say
// "uploaded") must be the bytes the service serves at their links, and its
// recordings folder's "settings.json" must hold the lines its success line
// switched to.
//
// --media-ready rotate (or dismiss) gives each role the ready file of that
// step (`KELU_MEDIA_ROTATE_READY` or `KELU_MEDIA_DISMISS_READY`, a file of
// its own) and, once every role wrote its file, has the service rotate (or
// dismiss) the media room of the session --session made, once.
//
// With --trtc (and --service) the processes take development credentials
// for that media room from a fresh file named by KELU_TRTC_ENV: the four
// TRTC_* keys of a grant the service made for app id 1400000001 and user
// "checker" (with --trtc-file-app another app id written instead), and
// KELU_MEDIA_SERVER names the service's Janus; no process gets TRTC_* from
// the environment. --peer first starts a second participant with a grant
// of its own publishing a synthetic picture and tone in the room (this
// program again, see `run_publishing_peer`) and waits until it is in.
// With --trtc-each every role takes a grant of its own instead, its user
// the role's name, in a file of its own.
//
// --hosts (with --service) puts the service with its Janus and each role in
// a network namespace of its own on one bridge (see checks/network_rig.h),
// each role with its own KELU_MEDIA_ADDRESS and the service at its own
// loopback port; such a row is skipped where the rig cannot be made. --link
// delays a role's link both ways by MS, varying by up to JITTER, and drops
// LOSS percent of its packets each way; --partition drops every packet of
// a role's link for SECONDS from the moment the line was printed, then
// gives the link back as --link left it ("RIG_PARTITION ROLE cut" and
// "RIG_PARTITION ROLE healed" go to the runner's output); --media-cut does
// the same with the role's media alone (every UDP datagram but the event
// relay's), its HTTP and the relay going on. The round trip
// from each role to the service is measured before the roles start and
// printed ("RIG_ROUND_TRIP ...") and fails the row when its connects were
// lost (see check_judge::judge_round_trips); through a --link, ICMP echoes must show
// its delay and, where it asks for loss, lost echoes ("RIG_ECHOES ..."), or
// the row fails before its roles start. The file "{work}/link-cut" is made when a
// partition begins, "{work}/link-back" once every partition healed (at the
// start in a row without one). Each role of
// such a row writes its copy of the class (board and chat) into a folder
// (KELU_MEDIA_DOCUMENTS) at its end; the copies must be byte-identical, and
// the first member that differs is named when they are not. The teacher's
// recovery file must then hold the same board and chat.
//
// --role-env and --role-line are --teacher-env and --teacher-line for a
// role of any name. --pulse adds a line to the sound server's start (a
// module, such as a sine source). --speech SINK:TEXT has espeak-ng speak
// the Chinese TEXT once into "{work}/speech.wav" as the sound server starts,
// and plays that file into SINK over and over, 2 s apart, until the roles
// have ended ("RUNNER_SPEECH plays=N" says how often): a sink whose monitor,
// remapped, is a microphone hearing a lesson with its pauses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "check_judge_support.h"
#include "checks/check_row.h"
#include "checks/network_rig.h"
#include "child_process.h"
#include "control/http.h"
#include "media/demo_class_service.h"
#include "media/media_grant.h"
#include "media/peer_window.h"
#include "pulse_server_support.h"
#include "realtime/recovery_file.h"
#include "testkit/control_call.h"
#include "testkit/test_service.h"
#include "transport/trtc_media.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The demo service's studio, course and the lesson that is running now.
constexpr const char* kTenant = "00000000-0000-4000-8000-00000000a001";
constexpr const char* kCourse = "00000000-0000-4000-8000-00000000c001";
constexpr const char* kLesson = "00000000-0000-4000-8000-00000000b001";
// The app id and user of the credentials a --trtc row's processes take.
constexpr std::uint32_t kTrtcAppId = 1400000001;
constexpr const char* kTrtcUser = "checker";
constexpr const char* kPeerFlag = "--publishing-peer";

std::atomic<bool> peer_stop{false};

// The second participant of a --trtc --peer row: joins the room its
// environment names with the grant it names, publishing a synthetic picture
// and tone; marks the file KELU_CHECK_PEER_MARK once in the room and stays
// until SIGTERM, then leaves.
int run_publishing_peer() {
  std::signal(SIGTERM, [](int) { peer_stop = true; });
  const char* room = std::getenv("KELU_CHECK_PEER_ROOM");
  const char* token = std::getenv("KELU_CHECK_PEER_TOKEN");
  const char* key = std::getenv("KELU_CHECK_PEER_KEY");
  const char* mark = std::getenv("KELU_CHECK_PEER_MARK");
  if (room == nullptr || token == nullptr || key == nullptr || mark == nullptr) {
    std::fprintf(stderr, "the peer's room, grant or mark is not set\n");
    return 2;
  }
  auto [app, window] = open_peer_window("peer");
  if (window == nullptr) {
    std::fprintf(stderr, "the peer's window did not open\n");
    return 2;
  }
  const quro_core::rtc_auth::Credentials credentials{
      .user_id = "peer", .user_sig = token, .private_map_key = key, .sdk_app_id = kTrtcAppId};
  auto session = transport::trtc::create(*window, credentials, std::nullopt);
  session.media->join(room, {.microphone = true, .camera = true, .synthetic = true});
  bool marked = false;
  while (!peer_stop) {
    app->run_until_idle();
    if (!marked && session.media->state() == 2) {
      std::ofstream(mark) << "in";
      marked = true;
    }
    std::this_thread::sleep_for(4ms);
  }
  std::fprintf(stderr, "PEER_STATUS %s\n", session.media->diagnostics().dump().c_str());
  session.media->leave();
  const auto leave_deadline = Clock::now() + 5s;
  while (session.media->state() != 0 && Clock::now() < leave_deadline) {
    app->run_until_idle();
    std::this_thread::sleep_for(5ms);
  }
  session = {};
  app->run_until_idle();
  return 0;
}
// The user the demo signs in as its teacher.
constexpr const char* kTeacher = "00000000-0000-4000-8000-00000000d001";

using check_row::RoleRow;
using check_row::Row;
using check_row::Trigger;

std::vector<std::string>& arguments() {
  static std::vector<std::string> given;
  return given;
}

std::string with_work(std::string value, const std::string& work) {
  for (auto at = value.find("{work}"); at != std::string::npos; at = value.find("{work}")) value.replace(at, 6, work);
  return value;
}

std::string with_service(std::string value, const std::string& service) {
  constexpr std::string_view kService = "{service}";
  for (auto at = value.find(kService); at != std::string::npos; at = value.find(kService, at + service.size())) {
    value.replace(at, kService.size(), service);
  }
  return value;
}

// The width and height in a PNG file's header; none for anything else.
std::optional<std::pair<int, int>> png_size(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(header) + 1, 3) != "PNG") return std::nullopt;
  auto number = [&](int from) {
    return static_cast<int>((static_cast<std::uint32_t>(header[from]) << 24) | (header[from + 1] << 16) |
                            (header[from + 2] << 8) | header[from + 3]);
  };
  return std::pair(number(16), number(20));
}

struct Running {
  std::string role;
  pid_t pid = -1;
  std::filesystem::path err;
  std::optional<int> status;
};

// Waits until a role writes to its standard error file or `most` passes.
class LineWatch {
 public:
  explicit LineWatch(const std::vector<Running>& running) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0) return;
    for (const Running& process : running) (void)inotify_add_watch(fd_, process.err.c_str(), IN_MODIFY);
  }
  ~LineWatch() {
    if (fd_ >= 0) close(fd_);
  }
  LineWatch(const LineWatch&) = delete;
  LineWatch& operator=(const LineWatch&) = delete;

  void wait(std::chrono::milliseconds most) const {
    if (fd_ < 0) {
      std::this_thread::sleep_for(most);
      return;
    }
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(most.count())) <= 0) return;
    alignas(inotify_event) char events[4096];
    while (read(fd_, events, sizeof events) > 0) {
    }
  }

 private:
  int fd_;
};

// Starts `words` with its output and error into files of their own (none
// for an empty path), tied to this runner: a runner killed mid-row takes its
// programs with it rather than leaving them in a class. The pid, or -1.
pid_t spawn_logged(const std::vector<std::string>& words, const std::vector<std::string>& environment,
                   const std::filesystem::path& output, const std::filesystem::path& error) {
  const auto open_log = [](const std::filesystem::path& path) {
    return path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  };
  const int out = open_log(output);
  const int err = open_log(error);
  pid_t pid = -1;
  if ((output.empty() || out >= 0) && err >= 0) {
    pid = child_process::spawn_tied(words, environment, {.output = out, .error = err});
  }
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  return pid;
}

// The row's spoken lesson: rendered once, then played by a thread of the
// runner into its sink, one playback at a time, with a pause between. The
// playback's pid is kept so that the end stops that one process.
class SpeechLoop {
 public:
  static constexpr auto kPause = 2s;

  // Has espeak-ng speak `text` (Mandarin) into `work`/speech.wav and starts
  // playing it into `sink`; the problem when the file could not be made.
  static std::expected<std::unique_ptr<SpeechLoop>, std::string> start(const std::filesystem::path& work,
                                                                       const std::string& sink,
                                                                       const std::string& text) {
    const auto words = work / "speech.txt";
    const auto sound = work / "speech.wav";
    std::ofstream(words) << text;
    // The text goes through a file, never as an argument an option could
    // be read from.
    const pid_t speaker = spawn_logged({"espeak-ng", "-v", "cmn", "-f", words.string(), "--stdout"},
                                       child_process::current_environment({}), sound, work / "espeak.err");
    if (speaker < 0) return std::unexpected("espeak-ng did not start (scripts/setup installs it)");
    const int status = child_process::wait_for(speaker, 60s);
    std::error_code error;
    const auto size = std::filesystem::file_size(sound, error);
    if (status != 0 || error || size <= 44) {
      std::ifstream said(work / "espeak.err");
      return std::unexpected("espeak-ng made no speech (status " + std::to_string(status) +
                             "): " + std::string(std::istreambuf_iterator<char>(said), {}));
    }
    auto loop = std::make_unique<SpeechLoop>();
    loop->thread_ = std::jthread([self = loop.get(), sink, sound](std::stop_token stop) { self->run(stop, sink, sound); });
    return loop;
  }
  ~SpeechLoop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t plays() const { return plays_; }

 private:
  void run(const std::stop_token& stop, const std::string& sink, const std::filesystem::path& sound) {
    std::mutex mutex;
    std::condition_variable_any woken;
    while (!stop.stop_requested()) {
      const pid_t player = spawn_logged({"paplay", "--device=" + sink, sound.string()},
                                        child_process::current_environment({}), {}, sound.parent_path() / "paplay.err");
      if (player < 0) return;
      int status = 0;
      while (waitpid(player, &status, WNOHANG) == 0) {
        if (stop.stop_requested()) {
          kill(player, SIGTERM);
          waitpid(player, &status, 0);
          return;
        }
        std::this_thread::sleep_for(50ms);
      }
      ++plays_;
      std::unique_lock guard(mutex);
      woken.wait_for(guard, stop, kPause, [] { return false; });
    }
  }

  std::jthread thread_;
  std::atomic<std::uint64_t> plays_{0};
};

// One role's process, its standard error into a file of its own; the
// role's folders are fresh.
Running start_role(const Row& row, const std::string& role, const std::filesystem::path& work,
                   const std::vector<std::string>& shared, const std::vector<std::string>& prefix, int life = 1) {
  const auto home = work / role;
  for (const char* sub : {"", "tmp", "logs", "recordings", "data", "state", "cache", "runtime"}) {
    std::filesystem::create_directories(home / sub);
  }
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  std::vector<std::string> environment = child_process::current_environment({
      "HOME=" + home.string(),
      "TMPDIR=" + (home / "tmp").string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_STATE_HOME=" + (home / "state").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
      "KELU_LOG_DIR=" + (home / "logs").string(),
      "KELU_RECORDING_DIR=" + (home / "recordings").string(),
      "KELU_MEDIA_ROLE=" + role,
      // With no session bus, GTK's accessibility bridge has libdbus start
      // one, forking while the text thread runs; the child allocates before
      // its exec, and the sanitizers' allocator, unlike glibc's, is not made
      // whole again in a forked child: it waited on a lock for good, and the
      // program with it, before its first line.
      "NO_AT_BRIDGE=1",
  });
  std::vector<std::string> overrides = shared;
  if (auto found = row.per_role.find(role); found != row.per_role.end()) {
    for (const auto& entry : found->second.environment) overrides.push_back(with_work(entry, work.string()));
  }
  environment = [&] {
    std::map<std::string, std::string> merged;
    for (const auto& entry : environment) merged[entry.substr(0, entry.find('='))] = entry;
    for (const auto& entry : overrides) merged[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> all;
    for (auto& [name, entry] : merged) {
      if (!row.shot_dir && name == "KELU_UI_SHOT_DIR") continue;
      // A developer's own credentials never reach a check.
      if (name.starts_with("TRTC_")) continue;
      all.push_back(entry);
    }
    return all;
  }();
  const std::string name = life == 1 ? role : role + "-" + std::to_string(life);
  Running running{role, -1, work / (name + ".err"), std::nullopt};
  std::vector<std::string> words = prefix;
  words.push_back(row.program);
  words.push_back(row.flag);
  for (const auto& extra : row.extra) words.push_back(with_work(extra, work.string()));
  running.pid = spawn_logged(words, environment, work / (name + ".out"), running.err);
  return running;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The path of the first member where `a` and `b` differ ("scene.ink[2]"),
// with both values there; empty when they are the same.
std::string first_difference(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b, const std::string& at) {
  if (a.type() != b.type()) return at + ": " + a.dump() + " against " + b.dump();
  if (a.is_object()) {
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end() && right != b.end(); ++left, ++right) {
      if (left.key() != right.key()) return at + ": member \"" + left.key() + "\" against \"" + right.key() + "\"";
      const std::string inner = first_difference(*left, *right, at.empty() ? left.key() : at + "." + left.key());
      if (!inner.empty()) return inner;
    }
    if (left != a.end()) return at + ": \"" + left.key() + "\" only in the first";
    if (right != b.end()) return at + ": \"" + right.key() + "\" only in the second";
    return {};
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      const std::string inner = first_difference(a[i], b[i], at + "[" + std::to_string(i) + "]");
      if (!inner.empty()) return inner;
    }
    if (a.size() != b.size()) return at + ": " + std::to_string(a.size()) + " entries against " + std::to_string(b.size());
    return {};
  }
  return a == b ? std::string() : at + ": " + a.dump() + " against " + b.dump();
}

// Every role's copy of the class is the teacher's, byte for byte.
void expect_same_documents(const std::filesystem::path& folder, const std::vector<std::string>& roles) {
  const std::string first = file_text(folder / (roles.front() + ".json"));
  ASSERT_FALSE(first.empty()) << "the " << roles.front() << " wrote no copy of the class";
  for (std::size_t i = 1; i < roles.size(); ++i) {
    const std::string other = file_text(folder / (roles[i] + ".json"));
    ASSERT_FALSE(other.empty()) << "the " << roles[i] << " wrote no copy of the class";
    if (other == first) {
      std::fprintf(stderr, "RIG_DOCUMENTS the same for %s and %s: %zu bytes\n", roles.front().c_str(), roles[i].c_str(),
                   first.size());
      continue;
    }
    const auto a = nlohmann::ordered_json::parse(first, nullptr, false);
    const auto b = nlohmann::ordered_json::parse(other, nullptr, false);
    ADD_FAILURE() << "the " << roles.front() << "'s and the " << roles[i] << "'s class differ at "
                  << first_difference(a, b, "");
  }
}

// The scene and chat of a recovered room document, as the copies hold them.
nlohmann::ordered_json recovered_class(const nlohmann::ordered_json& document) {
  return {{"scene", document.value("scene", nlohmann::ordered_json::object())},
          {"messages", document.value("messages", nlohmann::ordered_json::array())}};
}

// The teacher's engine renews its hold on the shown material by itself, and
// such a renewal can be committed after the teacher wrote its copy of the
// class and before it left: the recovery file is then ahead of the copy by
// those renewals alone. The file with its journal's trailing renewals left
// out (as a journal cut short there would read) gives what the copy showed.
std::optional<nlohmann::ordered_json> recovered_before_renewals(const std::filesystem::path& file, const std::string& room,
                                                              const std::filesystem::path& scratch) {
  std::vector<std::string> lines;
  {
    std::ifstream journal(file.string() + ".journal");
    for (std::string line; std::getline(journal, line);) lines.push_back(line);
  }
  const auto renewal = [](const std::string& line) {
    const auto body = nlohmann::ordered_json::parse(line.substr(std::min(line.size(), line.find(' ') + 1)), nullptr, false);
    return body.is_object() && body.value("path", std::string()).ends_with("/view/renew");
  };
  const std::size_t before = lines.size();
  while (!lines.empty() && renewal(lines.back())) lines.pop_back();
  if (lines.size() == before) return std::nullopt;
  std::filesystem::create_directories(scratch);
  const auto copied = scratch / file.filename();
  std::filesystem::copy_file(file, copied, std::filesystem::copy_options::overwrite_existing);
  std::ofstream journal(copied.string() + ".journal", std::ios::trunc);
  for (const auto& line : lines) journal << line << '\n';
  journal.close();
  const auto loaded = quro_core::realtime::recovery::load(copied, room);
  if (!loaded) return std::nullopt;
  return recovered_class(loaded->document);
}

// The teacher's recovery file (the newest in its recovery folder, should a
// class have left more), read with its journal as a restarted teacher would
// read it, holds a valid room document whose scene and chat are the
// teacher's copy of the class: the copy shows the scene as the room state
// projects it, which appends the removed pictures' list to the document's.
void expect_recovery_consistent(const std::filesystem::path& work) {
  const auto folder = work / "teacher" / "data" / "quroclass" / "classroom-recovery";
  std::optional<std::filesystem::path> newest;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    if (entry.path().extension() != ".json" || entry.path().filename().string().starts_with(".")) continue;
    if (!newest || entry.last_write_time() > std::filesystem::last_write_time(*newest)) newest = entry.path();
  }
  ASSERT_TRUE(newest.has_value()) << "the teacher left no recovery file in " << folder;
  const auto saved = nlohmann::ordered_json::parse(file_text(*newest), nullptr, false);
  const nlohmann::ordered_json* base = saved.is_object() && saved.contains("document") ? &saved["document"] : &saved;
  const std::string room = base->is_object() ? base->value("room", std::string()) : std::string();
  const auto loaded = quro_core::realtime::recovery::load(*newest, room);
  ASSERT_TRUE(loaded.has_value()) << "the teacher's recovery file and its journal do not load as the class's document: "
                                  << *newest;
  auto copy = nlohmann::ordered_json::parse(file_text(work / "documents" / "teacher.json"), nullptr, false);
  ASSERT_TRUE(copy.is_object()) << "the teacher wrote no copy of the class";
  copy["scene"].erase("_removedPictures");
  const auto& document = loaded->document;
  std::string difference = first_difference(recovered_class(document), copy, "");
  if (!difference.empty()) {
    const auto before = recovered_before_renewals(*newest, room, work / "recovery-before-renewals");
    if (before && first_difference(*before, copy, "").empty()) {
      std::fprintf(stderr, "RIG_RECOVERY ahead of the teacher's copy by its own renewals alone: %s\n", difference.c_str());
      difference.clear();
    }
  }
  EXPECT_EQ(difference, "") << "the teacher's recovery file and its class differ";
  if (difference.empty()) {
    std::fprintf(stderr, "RIG_RECOVERY the teacher's recovery file holds its class at sequence %s\n",
                 document.value("sequence", nlohmann::ordered_json()).dump().c_str());
  }
}

// The teacher's uploaded stretches are the bytes the service serves at their
// links, and the size it switched to is kept for later recordings.
void expect_recordings_kept(const std::filesystem::path& work, const quro_test::TestService& service) {
  const std::string teacher = file_text(work / "teacher.err");
  const auto at = teacher.find("switched_to=");
  ASSERT_NE(at, std::string::npos) << teacher;
  const std::string lines = teacher.substr(at + 12, teacher.find(' ', at) - at - 12);
  const auto folder = work / "teacher" / "recordings";
  const nlohmann::json settings = nlohmann::json::parse(file_text(folder / "settings.json"), nullptr, false);
  EXPECT_EQ(settings, (nlohmann::json{{"lines", std::stoul(lines)}})) << settings.dump();
  auto agent = quro_core::control::HttpAgent::create();
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".json" || entry.path().filename() == "settings.json") continue;
    const nlohmann::json side = nlohmann::json::parse(file_text(entry.path()), nullptr, false);
    if (!side.is_object() || side.value("uploaded", false) != true) continue;
    quro_core::control::HttpRequest request{
        .method = "GET",
        .url = service.url() + "storage/recordings/" + side.value("recordingId", std::string()) + ".mp4",
        .headers = {},
        .body = std::nullopt,
        .caps = {}};
    request.caps.success = 1ull << 30;
    const auto answer = agent->send(request);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 200) << side.dump();
    auto video = entry.path();
    video.replace_extension("mp4");
    const std::string local = file_text(video);
    EXPECT_TRUE(answer->body == local) << video << ": " << answer->body.size() << " bytes served of " << local.size();
    ++compared;
  }
  EXPECT_GE(compared, 1) << "no uploaded stretch in " << folder;
}


// One run of a row, step by step: each step sets up, runs or judges one
// thing, and a step that cannot go on fails the row (a fatal failure) before
// the next. The members are declared in the order the steps make them, so
// that they go in the reverse order whenever the run ends.
class RowRun {
 public:
  explicit RowRun(const Row& row) : row_(row) {}

  // --- Set-up ------------------------------------------------------------------------
  void make_folders();
  void start_display_and_sound();
  void make_hosts();
  void start_service();
  void measure_links();
  void grant_media();
  void post_start_faults();
  void make_session();
  void start_roles();
  // --- The run ------------------------------------------------------------------------
  void run_until_done();
  // --- Judging and the end ------------------------------------------------------------------
  void judge_roles();
  void judge_files();
  void finish();

 private:
  // Each step of the set-up says when it was done, so that a row whose
  // programs start late shows what it waited on.
  void set_up(const char* step) const {
    const std::chrono::duration<double> taken = Clock::now() - set_up_start_;
    std::fprintf(stderr, "RUNNER_SET_UP %s %.1f s\n", step, taken.count());
  }
  // A fault is the service's: a row without one has none to post to.
  void post_fault(const std::string& fault);
  // "METHOD PATH JSON" on the service's test controls.
  void control_call(const std::string& call);
  void start_peer(const MediaGrant& own);
  // The steps of one turn of the run.
  void post_ready_steps();
  void fire_triggers();
  void heal_links();
  // Whether every role has ended; ends those past the row's limit.
  bool reap();
  void restart_role(const std::string& role);
  void restart_service();
  // "RUNNER_ACTION at_ms=… WHAT", the time from the system clock.
  static void say_action(const std::string& what);

  const Row& row_;
  const Clock::time_point set_up_start_ = Clock::now();
  std::filesystem::path work_;
  std::filesystem::path barrier_;
  std::filesystem::path shots_;
  std::optional<child_process::OwnDisplay> display_;
  std::optional<desktop_testing::PulseServer> pulse_;
  // Plays into the sound server: goes before it.
  std::unique_ptr<SpeechLoop> speech_;
  std::vector<std::string> shared_;
  // The rig outlives the service and the roles, which live on its hosts.
  std::unique_ptr<network_rig::Rig> rig_;
  std::map<std::string, std::vector<std::string>> role_entries_;  // what a role's host gives it
  std::unique_ptr<quro_test::TestService> service_;
  std::optional<quro_test::ControlCall> controls_;
  pid_t peer_ = -1;
  std::map<std::string, std::string> own_files_;  // role: its KELU_TRTC_ENV entry
  std::string session_id_;
  // The ready files of each --media-ready step, by step.
  std::map<std::string, std::vector<std::filesystem::path>> ready_files_;
  std::vector<Running> running_;
  // What each role was started with, for a start again, and how many
  // times it was started.
  std::map<std::string, std::vector<std::string>> started_with_;
  std::map<std::string, int> lives_;
  Clock::time_point deadline_;
  std::vector<Trigger> triggers_;
  std::map<std::string, bool> killed_;
  std::map<std::string, Clock::time_point> heal_at_;  // a partitioned role's link returns then
  std::map<std::string, bool> media_only_;  // whether that partition drops the role's media alone
  std::filesystem::path link_back_;
  std::filesystem::path link_cut_;
};

void RowRun::make_folders() {
  const std::string work_text = child_process::private_home("quro-check");
  ASSERT_FALSE(work_text.empty());
  work_ = work_text;
  // Said at once: a row that stops on a fatal failure keeps it too.
  std::fprintf(stderr, "RUNNER_FOLDER %s (kept if the row fails)\n", work_.c_str());
  barrier_ = work_ / "barrier";
  shots_ = work_ / "shots";
  std::filesystem::create_directories(barrier_);
  std::filesystem::create_directories(shots_);
  for (const auto& [role, file] : row_.stale) std::ofstream(barrier_ / file) << "ok";
  if (row_.keep) std::fprintf(stderr, "RUNNER_WORK %s\n", work_.c_str());
}

void RowRun::start_display_and_sound() {
  display_ = child_process::start_xvfb("1920x1200x24");
  ASSERT_TRUE(display_.has_value()) << "no Xvfb";
  set_up("xvfb");
  std::vector<std::string> sound{"load-module module-null-sink sink_name=speakers", "set-default-sink speakers"};
  sound.insert(sound.end(), row_.pulse.begin(), row_.pulse.end());
  // The server is moved in, not assigned: it owns its process.
  auto started = desktop_testing::PulseServer::start(sound);
  ASSERT_TRUE(started.has_value()) << "no PulseAudio server";
  pulse_.emplace(std::move(*started));
  set_up("sound");
  if (row_.speech) {
    auto speech = SpeechLoop::start(work_, row_.speech->first, row_.speech->second);
    ASSERT_TRUE(speech.has_value()) << speech.error();
    speech_ = std::move(*speech);
    set_up("speech");
  }
  shared_ = {"DISPLAY=" + display_->name, "KELU_MEDIA_INK_BARRIER=" + barrier_.string()};
  if (row_.shot_dir) shared_.push_back("KELU_UI_SHOT_DIR=" + shots_.string());
}

void RowRun::make_hosts() {
  if (!row_.hosts) return;
  std::string problem;
  rig_ = network_rig::Rig::make(work_ / "rig", problem);
  ASSERT_TRUE(rig_ != nullptr) << problem;
  ASSERT_TRUE(rig_->add_host("service", problem)) << problem;
  for (const auto& role : row_.roles) ASSERT_TRUE(rig_->add_host(role, problem)) << problem;
  ASSERT_TRUE(rig_->connect(problem)) << problem;
  set_up("hosts");
}

void RowRun::start_service() {
  if (row_.service) {
    std::vector<std::string> arguments;
    for (const auto& argument : row_.service_arguments) arguments.push_back(with_work(argument, work_.string()));
    service_ = rig_ ? demo_class::start_service_at(rig_->address("service"), "eth0", rig_->enter("service"), arguments)
                    : demo_class::start_service(arguments);
    ASSERT_TRUE(service_ != nullptr);
    set_up("service");
    // Janus answers before any process starts.
    ASSERT_FALSE(ask_media_grant(service_->url(), "check-runner").server.empty()) << "the media server did not answer";
    set_up("media server");
    controls_.emplace(service_->url(), "check runner");
    for (const std::string& entry : {"KELU_CLASSROOM_URL=" + service_->url(), std::string("KELU_MEDIA_TENANT=") + kTenant,
                                    std::string("KELU_MEDIA_LESSON=") + kLesson, std::string("KELU_MEDIA_COURSE=") + kCourse}) {
      shared_.push_back(entry);
    }
  }
  if (row_.own_service) {
    service_ = std::make_unique<quro_test::TestService>(quro_test::TestService::Options{.arguments = row_.service_arguments});
    controls_.emplace(service_->url(), "check runner");
    shared_.push_back("KELU_CLASSROOM_URL=" + service_->url());
  }
}

// Each role reaches the service at its own loopback, as the program takes
// plain HTTP only there, and offers media on its own address; then its link
// is impaired as the row says, and the round trip to the service measured
// through it.
void RowRun::measure_links() {
  if (!rig_) return;
  for (const auto& role : row_.roles) {
    std::string problem;
    ASSERT_TRUE(rig_->forward_loopback(role, service_->port(), rig_->address("service"), problem)) << problem;
    if (auto link = row_.links.find(role); link != row_.links.end()) {
      ASSERT_TRUE(rig_->impair(role, link->second, problem)) << problem;
      // The link is what the row asked for, or the row proves nothing
      // about such a link.
      const auto echoes = rig_->echoes(role, "service", 200, 5ms, 3000ms);
      ASSERT_TRUE(echoes.has_value()) << echoes.error();
      std::fprintf(stderr, "RIG_ECHOES %s answered=%d of %d median=%.1f ms\n", role.c_str(), echoes->answered,
                   echoes->sent, echoes->median);
      const std::string wrong = check_judge::judge_link(link->second, *echoes);
      ASSERT_TRUE(wrong.empty()) << role << "'s link: " << wrong;
    }
    constexpr int kConnects = 20;
    const auto trips = rig_->round_trips(role, "service", service_->port(), kConnects, 5000ms);
    ASSERT_TRUE(trips.has_value()) << trips.error();
    std::fprintf(stderr, "RIG_ROUND_TRIP %s min=%.1f median=%.1f max=%.1f lost=%d ms\n", role.c_str(), trips->min,
                 trips->median, trips->max, trips->lost);
    const auto link = row_.links.find(role);
    const std::string lost = check_judge::judge_round_trips(
        link != row_.links.end() ? link->second : network_rig::Link{}, *trips, kConnects);
    ASSERT_TRUE(lost.empty()) << role << "'s connects to the service: " << lost;
    role_entries_[role] = {"KELU_CLASSROOM_URL=http://127.0.0.1:" + std::to_string(service_->port()) + "/",
                           "KELU_MEDIA_ADDRESS=" + rig_->address(role), "KELU_MEDIA_INTERFACE=eth0",
                           "KELU_MEDIA_DOCUMENTS=" + (work_ / "documents").string()};
  }
  std::filesystem::create_directories(work_ / "documents");
  set_up("links");
}

void RowRun::post_fault(const std::string& fault) {
  ASSERT_TRUE(controls_.has_value()) << "a fault wants --service or --own-service";
  const nlohmann::json body = nlohmann::json::parse(fault, nullptr, false);
  ASSERT_FALSE(body.is_discarded()) << "a fault is JSON: " << fault;
  (void)(*controls_)("POST", "_test/faults", &body);
}

void RowRun::control_call(const std::string& call) {
  ASSERT_TRUE(controls_.has_value()) << "a control call wants --service or --own-service";
  const auto first = call.find(' ');
  ASSERT_NE(first, std::string::npos) << "a control call is METHOD PATH [JSON]: " << call;
  const auto second = call.find(' ', first + 1);
  const std::string method = call.substr(0, first);
  const std::string path = call.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second == std::string::npos) {
    (void)(*controls_)(method, path);
    return;
  }
  const nlohmann::json body = nlohmann::json::parse(call.substr(second + 1), nullptr, false);
  ASSERT_FALSE(body.is_discarded()) << "a control call's body is JSON: " << call;
  (void)(*controls_)(method, path, &body);
}

// The development credentials of a --trtc row, and its peer.
void RowRun::grant_media() {
  if (!row_.trtc_room) return;
  ASSERT_TRUE(service_ != nullptr) << "--trtc wants --service";
  const MediaGrant grant = ask_media_grant(service_->url(), *row_.trtc_room,
                                           {{"sdkAppId", kTrtcAppId}, {"userId", kTrtcUser}});
  ASSERT_FALSE(grant.server.empty()) << "the service granted nothing for " << *row_.trtc_room;
  const auto file = work_ / "trtc.env";
  std::ofstream(file) << "TRTC_SDK_APP_ID=" << row_.trtc_file_app.value_or(std::to_string(kTrtcAppId))
                      << "\nTRTC_USER_ID=" << kTrtcUser << "\nTRTC_USER_SIG=" << grant.token
                      << "\nTRTC_PRIVATE_MAP_KEY=" << grant.key << "\n";
  shared_.push_back("KELU_TRTC_ENV=" + file.string());
  shared_.push_back("KELU_MEDIA_SERVER=" + grant.server);
  for (const auto& role : row_.roles) {
    if (!row_.trtc_each) break;
    const MediaGrant own = ask_media_grant(service_->url(), *row_.trtc_room, {{"sdkAppId", kTrtcAppId}, {"userId", role}});
    ASSERT_FALSE(own.server.empty()) << "the service granted the " << role << " nothing";
    const auto own_file = work_ / (role + "-trtc.env");
    std::ofstream(own_file) << "TRTC_SDK_APP_ID=" << kTrtcAppId << "\nTRTC_USER_ID=" << role
                            << "\nTRTC_USER_SIG=" << own.token << "\nTRTC_PRIVATE_MAP_KEY=" << own.key << "\n";
    own_files_[role] = "KELU_TRTC_ENV=" + own_file.string();
  }
  if (row_.peer) {
    const MediaGrant own = ask_media_grant(service_->url(), *row_.trtc_room);
    ASSERT_FALSE(own.server.empty()) << "the service granted the peer nothing";
    start_peer(own);
  }
}

void RowRun::start_peer(const MediaGrant& own) {
  const auto mark = work_ / "peer-in";
  std::vector<std::string> environment = child_process::current_environment(
      {"KELU_MEDIA_SERVER=" + own.server, "KELU_CHECK_PEER_ROOM=" + *row_.trtc_room,
       "KELU_CHECK_PEER_TOKEN=" + own.token, "KELU_CHECK_PEER_KEY=" + own.key,
       "KELU_CHECK_PEER_MARK=" + mark.string()});
  peer_ = spawn_logged({"/proc/self/exe", kPeerFlag}, environment, {}, work_ / "peer.err");
  ASSERT_GT(peer_, 0) << "cannot start the peer";
  // The check starts once the peer is in the room; the row's limit only
  // ends a peer that never gets there.
  const auto until = Clock::now() + row_.limit;
  bool peer_ended = false;
  while (!std::filesystem::exists(mark) && Clock::now() < until) {
    if (waitpid(peer_, nullptr, WNOHANG) == peer_) {
      peer_ended = true;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  if (!std::filesystem::exists(mark)) {
    if (!peer_ended) {
      kill(peer_, SIGKILL);
      waitpid(peer_, nullptr, 0);
    }
    FAIL() << "the peer did not get into the room:\n" << file_text(work_ / "peer.err");
  }
}

// The faults and control calls before any process starts; one that cannot
// be made fails the row, which goes on.
void RowRun::post_start_faults() {
  for (const auto& fault : row_.faults) post_fault(fault);
  for (const auto& call : row_.controls) control_call(call);
}

// The lesson's session the row asks for, and the row's own environment.
void RowRun::make_session() {
  if (row_.session || row_.grant_lifetime) {
    ASSERT_TRUE(controls_.has_value()) << "a session wants --service";
    nlohmann::json body = nlohmann::json::parse(row_.session.value_or("{}"), nullptr, false);
    ASSERT_TRUE(body.is_object()) << "a session is a JSON object: " << *row_.session;
    body.emplace("tenant", kTenant);
    body.emplace("lessonId", kLesson);
    body.emplace("teacher", kTeacher);
    const auto made = (*controls_)("POST", "_test/classroom/sessions", &body);
    session_id_ = made["id"].get<std::string>();
    const nlohmann::json lessons{{"lessons", {{kLesson, {made["id"]}}}}};
    (void)(*controls_)("PUT", "_test/recordings/settings", &lessons);
    if (row_.grant_lifetime) {
      const nlohmann::json answer{{"lifetimeSeconds", *row_.grant_lifetime}};
      (void)(*controls_)("PUT", "_test/media/sessions/" + made["id"].get<std::string>() + "/answer", &answer);
    }
  }
  for (const auto& entry : row_.environment) {
    shared_.push_back(with_service(with_work(entry, work_.string()), service_ ? service_->url() : std::string()));
  }
}

void RowRun::start_roles() {
  for (const auto& role : row_.roles) {
    std::vector<std::string> mine = shared_;
    if (auto own = own_files_.find(role); own != own_files_.end()) mine.push_back(own->second);
    const auto& entries = role_entries_[role];
    mine.insert(mine.end(), entries.begin(), entries.end());
    for (const std::string& step : row_.media_ready) {
      const auto file = work_ / (role + "-" + step + "-ready");
      ready_files_[step].push_back(file);
      mine.push_back((step == "rotate" ? "KELU_MEDIA_ROTATE_READY=" : "KELU_MEDIA_DISMISS_READY=") + file.string());
    }
    running_.push_back(start_role(row_, role, work_, mine, rig_ ? rig_->enter(role) : std::vector<std::string>()));
    started_with_[role] = mine;
    lives_[role] = 1;
    ASSERT_GT(running_.back().pid, 0) << "cannot start " << row_.program;
  }
  set_up("programs");
}

// Until every role has ended, or the row's limit: the ready steps, the
// triggers and the links due back, at each line a role writes.
void RowRun::run_until_done() {
  // The outer limit ends the run's own children, each by its id.
  deadline_ = Clock::now() + row_.limit;
  triggers_ = row_.triggers;
  link_back_ = work_ / "link-back";
  link_cut_ = work_ / "link-cut";
  const bool partitions = std::any_of(triggers_.begin(), triggers_.end(), [](const Trigger& t) { return t.partition; });
  if (rig_ && !partitions) std::ofstream(link_back_) << "back";
  // A role's line wakes the loop as it is written: a role killed on a line
  // must not get through its next step first (a step's next look comes 50 ms
  // after its line, sooner than a 100 ms poll of the files).
  const LineWatch lines(running_);
  for (;;) {
    post_ready_steps();
    fire_triggers();
    heal_links();
    if (reap()) break;
    // A link due back wakes the loop when it is.
    auto most = std::chrono::milliseconds(100);
    for (const auto& [role, at] : heal_at_) {
      most = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()), 1ms, most);
    }
    lines.wait(most);
  }
}

void RowRun::post_ready_steps() {
  for (auto ready = ready_files_.begin(); ready != ready_files_.end();) {
    const auto& files = ready->second;
    if (!std::all_of(files.begin(), files.end(), [](const auto& file) { return std::filesystem::exists(file); })) {
      ++ready;
      continue;
    }
    const nlohmann::json nothing = nlohmann::json::object();
    (void)(*controls_)("POST", "_test/media/sessions/" + session_id_ + "/" + ready->first, &nothing);
    ready = ready_files_.erase(ready);
  }
}

void RowRun::fire_triggers() {
  for (auto& trigger : triggers_) {
    if (trigger.fired) continue;
    const auto printer = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.role == trigger.role; });
    if (printer == running_.end() || !check_judge::printed(file_text(printer->err), trigger.line)) continue;
    trigger.fired = true;
    say_action("on " + trigger.role + ": " + trigger.line);
    if (trigger.fault) post_fault(*trigger.fault);
    if (trigger.control) {
      say_action("control " + *trigger.control);
      control_call(*trigger.control);
    }
    if (trigger.restart) restart_role(*trigger.restart);
    if (trigger.restart_service) restart_service();
    if (trigger.partition) {
      std::string problem;
      const std::string& cut_role = trigger.partition->first;
      EXPECT_TRUE(trigger.media_only ? rig_->cut_media(cut_role, true, problem) : rig_->partition(cut_role, true, problem))
          << problem;
      heal_at_[cut_role] = Clock::now() + std::chrono::seconds(trigger.partition->second);
      media_only_[cut_role] = trigger.media_only;
      std::fprintf(stderr, "RIG_PARTITION %s cut%s\n", cut_role.c_str(), trigger.media_only ? " media" : "");
      say_action("cut " + cut_role + (trigger.media_only ? " media " : " link ") +
                 std::to_string(trigger.partition->second) + " s");
      std::ofstream(link_cut_) << "cut";
    }
    if (trigger.kill) {
      for (auto& process : running_) {
        if (process.role != *trigger.kill || process.status) continue;
        kill(process.pid, SIGKILL);
        killed_[process.role] = true;
      }
    }
  }
}

void RowRun::heal_links() {
  for (auto heal = heal_at_.begin(); heal != heal_at_.end();) {
    if (Clock::now() < heal->second) {
      ++heal;
      continue;
    }
    std::string problem;
    EXPECT_TRUE(media_only_[heal->first] ? rig_->cut_media(heal->first, false, problem)
                                         : rig_->partition(heal->first, false, problem))
        << problem;
    std::fprintf(stderr, "RIG_PARTITION %s healed\n", heal->first.c_str());
    say_action("healed " + heal->first);
    heal = heal_at_.erase(heal);
    if (heal_at_.empty()) std::ofstream(link_back_) << "back";
  }
}

void RowRun::say_action(const std::string& what) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::fprintf(stderr, "RUNNER_ACTION at_ms=%lld %s\n", static_cast<long long>(ms.count()), what.c_str());
}

void RowRun::restart_role(const std::string& role) {
  const auto process = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.role == role; });
  ASSERT_NE(process, running_.end()) << "no role " << role << " to start again";
  if (process->status) {
    // Its first life's end is its verdict: it did not last until now.
    ADD_FAILURE() << "the " << role << " had ended with status " << *process->status << " before it was to be killed:\n"
                  << file_text(process->err);
    say_action("the " + role + " had ended with status " + std::to_string(*process->status));
  } else {
    kill(process->pid, SIGKILL);
    waitpid(process->pid, nullptr, 0);
  }
  say_action("killed " + role);
  std::vector<std::string> environment = started_with_[role];
  environment.push_back("KELU_MEDIA_LESSON_REJOIN=1");
  *process = start_role(row_, role, work_, environment, rig_ ? rig_->enter(role) : std::vector<std::string>(),
                        ++lives_[role]);
  ASSERT_GT(process->pid, 0) << "cannot start the " << role << " again";
  say_action("started " + role + " again");
}

void RowRun::restart_service() {
  const int port = service_->port();
  kill(service_->pid(), SIGKILL);
  (void)service_->stop();
  say_action("killed the service");
  std::vector<std::string> arguments;
  for (const auto& argument : row_.service_arguments) arguments.push_back(with_work(argument, work_.string()));
  service_ = rig_ ? demo_class::start_service_at(rig_->address("service"), "eth0", rig_->enter("service"), arguments)
                  : demo_class::start_service(arguments);
  ASSERT_TRUE(service_ != nullptr) << "the service did not start again";
  EXPECT_EQ(service_->port(), port) << "the service came back on another port";
  say_action("started the service again");
}

namespace {

// A role that hangs is looked at before it is killed: the stacks of its
// threads go to the row's folder, which a failed row keeps. gdb is given a
// minute (a sanitized program's symbols take a while to read).
void save_stacks(pid_t pid, const std::filesystem::path& to) {
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    const std::string target = std::to_string(pid);
    execlp("timeout", "timeout", "60", "gdb", "-batch", "-nx", "-p", target.c_str(), "-ex", "thread apply all bt",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) waitpid(child, nullptr, 0);
}

}  // namespace

bool RowRun::reap() {
  bool all_done = true;
  for (auto& process : running_) {
    if (process.status) continue;
    int status = 0;
    if (waitpid(process.pid, &status, WNOHANG) == process.pid) {
      process.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      all_done = false;
    }
  }
  if (all_done) return true;
  if (Clock::now() <= deadline_) return false;
  for (auto& process : running_) {
    if (process.status) continue;
    const std::filesystem::path stacks = work_ / (process.role + ".stacks");
    save_stacks(process.pid, stacks);
    std::fprintf(stderr, "RUNNER_STACKS the %s's threads as it hung: %s\n", process.role.c_str(), stacks.c_str());
    kill(process.pid, SIGKILL);
    waitpid(process.pid, nullptr, 0);
    process.status = -1;
    ADD_FAILURE() << "the " << process.role << " did not end within " << row_.limit.count() << " s";
  }
  return true;
}

// Each role by its status and lines, and what it left in its folders.
void RowRun::judge_roles() {
  for (const auto& process : running_) {
    const std::string err = file_text(process.err);
    // The media repair's timings go to the runner's output, for the
    // benchmark that reads them (bench/media_cut_recovery.py).
    for (std::size_t at = err.find("MEDIA_STALL_"); at != std::string::npos; at = err.find("MEDIA_STALL_", at + 1)) {
      if (at > 0 && err[at - 1] != '\n') continue;
      const auto end = err.find('\n', at);
      std::fprintf(stderr, "ROLE_LINE %s %s\n", process.role.c_str(), err.substr(at, end - at).c_str());
    }
    const auto wanted = row_.per_role.find(process.role);
    const RoleRow none;
    const RoleRow& want = wanted == row_.per_role.end() ? none : wanted->second;
    // A role this run ended is judged by the lines it printed before.
    const int status = killed_.contains(process.role) ? 0 : *process.status;
    const std::string verdict = want.failure ? check_judge::judge_failure(err, status, want.lines, *want.failure)
                                             : check_judge::judge_pass(err, status, want.lines);
    EXPECT_EQ(verdict, "") << "the " << process.role << ":\n" << err;
    if (!row_.shot_dir) {
      EXPECT_FALSE(check_judge::printed(err, "UI_SHOT {}")) << "the " << process.role << ":\n" << err;
    }
    for (const auto& pattern : row_.absent) {
      EXPECT_FALSE(check_judge::printed(err, pattern)) << "the " << process.role << " printed a line " << pattern;
    }
    for (const auto& prefix : row_.left_none) {
      for (const auto& entry : std::filesystem::directory_iterator(work_ / process.role / "tmp")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(prefix))
            << "the " << process.role << " left " << entry.path();
      }
    }
    std::fprintf(stderr, "--- %s (status %d)\n%s", process.role.c_str(), *process.status, err.c_str());
  }
}

// The recordings, the copies of the class, the recovery file and the
// pictures the row asks for.
void RowRun::judge_files() {
  if (row_.recording && !::testing::Test::HasFailure()) expect_recordings_kept(work_, *service_);
  if (rig_) {
    expect_same_documents(work_ / "documents", row_.roles);
    expect_recovery_consistent(work_);
  }
  if (row_.shots >= 0) {
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shots_)) {
      if (entry.path().extension() == ".png" && entry.file_size() > 0) ++pictures;
    }
    EXPECT_EQ(pictures, row_.shots);
  }
  for (const auto& entry : std::filesystem::directory_iterator(shots_)) {
    const std::string name = entry.path().filename().string();
    const std::pair<std::string, std::pair<int, int>>* wanted = nullptr;
    for (const auto& rule : row_.png_sizes) {
      if (name.starts_with(rule.first) && (wanted == nullptr || rule.first.size() > wanted->first.size())) wanted = &rule;
    }
    if (wanted == nullptr || entry.path().extension() != ".png") continue;
    EXPECT_EQ(png_size(entry.path()), std::optional(wanted->second)) << name;
  }
}

void RowRun::finish() {
  if (peer_ > 0) {
    kill(peer_, SIGTERM);
    int status = 0;
    waitpid(peer_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the peer:\n" << file_text(work_ / "peer.err");
  }
  service_.reset();
  if (speech_) std::fprintf(stderr, "RUNNER_SPEECH plays=%llu\n", static_cast<unsigned long long>(speech_->plays()));
  speech_.reset();
  pulse_.reset();
  child_process::stop(*display_);
  // A failed row keeps its folder (the programs' logs, shots and ready files)
  // for a look, and says where it is; so does a row asked to keep it.
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "RUNNER_KEPT the row's folder: %s\n", work_.c_str());
  } else if (!row_.keep) {
    std::filesystem::remove_all(work_);
  }
}

// A live class needs a private network and a network rig needs its hosts:
// CI's machines can make them (scripts/private-network and the rig's
// packages come with scripts/setup), so there a row that cannot is broken,
// not skipped. Elsewhere CTest reports the skip as such (the rows'
// SKIP_REGULAR_EXPRESSION), never as a pass.
void skip_where_impossible(const Row& row) {
  const bool private_network = std::getenv("KELU_MEDIA_ADDRESS") != nullptr && std::getenv("KELU_MEDIA_INTERFACE") != nullptr;
  const char* ci = std::getenv("CI");
  const bool on_ci = ci != nullptr && std::string_view(ci) == "true";
  if (row.service && !private_network) {
    if (on_ci) FAIL() << "no private network here although CI=true: the live class of this row cannot run";
    GTEST_SKIP() << "no private network here: a live class is not tried";
  }
  if (row.hosts) {
    if (const auto missing = network_rig::Rig::unavailable()) {
      if (on_ci) FAIL() << "no network of test hosts here although CI=true: " << *missing;
      GTEST_SKIP() << "no network of test hosts here: " << *missing;
    }
  }
}

TEST(CheckRunner, RowPasses) {
  const auto row = check_row::read_row(arguments());
  ASSERT_TRUE(row.has_value()) << row.error();
  skip_where_impossible(*row);
  if (IsSkipped() || HasFatalFailure()) return;

  RowRun run(*row);
  ASSERT_NO_FATAL_FAILURE(run.make_folders());
  ASSERT_NO_FATAL_FAILURE(run.start_display_and_sound());
  ASSERT_NO_FATAL_FAILURE(run.make_hosts());
  ASSERT_NO_FATAL_FAILURE(run.start_service());
  ASSERT_NO_FATAL_FAILURE(run.measure_links());
  ASSERT_NO_FATAL_FAILURE(run.grant_media());
  run.post_start_faults();
  ASSERT_NO_FATAL_FAILURE(run.make_session());
  ASSERT_NO_FATAL_FAILURE(run.start_roles());
  run.run_until_done();
  run.judge_roles();
  run.judge_files();
  run.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == kPeerFlag) return run_publishing_peer();
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) arguments().emplace_back(argv[i]);
  return RUN_ALL_TESTS();
}
