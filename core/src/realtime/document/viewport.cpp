/*
 * Converts the four viewport floats to and from JSON values and text, and tests their ranges.
 * Reading narrows each number to the nearest float and fills an array in the order of `kNames`,
 * from which the viewport is built. Writing has two separate paths: `to_json` widens the floats to
 * doubles, while `to_text` formats them itself to get the shortest decimals. Range checking is a
 * separate step, so a viewport that was read without error may still fail `valid`.
 */
#include "realtime/document/viewport.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace quro_core::realtime::viewport {
namespace {

using nlohmann::ordered_json;

// This order is also the order of the array form and of the fields in `Viewport`; `read` relies on
// all three agreeing.
constexpr std::array<const char*, 4> kNames = {"x", "y", "width", "height"};

// The nearest float, ties to even, with overflow to infinity exactly where
// IEEE rounding puts it: at or beyond the midpoint between the largest float
// and 2^128. (A plain cast of such a double is undefined behaviour in C++.)
float nearest_float(double value) {
  // The largest float is 0x1.fffffep127, so this is half a float step above it. At the exact
  // midpoint ties-to-even goes up, hence the >= below.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  // Between the largest float and the midpoint a value rounds down: 3.4028235e38 lies just above
  // the largest float and becomes it, while 3.5e38 has already become infinity.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

Result<float> read_member(const ordered_json& value, const char* name) {
  switch (value.type()) {
    case ordered_json::value_t::number_unsigned:
      // Integers go straight to float, since a stop at double could round twice. 2^60 + 2^36 + 1
      // should give 2^60 + 2^37, but double drops the 1, leaving a tie that goes to 2^60.
      return static_cast<float>(value.get<std::uint64_t>());
    case ordered_json::value_t::number_integer:
      return static_cast<float>(value.get<std::int64_t>());
    case ordered_json::value_t::number_float:
      return nearest_float(value.get<double>());
    default:
      return fail(std::string("viewport member \"") + name + "\" must be a number");
  }
}

// The null does not survive a round trip: `read_member` refuses it as not a number.
ordered_json write_member(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

// Shortest decimal that reads back as the same float, plain for the usual
// magnitudes with ".0" on integral values so the text stays a float.
std::string write_float(float value) {
  if (!std::isfinite(value)) return "null";
  std::array<char, 64> buffer{};
  const float magnitude = std::fabs(value);
  // Zero is named separately because its magnitude is below the lower bound. 1e-5 is still written
  // plain, 1e16 already with an exponent.
  const bool plain = value == 0 || (magnitude >= 1e-5f && magnitude < 1e16f);
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  (void)error;  // 64 characters hold every float in either format
  std::string text(buffer.data(), end);
  // Fixed format gives "1000" for 1000, which becomes "1000.0"; negative zero becomes "-0.0".
  if (plain && text.find('.') == std::string::npos) text += ".0";
  if (!plain) {
    // "1e+20" and "1e-07" become "1e20" and "1e-7", as JSON writers do.
    const auto e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent.starts_with('-');
    if (exponent.starts_with('+') || negative) exponent.erase(0, 1);
    // For "1e-07" the sign is already gone and "07" loses one zero, giving "7". The size - 1 limit
    // keeps the last digit even if all were zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  }
  return text;
}

}  // namespace

bool Viewport::valid() const {
  // No separate finite test is needed: infinity exceeds the bound and any comparison with NaN is
  // false.
  const bool x_ok = std::fabs(x) <= 1'000'000.0f;
  const bool y_ok = std::isfinite(y) && y >= -1000.0f && y <= 20000.0f;
  const bool width_ok = std::isfinite(width) && width >= 1.0f && width <= 100000.0f;
  const bool height_ok = std::isfinite(height) && height >= 1.0f && height <= 100000.0f;
  return x_ok && y_ok && width_ok && height_ok;
}

ordered_json Viewport::to_json() const {
  ordered_json out = ordered_json::object();
  out["x"] = write_member(x);
  out["y"] = write_member(y);
  out["width"] = write_member(width);
  out["height"] = write_member(height);
  return out;
}

// Built by hand because dumping the widened doubles would write 0.1 as 0.10000000149011612.
std::string Viewport::to_text() const {
  return R"({"x":)" + write_float(x) + R"(,"y":)" + write_float(y) + R"(,"width":)" +
         write_float(width) + R"(,"height":)" + write_float(height) + "}";
}

Result<Viewport> Viewport::read(const ordered_json& value) {
  std::array<float, 4> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const auto member = value.find(kNames[i]);
      if (member == value.end()) {
        return fail(std::string("viewport member \"") + kNames[i] + "\" is missing");
      }
      QURO_TRY(fields[i], read_member(*member, kNames[i]));
    }
  } else if (value.is_array()) {
    // The exact size is settled before any indexing, because reading past the end of a const JSON
    // array is undefined.
    if (value.size() != kNames.size()) return fail("viewport array must hold exactly four numbers");
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      QURO_TRY(fields[i], read_member(value[i], kNames[i]));
    }
  } else {
    return fail("viewport must be an object or an array");
  }
  return Viewport{fields[0], fields[1], fields[2], fields[3]};
}

Result<Viewport> Viewport::read_text(std::string_view text) {
  QURO_TRY(const ordered_json value, kit::parse_strict_ordered(text));
  return read(value);
}

}  // namespace quro_core::realtime::viewport
