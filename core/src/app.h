// The program's per-user folders and its version text.
//
// The folders follow the XDG base directories. One table maps each kind of
// per-user file onto them:
//
//   kind          base                                    folder
//   data          $XDG_DATA_HOME, else HOME/.local/share    quroclass
//   state         $XDG_STATE_HOME, else HOME/.local/state   quroclass
//   cache         $XDG_CACHE_HOME, else HOME/.cache         quroclass
//
// and every folder below is one of those with a fixed name under it. An XDG
// variable that is unset, empty or not an absolute path counts as unset, and
// so does an empty `HOME`. Every folder operation reads the environment anew
// on each call and only computes a path: nothing here creates, checks or
// lists a folder. Writers create their folder themselves, with the mode they
// need. `KELU_LOG_DIR` and `KELU_RECORDING_DIR` count when set, even when
// empty or relative.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quro_core::app {

// The three bases of the table, "quroclass" included; none when neither the
// XDG variable nor `HOME` gives one.
enum class Base { Data, State, Cache };
std::optional<std::filesystem::path> base(Base kind);

// Without a base, the folders below live in quroclass-{user id} under the
// temporary folder; whoever makes files there still checks that each folder
// is a real one of this user's, 0700.
std::filesystem::path own_temporary_folder();
// Cached, unpacked courseware packages: cache/courseware.
std::filesystem::path courseware();
// Cached material thumbnails: cache/thumbnails.
std::filesystem::path thumbnails();
// The web engine's compiled content rules: cache/web-rules.
std::filesystem::path web_rules();
// Cached room documents for recovery: data/classroom-recovery.
std::filesystem::path recovery();
// Fallback folder of kept sidebar menus: data/menus.
std::filesystem::path menus();
// The queue of literacy marks waiting for upload: data/literacy-marks.json.
std::filesystem::path literacy_marks();
// Saved logins: data/login; none without a data base (never the temporary
// folder, where others could read it).
std::optional<std::filesystem::path> login();
// Diagnostics logs: KELU_LOG_DIR when set, else state/logs, else none.
std::optional<std::filesystem::path> logs();
// Local class recordings: KELU_RECORDING_DIR when set, else data/recordings,
// else none.
std::optional<std::filesystem::path> recordings();

// Stores the version once per process. True when this call stored it; a
// later call changes nothing and returns false.
bool set_version(std::string version);
// The stored version, or none before `set_version`.
std::optional<std::string> stored_version();
// The stored version, or "unknown" before `set_version` (what reports carry).
std::string version();

}  // namespace quro_core::app
