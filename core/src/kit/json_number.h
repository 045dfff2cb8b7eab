// Canonical JSON text for bytes that are hashed or compared: one fixed way to
// write each number, and a compact dump with sorted members built on it.
//
// Numbers (`write_number`):
// - Integers are written in plain decimal ("-12", "18446744073709551615").
// - Doubles are written in the shortest decimal form that reads back to the
//   same double (std::to_chars), in one of two shapes:
//   - plain decimal for magnitudes from 1e-5 up to below 1e16, and for zero,
//     with ".0" added when the value is integral: 1.0 -> "1.0", 0.1 -> "0.1",
//     1e15 -> "1000000000000000.0", 1e-5 -> "0.00001";
//   - otherwise a digit, an optional fraction, "e" and the exponent without
//     "+" or leading zeros: 1e16 -> "1e16", 1.5e-7 -> "1.5e-7",
//     5e-324 -> "5e-324", 1.2345678901234568e20 stays as written.
//   The ".0" keeps integral doubles apart from integers in the text, just as
//   `json_equal` keeps 1.0 apart from 1: a value read back from canonical text
//   has the same JSON types, so equal texts mean equal values.
// - Negative zero keeps its sign ("-0.0"): "0.0" would read back as another
//   double, and the rule above is "reads back to the same double".
// - NaN and the infinities have no JSON text and are refused.
//
// Canonical text (`canonical_dump`): compact JSON with no white space, object
// members ordered by their names compared as bytes (UTF-8 code point order) at
// every depth, array elements in their order, numbers as above, strings
// escaped exactly as nlohmann's compact dump does (quotation mark, backslash,
// \b \t \n \f \r, other controls below U+0020 as \u00xx in lower case; all
// else, "/" and non-ASCII included, as UTF-8 unchanged), and true, false, null.
// It refuses values that have no JSON text: non-finite floats, strings or
// names that are not valid UTF-8, and binary values. It recurses as deep as
// the value nests; values read by `parse_strict` are bounded by its limits.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "kit/result.h"

namespace quro_core::kit {

// The canonical text of a double; fails for NaN and the infinities.
[[nodiscard]] Result<std::string> write_number(double value);
// The plain decimal text of an integer.
[[nodiscard]] std::string write_number(std::int64_t value);
[[nodiscard]] std::string write_number(std::uint64_t value);

// Other integer types (int, unsigned, long long, ...) go to the 64-bit
// writers, so write_number(5) is not ambiguous; bool stays refused.
template <std::integral Integer>
requires(!std::same_as<Integer, bool>) [[nodiscard]] std::string write_number(Integer value) {
  if constexpr (std::is_signed_v<Integer>) {
    return write_number(static_cast<std::int64_t>(value));
  } else {
    return write_number(static_cast<std::uint64_t>(value));
  }
}

// The canonical text of a JSON value (see above).
[[nodiscard]] Result<std::string> canonical_dump(const nlohmann::json& value);
[[nodiscard]] Result<std::string> canonical_dump(const nlohmann::ordered_json& value);

}  // namespace quro_core::kit
