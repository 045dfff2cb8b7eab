// The program's per-user folders and its version text.
//
// Every folder operation reads the environment anew on each call and only
// computes a path: nothing here creates, checks or lists a folder. Writers
// create their folder themselves, with the mode they need. `HOME` and
// `KELU_LOG_DIR` count when set, even when empty or relative.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quro_core::app {

// Cached, unpacked courseware packages: HOME/.quroclass/courseware, or under
// the temporary folder without HOME.
std::filesystem::path courseware();
// Cached room documents for recovery: HOME/.quroclass/classroom-recovery, or
// under the temporary folder without HOME.
std::filesystem::path recovery();
// Fallback folder of kept sidebar menus: HOME/.quroclass/menus, or under the
// temporary folder without HOME.
std::filesystem::path menus();
// Saved logins: HOME/Library/Application Support/QuroClass/login; none
// without HOME (never the temporary folder, where others could read it).
std::optional<std::filesystem::path> login();
// Diagnostics logs: KELU_LOG_DIR when set, else
// HOME/Library/Logs/Kelu Classroom, else none.
std::optional<std::filesystem::path> logs();

// Stores the version once per process. True when this call stored it; a
// later call changes nothing and returns false.
bool set_version(std::string version);
// The stored version, or none before `set_version`.
std::optional<std::string> stored_version();
// The stored version, or "unknown" before `set_version` (what reports carry).
std::string version();

}  // namespace quro_core::app
