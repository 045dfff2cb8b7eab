// The application's side of the platform layer's small services: the
// clipboard, the pointer, owned copies of native texts and notice sounds,
// as plain values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "toolkit/geometry.h"

namespace toolkit {
class Window;
}

namespace native {

struct ClipboardFiles {
  std::vector<std::string> paths;
  friend bool operator==(const ClipboardFiles&, const ClipboardFiles&) = default;
};
struct ClipboardImage {
  std::vector<std::uint8_t> bytes;  // PNG or JPEG
  friend bool operator==(const ClipboardImage&, const ClipboardImage&) = default;
};
using ClipboardContent = std::variant<ClipboardFiles, ClipboardImage, std::string>;

// What the clipboard holds, or nothing usable.
std::optional<ClipboardContent> clipboard();
// The content a clipboard code and its bytes stand for (1 files, 2 a
// picture, 3 text); invalid UTF-8 in texts is replaced.
std::optional<ClipboardContent> clipboard_content(std::int32_t code, std::string_view bytes);
// Puts files on the clipboard.
void clipboard_write_files(const std::vector<std::filesystem::path>& paths);
// The pointer in the window's points, origin top-left; none when the
// window is not shown.
std::optional<std::pair<float, float>> pointer(toolkit::Window& window);
// An owned copy of a native text; null gives the empty text.
std::string copy(const char* text);
// A notice sound ("Ping" when true, "Glass" otherwise); silent in a process
// started with an argument that ends in "-smoke".
void play_sound(bool ping);
// This process's arguments, the program path first, as the system holds them.
std::vector<std::string> process_arguments();
// Whether any of the arguments (the program path included) ends in "-smoke".
bool quiet_for(const std::vector<std::string>& arguments);


// Starts recording `area` (points of the window's content, origin top-left)
// of `window` into a new file at `path`, `lines` high (720, 1080, 1440 or
// 2160; a wish between falls to the size below); true when it runs. On
// failure the reason is the status's "error". A path holding a NUL byte is
// a caller's fault.
bool record_start(toolkit::Window& window, std::string_view path, toolkit::Bounds area, std::int32_t lines);
// The recorder's status snapshot ("active", "lines", "frames",
// "appAudioMs", "pageAudioMs", "micAudioMs", "restarts", "error"); none
// when it is not JSON.
std::optional<nlohmann::json> record_status();
// Moves the recorded area (points of the window's content) while recording.
void record_area(toolkit::Bounds area);
// Stops the recording and closes its file; nothing when none runs.
void record_stop();

// A recording stopped at once whose file is still to be finished, which
// waits for the encoder and the disk: `finish` runs on any thread, once.
// Dropped unfinished, it finishes the file on the dropping thread.
class DetachedRecording {
 public:
  DetachedRecording() = default;
  explicit DetachedRecording(void* handle) : handle_(handle) {}
  DetachedRecording(DetachedRecording&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  DetachedRecording& operator=(DetachedRecording&& other) noexcept;
  DetachedRecording(const DetachedRecording&) = delete;
  DetachedRecording& operator=(const DetachedRecording&) = delete;
  ~DetachedRecording();

  // Finishes the file; its "error" text when writing it failed. Nothing to
  // do (none ran, or already finished) is no failure.
  quro_core::Result<void> finish();

 private:
  void* handle_ = nullptr;
};
// Stops the running recording without finishing its file (a new recording
// may start at once); empty when none runs.
DetachedRecording record_detach();

}  // namespace native
