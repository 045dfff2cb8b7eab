/*
 * Vets text that clients send before handlers use it. Most checks return the message for the first
 * rule broken, or nothing when every rule holds; the size check instead returns the parsed number,
 * or nothing on a fault. Nothing is kept between calls. Order matters inside the checks: the scan
 * for nesting depth runs before the JSON parser sees the body, and names pass the UTF-8 test
 * before the shared test for characters that must not be shown.
 */
#include "request_checks.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/local_zone.h"
#include "kit/rfc3339.h"
#include "kit/text.h"

namespace quro_test_service {

std::optional<std::string> json_text_fault(std::string_view body) {
  if (!quro_core::kit::is_valid_utf8(body)) return "请求内容不是有效的 UTF-8 文本";
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Going byte by byte is sound because UTF-8 was checked first: every byte of a multi-byte
  // character is 0x80 or above, so none can pass for a quote, backslash or bracket.
  for (char c : body) {
    if (in_string) {
      if (escaped) {
        // The character after a backslash is skipped, so \" does not end the string and brackets
        // behind it still go uncounted.
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 128th open bracket passes and the 129th is refused.
      if (++depth > kMaxJsonDepth) return fmt::format("请求内容的 JSON 嵌套超过 {} 层", kMaxJsonDepth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth is unsigned, so a stray closer must not take it below zero. Unmatched or mixed
      // brackets are left for the parser to refuse.
      --depth;
    }
  }
  // Checked without building the document: the handler parses it again.
  if (!body.empty() && !nlohmann::json::accept(body)) return std::string(kNotJson);
  return std::nullopt;
}

std::optional<std::string> shown_text_fault(std::string_view text, std::string_view what) {
  if (quro_core::kit::has_control_characters(text)) return fmt::format("{}不能包含控制字符", what);
  if (quro_core::kit::has_bidi_controls(text)) return fmt::format("{}不能包含改变文字方向的控制字符", what);
  return std::nullopt;
}

std::optional<std::string> name_fault(std::string_view name, std::string_view what) {
  if (name.empty()) return fmt::format("{}不能为空", what);
  if (name.size() > 255) return fmt::format("{}不能超过 255 字节", what);
  if (!quro_core::kit::is_valid_utf8(name)) return fmt::format("{}不是有效的 UTF-8 文本", what);
  if (name == "." || name == "..") return fmt::format("{}不能是“.”或“..”", what);
  for (unsigned char c : name) {
    if (c == '/' || c == '\\') return fmt::format("{}不能包含“/”或“\\”", what);
  }
  return shown_text_fault(name, what);
}

std::optional<std::uint64_t> parse_size(std::string_view text, std::uint64_t largest) {
  // 20 digits is the length of the largest 64-bit value, 18446744073709551615. A lone "0" passes
  // here and falls to the zero test below.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets the error, while "12a" parses as 12 but stops before the end of the text, so
  // both are refused.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > largest) return std::nullopt;
  return value;
}

std::optional<std::string> lesson_times_fault(std::string_view starts, std::string_view ends) {
  const auto start = quro_core::kit::parse_rfc3339(starts);
  const auto end = quro_core::kit::parse_rfc3339(ends);
  if (!start || !end) return "上课时间无效";
  if (end->instant <= start->instant) return "下课时间必须晚于上课时间";
  // Exactly 24 hours passes; equal times were already refused above.
  if (end->instant - start->instant > kLongestLesson) return fmt::format("一节课不能超过 {} 小时", kLongestLesson.count());
  return std::nullopt;
}

std::optional<std::string> time_zone_fault(std::string_view zone) {
  constexpr std::string_view kMessage = "时区无效，请使用时区数据库中的名称，例如 Asia/Shanghai";
  // Names are letters, digits and "_+-/" ("America/Port-au-Prince",
  // "Etc/GMT+8"); nothing else is looked up.
  if (zone.empty() || zone.size() > 64 || zone.find("..") != std::string_view::npos) return std::string(kMessage);
  for (char c : zone) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != '_' && c != '+' && c != '-' && c != '/') return std::string(kMessage);
  }
  // The character test lets a made-up name such as "Foo/Bar" through, so only this lookup settles
  // whether the zone exists.
  if (!quro_core::kit::LocalZone::named(zone)) return std::string(kMessage);
  return std::nullopt;
}

}  // namespace quro_test_service
