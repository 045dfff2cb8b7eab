// Test fixtures for process state: environment variables and temporary
// folders, each restored or removed when the fixture goes out of scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quro_test {

// Sets or unsets variables for one test and restores the old values after.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the system's temporary folder, removed with all its
// contents on destruction.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Reads a whole file, or none when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The permission bits of `path` itself (links not followed); a test failure
// when it cannot be read.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace quro_test
