// The program's folder for sockets and other per-session files:
// $XDG_RUNTIME_DIR/quroclass, private to the user (0700).
#pragma once

#include <filesystem>
#include <optional>

namespace native {

// $XDG_RUNTIME_DIR when it is set to an absolute path, else none.
std::optional<std::filesystem::path> runtime_base();
// The program's folder inside it, created 0700 when missing; none when
// there is no runtime folder or the folder is not a private directory of
// this user (a link, another owner, or open to others).
std::optional<std::filesystem::path> runtime_folder();

}  // namespace native
