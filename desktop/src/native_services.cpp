/*
 * Puts standard C++ types in front of the `kelu_` functions, which deal in raw pointers, lengths
 * and status numbers. Clipboard and status text coming in is repaired to valid UTF-8, while paths
 * going out must hold no NUL, as they are passed as terminated strings. A recording is steered
 * through free functions until `record_detach` wraps its handle in an object that finishes it at
 * most once.
 */
#include "native_services.h"

#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>

#include "kit/text.h"
#include "native/recording/recorder.h"
#include "native/recording/recorder_kelu.h"
#include "native/services.h"

namespace native {

namespace {

std::vector<std::string> read_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  // Read to the end of the stream, since files under /proc report no useful size in advance.
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    // Each argument ends with a NUL: "app\0--smoke\0" gives two entries, and `start` then equals
    // the size, so no empty third one follows. Empty arguments in between are kept, and a last
    // piece without its NUL is taken whole.
    arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace

std::vector<std::string> process_arguments() {
  // A process's command line does not change; the room asks twice a second.
  static const std::vector<std::string> arguments = read_arguments();
  return arguments;
}

// The code picks the form: 1 is a list of files, 2 an image, 3 text. Empty content gives nothing,
// whatever the code.
std::optional<ClipboardContent> clipboard_content(std::int32_t code, std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  switch (code) {
    case 1: {
      const std::string text = quro_core::kit::replace_invalid_utf8(bytes);
      ClipboardFiles files;
      std::size_t start = 0;
      while (start < text.size()) {
        // The last line may lack its newline, and a carriage return before a newline is cut:
        // "a\r\nb" gives "a" and "b". A blank line between others stays as an empty entry.
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        files.paths.push_back(std::move(line));
        start = end + 1;
      }
      return files;
    }
    case 2: return ClipboardImage{{bytes.begin(), bytes.end()}};
    case 3: return quro_core::kit::replace_invalid_utf8(bytes);
    default: return std::nullopt;
  }
}

std::optional<ClipboardContent> clipboard() {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  const std::int32_t code = kelu_clipboard_read(&bytes, &length);
  if (bytes == nullptr || length == 0) return std::nullopt;
  return clipboard_content(code, std::string_view(reinterpret_cast<const char*>(bytes), length));
}

void clipboard_write_files(const std::vector<std::filesystem::path>& paths) {
  std::string joined;
  for (const auto& path : paths) {
    // The newline goes between paths, not after the last, which is the form `clipboard_content`
    // splits for code 1.
    if (!joined.empty()) joined += '\n';
    joined += quro_core::kit::replace_invalid_utf8(path.string());
  }
  // The callee gets a terminated string, so a NUL inside would silently cut off the paths after
  // it; the process stops instead.
  if (joined.find('\0') != std::string::npos) {
    // A caller's fault, as a NUL cannot be part of a path.
    std::fputs("validated string without NUL\n", stderr);
    std::abort();
  }
  kelu_clipboard_write_files(joined.c_str());
}

std::optional<std::pair<float, float>> pointer(toolkit::Window& window) {
  double x = 0;
  double y = 0;
  if (kelu_pointer(&window, &x, &y) != 1) return std::nullopt;
  return std::pair{static_cast<float>(x), static_cast<float>(y)};
}

std::string copy(const char* text) { return text == nullptr ? std::string() : quro_core::kit::replace_invalid_utf8(text); }

// Looks at the program path too, unlike the app menu's test in `plan_launch`, so a program file
// whose name ends in "-smoke" is quiet as well.
bool quiet_for(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (argument.ends_with("-smoke")) return true;
  }
  return false;
}

void play_sound(bool ping) {
  if (quiet_for(process_arguments())) return;
  kelu_host_play_sound(ping ? 1 : 0);
}


bool record_start(toolkit::Window& window, std::string_view path, toolkit::Bounds area, std::int32_t lines) {
  if (path.find('\0') != std::string_view::npos) {
    std::fputs("validated string without NUL\n", stderr);
    std::abort();
  }
  // A view need not end in a NUL, so the path is copied to get one.
  const std::string terminated(path);
  return kelu_record_start(&window, terminated.c_str(), lines, static_cast<double>(area.origin.x),
                           static_cast<double>(area.origin.y), static_cast<double>(area.size.width),
                           static_cast<double>(area.size.height)) == 1;
}

std::optional<nlohmann::json> record_status() {
  // A null status becomes empty text, which does not parse, so it ends as an absent value just as
  // broken JSON does.
  const std::string text = copy(kelu_record_status());
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

void record_area(toolkit::Bounds area) {
  kelu_record_area(static_cast<double>(area.origin.x), static_cast<double>(area.origin.y),
                   static_cast<double>(area.size.width), static_cast<double>(area.size.height));
}

void record_stop() { kelu_record_stop(); }

DetachedRecording& DetachedRecording::operator=(DetachedRecording&& other) noexcept {
  // Without this test, assigning an object to itself would finish its own recording. Otherwise the
  // recording held so far is finished first, its result dropped, and `other` is left without a
  // handle.
  if (this != &other) {
    (void)finish();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

// A failure is lost here; a caller who needs to know of it calls `finish` before the object goes.
DetachedRecording::~DetachedRecording() { (void)finish(); }

quro_core::Result<void> DetachedRecording::finish() {
  // The handle is cleared before the call, so it is never finished twice. A second `finish`
  // returns success, even after a first that failed.
  void* handle = std::exchange(handle_, nullptr);
  if (handle == nullptr || kelu_record_finish(handle) == 1) return {};
  // The one way a finish fails: the status's "error" says the same, but the
  // status text belongs to the UI thread.
  return quro_core::fail(std::string(kRecordWriteFailed));
}

DetachedRecording record_detach() { return DetachedRecording(kelu_record_detach()); }

}  // namespace native
