// Diagnostics events: named, structured records written as JSON lines by a
// background writer. Recording never fails and never blocks its caller; an
// event is dropped when the log is off or its queue or file is full.
//
// The log: one file per process in the log folder (`app::logs()`), named
// "media-{start time as %Y%m%dT%H%M%SZ in UTC}-{pid}.jsonl", created new with
// mode 0600 (the folder and its parents with 0777 before the umask). Each
// record is one compact JSON object followed by a line feed:
//   {"at": RFC 3339 UTC time with "+00:00" and a fraction of 3, 6 or 9 digits
//          only when not zero,
//    "version": the app version or "unknown", "pid": the process id,
//    "event": the name, "data": the payload unchanged}
// The writer (a thread named "media-log") takes records from a queue of 128;
// a record offered to a full queue is dropped. It stops for good before a
// record whose text would carry the file past 8 MiB, and on a write error.
// The first event of the process starts it and prints
// "Media diagnostics: {file path}" to standard error; a failed start is not
// retried, and the log stays off for the process.
//
// Upload: the recent log files (non-empty, modified within 7 days) go to the
// service gzip-compressed (`kit::zlib::gzip`), each once per service address
// and size, as recorded in a marker file beside each ("media-X.sent" for
// "media-X.jsonl") holding one line "{service base} {size}" per service
// address.
//
// Monitor: turns the media transport's status snapshots into the events
// "media-state" (on every change of the selected state members) and
// "media-frames" (with each state change, and every 5 s in the room).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.h"
#include "kit/result.h"

namespace quro_core::media_diagnostics {

// Records one event: `name` in kebab-case ("app-start"), `data` a JSON
// object whose member order is kept.
void event(std::string_view name, nlohmann::ordered_json data);

// Where events go: `event` in the product, a recorder in tests.
using Sink = std::function<void(std::string_view name, nlohmann::ordered_json data)>;

// ---- Records and files ---------------------------------------------------

// {"at", "version", "pid", "event", "data"} in that order.
nlohmann::ordered_json make_record(kit::WallTime at, std::string_view version, pid_t pid,
                                   std::string_view name, nlohmann::ordered_json data);

// "media-20261212T030000Z-4242.jsonl" for a writer started at `start`.
std::string log_file_name(kit::WallTime start, pid_t pid);

// The marker file of a log file: the same name with the extension "sent".
std::filesystem::path marker_path(const std::filesystem::path& log_file);

// ---- The queue between callers and the writer ------------------------------

enum class Offer { Queued, Dropped };

// A bounded first-in first-out queue of records. Thread-safe.
class RecordQueue {
 public:
  explicit RecordQueue(std::size_t capacity);
  RecordQueue(const RecordQueue&) = delete;
  RecordQueue& operator=(const RecordQueue&) = delete;
  ~RecordQueue();

  // Queues without waiting; Dropped when full or closed.
  Offer offer(nlohmann::ordered_json record);
  // Waits for the next record; none once the queue is closed and empty.
  std::optional<nlohmann::ordered_json> take();
  // No further records are taken; waiting ones can still be taken.
  void close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- The writer -------------------------------------------------------------

struct LogSettings {
  static constexpr std::size_t kQueueCapacity = 128;
  static constexpr std::uint64_t kByteLimit = 8 * 1024 * 1024;

  std::filesystem::path folder;
  kit::Clock* clock = nullptr;  // the system clock when none; must outlive
  pid_t pid = 0;                // the process id when 0
  std::size_t queue_capacity = kQueueCapacity;
  std::uint64_t byte_limit = kByteLimit;
  // Receives the "Media diagnostics: {path}" line (with its line feed);
  // standard error when empty.
  std::function<void(std::string_view line)> announce;
  // The version records carry; `app::version()` when empty.
  std::function<std::string()> version;
};

// One log file and its writer thread.
class Log {
 public:
  // Creates the folder and the file, starts the writer and announces the
  // file. Fails with a short English reason.
  static Result<std::unique_ptr<Log>> start(LogSettings settings);

  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  // Closes the queue; the writer writes what is queued, then ends.
  ~Log();

  // Builds the record for this moment and offers it to the queue.
  Offer record(std::string_view name, nlohmann::ordered_json data);

  const std::filesystem::path& file() const;

 private:
  struct Writer;
  explicit Log(std::unique_ptr<Writer> writer);

  std::unique_ptr<Writer> writer_;
};

// ---- Monitor ----------------------------------------------------------------

struct MonitorOptions {
  kit::Clock* clock = nullptr;  // the system clock when none; must outlive
  Sink sink;                    // `event` when empty
};

// Watches one media session's status snapshots. Used from one thread.
class Monitor {
 public:
  static constexpr std::chrono::seconds kFramesInterval{5};

  explicit Monitor(MonitorOptions options = {});

  // Records "media-state" when the selected state members changed (and
  // then "media-frames" as well), else "media-frames" when the phase is the
  // integer 2 and 5 s have passed since the last one.
  void observe(const nlohmann::json& status, std::uint64_t ui_frames);
  // The same for the status the last `observe` was given: its members are
  // known unchanged, so only "media-frames" can be due.
  void observe_unchanged(const nlohmann::json& status, std::uint64_t ui_frames);

 private:
  void record_frames(const nlohmann::json& status, std::uint64_t ui_frames);

  kit::Clock& clock_;
  Sink sink_;
  nlohmann::ordered_json last_state_;
  kit::MonotonicTime last_frames_;
};

}  // namespace quro_core::media_diagnostics
