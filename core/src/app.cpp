#include "app.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace quro_core::app {
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Joining onto "H/" must not give "H//x", so the base's trailing separators
// are dropped first (but "/" itself stays the root).
std::filesystem::path join(std::string base, const char* relative) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return std::filesystem::path(base) / relative;
}

std::filesystem::path data_folder(const char* relative) {
  if (auto home = environment("HOME")) return join(*home, relative);
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  return join(temporary.string(), relative);
}

// Set-once cell: the flag is raised only after the text is complete, so a
// reader never sees a partial text.
std::once_flag version_once;
std::string version_text;
std::atomic<bool> version_set{false};

}  // namespace

std::filesystem::path courseware() { return data_folder(".quroclass/courseware"); }
std::filesystem::path recovery() { return data_folder(".quroclass/classroom-recovery"); }
std::filesystem::path menus() { return data_folder(".quroclass/menus"); }

std::optional<std::filesystem::path> login() {
  auto home = environment("HOME");
  if (!home) return std::nullopt;
  return join(*home, "Library/Application Support/QuroClass/login");
}

std::optional<std::filesystem::path> logs() {
  if (auto folder = environment("KELU_LOG_DIR")) return std::filesystem::path(*folder);
  if (auto home = environment("HOME")) return join(*home, "Library/Logs/Kelu Classroom");
  return std::nullopt;
}

bool set_version(std::string version) {
  bool stored = false;
  std::call_once(version_once, [&] {
    version_text = std::move(version);
    version_set.store(true, std::memory_order_release);
    stored = true;
  });
  return stored;
}

std::optional<std::string> stored_version() {
  if (!version_set.load(std::memory_order_acquire)) return std::nullopt;
  return version_text;
}

std::string version() { return stored_version().value_or("unknown"); }

}  // namespace quro_core::app
