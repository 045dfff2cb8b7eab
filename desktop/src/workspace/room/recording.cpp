/*
 * Records a live class into one MP4 at a time and hands the files on for upload. Each tick takes
 * one of three paths: it keeps a running recording in step with the board, waits for the last one
 * to be finished, or claims a file name and starts the recorder. Stopping splits in two: the
 * capture ends on the calling thread, and a closure given to the finisher completes the file, the
 * side file, the reports and the upload. The path being written sits in a process-wide slot under
 * a mutex, which the upload threads query. `Recording` has no lock of its own; the finishing
 * thread signals back only through the atomic it shares with it.
 */
#include "workspace/room/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "app.h"
#include "control/recordings/live.h"
#include "control/recordings/notes.h"
#include "control/recordings/upload.h"
#include "kit/files.h"
#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"
#include "native_services.h"
#include "realtime/thread_keeper.h"
#include "toolkit/window.h"

namespace workspace::room::recording {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;
namespace recordings = quro_core::control::recordings;

constexpr auto kRetryAfter = 30s;
// In window points and exclusive: a board with a side of exactly 100 starts no recording.
constexpr float kSmallestSide = 100;
// Attempt 0 is the bare name, so the last suffix tried is "-999".
constexpr int kMostNameTries = 1000;
constexpr std::size_t kSettingsLargest = 64 * 1024;

// A function-local static is built on first use, and that is thread-safe. Every access to the slot
// takes this lock first.
std::mutex& writing_lock() {
  static std::mutex lock;
  return lock;
}
// Empty while no file is being written. The caller gets a reference, so it must hold
// `writing_lock` for as long as it uses it.
std::optional<std::filesystem::path>& writing_slot() {
  static std::optional<std::filesystem::path> slot;
  return slot;
}

// Null, text, fractions and negative numbers all read as 0. Both integer kinds are accepted
// because a JSON value built from a signed C++ integer stays signed even when it is positive.
std::uint64_t record_unsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return 0;
}

// The same path, compared component by component.
bool same_video(const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) == 0; }

toolkit::Bounds bounds_of(const Area& area) {
  return toolkit::Bounds{{area.x, area.y}, {area.width, area.height}};
}

// The native recorder behind the room's recorder seam.
class KeluRecorder final : public Recorder {
 public:
  bool start(toolkit::Window& window, const std::filesystem::path& path, const Area& area, std::uint32_t lines) override {
    return native::record_start(window, path.native(), bounds_of(area), static_cast<std::int32_t>(lines));
  }
  // Without a native status the answer is an empty object, so callers look up "error" or "lines"
  // and find nothing.
  nlohmann::json status() override { return native::record_status().value_or(nlohmann::json::object()); }
  void move(const Area& area) override { native::record_area(bounds_of(area)); }
  // Detaching happens now, finishing when the returned function is called. `std::function` needs a
  // copyable callable, so the detached recording is held by a shared pointer and every copy
  // finishes the same one.
  FinishFile stop() override {
    auto detached = std::make_shared<native::DetachedRecording>(native::record_detach());
    return [detached] { return detached->finish(); };
  }
};

// Runs `work` on a thread the process keeps until it ends; a thread that
// cannot be made leaves the upload to a later stop.
template <class Work>
void keep_upload(Work work) {
  try {
    quro_core::realtime::keeper::keep(quro_core::realtime::start_worker(std::move(work)));
  } catch (const std::system_error&) {
  }
}

}  // namespace

std::optional<std::filesystem::path> writing() {
  const std::lock_guard lock(writing_lock());
  return writing_slot();
}

void set_writing(std::optional<std::filesystem::path> path) {
  const std::lock_guard lock(writing_lock());
  writing_slot() = std::move(path);
}

namespace {

// Clears `WRITING` when it still names `video`.
void clear_writing(const std::filesystem::path& video) {
  // Comparing and clearing happen under one lock, so a slot that names another recording by now is
  // left alone.
  const std::lock_guard lock(writing_lock());
  if (writing_slot() && same_video(*writing_slot(), video)) writing_slot().reset();
}

}  // namespace

