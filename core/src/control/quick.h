// Quick classes: turning whatever the user pasted or typed into a class code,
// and the five records the service answers quick-class requests with.
//
// A class code is 10 characters of "23456789ABCDEFGHJKMNPQRSTUVWXYZ" (no 0,
// 1, I, L, O and no look-alike substitution). `code` reads it from a bare
// code (any case, with blanks or hyphens), from the first query parameter
// "c" of any http or https link whatever its host and path, or from the path
// of a "quroclass://join/..." link. Outside text is only parsed here, never
// opened or executed.
//
// Records: every listed key required unless said otherwise, unknown keys
// ignored, a key given twice or a wrong JSON type makes the answer unreadable.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "control/account.h"
#include "kit/result.h"

namespace quro_core::control::quick {

inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t kCodeLength = 10;

// The class code `text` carries, or none.
std::optional<std::string> code(std::string_view text);

struct Student {
  std::string display_name;
  bool temporary = false;

  static Result<Student> from_json(const nlohmann::json& value);
};

// A quick class just started; "student" missing or null means none yet.
struct QuickClass {
  std::string link;
  Lesson lesson;
  std::optional<Student> student;

  static Result<QuickClass> from_json(const nlohmann::json& value);
};

// What anybody may learn of a class code without signing in.
struct About {
  std::string teacher_name;
  bool open = false;
  bool taken = false;

  static Result<About> from_json(const nlohmann::json& value);
};

struct Entry {
  std::string tenant_id;
  std::string role;
  Lesson lesson;

  static Result<Entry> from_json(const nlohmann::json& value);
};

// A guest's entry: one flat object with the guest's token beside the keys
// of an `Entry`.
struct GuestEntry {
  std::string access_token;
  std::string expires_at;  // RFC 3339 text
  Entry entry;

  static Result<GuestEntry> from_json(const nlohmann::json& value);
};

// Reads a record from a whole answer body, strictly (one JSON document).
template <class T>
Result<T> read_answer(std::string_view body);

}  // namespace quro_core::control::quick
