// Where an area keeps the files it was given (uploaded originals, recording
// parts), so that their bytes live on disk rather than in the service's
// memory: a temporary folder of its own, made with the first file and
// removed when the area ends, or, with --state, a folder beside the state
// database that stays. Folders are 0700, files 0600. Callers hold their
// area's lock, so a reset cannot remove a file under a reader.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_test_service {

class FileFolder {
 public:
  // Temporary folders are named with this prefix ("quro-uploads-").
  explicit FileFolder(std::string prefix) : prefix_(std::move(prefix)) {}
  FileFolder(const FileFolder&) = delete;
  FileFolder& operator=(const FileFolder&) = delete;
  ~FileFolder() { drop_temporary(); }

  // From now on the files are kept in `folder` (made 0700 when missing);
  // a temporary folder made before goes.
  [[nodiscard]] quro_core::Result<void> keep_in(std::filesystem::path folder);

  // The path of the file `name` (letters, digits and "-" only; anything
  // else fails), its folder made if need be.
  [[nodiscard]] quro_core::Result<std::filesystem::path> path(std::string_view name);

  // Replaces the file `name` with `bytes` atomically and durably.
  [[nodiscard]] quro_core::Result<void> save(std::string_view name, std::string_view bytes);

  // The bytes of the file `name`; empty for a name that holds none.
  [[nodiscard]] quro_core::Result<std::string> load(std::string_view name);

  // Removes every file (an area's reset); a kept folder stays, empty.
  void clear();

 private:
  void drop_temporary();

  std::string prefix_;
  std::filesystem::path folder_;
  bool kept_ = false;
};

}  // namespace quro_test_service