std::optional<std::filesystem::path> directory(const std::vector<std::string>& arguments) {
  // Looked at before the arguments, so a check run still records when the variable names a folder.
  if (const char* named = std::getenv("KELU_RECORDING_DIR")) return std::filesystem::path(named);
  for (const auto& argument : arguments) {
    if (argument == "--smoke" || argument.ends_with("-smoke")) return std::nullopt;
  }
  // The one per-user recordings folder: the upload loop and the replay of a
  // local copy look where the room writes.
  return quro_core::app::recordings();
}

std::optional<std::filesystem::path> directory() { return directory(native::process_arguments()); }

bool recorded(const ordered_json& session) {
  // An explicit false in the session wins over a policy default of true.
  const auto& on = member_or_null(session, "recording");
  if (on.is_boolean()) return on.get<bool>();
  return quro_core::kit::json_access::flag(member_or_null(session, "policy"), "recordingDefault");
}

// Heights up to 1080 always fit. Above that, a board of 16:9 or wider is judged by its width and a
// narrower one by its height. For 1440 lines a 2560 × 1400 board fits: 23040 >= 22400 makes it a
// wide one, and 2560 reaches 1440 * 16 / 9 = 2560.
bool fits(std::uint32_t lines, float width, float height) {
  if (lines <= 1080) return true;
  const float needed = static_cast<float>(lines);
  if (9 * width >= 16 * height) return width >= needed * 16 / 9;
  return height >= needed;
}

std::uint32_t size_limit(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return kDefaultLimit;
  const auto read = quro_core::kit::read_regular_file(*folder / "settings.json", kSettingsLargest);
  if (!read || !*read) return kDefaultLimit;
  // With exceptions turned off, malformed text gives a discarded value instead of a throw out of
  // the tick.
  const auto parsed = nlohmann::json::parse(**read, nullptr, false);
  const auto& lines = member_or_null(parsed, "lines");
  if (!lines.is_number_unsigned() && !(lines.is_number_integer() && lines.get<std::int64_t>() >= 0)) return kDefaultLimit;
  // Compared in 64 bits: 4294968376, which is 2^32 + 1080, would pass for 1080 if it were narrowed
  // first.
  const auto value = record_unsigned(lines);
  for (const auto& row : kSizes) {
    if (row.lines == value) return row.lines;
  }
  return kDefaultLimit;
}

// Walks the table from its largest row down, so it relies on `kSizes` being in ascending order.
// With a limit of 2160 and a board of 2560 × 1440, 2160 would need a width of 3840 and is passed
// over; 1440 needs 2560 and is returned.
std::uint32_t choose_size(std::uint32_t limit, float width, float height) {
  for (auto row = kSizes.rbegin(); row != kSizes.rend(); ++row) {
    if (row->lines <= limit && fits(row->lines, width, height)) return row->lines;
  }
  // Reached only with a limit below 720, because the 720 row always fits.
  return 720;
}

// Availability depends on the board alone; the saved limit plays no part.
std::vector<SizeChoice> sizes(float width, float height) {
  std::vector<SizeChoice> rows;
  for (const auto& row : kSizes) rows.push_back({row.lines, row.label, fits(row.lines, width, height)});
  return rows;
}

// Best effort: a folder or file that cannot be written is passed over silently, and the choice
// then does not reach `size_limit` at the next start.
void save_lines(const std::filesystem::path& folder, std::uint32_t lines) {
  if (!quro_core::kit::make_private_folder(folder)) return;
  (void)quro_core::kit::save_atomic(folder / "settings.json", ordered_json{{"lines", lines}}.dump());
}

std::string stamp(quro_core::kit::WallTime at) {
  // Fractions are dropped, never rounded up: 08:30:00.9 gives "083000".
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32] = {};
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return std::string(text, length);
}

