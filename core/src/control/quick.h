// Quick classes: turning whatever the user pasted or typed into a class code,
// the five records the service answers quick-class requests with, and the
// requests themselves (members of `Client`, defined in quick_requests.cpp).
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
//
// Requests. A class code goes into a path only when it is a code as `code`
// yields it (10 characters of the alphabet below), so a typed or linked text
// can never reshape the path; a tenant only as a hyphenated UUID.
//   Client::quick_class(tenant)  POST "v1/tenants/{t}/quick-class" {} through
//       the request pipeline (token, "Idempotency-Key") → `QuickClass`.
//   Client::quick_join(code)     POST "v1/quick-classes/{code}/join" {}
//       through the pipeline → `Entry`; "请求路径无效" for a bad code.
//   Client::quick_about(code)    GET "v1/quick-classes/{code}" without
//       credentials → `About`; "地址无效" for a bad code,
//       "无法连接课堂服务，请检查服务地址和网络" without an answer.
//   Client::quick_guest(code, name, device)  POST
//       "v1/quick-classes/{code}/guest" {"name","deviceId"} without
//       credentials → `Guest`: a new client signed in as the guest (same
//       address and HTTP agent, its own session and key table, never saved;
//       its token serves until 30 s before "expiresAt", whole seconds) and
//       its entry. "课堂链接无效" for a bad code,
//       "无法连接课堂服务，请检查网络" without an answer,
//       "服务返回的数据格式不正确" for an "expiresAt" that is no RFC 3339
//       time or lies before 1970.
//   Client::free_board(tenant)   POST "v1/tenants/{t}/free-board" {} through
//       the pipeline → the free board's `Lesson`.
// Calls without credentials neither read nor change the client's session and
// key table; refusals give the service's "message" or the status's text as
// `decode` does.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "control/client.h"
#include "control/course.h"
#include "kit/result.h"

namespace quro_core::control::quick {

inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t kCodeLength = 10;

// The class code `text` carries, or none.
std::optional<std::string> code(std::string_view text);

// Whether `text` is a class code exactly as `code` yields it.
bool is_code(std::string_view text);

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

// A guest's way into a quick class: the client signed in as the guest and
// the entry.
struct Guest {
  Client client;
  Entry entry;
};

// Reads a record from a whole answer body, strictly (one JSON document).
template <class T>
Result<T> read_answer(std::string_view body);

}  // namespace quro_core::control::quick
