// Parts of the program kept in modules of their own beside the executable
// (the web engine, the media engine, the PDF engine): what their libraries
// cost at start is paid only when the part is first used. A module's calls
// into the rest of the program bind to the executable's exported symbols.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelu {

// The module `file_name` beside the running executable, found through
// /proc/self/exe (never the environment or the working folder).
[[nodiscard]] std::expected<std::filesystem::path, std::string> module_path(std::string_view file_name);

// Loads the module at `path` and returns what its function `entry` (no
// arguments) returns: the module's table. `what` names the part in the
// message (Simplified Chinese) of a module that is missing, does not load or
// lacks its entry. A loaded module stays for the rest of the process.
[[nodiscard]] std::expected<const void*, std::string> load_module(const std::filesystem::path& path, const char* entry,
                                                                  std::string_view what);

// The table of a part kept in a module: `linked` when this program links
// the part's objects itself (null otherwise), else what `load_module` gives
// for the module `file_name` beside the executable. A failure is logged;
// callers keep the answer for the process, so it is logged once.
[[nodiscard]] std::expected<const void*, std::string> module_table(const void* linked, std::string_view file_name,
                                                                   const char* entry, std::string_view what);

}  // namespace kelu
