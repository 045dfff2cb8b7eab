/*
 * Serves tests of class recordings from two independent sides. The control methods send JSON
 * requests to the test service through `call`, and `recording` searches what `recordings` fetches.
 * The free functions work on disk alone: `write_recording` derives a video path and a notes path
 * from one stem and hands both to `write_file`, and `read_notes_file` gets back to the notes from
 * the video's path.
 */
#include "testkit/recordings_control.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace quro_test {

using nlohmann::json;

RecordingsControl::RecordingsControl(std::string base_url)
    : control_(std::move(base_url), "recordings control") {}

json RecordingsControl::call(std::string_view method, std::string_view path, const json* body) {
  return json(control_(method, path, body));
}

void RecordingsControl::reset() { call("POST", "_test/recordings/reset", nullptr); }

void RecordingsControl::set_part_bytes(std::uint64_t part_bytes) {
  const json body{{"partBytes", part_bytes}};
  call("PUT", "_test/recordings/settings", &body);
}

void RecordingsControl::set_lesson(std::string_view lesson, const std::vector<std::string>& sessions) {
  // The nested pair becomes an object keyed by the lesson: lesson "L1" with sessions "a" and "b"
  // gives {"lessons": {"L1": ["a", "b"]}}.
  const json body{{"lessons", {{std::string(lesson), sessions}}}};
  call("PUT", "_test/recordings/settings", &body);
}

json RecordingsControl::recordings() { return call("GET", "_test/recordings", nullptr).at("recordings"); }

json RecordingsControl::recording(std::string_view id) {
  for (const json& recording : recordings()) {
    if (recording.at("recordingId") == id) return recording;
  }
  throw std::runtime_error("the service has no recording " + std::string(id));
}

std::string pattern_bytes(std::uint64_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint64_t offset = 0; offset < size; offset += 4) {
    // With seed 0 the state starts at 1, so the first word is 1664525 + 1013904223 = 0x3c88596c,
    // stored low byte first as 6c 59 88 3c whatever the machine's byte order.
    state = state * 1664525u + 1013904223u + static_cast<std::uint32_t>(offset);
    // The second condition cuts the last word short: for size 6 the word at offset 4 fills only
    // bytes 4 and 5.
    for (std::uint64_t index = 0; index < 4 && offset + index < size; ++index) {
      bytes[offset + index] = static_cast<char>((state >> (8 * index)) & 0xff);
    }
  }
  return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the check after it also catches a write that fails only
  // then, as on a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void set_modified(const std::filesystem::path& path, quro_core::kit::WallTime when) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  // A timespec wants whole seconds and the rest apart: 1.5 s after the epoch gives tv_sec 1 and
  // tv_nsec 500000000.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds.count());
  times[0].tv_nsec = static_cast<long>((since_epoch - seconds).count());
  // utimensat reads the access time from the first entry and the modification time from the
  // second; both get the same value.
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path.string() + ": " + std::strerror(errno));
  }
}

std::filesystem::path write_recording(const std::filesystem::path& folder, std::string_view session,
                                      std::string_view stem, const nlohmann::ordered_json& notes,
                                      std::string_view video) {
  const std::filesystem::path base = folder / std::string(session) / std::string(stem);
  std::filesystem::path video_path = base;
  // Appending keeps a dot inside the stem: "a.b" becomes "a.b.mp4", where replace_extension would
  // give "a.mp4".
  video_path += ".mp4";
  std::filesystem::path notes_path = base;
  notes_path += ".json";
  write_file(video_path, video);
  write_file(notes_path, notes.dump());
  return video_path;
}

nlohmann::ordered_json read_notes_file(const std::filesystem::path& video) {
  std::filesystem::path notes_path = video;
  notes_path.replace_extension("json");
  std::ifstream in(notes_path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + notes_path.string());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::ordered_json::parse(text);
}

}  // namespace quro_test
