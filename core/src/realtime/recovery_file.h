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
// Beside the file lies its journal (the file's name followed by ".journal"):
// one line per commit saved since the file was last written whole, so that
// a commit costs one short append instead of the whole document (see
// "recovery_keeper.h"). A line is the Adler-32 of its JSON text as eight
// lower-case hexadecimal digits, a space, the compact JSON text and a line
// feed: {"base": the sequence it continues, "baseTerm", "term": the lease
// terms before and after it, "id", "author", "path", "body", "at",
// "connections": the commit}. Loading applies, in order, each whole line
// that continues the document exactly (sequence and term), skips the ones
// that do not (older than the file, or of another line), and stops at the
// first broken one: a crash in the middle of an append loses at most the
// commits whose lines were not yet flushed, none of which the engine had
// shown (see "recovery_keeper.h").
//
// Nothing here keeps state; start-up loads before the engine's thread runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "kit/result.h"

namespace quro_core::realtime::recovery {

using nlohmann::ordered_json;

// The largest recovery file that is read; a larger one is ignored unread.
inline constexpr std::uint64_t kMaxFileBytes = 8'388'608;
// The largest journal that is read; a larger one is ignored unread.
inline constexpr std::uint64_t kMaxJournalBytes = 67'108'864;

// A saved copy: the room document and the lease term saved with it.
struct Copy {
  ordered_json document;
  std::uint64_t term = 0;
};

// Replaces the file at `path` with `document` and `term`, and empties its
// journal; on failure the previous file stays as it was and no temporary
// file is left. Failures, by
// step: "本地存储目录无效" (the path has no parent folder), "无法建立课堂恢复目录"
// (the folder cannot be created, is a link, a non-folder or another user's),
// "无法保存课堂恢复点" (no temporary file), "课堂恢复点无效" (the document
// cannot be written as JSON text, e.g. invalid UTF-8), "写入课堂恢复点失败"
// (writing fails), "保存课堂恢复点失败" (flushing or renaming fails).
[[nodiscard]] Result<void> save(const std::filesystem::path& path, const ordered_json& document,
                                std::uint64_t term);

// The journal beside the recovery file at `path`.
[[nodiscard]] std::filesystem::path journal_path(const std::filesystem::path& path);

// The journal line of `commit` (a commit message), which takes the document
// from sequence `base`, reached under `base_term`, to the next one under
// `term`; "课堂恢复点无效" when it cannot be written as JSON text.
[[nodiscard]] Result<std::string> journal_line(const ordered_json& commit, std::uint64_t base,
                                               std::uint64_t base_term, std::uint64_t term);

// Applies the journal `text` to `copy` as loading does; false when a line
// that was not the last stopped it (a line is whole with its line feed).
bool replay(Copy& copy, std::string_view text);

// The recovery file alone, without its journal, checked as `load` does.
[[nodiscard]] std::optional<Copy> load_base(const std::filesystem::path& path, std::string_view room);

// The file's text: the envelope around the document's compact text.
[[nodiscard]] Result<std::string> file_text(const ordered_json& document, std::uint64_t term);

// Whether the saves that returned are on disk: the last journal line may
// still be flushing on a thread of its own, and a flush that failed leaves
// the journal's later lines uncertain until the next whole save.
enum class Durability { OnDisk, Flushing, Failed };

// For tests: called before each step that changes a recovery file or its
// journal, with the step's name, the descriptor written and the bytes about
// to be written (empty for a flush, rename or truncation); a test stops the
// process there, as a crash would. The program sets none.
using BeforeStep = std::function<void(std::string_view step, int fd, std::string_view bytes)>;

// Replaces the file at `path` with `text` (from `file_text`) atomically, with
// `save`'s failures from the temporary file on.
[[nodiscard]] Result<void> save_text(const std::filesystem::path& path, std::string_view text,
                                     const BeforeStep& before_step = {});

// The saved copy when the file is a regular file (not a link) of at most
// `kMaxFileBytes`, parses as strict JSON in the saved form or as a bare room
// document, and the document passes `valid_document` for `room`, with the
// commits of its journal applied; none otherwise, silently.
[[nodiscard]] std::optional<Copy> load(const std::filesystem::path& path, std::string_view room);

// Removes the regular files of `folder` named "*.json" (recovery copies),
// "*.journal" (their journals) or
// ".tmp*" (temporaries left by a crash) that were last modified more than 30
// days before `now`. Follows no link, enters no subfolder, ignores errors.
void prune(const std::filesystem::path& folder, kit::WallTime now);

}  // namespace quro_core::realtime::recovery
