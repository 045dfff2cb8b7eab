// The barrier folder where the two processes of a two-process check meet:
// each writes only its own marker files (their names end in its role) and
// only tests whether the peer's exist. Markers are never removed, so a
// process refuses a folder that already holds files it would write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::checks {

enum class Role { Teacher, Student };

// "teacher" exactly (seven bytes) is the teacher; any other text, or none,
// the student.
Role role_of(std::optional<std::string_view> text);
// The role from `KELU_MEDIA_ROLE`.
Role role_from_environment();
// "teacher" or "student": the only role texts file names carry, whatever
// the variable held.
std::string_view role_name(Role role);

struct Barrier {
  std::filesystem::path folder;
  Role role = Role::Student;

  // The folder from `KELU_MEDIA_INK_BARRIER` and the role from
  // `KELU_MEDIA_ROLE`; none without the folder variable.
  static std::optional<Barrier> from_environment();
  // The same for a two-process check, which needs both variables: fails
  // with "{NAME} is missing" for the first one unset.
  [[nodiscard]] static quro_core::Result<Barrier> required();

  std::string_view own() const { return role_name(role); }
  std::string_view peer() const { return role_name(role == Role::Teacher ? Role::Student : Role::Teacher); }
  std::filesystem::path path(std::string_view name) const { return folder / std::string(name); }

  // Creates or replaces the marker `name` with its short fixed `content`.
  [[nodiscard]] quro_core::Result<void> mark(std::string_view name, std::string_view content) const;
  // A file that carries data: written whole under "{name}.part", then
  // renamed, so the peer never sees half of it under its final name.
  [[nodiscard]] quro_core::Result<void> data(std::string_view name, std::string_view bytes) const;
  bool exists(std::string_view name) const;

  // Refused with "the barrier folder holds markers of an earlier run" when
  // the folder holds a file this process writes: a name ending in its role
  // (".part" too), the live pen check's "pen-{}" markers, which either role
  // writes, and, for the teacher, a viewport file "view-{}.json", for the
  // student "erase-seen".
  [[nodiscard]] quro_core::Result<void> refuse_stale() const;

  // Marks "{name}-{own}" with `content` and waits, probing at once and then every
  // `period`, for "{name}-{peer}"; `sentence` after `limit_s` whole seconds.
  toolkit::Task<quro_core::Result<void>> meet(toolkit::App& app, std::string name, std::chrono::milliseconds period,
                                              std::int64_t limit_s, std::string sentence,
                                              std::string content = "ok") const;
};

inline constexpr std::string_view kStaleBarrier = "the barrier folder holds markers of an earlier run";

}  // namespace workspace::checks
