#include "kit/rfc3339.h"

#include <date/date.h>

#include <cstdint>
#include <optional>

#include "kit/text.h"

namespace quro_core::kit {
namespace {

using Nanoseconds = std::chrono::nanoseconds;
using Instant = std::chrono::sys_time<Nanoseconds>;

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr int kFractionPrecision = 9;
constexpr int kLargestOffsetMinutes = 23 * 60 + 59;

std::unexpected<std::string> malformed() { return fail("malformed RFC 3339 date-time"); }

// A forward-only reader over the text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return position_ == text_.size(); }

  // The next `count` characters as a decimal number, if they are all
  // digits; else -1. (A plain int: an optional one, its flag written apart
  // from the value, stalls the read of the whole on every field.)
  int number(int count) {
    if (text_.size() - position_ < static_cast<std::size_t>(count)) return -1;
    int value = 0;
    for (int index = 0; index < count; ++index) {
      const char symbol = text_[position_ + static_cast<std::size_t>(index)];
      if (!is_ascii_digit(symbol)) return -1;
      value = value * 10 + (symbol - '0');
    }
    position_ += static_cast<std::size_t>(count);
    return value;
  }

  // Takes the next character when it is one of `choices`: a loop over the
  // few choices rather than a search call, as pages read thousands of
  // times in a row.
  std::optional<char> take(std::string_view choices) {
    if (at_end()) return std::nullopt;
    const char next = text_[position_];
    for (const char choice : choices) {
      if (choice == next) {
        ++position_;
        return next;
      }
    }
    return std::nullopt;
  }

  // A run of one or more digits as nanoseconds, digits past the ninth dropped.
  std::optional<std::int64_t> fraction() {
    std::int64_t value = 0;
    int digits = 0;
    while (!at_end() && is_ascii_digit(text_[position_])) {
      if (digits < kFractionPrecision) {
        value = value * 10 + (text_[position_] - '0');
      }
      ++digits;
      ++position_;
    }
    if (digits == 0) return std::nullopt;
    for (int index = digits; index < kFractionPrecision; ++index) value *= 10;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

void append_number(std::string& out, std::int64_t value, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int index = count; index < width; ++index) out += '0';
  while (count > 0) out += digits[--count];
}

void append_fraction(std::string& out, std::int64_t nanoseconds, FractionDigits digits) {
  if (nanoseconds == 0) return;
  int width = kFractionPrecision;
  std::int64_t value = nanoseconds;
  const int step = digits == FractionDigits::Shortest ? 1 : 3;
  const std::int64_t divisor = digits == FractionDigits::Shortest ? 10 : 1000;
  while (value % divisor == 0) {
    value /= divisor;
    width -= step;
  }
  out += '.';
  append_number(out, value, width);
}

}  // namespace

Result<OffsetDateTime> parse_rfc3339(std::string_view text) {
  Reader reader(text);
  const int year = reader.number(4);
  if (year < 0 || !reader.take("-")) return malformed();
  const int month = reader.number(2);
  if (month < 0 || !reader.take("-")) return malformed();
  const int day = reader.number(2);
  if (day < 0 || !reader.take("Tt")) return malformed();
  const int hour = reader.number(2);
  if (hour < 0 || !reader.take(":")) return malformed();
  const int minute = reader.number(2);
  if (minute < 0 || !reader.take(":")) return malformed();
  const int second = reader.number(2);
  if (second < 0) return malformed();
  std::int64_t fraction = 0;
  if (reader.take(".")) {
    const auto digits = reader.fraction();
    if (!digits) return malformed();
    fraction = *digits;
  }

  if (reader.at_end()) return fail("RFC 3339 date-time has no offset");
  int offset_minutes = 0;
  const auto sign = reader.take("Zz+-");
  if (!sign) return malformed();
  if (*sign == '+' || *sign == '-') {
    const int offset_hours = reader.number(2);
    if (offset_hours < 0 || !reader.take(":")) return malformed();
    const int offset_rest = reader.number(2);
    if (offset_rest < 0) return malformed();
    if (offset_hours > 23 || offset_rest > 59) return fail("RFC 3339 offset out of range");
    offset_minutes = (offset_hours * 60 + offset_rest) * (*sign == '-' ? -1 : 1);
  }
  if (!reader.at_end()) return malformed();

  if (month < 1 || month > 12) return fail("RFC 3339 month out of range");
  const date::year_month_day date{date::year{year}, date::month{static_cast<unsigned>(month)},
                                  date::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return fail("RFC 3339 day out of range for its month");
  if (hour > 23) return fail("RFC 3339 hour out of range");
  if (minute > 59) return fail("RFC 3339 minute out of range");
  if (second > 59) return fail("RFC 3339 second out of range (leap seconds are not supported)");

  // Seconds since 1970 in UTC fit easily for years 0000-9999; only the step
  // to nanoseconds can overflow, and that is checked.
  const std::int64_t days = date::sys_days(date).time_since_epoch().count();
  std::int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second -
                         static_cast<std::int64_t>(offset_minutes) * 60;
  // Before 1970 the fraction is borrowed from the next second, so that the
  // earliest representable instant does not overflow on the way to it.
  if (seconds < 0 && fraction > 0) {
    ++seconds;
    fraction -= kNanosecondsPerSecond;
  }
  std::int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(seconds, kNanosecondsPerSecond, &nanoseconds) ||
      __builtin_add_overflow(nanoseconds, fraction, &nanoseconds)) {
    return fail("RFC 3339 date-time out of range");
  }
  return OffsetDateTime{Instant(Nanoseconds(nanoseconds)), offset_minutes};
}

Result<std::string> write_rfc3339(const OffsetDateTime& value, FractionDigits digits) {
  if (value.offset_minutes < -kLargestOffsetMinutes ||
      value.offset_minutes > kLargestOffsetMinutes) {
    return fail("RFC 3339 offset out of range");
  }
  // Split into whole seconds and a non-negative fraction by hand: near the
  // ends of the nanosecond range neither the floored second nor the local
  // time is representable in nanoseconds.
  const std::int64_t count = value.instant.time_since_epoch().count();
  std::int64_t utc_seconds = count / kNanosecondsPerSecond;
  std::int64_t fraction = count % kNanosecondsPerSecond;
  if (fraction < 0) {
    fraction += kNanosecondsPerSecond;
    --utc_seconds;
  }
  const std::int64_t local_seconds = utc_seconds + std::int64_t{value.offset_minutes} * 60;
  std::int64_t days = local_seconds / kSecondsPerDay;
  std::int64_t second_of_day = local_seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  const date::year_month_day date{date::sys_days(date::days(days))};

  // Every instant of 64-bit nanoseconds lies well inside years 0000-9999, so
  // the four-digit year always holds.
  std::string out;
  out.reserve(35);
  append_number(out, static_cast<int>(date.year()), 4);
  out += '-';
  append_number(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  append_number(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  append_number(out, second_of_day / 3600, 2);
  out += ':';
  append_number(out, second_of_day / 60 % 60, 2);
  out += ':';
  append_number(out, second_of_day % 60, 2);
  append_fraction(out, fraction, digits);
  const int offset = value.offset_minutes < 0 ? -value.offset_minutes : value.offset_minutes;
  out += value.offset_minutes < 0 ? '-' : '+';
  append_number(out, offset / 60, 2);
  out += ':';
  append_number(out, offset % 60, 2);
  return out;
}

std::string write_rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> instant,
                              FractionDigits digits) {
  // Offset zero is always in range, so this cannot fail.
  return *write_rfc3339(OffsetDateTime{instant, 0}, digits);
}

}  // namespace quro_core::kit
