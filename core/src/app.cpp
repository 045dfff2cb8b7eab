#include "app.h"

#include <unistd.h>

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

// An XDG variable or HOME that counts: set, not empty; the XDG ones also
// absolute, as the base directory rules ask.
std::optional<std::string> usable_base(const char* name, bool absolute_only) {
  auto value = environment(name);
  if (!value || value->empty()) return std::nullopt;
  if (absolute_only && value->front() != '/') return std::nullopt;
  return value;
}

// Without a base, folders go under one named for this user in the temporary
// folder: that folder is shared by every user of the machine, and a name
// another user could make first would hand them our files or our place.
std::filesystem::path in_base_or_temporary(Base kind, const char* relative) {
  if (auto folder = base(kind)) return *folder / relative;
  return own_temporary_folder() / relative;
}

// Set-once cell: the flag is raised only after the text is complete, so a
// reader never sees a partial text.
std::once_flag version_once;
std::string version_text;
std::atomic<bool> version_set{false};

}  // namespace

std::optional<std::filesystem::path> base(Base kind) {
  struct Row {
    const char* variable;
    const char* under_home;
  };
  static constexpr Row kRows[] = {
      {"XDG_DATA_HOME", ".local/share"},
      {"XDG_STATE_HOME", ".local/state"},
      {"XDG_CACHE_HOME", ".cache"},
  };
  const Row& row = kRows[static_cast<int>(kind)];
  if (auto folder = usable_base(row.variable, true)) return join(*folder, "quroclass");
  if (auto home = usable_base("HOME", false)) return join(*home, row.under_home) / "quroclass";
  return std::nullopt;
}

std::filesystem::path own_temporary_folder() {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  return join(temporary.string(), ("quroclass-" + std::to_string(::geteuid())).c_str());
}

std::filesystem::path courseware() { return in_base_or_temporary(Base::Cache, "courseware"); }
std::filesystem::path thumbnails() { return in_base_or_temporary(Base::Cache, "thumbnails"); }
std::filesystem::path web_rules() { return in_base_or_temporary(Base::Cache, "web-rules"); }
std::filesystem::path recovery() { return in_base_or_temporary(Base::Data, "classroom-recovery"); }
std::filesystem::path menus() { return in_base_or_temporary(Base::Data, "menus"); }
std::filesystem::path literacy_marks() { return in_base_or_temporary(Base::Data, "literacy-marks.json"); }

std::optional<std::filesystem::path> login() {
  auto folder = base(Base::Data);
  if (!folder) return std::nullopt;
  return *folder / "login";
}

std::optional<std::filesystem::path> logs() {
  if (auto folder = environment("KELU_LOG_DIR")) return std::filesystem::path(*folder);
  if (auto folder = base(Base::State)) return *folder / "logs";
  return std::nullopt;
}

std::optional<std::filesystem::path> recordings() {
  if (auto folder = environment("KELU_RECORDING_DIR")) return std::filesystem::path(*folder);
  if (auto folder = base(Base::Data)) return *folder / "recordings";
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
