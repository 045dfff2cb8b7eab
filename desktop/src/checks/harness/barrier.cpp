/*
 * Lets two processes keep step through files in a shared folder, where a file's existence is the
 * signal. The environment supplies the folder and the role, and the role decides which names this
 * process writes and which it waits for. `refuse_stale` belongs before the first write, since it
 * cannot tell this run's own files from older ones. After that `meet` writes one marker and polls
 * for its counterpart.
 */
#include "checks/harness/barrier.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "checks/harness/wait.h"
#include "kit/files.h"

namespace workspace::checks {
namespace {

bool ends_with(std::string_view text, std::string_view end) {
  // The size test must come first: with a shorter `text` the unsigned subtraction would wrap and
  // `substr` would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The live pen check's step markers "pen-{step}", which the observer of
// each step writes, whichever role that is.
bool pen_marker(std::string_view name) {
  // A bare "pen-" is turned away here because the digit search below finds nothing wrong with an
  // empty rest. "pen-12" passes, "pen-1a" does not.
  if (!name.starts_with("pen-") || name.size() == 4) return false;
  return name.substr(4).find_first_not_of("0123456789") == std::string_view::npos;
}

// A file of `role`'s own: "…{role}", "…{role}.part", the teacher's
// viewport files "view-{}.json" (with their ".part"), the student's
// "erase-seen", and either role's "pen-{}".
bool written_by(std::string_view name, Role role) {
  // Dropped first so that an interrupted write counts like the finished file: "view-3.json.part"
  // is judged as "view-3.json".
  if (ends_with(name, ".part")) name.remove_suffix(5);
  if (ends_with(name, role_name(role)) || pen_marker(name)) return true;
  if (role == Role::Student) return name == "erase-seen";
  return name.starts_with("view-") && ends_with(name, ".json");
}

quro_core::Result<void> write_whole(const std::filesystem::path& path, std::string_view bytes) {
  auto saved = quro_core::kit::save_atomic(path, bytes);
  if (!saved) return quro_core::fail(path.string() + ": " + saved.error());
  return quro_core::ok();
}

}  // namespace

Role role_of(std::optional<std::string_view> text) {
  return text && *text == "teacher" ? Role::Teacher : Role::Student;
}

Role role_from_environment() {
  const char* value = std::getenv("KELU_MEDIA_ROLE");
  return role_of(value == nullptr ? std::nullopt : std::optional<std::string_view>(value));
}

std::string_view role_name(Role role) { return role == Role::Teacher ? "teacher" : "student"; }

std::optional<Barrier> Barrier::from_environment() {
  const char* folder = std::getenv("KELU_MEDIA_INK_BARRIER");
  if (folder == nullptr) return std::nullopt;
  return Barrier{folder, role_from_environment()};
}

quro_core::Result<Barrier> Barrier::required() {
  // Tested here because `role_from_environment` turns an unset variable into the student without
  // an error.
  if (std::getenv("KELU_MEDIA_ROLE") == nullptr) return quro_core::fail("KELU_MEDIA_ROLE is missing");
  auto barrier = from_environment();
  if (!barrier) return quro_core::fail("KELU_MEDIA_INK_BARRIER is missing");
  return std::move(*barrier);
}

quro_core::Result<void> Barrier::mark(std::string_view name, std::string_view content) const {
  return write_whole(path(name), content);
}

quro_core::Result<void> Barrier::data(std::string_view name, std::string_view bytes) const {
  const auto final_path = path(name);
  const auto part = path(std::string(name) + ".part");
  {
    // The block closes the stream before the rename. The flush comes before the test so that a
    // failed write of buffered bytes is seen too; a failed open ends at the same test.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return quro_core::fail(part.string() + ": cannot be written");
  }
  std::error_code error;
  std::filesystem::rename(part, final_path, error);
  if (error) return quro_core::fail(final_path.string() + ": " + error.message());
  return quro_core::ok();
}

bool Barrier::exists(std::string_view name) const {
  // With the error code a failed lookup reads as "not there" instead of throwing, so a waiting
  // `meet` keeps probing.
  std::error_code error;
  return std::filesystem::exists(path(name), error);
}

quro_core::Result<void> Barrier::refuse_stale() const {
  std::error_code error;
  std::filesystem::directory_iterator files(folder, error);
  if (error) return quro_core::ok();  // a folder not made yet holds nothing
  for (const auto& entry : files) {
    if (written_by(entry.path().filename().string(), role)) return quro_core::fail(kStaleBarrier);
  }
  return quro_core::ok();
}

toolkit::Task<quro_core::Result<void>> Barrier::meet(toolkit::App& app, std::string name, std::chrono::milliseconds period,
                                                     std::int64_t limit_s, std::string sentence,
                                                     std::string content) const {
  // Marking before waiting keeps the two sides from blocking each other. For "ready" the teacher
  // writes "ready-teacher", then waits for "ready-student". The task uses this Barrier through
  // `this`, so the Barrier must outlive it.
  if (auto marked = mark(name + "-" + std::string(own()), content); !marked) co_return marked;
  const std::string awaited = name + "-" + std::string(peer());
  auto wait = until(app, period, limit_s, [this, awaited] { return exists(awaited); }, std::move(sentence), true);
  co_return co_await std::move(wait);
}

}  // namespace workspace::checks
