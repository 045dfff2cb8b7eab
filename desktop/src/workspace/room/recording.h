// Local class recording: the teacher's client records the board's area of
// the class window with the class sound into an MP4 per recording, while the
// room state marks the class as recorded, and uploads it.
//
// Files: the recordings folder (`directory`) holds "settings.json" ({"lines":
// the picture height}) and a folder per class session, named by the session
// id in its canonical UUID form (a session id that is no UUID cannot name a
// folder: the start fails). In it each recording is "%Y%m%dT%H%M%SZ.mp4"
// (UTC start), created exclusively, so a second start in the same second
// gets "-1", "-2"… instead of replacing the first, with its side file of the
// same stem and ".json". Folders are 0700 and files 0600: class video is
// private to this user.
//
// The side file is created at the start with "server", "tenantId",
// "classSessionId" and "startedAt"; the uploads add their members and the
// stop adds "endedAt", every change through the recordings notes' lock
// (`update_notes`), so no writer loses another's members. A side file that
// cannot be created stops the recorder and removes its file: a recording
// nobody would upload is not shown as running.
//
// `WRITING` names the one MP4 this process writes now; the live upload of a
// recording runs while it is that file, and the upload after a stop waits
// for running uploads, then uploads every finished recording of the folder.
// Both run on std::jthreads handed to the process's thread keeper, which
// joins them at exit.
//
// `drive` runs on the UI thread from the room's 500 ms loop; the recorder
// and the uploads are seams that tests replace.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/room/state.h"
#include "kit/clock.h"
#include "kit/result.h"
#include "media_diagnostics.h"

namespace toolkit {
class Window;
}

namespace workspace::room::recording {

// A rectangle in window points.
struct Area {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

// A stopped recording whose file a thread of its own still finishes.
struct Finishing {
  std::atomic<bool> done{false};
};

struct Recording {
  std::optional<std::filesystem::path> file;
  std::string notice;
  std::optional<quro_core::kit::MonotonicTime> failed_at;
  std::optional<Area> area;
  std::uint32_t lines = 0;
  // The last stop while its file is being finished: the next recording
  // starts only after it, so a stop is always reported before the next
  // start and `WRITING` names one file at a time.
  std::shared_ptr<const Finishing> finishing;
};

struct SizeRow {
  std::uint32_t lines;
  std::string_view label;
};
inline constexpr std::array<SizeRow, 4> kSizes{{{720, "720p"}, {1080, "1080p"}, {1440, "2K"}, {2160, "4K"}}};

struct SizeChoice {
  std::uint32_t lines = 0;
  std::string_view label;
  bool available = false;
  friend bool operator==(const SizeChoice&, const SizeChoice&) = default;
};

inline constexpr std::string_view kCannotWrite = "无法写入录像文件";
inline constexpr std::string_view kCannotStart = "无法开始录制";
inline constexpr std::uint32_t kDefaultLimit = 1080;

// The MP4 this process writes now (`WRITING`), copied out under its lock.
std::optional<std::filesystem::path> writing();
void set_writing(std::optional<std::filesystem::path> path);

// KELU_RECORDING_DIR; else none in a check run (an argument "--smoke" or one
// ending in "-smoke"); else the per-user data folder's "recordings"
// (`quro_core::app::recordings`), none without one.
std::optional<std::filesystem::path> directory(const std::vector<std::string>& arguments);
// The process's.
std::optional<std::filesystem::path> directory();

// "recording" when a boolean, else "policy"."recordingDefault", else false.
bool recorded(const nlohmann::ordered_json& session);

// Whether `lines` fits a board of `width` × `height` pixels.
bool fits(std::uint32_t lines, float width, float height);
// "settings.json"'s "lines" when it is one of the four sizes, else 1080.
std::uint32_t size_limit(const std::optional<std::filesystem::path>& folder);
// The largest row within the limit that fits; 720 when none does.
std::uint32_t choose_size(std::uint32_t limit, float width, float height);
// Every row with whether it fits.
std::vector<SizeChoice> sizes(float width, float height);
// Writes {"lines": lines} as "settings.json" of `folder` (created first).
void save_lines(const std::filesystem::path& folder, std::uint32_t lines);

// "20250301T083000Z" for a UTC time.
std::string stamp(quro_core::kit::WallTime at);
// RFC 3339 in UTC with "+00:00" and 3, 6 or 9 fraction digits as needed.
std::string utc_text(quro_core::kit::WallTime at);
// The session folder under `root`, 0700 with its parents: "无法写入录像文件"
// for a session id that is no UUID or a folder that cannot be made.
quro_core::Result<std::filesystem::path> session_folder(const std::filesystem::path& root, std::string_view session_id);
// A new empty MP4 (0600) named `name`.mp4, else `name`-1.mp4, `name`-2.mp4…
// whose side file is not taken either; never an existing name.
quro_core::Result<std::filesystem::path> claim_file(const std::filesystem::path& folder, std::string_view name);

// Finishes a stopped recording's file on any thread and returns once it
// is finished; the recorder's error text when writing it failed.
using FinishFile = std::function<quro_core::Result<void>()>;

// The native recorder.
class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual bool start(toolkit::Window& window, const std::filesystem::path& path, const Area& area, std::uint32_t lines) = 0;
  virtual nlohmann::json status() = 0;
  virtual void move(const Area& area) = 0;
  // Stops capturing at once; the file is finished by what it returns.
  virtual FinishFile stop() = 0;
};
std::shared_ptr<Recorder> native_recorder();

// Runs the finish of a stopped recording away from the UI thread.
using Finisher = std::function<void(std::function<void()> finish)>;
// On a jthread kept by the process's thread keeper, so the file is finished
// before the process ends.
Finisher thread_finisher();

// Starts the upload threads.
struct Uploads {
  std::function<void(quro_core::control::Client client, std::filesystem::path video)> live;
  std::function<void(quro_core::control::Client client, std::filesystem::path folder)> after_stop;
};
// Both on jthreads kept by the process's thread keeper.
Uploads thread_uploads();

// What one tick of the recording reads.
struct Tick {
  const quro_core::control::room::State& state;
  Area bounds;
  float scale = 1;
  std::pair<std::string, std::string> origin;  // service address, tenant id
  const nlohmann::json& media_status;
  quro_core::kit::MonotonicTime now;
  quro_core::kit::WallTime wall;
  std::optional<std::filesystem::path> folder;  // `directory()`
};

// What a recording acts through. The report and the uploads are also
// called from the thread that finishes a stopped recording.
struct Effects {
  Recorder& recorder;
  const Uploads& uploads;
  std::function<quro_core::control::Client()> client;
  std::function<quro_core::kit::WallTime()> wall;
  quro_core::media_diagnostics::Sink report;
  // Empty: the stop finishes the file before it returns.
  Finisher finisher = {};
};

// One tick of `drive_recording`; the window is the class window.
void drive(Recording& recording, const Tick& tick, toolkit::Window& window, Effects& effects);
// Ends the running recording: stops the recorder at once, then, through the
// finisher, finishes the file, clears `WRITING`, completes the side file
// with the stop's time, reports a failed finish ("recording-failed") and the
// stop ("recording-stopped") and starts the upload after the stop, in that
// order. Nothing while none runs.
void stop(Recording& recording, Effects& effects);
// The teacher's size choice: saved, and a running recording of another size
// is stopped (the next tick starts the new size).
void choose_lines(Recording& recording, std::uint32_t lines, const std::optional<std::filesystem::path>& folder,
                  Effects& effects);

}  // namespace workspace::room::recording
