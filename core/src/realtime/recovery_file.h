// The local recovery file of a room document: the copy of the class that a
// client keeps on disk, so that a restarted client (above all a restarted
// teacher) resumes from its own last state instead of an older checkpoint.
//
// The file holds compact JSON: {"term":"<decimal>","document":{...}}, the
// room document exactly as its compact ordered text inside, beside the lease
// term of the teacher client that wrote it ("0" when unknown). Files written
// before the term was kept hold the bare room document; they still load, with
// term 0.
//
// The file holds chat and rosters, so its folder is private (0700, and an
// existing folder is tightened to no access for others) and the file is 0600.
// A save replaces the file whole: a temporary file ".tmp" plus six random
// letters and digits in the same folder, flushed to disk, then renamed over
// the old one, so a crash leaves the old copy or the new one, never a mix.
// Links are never followed: not at the folder, not at the file.
//
// Only the engine's thread saves; start-up alone loads, before that thread
// runs. Nothing here keeps state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "kit/result.h"

namespace quro_core::realtime::recovery {

using nlohmann::ordered_json;

// The largest recovery file that is read; a larger one is ignored unread.
inline constexpr std::uint64_t kMaxFileBytes = 8'388'608;

// A saved copy: the room document and the lease term saved with it.
struct Copy {
  ordered_json document;
  std::uint64_t term = 0;
};

// Replaces the file at `path` with `document` and `term`; on failure the
// previous file stays as it was and no temporary file is left. Failures, by
// step: "本地存储目录无效" (the path has no parent folder), "无法建立课堂恢复目录"
// (the folder cannot be created, is a link, a non-folder or another user's),
// "无法保存课堂恢复点" (no temporary file), "课堂恢复点无效" (the document
// cannot be written as JSON text, e.g. invalid UTF-8), "写入课堂恢复点失败"
// (writing fails), "保存课堂恢复点失败" (flushing or renaming fails).
[[nodiscard]] Result<void> save(const std::filesystem::path& path, const ordered_json& document,
                                std::uint64_t term);

// The saved copy when the file is a regular file (not a link) of at most
// `max_file_bytes`, parses as strict JSON in the saved form or as a bare room
// document, and the document passes `valid_document` for `room`; none
// otherwise, silently.
[[nodiscard]] std::optional<Copy> load(const std::filesystem::path& path, std::string_view room);

// Removes the regular files of `folder` named "*.json" (recovery copies) or
// ".tmp*" (temporaries left by a crash) that were last modified more than 30
// days before `now`. Follows no link, enters no subfolder, ignores errors.
void prune(const std::filesystem::path& folder, kit::WallTime now);

}  // namespace quro_core::realtime::recovery
