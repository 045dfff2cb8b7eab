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

std::filesystem::path temporary_folder(const char* relative) {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  return join(temporary.string(), relative);
}

std::filesystem::path in_base_or_temporary(Base kind, const char* relative, const char* temporary) {
  if (auto folder = base(kind)) return *folder / relative;
  return temporary_folder(temporary);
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

std::filesystem::path courseware() {
  if (auto folder = base(Base::Cache)) return *folder / "courseware";
  // The temporary folder is shared by every user: without a cache base the
  // packages go into a folder named for this user, which the package cache
  // keeps private (0700, its own) and checks before it trusts anything in it.
  const std::string own = "quroclass-" + std::to_string(::geteuid()) + "/courseware";
  return temporary_folder(own.c_str());
}
std::filesystem::path recovery() {
  return in_base_or_temporary(Base::Data, "classroom-recovery", "quroclass/classroom-recovery");
}
std::filesystem::path menus() { return in_base_or_temporary(Base::Data, "menus", "quroclass/menus"); }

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
