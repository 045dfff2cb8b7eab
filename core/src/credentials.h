// The saved-login files: one small file per service address in the login
// folder, named by the SHA-256 of the address. The store knows nothing of
// sessions; it maps an address to its file and reads, replaces and deletes
// that file without following links. Limits: 32768 bytes per file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::credentials {

inline constexpr std::size_t kMaxLoginFileBytes = 32768;

// An input/output failure: the kind's name ("NotFound", "PermissionDenied",
// "Other", ...) for logs, and its text.
struct IoFailure {
  std::string kind;
  std::string text;
};

template <class T>
using IoResult = Result<T, IoFailure>;

// Shows `address` in the system's default browser: runs "xdg-open" with the
// address as its only argument (no shell) and waits for it to end; nothing,
// or "无法打开系统浏览器" when it cannot start or ends with a non-zero status.
Result<void> open_browser(const std::string& address);

class LoginStore {
 public:
  explicit LoginStore(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  const std::optional<std::filesystem::path>& folder() const { return folder_; }

  // The folder joined with the lower-case hex SHA-256 of `address` + ".json".
  IoResult<std::filesystem::path> path(std::string_view address) const;
  // The file's bytes; none when there is no file. The file's mode is set to
  // 0600 through the opened descriptor before it is read.
  IoResult<std::optional<std::string>> load(std::string_view address) const;
  // Replaces the file atomically (mode 0600, folder 0700).
  IoResult<void> save(std::string_view address, std::string_view bytes) const;
  // Deletes the file; a missing file is success.
  IoResult<void> remove(std::string_view address) const;
  // All three also remove the temporaries that saves killed before their
  // rename left in the folder (see kit/files.h): whole copies of a login,
  // which must not outlive a sign-out.

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace quro_core::credentials
