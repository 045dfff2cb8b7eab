/*
 * Finds fixtures relative to the executable, through Linux's /proc link, so the working directory
 * normally does not matter.
 */
#include "checks/harness/fixture.h"

#include <string>
#include <system_error>

#include "checks/harness/stop.h"

namespace workspace::checks {

std::filesystem::path fixtures_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Only when the link cannot be read does the current directory stand in for the program's
  // folder.
  return (error ? std::filesystem::current_path(error) : program.parent_path()) / "check-fixtures";
}

std::filesystem::path fixture(std::string_view name) {
  const auto path = fixtures_folder() / std::string(name);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) stop("check fixture missing: " + path.string());
  return path;
}

}  // namespace workspace::checks
