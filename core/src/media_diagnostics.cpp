/*
 * Events cross two threads here. The calling thread stamps a record and puts it into a bounded
 * queue; one writer thread takes records out, turns them into text and appends them to the file.
 * The first event starts the log and publishes a pointer to it that later events load. The queue
 * is the state both threads change, under its mutex, and closing it is what lets the writer end.
 * The monitor sits in front and decides which status snapshots become events.
 */
#include "media_diagnostics.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app.h"
#include "kit/base64.h"
#include "kit/files.h"
#include "kit/json.h"
#include "kit/rfc3339.h"
#include "kit/text.h"

namespace quro_core::media_diagnostics {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// ---- Records and files --------------------------------------------------------

Json make_record(kit::WallTime at, std::string_view version, pid_t pid, std::string_view name, Json data) {
  // Ordered JSON keeps insertion order, so the order of these assignments is the member order in
  // the written line.
  Json record = Json::object();
  record["at"] = kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(at),
                                        kit::FractionDigits::GroupsOfThree);
  record["version"] = std::string(version);
  record["pid"] = static_cast<std::int64_t>(pid);
  record["event"] = std::string(name);
  record["data"] = std::move(data);
  return record;
}

// The stamp has whole seconds: a start at 03:00:00.900 gives "030000". Two logs started by one
// process within the same second therefore get the same name, and the exclusive create in
// `Log::start` refuses the second. If the calendar conversion fails, the plain count of seconds
// takes the stamp's place.
std::string log_file_name(kit::WallTime start, pid_t pid) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(start));
  std::tm parts{};
  char stamp[32] = {};
  if (::gmtime_r(&seconds, &parts) == nullptr ||
      std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%SZ", &parts) == 0) {
    std::snprintf(stamp, sizeof(stamp), "%lld", static_cast<long long>(seconds));
  }
  return "media-" + std::string(stamp) + "-" + std::to_string(pid) + ".jsonl";
}

std::filesystem::path marker_path(const std::filesystem::path& log_file) {
  std::filesystem::path marker = log_file;
  marker.replace_extension("sent");
  return marker;
}

// ---- The queue ------------------------------------------------------------------

struct RecordQueue::State {
  // Guards `records` and `closed`; `capacity` is set in the constructor, before any other thread
  // can see the queue.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Json> records;
  std::size_t capacity = 0;
  bool closed = false;
};

RecordQueue::RecordQueue(std::size_t capacity) : state_(std::make_unique<State>()) {
  state_->capacity = capacity;
}

RecordQueue::~RecordQueue() = default;

Offer RecordQueue::offer(Json record) {
  {
    std::lock_guard lock(state_->mutex);
    // Tested under the same lock as the push, so concurrent callers cannot together exceed the
    // capacity. A capacity of 0 drops every record.
    if (state_->closed || state_->records.size() >= state_->capacity) return Offer::Dropped;
    state_->records.push_back(std::move(record));
  }
  // Notified after the lock is released, so the woken writer does not run straight into a held
  // mutex.
  state_->ready.notify_one();
  return Offer::Queued;
}

std::optional<Json> RecordQueue::take() {
  std::unique_lock lock(state_->mutex);
  // The predicate covers spurious wake-ups and records queued before the wait began.
  state_->ready.wait(lock, [&] { return state_->closed || !state_->records.empty(); });
  // Emptiness decides here, not `closed`: records queued before the close are still handed out,
  // and only then does the taker get nothing.
  if (state_->records.empty()) return std::nullopt;
  Json record = std::move(state_->records.front());
  state_->records.pop_front();
  return record;
}

void RecordQueue::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->ready.notify_all();
}

// ---- The writer -------------------------------------------------------------------

struct Log::Writer {
  // `queue` reads its capacity from the member `settings`, since `settings_in` has been moved from
  // by then. This relies on `settings` being declared before `queue`.
  Writer(LogSettings settings_in, kit::Clock& clock_in, std::filesystem::path file_in)
      : settings(std::move(settings_in)),
        clock(clock_in),
        file(std::move(file_in)),
        queue(settings.queue_capacity) {}

  // The close must come before the join, or the writer would wait in `take` forever. The thread is
  // not joinable when starting it threw.
  ~Writer() {
    queue.close();
    if (thread.joinable()) thread.join();
  }