std::string utc_text(quro_core::kit::WallTime at) {
  return quro_core::kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(at),
                                           quro_core::kit::FractionDigits::GroupsOfThree);
}

// The folder name is built from the parsed id, not from the given text, so different spellings of
// one id share a folder and text with slashes never becomes part of a path.
quro_core::Result<std::filesystem::path> session_folder(const std::filesystem::path& root, std::string_view session_id) {
  const auto id = quro_core::kit::Uuid::parse(session_id);
  if (!id) return quro_core::fail(std::string(kCannotWrite));
  const auto folder = root / id->to_string();
  if (!quro_core::kit::make_private_folder(root) || !quro_core::kit::make_private_folder(folder)) {
    return quro_core::fail(std::string(kCannotWrite));
  }
  return folder;
}

quro_core::Result<std::filesystem::path> claim_file(const std::filesystem::path& folder, std::string_view name) {
  for (int attempt = 0; attempt < kMostNameTries; ++attempt) {
    const std::string stem = attempt == 0 ? std::string(name) : std::string(name) + "-" + std::to_string(attempt);
    const auto video = folder / (stem + ".mp4");
    std::error_code error;
    // A leftover side file makes its name taken even when its MP4 is gone. The status does not
    // follow links, so a dangling link counts as taken too, and so does a lookup that fails with
    // anything but "not found".
    if (std::filesystem::symlink_status(recordings::notes_of(video), error).type() !=
        std::filesystem::file_type::not_found) {
      continue;
    }
    // `O_EXCL` makes the test and the creation one step, so two starts cannot both get the name.
    // Only the name is wanted here, so the descriptor is closed at once.
    const int fd = ::open(video.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return video;
    }
    // Only a taken name is worth another suffix; a missing permission or a full disk would fail
    // the next names as well.
    if (errno != EEXIST) break;
  }
  return quro_core::fail(std::string(kCannotWrite));
}

std::shared_ptr<Recorder> native_recorder() { return std::make_shared<KeluRecorder>(); }

Finisher thread_finisher() {
  return [](std::function<void()> finish) {
    try {
      // Passed as a copy, because the catch below still has to call `finish` when no thread
      // starts.
      quro_core::realtime::keeper::keep(quro_core::realtime::start_worker(finish));
    } catch (const std::system_error&) {
      // No thread to be had: the file is finished here rather than lost.
      finish();
    }
  };
}

Uploads thread_uploads() {
  Uploads uploads;
  uploads.live = [](quro_core::control::Client client, std::filesystem::path video) {
    keep_upload([client = std::move(client), video = std::move(video)]() mutable {
      // The callback turns false once the finish clears the slot, which tells the live upload that
      // the file no longer grows. It refers to the closure's own `video`, which lasts as long as
      // this call.
      recordings::upload_live(client, video, [&video] {
        const auto now = writing();
        return now && same_video(*now, video);
      });
    });
  };
  uploads.after_stop = [](quro_core::control::Client client, std::filesystem::path folder) {
    keep_upload([client = std::move(client), folder = std::move(folder)]() mutable {
      while (recordings::uploading()) std::this_thread::sleep_for(2s);
      (void)recordings::upload_all(client, folder, [](const std::filesystem::path& video) {
        // A new recording may have started in this folder during the wait above; this picks out
        // the file still being written.
        const auto now = writing();
        return now && same_video(*now, video);
      });
    });
  };
  return uploads;
}

namespace {

// The recorder's own error text becomes the notice when there is one; otherwise `cannot_write`
// selects between the two fixed texts. Setting `failed_at` begins the pause before `drive` tries
// again.
void record_failure(Recording& recording, bool cannot_write, quro_core::kit::MonotonicTime now, Effects& effects) {
  const auto status = effects.recorder.status();
  const auto error = status.is_object() && status.contains("error") ? status["error"] : nlohmann::json();
  // `status` is plain json and the report takes ordered_json, so the error crosses over as text.
  // Without an error the report carries null.
  if (effects.report) effects.report("recording-failed", ordered_json{{"error", ordered_json::parse(error.dump())}});
  recording.failed_at = now;
  if (error.is_string() && !error.get_ref<const std::string&>().empty()) {
    recording.notice = error.get<std::string>();
  } else {
    recording.notice = std::string(cannot_write ? kCannotWrite : kCannotStart);
  }
}

}  // namespace

