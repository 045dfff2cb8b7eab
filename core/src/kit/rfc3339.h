// RFC 3339 date-time text: reading the times services send and writing the
// ones this client sends.
//
// Reading takes exactly "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)":
// - 'T' and 'Z' may also be lower case; nothing else separates date and time.
// - Field ranges are checked: month 1-12, the day against its month (leap
//   years included), hour below 24, minute below 60, offset up to ±23:59.
// - Second 60 is refused: the instant is a `std::chrono::sys_time`, which has
//   no leap seconds, and guessing which second was meant would be wrong.
// - The fraction takes one or more digits. Digits beyond the ninth (below the
//   nanosecond) are dropped, rounding toward the past, because RFC 3339 allows
//   any number of them and the instant keeps nanoseconds.
// - "-00:00" (offset unknown) reads as offset zero.
// - Years 0000-9999 in the text, and the instant must fit 64-bit nanoseconds
//   since 1970, which is about 1677-09-21 to 2262-04-11 in UTC; other times
//   are refused rather than clamped.
// - Nothing may come before or after the date-time, whitespace included.
//
// Writing gives "YYYY-MM-DDTHH:MM:SS", a fraction only when it is not zero,
// and the offset always as a sign with hours and minutes: UTC is "+00:00",
// never "Z".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::kit {

// A moment and the offset from UTC its text was (or is to be) written in.
struct OffsetDateTime {
  std::chrono::sys_time<std::chrono::nanoseconds> instant{};
  // Local time minus UTC, in minutes: +08:00 is 480. At most 23:59 either way.
  int offset_minutes = 0;

  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// How many digits the writer gives a non-zero fraction of a second.
enum class FractionDigits {
  Shortest,         // as few as the value needs: .5, .25, .000000001
  GroupsOfThree,  // 3, 6 or 9, as few as the value needs: .500, .250, .000000001
};

// Reads one RFC 3339 date-time; refuses anything the rules above do not allow.
[[nodiscard]] Result<OffsetDateTime> parse_rfc3339(std::string_view text);

// Writes `value` in its own offset; refuses an offset beyond ±23:59.
[[nodiscard]] Result<std::string> write_rfc3339(
    const OffsetDateTime& value, FractionDigits digits = FractionDigits::Shortest);

// Writes `instant` in UTC, with the offset "+00:00".
[[nodiscard]] std::string write_rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> instant,
                                            FractionDigits digits = FractionDigits::Shortest);

}  // namespace quro_core::kit