  // The writer thread: records in the order received, until every sender is
  // gone, the byte limit would be passed, or a write fails.
  void run(kit::UniqueFd fd) {
    ::pthread_setname_np(::pthread_self(), "media-log");
    std::uint64_t written = 0;
    while (std::optional<Json> record = queue.take()) {
      // Indent -1 keeps the record on one line. The replace handler substitutes invalid UTF-8; the
      // default handler would throw, and an exception leaving this thread would end the process.
      std::string text = record->dump(-1, ' ', false, Json::error_handler_t::replace);
      // With a limit of 100 and 60 bytes written, a text of 40 bytes still goes out and one of 41
      // ends the loop. A shorter record that comes later is not tried.
      if (written + text.size() > settings.byte_limit) break;
      text.push_back('\n');
      if (!kit::write_all(fd.get(), text)) break;
      written += text.size();
    }
    // Later records are refused at once instead of piling up unread.
    queue.close();
  }

  LogSettings settings;
  kit::Clock& clock;
  std::filesystem::path file;
  RecordQueue queue;
  // Declared last, so it is destroyed before the members that its function uses.
  std::jthread thread;
};

Result<std::unique_ptr<Log>> Log::start(LogSettings settings) {
  kit::Clock& clock = settings.clock != nullptr ? *settings.clock : kit::system_clock();
  if (settings.pid == 0) settings.pid = ::getpid();
  if (!settings.version) settings.version = [] { return app::version(); };

  if (auto made = kit::make_folders(settings.folder); !made) return fail("create log folder: " + made.error());

  std::filesystem::path file = settings.folder / log_file_name(clock.wall(), settings.pid);
  // O_EXCL makes an existing file of this name an error, so `run` can count written bytes from
  // zero.
  kit::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                          kit::kPrivateFileMode));
  if (!fd.valid()) return fail(kit::system_reason("create log file"));
  // The umask may only have narrowed the mode; make it exactly 0600.
  if (::fchmod(fd.get(), kit::kPrivateFileMode) != 0) return fail(kit::system_reason("chmod log file"));

  // `settings` is moved from after this line; read `writer->settings` instead. `clock` stays
  // usable because it refers to an object outside the settings.
  auto writer = std::make_unique<Writer>(std::move(settings), clock, file);
  try {
    // The raw pointer stays good when the `unique_ptr` moves into the `Log`, because the `Writer`
    // itself does not move. The lambda is mutable so that it can move the descriptor out to `run`.
    writer->thread = std::jthread([raw = writer.get(), owned = std::move(fd)]() mutable {
      raw->run(std::move(owned));
    });
  } catch (const std::system_error& failure) {
    return fail(std::string("start log writer: ") + failure.what());
  }

  std::string line = "Media diagnostics: " + writer->file.string() + "\n";
  if (writer->settings.announce) {
    writer->settings.announce(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
  return std::unique_ptr<Log>(new Log(std::move(writer)));
}

Log::Log(std::unique_ptr<Writer> writer) : writer_(std::move(writer)) {}

// Destroys the `Writer`, which joins its thread, so this blocks until the queued records are
// written or the writer has stopped early.
Log::~Log() = default;

const std::filesystem::path& Log::file() const { return writer_->file; }

Offer Log::record(std::string_view name, Json data) {
  // Time and version are taken on the calling thread, so "at" tells when the event happened, not
  // when it was written. The version function can run on several threads at once.
  Json record = make_record(writer_->clock.wall(), writer_->settings.version(), writer_->settings.pid, name,
                            std::move(data));
  return writer_->queue.offer(std::move(record));
}

// ---- The process's log ------------------------------------------------------------

namespace {

std::once_flag process_start;
// Set once after a successful start; cleared before the log is destroyed at
// exit, so a late event is dropped instead of reaching a destroyed writer.
std::atomic<Log*> process_log{nullptr};

struct ProcessLog {
  std::unique_ptr<Log> log;
  ~ProcessLog() { process_log.store(nullptr, std::memory_order_release); }
};

// Each early return leaves `process_log` null, which makes `event` drop everything.
void start_process_log() {
  std::optional<std::filesystem::path> folder = app::logs();
  if (!folder) return;
  LogSettings settings;
  settings.folder = *folder;
  Result<std::unique_ptr<Log>> started = Log::start(std::move(settings));
  if (!started) return;
  static ProcessLog owner;
  owner.log = std::move(*started);
  // The release store pairs with the acquire load in `event`: a thread that sees the pointer also
  // sees the finished log.
  process_log.store(owner.log.get(), std::memory_order_release);
}

}  // namespace

void event(std::string_view name, nlohmann::ordered_json data) {
  // Threads that arrive during the first call wait here until the start has finished or failed.
  std::call_once(process_start, start_process_log);
  Log* log = process_log.load(std::memory_order_acquire);
  if (log == nullptr) return;
  log->record(name, std::move(data));
}

// ---- Monitor ----------------------------------------------------------------------

namespace {

// A change in one of these values writes a record, so a steadily running counter in this list
// would log on nearly every `observe`.
constexpr std::string_view kStateMembers[] = {
    "phase", "sdk", "error", "warning", "mic", "camera", "synthetic", "cameraPermission", "micPermission",
    "cameraDeviceCount", "cameraSelectionMissing", "cameraSelectionFailed", "cameraAttempt",
    "cameraStartRequested", "micStartRequested", "cameraReady", "micReady", "firstLocal", "firstRemote",
    "firstAudio", "frameDelegateResult", "remoteFrameDelegateResult", "remotePresent", "remoteVideo",
    "exitReason", "windowVisible", "windowOccluded", "serverSilent",
};

// Running counters and rates: they are sampled, and their changes trigger nothing.
constexpr std::string_view kFrameMembers[] = {
    "localFrames", "remoteFrames", "renderCallbacks", "rejectedFrames", "renderFormat", "txVideo",
    "rxVideo", "txAudio", "rxAudio", "rxFps", "rtt",
};

// The result follows the order of `members`, not that of `status`. Absent members are left out
// rather than set to null, so one that appears or vanishes also changes the selection.
template <std::size_t Count>
Json select(const nlohmann::json& status, const std::string_view (&members)[Count]) {
  Json selected = Json::object();
  if (!status.is_object()) return selected;
  for (std::string_view member : members) {
    auto found = status.find(std::string(member));
    if (found != status.end()) selected[std::string(member)] = Json(*found);
  }
  return selected;
}

// The type test matters because the library compares numbers by value: 2.0 would equal 2 without
// it.
bool in_room(const nlohmann::json& status) {
  if (!status.is_object()) return false;
  auto phase = status.find("phase");
  return phase != status.end() && phase->is_number_integer() && *phase == 2;
}

}  // namespace

// The interval counts from construction, so without a state change the first frames record is due
// 5 s later. `clock_` must be declared before `last_frames_`, which reads it.
Monitor::Monitor(MonitorOptions options)
    : clock_(options.clock != nullptr ? *options.clock : kit::system_clock()),
      sink_(std::move(options.sink)),
      last_frames_(clock_.now()) {
  if (!sink_) sink_ = [](std::string_view name, Json data) { event(name, std::move(data)); };
}

void Monitor::observe(const nlohmann::json& status, std::uint64_t ui_frames) {
  Json state = select(status, kStateMembers);
  if (!kit::json_equal(state, last_state_)) {
    // Passes a copy, because `state` is still needed as the next comparison's reference.
    sink_("media-state", state);
    last_state_ = std::move(state);
  } else if (!in_room(status) || clock_.now() - last_frames_ < kFramesInterval) {
    return;
  }
  // A state change also restarts the interval: with frames recorded at 0 s and a change at 3 s,
  // the next periodic record is due at 8 s, not 5 s.
  record_frames(status, ui_frames);
}

void Monitor::observe_unchanged(const nlohmann::json& status, std::uint64_t ui_frames) {
  if (!in_room(status) || clock_.now() - last_frames_ < kFramesInterval) return;
  record_frames(status, ui_frames);
}

void Monitor::record_frames(const nlohmann::json& status, std::uint64_t ui_frames) {
  Json frames = select(status, kFrameMembers);
  frames["uiFrames"] = ui_frames;
  sink_("media-frames", std::move(frames));
  last_frames_ = clock_.now();
}

}  // namespace quro_core::media_diagnostics