void drive(Recording& recording, const Tick& tick, toolkit::Window& window, Effects& effects) {
  // Runs ahead of every return, so the uploads get the readings on ticks without a recording too.
  // Missing readings are passed as 0.
  recordings::network(record_unsigned(member_or_null(tick.media_status, "rtt")),
                      record_unsigned(member_or_null(tick.media_status, "upLoss")));
  const auto& session = member_or_null(tick.state.room, "session");
  const bool on = recorded(session);
  if (recording.file) {
    // The role and `live` are asked only at the start; a recording that runs does not end because
    // `live` drops.
    if (!on || !tick.state.in_class() || tick.state.ended()) {
      stop(recording, effects);
      return;
    }
    // The recorder hears of the board only when its rectangle has changed.
    if (recording.area == tick.bounds) return;
    recording.area = tick.bounds;
    effects.recorder.move(tick.bounds);
    return;
  }
  if (recording.finishing) {
    // Pairs with the release store at the end of the finish: once `done` is seen, the cleared slot
    // and the other writes of that thread are visible here.
    if (!recording.finishing->done.load(std::memory_order_acquire)) return;
    recording.finishing.reset();
  }
  if (!on || tick.state.role() != "teacher" || !tick.state.live || !tick.state.in_class() || tick.state.ended()) return;
  // Written as a negated "greater than" so that a NaN side is refused as well.
  if (!(tick.bounds.width > kSmallestSide && tick.bounds.height > kSmallestSide)) return;
  // Whole seconds are compared, so 29.9 s counts as 29 and still waits. Without the pause a
  // lasting failure would be tried and reported on every tick.
  if (recording.failed_at &&
      std::chrono::duration_cast<std::chrono::seconds>(tick.now - *recording.failed_at) < kRetryAfter) {
    return;
  }
  if (!tick.folder) return;

  const auto& id = member_or_null(session, "id");
  const std::string session_id = id.is_string() ? id.get<std::string>() : std::string();
  const auto folder = session_folder(*tick.folder, session_id);
  const auto claimed = folder ? claim_file(*folder, stamp(tick.wall)) : quro_core::Result<std::filesystem::path>(quro_core::fail(std::string(kCannotWrite)));
  // The bounds are in window points and `choose_size` wants pixels, hence the scale. A 1280 × 720
  // board at scale 2 is 2560 × 1440: with 1440 saved it records 1440 lines, with nothing saved
  // 1080.
  const std::uint32_t chosen =
      choose_size(size_limit(tick.folder), tick.bounds.width * tick.scale, tick.bounds.height * tick.scale);
  if (!claimed) {
    record_failure(recording, true, tick.now, effects);
    return;
  }
  const std::filesystem::path video = *claimed;
  // The claim kept the name from a second start; the recorder creates the
  // file itself, exclusively (it never writes over a file it did not make),
  // so the empty claim makes way for it. A failed start leaves nothing to
  // remove: the recorder takes away only what it made.
  {
    std::error_code ignored;
    std::filesystem::remove(video, ignored);
  }
  if (!effects.recorder.start(window, video, tick.bounds, chosen)) {
    record_failure(recording, false, tick.now, effects);
    return;
  }
  // Read again after the recorder has started, so "startedAt" can be a little later than the time
  // in the file name.
  const auto started = effects.wall ? effects.wall() : tick.wall;
  // Must come before the live upload starts, whose callback would otherwise find that the file is
  // not being written.
  set_writing(video);
  // The recorder may have made the file anew: keep the class private.
  ::chmod(video.c_str(), 0600);
  const ordered_json notes{{"server", tick.origin.first},
                           {"tenantId", tick.origin.second},
                           {"classSessionId", session_id},
                           {"startedAt", utc_text(started)}};
  // `recording.file` is still empty here, so the rollback is done by hand: the recorder is stopped
  // and its file finished on this thread, and only then are the slot cleared and the file removed.
  if (!recordings::create_notes(recordings::notes_of(video), notes)) {
    (void)effects.recorder.stop()();
    set_writing(std::nullopt);
    std::error_code ignored;
    std::filesystem::remove(video, ignored);
    record_failure(recording, true, tick.now, effects);
    return;
  }
  const auto status = effects.recorder.status();
  const auto& reported = member_or_null(status, "lines");
  // The height the recorder reports wins over the one asked for, since `choose_lines` compares
  // later choices with what is really recorded.
  std::uint32_t lines = chosen;
  if (reported.is_number_unsigned() || (reported.is_number_integer() && reported.get<std::int64_t>() >= 0)) {
    lines = static_cast<std::uint32_t>(record_unsigned(reported));
  }
  if (effects.report) effects.report("recording-started", ordered_json{{"classSessionId", session_id}, {"lines", lines}});
  if (effects.uploads.live && effects.client) effects.uploads.live(effects.client(), video);
  // Replacing the whole struct also drops the old notice and the retry pause. `file` is set
  // nowhere else, so every earlier return leaves the state as not recording.
  recording = Recording{video, std::string(), std::nullopt, tick.bounds, lines, nullptr};
}

