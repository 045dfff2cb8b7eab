// Test helpers for class recordings: the recordings area of the local test
// service (see tools/test-service/recordings.h) and recordings folders
// written on disk the way the room writes them.
//
// Control calls throw std::runtime_error when they fail (test code only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/http.h"
#include "kit/clock.h"
#include "testkit/control_call.h"

namespace quro_test {

class RecordingsControl {
 public:
  // `base_url` is the service's address ("http://127.0.0.1:PORT/").
  explicit RecordingsControl(std::string base_url);

  // Forgets every recording and setting of the area.
  void reset();
  // The part size the service gives finished recordings.
  void set_part_bytes(std::uint64_t part_bytes);
  // The class sessions whose recordings a lesson lists.
  void set_lesson(std::string_view lesson, const std::vector<std::string>& sessions);
  // Every recording the service knows, as GET /_test/recordings describes it.
  nlohmann::json recordings();
  // The one recording with this id; throws when there is none.
  nlohmann::json recording(std::string_view id);

 private:
  nlohmann::json call(std::string_view method, std::string_view path, const nlohmann::json* body);

  ControlCall control_;
};

// `size` bytes in which every 4-byte word differs with its offset and
// `seed`, so no two parts of one file (or of two seeds) hash alike.
std::string pattern_bytes(std::uint64_t size, std::uint32_t seed);

// Writes `bytes` to `path`, creating its folders; throws on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Sets the last-modification time of `path`; throws on failure.
void set_modified(const std::filesystem::path& path, quro_core::kit::WallTime when);

// Writes a recording as the room does: "{folder}/{session}/{stem}.mp4" with
// `video`, and beside it "{stem}.json" holding `notes` (compact). Returns
// the video's path.
std::filesystem::path write_recording(const std::filesystem::path& folder, std::string_view session,
                                      std::string_view stem, const nlohmann::ordered_json& notes,
                                      std::string_view video);

// The notes file beside a video, read and parsed (ordered); throws when it
// cannot be read.
nlohmann::ordered_json read_notes_file(const std::filesystem::path& video);

}  // namespace quro_test
