// The printed forms of the family check's marker lines and the switches it
// reads from the environment. A title comes from the service, so its
// printed form must never break the line it is printed in: a forged
// result line inside a title would otherwise read as the check's own.
#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

#include "checks/product/family_check/family_check.h"
#include "kit/text.h"

namespace workspace::product::family_check {
namespace {

// The code point at `at` and its length in bytes; a byte that starts no
// valid sequence is taken alone, as its own value.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  char32_t value = byte;
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
    value = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
    value = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
    value = byte & 0x07;
  } else {
    return {byte, 1};
  }
  if (at + length > text.size()) return {byte, 1};
  for (std::size_t index = 1; index < length; ++index) {
    const auto follow = static_cast<unsigned char>(text[at + index]);
    if ((follow & 0xC0) != 0x80) return {byte, 1};
    value = (value << 6) | (follow & 0x3F);
  }
  return {value, length};
}

bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = next_code_point(text, at);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (control(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(at, length));
        }
    }
    at += length;
  }
  out += '"';
  return out;
}

std::string list_text(const Snapshot& snapshot) {
  std::string out = "[";
  for (std::size_t index = 0; index < snapshot.size(); ++index) {
    if (index > 0) out += ", ";
    out += fmt::format("({}, {})", quoted_text(snapshot[index].first), snapshot[index].second);
  }
  out += "]";
  return out;
}

std::string status_text(const SiteStatus& status) {
  if (!status) return "None";
  return fmt::format("Some(({}, {}))", quoted_text(status->first), status->second);
}

std::string file_part(std::string_view id) {
  std::string out;
  for (std::size_t at = 0; at < id.size();) {
    const auto [c, length] = next_code_point(id, at);
    const bool kept = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' ||
                      c == U'_';
    out += kept ? static_cast<char>(c) : '_';
    at += length;
  }
  return out;
}

std::optional<std::uint64_t> watch_cycles(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t cycles = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), cycles);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return cycles;
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !quro_core::kit::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace workspace::product::family_check
