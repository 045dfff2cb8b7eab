/*
 * Picks the user a literacy mark belongs to and turns one page event into a checked mark, without
 * keeping any state. Both entry points read untrusted-shaped JSON through small helpers that
 * answer none instead of throwing, and the first failed check ends the work. The range checks come
 * before the narrowing casts that fill the mark, so the order of the two parts of mark_of matters.
 */
#include "control/literacy/mark.h"

#include <limits>

#include "control/courseware_controller.h"
#include "kit/json_access.h"
#include "kit/text.h"

namespace quro_core::control::literacy {
namespace {

using nlohmann::ordered_json;
using kit::json_access::member;
using kit::json_access::text_member_is;

// A JSON integer of the signed 64-bit range under `key`.
std::optional<std::int64_t> event_integer(const ordered_json& event, const char* key) {
  // The unsigned case has to come first: nlohmann's is_number_integer is true for unsigned values
  // too, and 9223372036854775808, one above the signed maximum, would turn negative in the plain
  // int64 read instead of giving none.
  const ordered_json* value = member(event, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> event_integer_within(const ordered_json& event, const char* key, std::int64_t low,
                                                 std::int64_t high) {
  std::optional<std::int64_t> number = event_integer(event, key);
  if (!number || *number < low || *number > high) return std::nullopt;
  return number;
}


// The one code point of a UTF-8 text, or none for zero, several or bytes
// that are no UTF-8.
std::optional<char32_t> single_code_point(std::string_view text) {
  // The validity check comes before any decoding, so the code below can take the lead byte at its
  // word and needs no check of the continuation bytes.
  if (text.empty() || text.size() > 4 || !kit::is_valid_utf8(text)) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte gives the length the first code point needs; a text of another size holds more
  // than one. "ab" needs 1 but has 2 bytes, so it gives none.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length != text.size()) return std::nullopt;
  // The lead's payload bits come first, then six bits from each further byte: E4 B8 AD starts as
  // 4, becomes 0x138 and ends as 0x4E2D.
  char32_t point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t index = 1; index < length; ++index) {
    point = (point << 6) | (static_cast<unsigned char>(text[index]) & 0x3F);
  }
  return point;
}

// Works on ranges alone, so unassigned points inside them pass, while the iteration mark U+3005
// and kana, which lie below U+3400, do not.
bool tested_character(char32_t point) {
  return (point >= 0x3400 && point <= 0x4DBF) || (point >= 0x4E00 && point <= 0x9FFF) ||
         (point >= 0xF900 && point <= 0xFAFF) || (point >= 0x20000 && point <= 0x2FA1F) ||
         (point >= 0x30000 && point <= 0x323AF);
}

std::optional<std::string> user_of(const ordered_json& participant) {
  const ordered_json* user = member(participant, "userId");
  if (user == nullptr || !user->is_string() || user->get_ref<const std::string&>().empty()) return std::nullopt;
  return user->get<std::string>();
}

}  // namespace

std::optional<std::string> tested_student(const ordered_json& participants) {
  if (!participants.is_array()) return std::nullopt;
  if (const std::optional<std::string> controller = courseware::controller(participants)) {
    for (const ordered_json& participant : participants) {
      // A controller settles the question: when its participant has no usable "userId", or none
      // carries its id, the result is none and the student rules below are not tried, so no mark
      // lands on somebody else.
      if (text_member_is(participant, "id", *controller)) return user_of(participant);
    }
    return std::nullopt;
  }
  const ordered_json* only_student = nullptr;
  const ordered_json* only_present = nullptr;
  std::size_t students = 0;
  std::size_t present = 0;
  for (const ordered_json& participant : participants) {
    if (!text_member_is(participant, "role", "student")) continue;
    ++students;
    only_student = &participant;
    if (text_member_is(participant, "status", "present")) {
      ++present;
      only_present = &participant;
    }
  }
  // Two present students give none even if one of them is the only one with a "userId". One absent
  // student alone is still taken, but not one of two.
  if (present == 1) return user_of(*only_present);
  if (present == 0 && students == 1) return user_of(*only_student);
  return std::nullopt;
}

std::optional<MadeMark> mark_of(const ordered_json& event) {
  constexpr std::int64_t kBefore = 60'000;
  constexpr std::int64_t kAfter = 86'400'000;
  const ordered_json* hanzi = member(event, "hanzi");
  if (hanzi == nullptr || !hanzi->is_string()) return std::nullopt;
  const std::optional<char32_t> point = single_code_point(hanzi->get_ref<const std::string&>());
  if (!point || !tested_character(*point)) return std::nullopt;

  const std::optional<std::int64_t> t0 =
      event_integer_within(event, "t0", 1, std::numeric_limits<std::int64_t>::max());
  if (!t0) return std::nullopt;
  // A start so late that a day after it leaves the range takes no answer.
  if (*t0 > std::numeric_limits<std::int64_t>::max() - kAfter) return std::nullopt;
  // Neither end can overflow: t0 is at least 1, so the low end is at least -59999, and the check
  // above bounds the high end. For t0 = 1000000 the range is 940000 to 87400000.
  const std::optional<std::int64_t> at = event_integer_within(event, "at", *t0 - kBefore, *t0 + kAfter);
  if (!at) return std::nullopt;
  const bool shuffled = kit::json_access::flag(event, "shuffled");
  const std::optional<std::int64_t> seq = event_integer_within(event, "seq", 1, 5000);
  if (!seq) return std::nullopt;
  const ordered_json* correct = member(event, "correct");
  if (correct == nullptr || !correct->is_boolean()) return std::nullopt;
  const std::optional<std::int64_t> ms = event_integer_within(event, "ms", 0, 600'000);
  if (!ms) return std::nullopt;
  const std::optional<std::int64_t> attempt = event_integer_within(event, "attempt", 1, 99);
  if (!attempt) return std::nullopt;

  MadeMark made;
  made.started_at = *t0;
  made.shuffled = shuffled;
  // The casts to 32 bits lose nothing, since the largest value let through above is 600000.
  made.mark.seq = static_cast<std::uint32_t>(*seq);
  made.mark.hanzi = hanzi->get<std::string>();
  made.mark.correct = correct->get<bool>();
  made.mark.ms = static_cast<std::uint32_t>(*ms);
  made.mark.attempt = static_cast<std::uint32_t>(*attempt);
  made.mark.flipped = kit::json_access::flag(event, "flipped");
  made.mark.at = *at;
  return made;
}

}  // namespace quro_core::control::literacy