void stop(Recording& recording, Effects& effects) {
  // Emptied before anything else, so a second call finds nothing to stop.
  auto file = std::exchange(recording.file, std::nullopt);
  if (!file) return;
  // On the UI thread only what is quick: the capture stops, the stop's time
  // is read and the upload's client cloned. Finishing the file waits for
  // the encoder and the disk.
  auto finish_file = effects.recorder.stop();
  // Taken here and not in the closure, so the time spent finishing the file does not count as
  // class time.
  const auto ended = utc_text(effects.wall ? effects.wall() : std::chrono::system_clock::now());
  // The file is root/session/name.mp4, so two steps up is the recordings root, which `upload_all`
  // is given.
  const auto folder = file->parent_path().parent_path();
  std::optional<quro_core::control::Client> client;
  if (!folder.empty() && effects.uploads.after_stop && effects.client) client = effects.client();
  auto finishing = std::make_shared<Finishing>();
  recording.finishing = finishing;
  // Everything the closure needs is copied or moved in, because `effects` is a reference that may
  // be gone by the time the thread runs.
  auto finish = [finish_file = std::move(finish_file), video = std::move(*file), ended, folder, client = std::move(client),
                 report = effects.report, after_stop = effects.uploads.after_stop, finishing]() mutable {
    const auto finished = finish_file ? finish_file() : quro_core::Result<void>{};
    // Only after the file is finished: until then the live upload must go on treating it as
    // growing.
    clear_writing(video);
    (void)recordings::update_notes(recordings::notes_of(video), [&](ordered_json& notes) -> quro_core::Result<void> {
      // Written even when finishing failed, so the side file still says when the class recording
      // ended.
      notes["endedAt"] = ended;
      return {};
    });
    if (report) {
      if (!finished) report("recording-failed", ordered_json{{"error", finished.error()}});
      report("recording-stopped", ordered_json::object());
    }
    if (client) after_stop(std::move(*client), folder);
    // Last on purpose: seeing this lets `drive` start the next recording, whose report must follow
    // the ones above.
    finishing->done.store(true, std::memory_order_release);
  };
  if (effects.finisher) {
    effects.finisher(std::move(finish));
  } else {
    finish();
  }
}

void choose_lines(Recording& recording, std::uint32_t lines, const std::optional<std::filesystem::path>& folder,
                  Effects& effects) {
  // Saved before the stop, because the next start reads its limit from this file.
  if (folder) save_lines(*folder, lines);
  if (recording.file && lines != recording.lines) stop(recording, effects);
}

}  // namespace workspace::room::recording
