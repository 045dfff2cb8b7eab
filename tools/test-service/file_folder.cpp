/*
 * Keeps named byte strings as files in one folder, either a temporary one made on first use or one
 * set by keep_in. Saving and loading both go through path, which vets the name and makes sure
 * there is a folder. The kept_ flag decides what clearing removes: the whole temporary folder, or
 * just the files inside a kept one.
 */
#include "file_folder.h"

#include <algorithm>

#include <fmt/format.h>

#include "kit/files.h"

namespace quro_test_service {
namespace {

// Uploads of several hundred MiB are refused long before they get here.
constexpr std::size_t kMaxFileBytes = std::size_t{4} * 1024 * 1024 * 1024;

// Dots and slashes are refused, so a name such as "../x" cannot lead out of the folder.
bool plain_name(std::string_view name) {
  return !name.empty() && name.size() <= 128 && std::ranges::all_of(name, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

}  // namespace

quro_core::Result<void> FileFolder::keep_in(std::filesystem::path folder) {
  // The new folder is made first, so a failure leaves the old one in use. The temporary folder
  // must go before kept_ is set, because drop_temporary does nothing afterwards.
  QURO_TRY_VOID(quro_core::kit::make_private_folder(folder));
  drop_temporary();
  folder_ = std::move(folder);
  kept_ = true;
  return quro_core::ok();
}

quro_core::Result<std::filesystem::path> FileFolder::path(std::string_view name) {
  if (!plain_name(name)) return quro_core::fail(fmt::format("\"{}\" cannot name a stored file", name));
  if (folder_.empty()) {
    QURO_TRY(folder_, quro_core::kit::make_temporary_folder({}, prefix_));
  }
  return folder_ / std::string(name);
}

quro_core::Result<void> FileFolder::save(std::string_view name, std::string_view bytes) {
  std::filesystem::path file;
  QURO_TRY(file, path(name));
  return quro_core::kit::save_atomic(file, bytes, quro_core::kit::kPrivateFileMode);
}

quro_core::Result<std::string> FileFolder::load(std::string_view name) {
  std::filesystem::path file;
  QURO_TRY(file, path(name));
  auto bytes = quro_core::kit::read_regular_file(file, kMaxFileBytes);
  if (!bytes) return quro_core::fail(bytes.error());
  return bytes->value_or(std::string());
}

void FileFolder::clear() {
  if (folder_.empty()) return;
  std::error_code ignored;
  if (!kept_) {
    drop_temporary();
    return;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
    if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
}

void FileFolder::drop_temporary() {
  if (kept_ || folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  // An empty path makes the next call to path create a new temporary folder.
  folder_.clear();
}

}  // namespace quro_test_service
