#include "control/quick.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/text.h"
#include "kit/url.h"

namespace quro_core::control::quick {
namespace {

std::optional<std::string> candidate_of(std::string_view trimmed) {
  auto url = kit::parse(trimmed);
  if (!url) return std::string(trimmed);
  if (url->scheme == "http" || url->scheme == "https") return kit::first_query_value(*url, "c");
  if (url->scheme == "quroclass" && url->host == "join" && !url->has_opaque_path()) {
    std::string path = url->path();
    const std::size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> code(std::string_view text) {
  auto candidate = candidate_of(kit::trim_unicode_white_space(text));
  if (!candidate) return std::nullopt;
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(*candidate);
  icu::UnicodeString kept;
  for (int32_t at = 0; at < input.length();) {
    const UChar32 point = input.char32At(at);
    at = input.moveIndex32(at, 1);
    if (point == '-' || u_hasBinaryProperty(point, UCHAR_WHITE_SPACE)) continue;
    kept.append(point);
  }
  kept.toUpper(icu::Locale::getRoot());
  std::string upper;
  kept.toUTF8String(upper);
  if (!is_code(upper)) return std::nullopt;
  return upper;
}

bool is_code(std::string_view text) {
  return text.size() == kCodeLength &&
         std::ranges::all_of(text, [](char c) { return kCodeAlphabet.find(c) != std::string_view::npos; });
}

Result<Student> Student::from_json(const nlohmann::json& value) {
  Student student;
  QURO_TRY(student.display_name, kit::get_string(value, "displayName"));
  QURO_TRY(student.temporary, kit::get_bool(value, "temporary"));
  return student;
}

Result<QuickClass> QuickClass::from_json(const nlohmann::json& value) {
  QuickClass quick;
  QURO_TRY(quick.link, kit::get_string(value, "link"));
  QURO_TRY(const nlohmann::json& lesson, kit::get_object(value, "lesson"));
  QURO_TRY(quick.lesson, Lesson::from_json(lesson));
  QURO_TRY(const nlohmann::json* student, kit::get_optional_object(value, "student"));
  if (student) {
    QURO_TRY(quick.student, Student::from_json(*student));
  }
  return quick;
}

Result<About> About::from_json(const nlohmann::json& value) {
  About about;
  QURO_TRY(about.teacher_name, kit::get_string(value, "teacherName"));
  QURO_TRY(about.open, kit::get_bool(value, "open"));
  QURO_TRY(about.taken, kit::get_bool(value, "taken"));
  return about;
}

Result<Entry> Entry::from_json(const nlohmann::json& value) {
  Entry entry;
  QURO_TRY(entry.tenant_id, kit::get_string(value, "tenantId"));
  QURO_TRY(entry.role, kit::get_string(value, "role"));
  QURO_TRY(const nlohmann::json& lesson, kit::get_object(value, "lesson"));
  QURO_TRY(entry.lesson, Lesson::from_json(lesson));
  return entry;
}

Result<GuestEntry> GuestEntry::from_json(const nlohmann::json& value) {
  GuestEntry guest;
  QURO_TRY(guest.access_token, kit::get_string(value, "accessToken"));
  QURO_TRY(guest.expires_at, kit::get_string(value, "expiresAt"));
  QURO_TRY(guest.entry, Entry::from_json(value));
  return guest;
}

template <class T>
Result<T> read_answer(std::string_view body) {
  QURO_TRY(nlohmann::json value, kit::parse_strict(body));
  return T::from_json(value);
}

template Result<QuickClass> read_answer<QuickClass>(std::string_view);
template Result<About> read_answer<About>(std::string_view);
template Result<Entry> read_answer<Entry>(std::string_view);
template Result<GuestEntry> read_answer<GuestEntry>(std::string_view);

}  // namespace quro_core::control::quick
