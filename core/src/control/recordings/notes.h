// The notes file beside each recorded class video, and the recordings folder
// that holds them.
//
// The room keeps one subfolder per class session in the recordings folder,
// and in it one video per recording ("20261212T030000Z.mp4") with its notes
// file of the same stem and the extension "json". A notes file is one JSON
// object: the room writes "server", "tenantId", "classSessionId",
// "startedAt" and "endedAt"; the uploads add "recordingId", "live",
// "parts" (part number in decimal to the SHA-256 of the part as sent) and
// "uploaded". Members keep their order, new ones are appended, unknown ones
// are kept.
//
// Two uploads may change one notes file at the same time (the live upload
// during class and the final upload after it, or two windows). Every change
// therefore goes through `update_notes`, which holds a per-path lock, reads
// the file anew, applies the change and replaces the file atomically
// (temporary file, fsync, rename): neither writer loses the other's members
// and a crash leaves the old file or the new one, never half of either.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"

namespace quro_core::control::recordings {

inline constexpr std::string_view kNotesUnreadable = "无法读取录像记录";
inline constexpr std::string_view kNotesUnwritable = "无法记录录像上传进度";

// Notes files are a few hundred bytes; anything far larger is not ours.
inline constexpr std::size_t kMaxNotesBytes = 1024 * 1024;

// A part recorded under "parts": its number and the digest written there.
struct SentPart {
  std::uint64_t number = 0;
  std::string digest;

  friend bool operator==(const SentPart&, const SentPart&) = default;
};

// The video of a notes file: the same path with the extension "mp4".
std::filesystem::path video_of(const std::filesystem::path& notes_path);
// The notes file of a video: the same path with the extension "json".
std::filesystem::path notes_of(const std::filesystem::path& video_path);

// Every path exactly one folder below `folder` whose extension is exactly
// "json", sorted by path component by component. Only names are looked at;
// unreadable folders count as empty, files directly in `folder` are never
// taken.
std::vector<std::filesystem::path> notes(const std::filesystem::path& folder);

// The notes object of `path`: "无法读取录像记录" when the file is missing, is
// a link, is larger than `kMaxNotesBytes`, is not strict JSON or is not an
// object.
Result<nlohmann::ordered_json> read_notes(const std::filesystem::path& path);

// Edits a notes object in place; a failure leaves the file unchanged and is
// the result of `update_notes`.
using NotesChange = std::function<Result<void>(nlohmann::ordered_json& notes)>;

// Under the lock of `path`: reads the notes anew (`read_notes`), applies
// `change`, and writes the result as compact JSON through a temporary file,
// fsync and rename (mode 0600). Returns the notes as written, or the read's
// or the change's message, or "无法记录录像上传进度" when writing failed.
Result<nlohmann::ordered_json> update_notes(const std::filesystem::path& path,
                                            const NotesChange& change);

// Creates the notes file `path` with `notes` (compact, mode 0600) under the
// same per-path lock: "无法记录录像上传进度" when something is already at
// the path (a link included) or writing failed.
Result<void> create_notes(const std::filesystem::path& path, const nlohmann::ordered_json& notes);

// The members of "parts" whose key is a decimal number from 1 (an optional
// "+", digits only, within 64 bits) and whose value is a string, in member
// order. Anything else, and "parts" missing or not an object, yields nothing.
std::vector<SentPart> sent(const nlohmann::ordered_json& notes);

// The video of the first notes file (in `notes` order) that reads, whose
// "recordingId" is the string `recording_id` and whose video exists. The
// service address is not looked at.
std::optional<std::filesystem::path> local(const std::filesystem::path& folder,
                                           std::string_view recording_id);

// How many notes paths hold a lock entry right now (entries go when their
// last user lets go). For tests of the lock registry.
std::size_t notes_locks_in_use();

}  // namespace quro_core::control::recordings
