// Unsigned decimal texts: the form in which the room document keeps its
// sequence, versions, revisions and counts, and identities their lease terms.
//
// Reading is lenient in one way only, because older documents and services
// wrote it: one leading "+" is skipped ("+7" and "007" both read as 7).
// Everything else (an empty text, a lone sign, a "-", blanks, any other
// character, a value above 2^64-1) has no number. Writers of this code base
// always write plain decimal digits, never a sign or leading zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quro_core::realtime {

// The largest counter the room document stores: the board's readers take
// revisions and versions as unsigned 63-bit values.
inline constexpr std::uint64_t kMaxCounter = 9'223'372'036'854'775'807ULL;

// The number that `text` spells under the rule above, or none.
[[nodiscard]] std::optional<std::uint64_t> parse_decimal(std::string_view text);

// The number that a JSON value holds as decimal text; 0 for anything else,
// a JSON number included. 0 also stands for "no number".
[[nodiscard]] std::uint64_t number(const nlohmann::ordered_json& value);

// `value` in plain decimal digits.
[[nodiscard]] std::string decimal(std::uint64_t value);

}  // namespace quro_core::realtime
