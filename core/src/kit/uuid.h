// UUIDs (RFC 4122 / RFC 9562): random version 4 ids for keys and records, and
// the text forms other parties write them in.
//
// `parse` accepts exactly four forms, hex digits in either case:
//   hyphenated  123e4567-e89b-12d3-a456-426614174000     (36 characters)
//   plain       123e4567e89b12d3a456426614174000         (32 characters)
//   braced      {123e4567-e89b-12d3-a456-426614174000}   (38 characters)
//   URN         urn:uuid:123e4567-e89b-12d3-a456-426614174000 (45; prefix in any case)
// Nothing else: no surrounding whitespace, no hyphens elsewhere, no other
// lengths. Any version and variant parse; only `v4` makes new ones.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/random.h"
#include "kit/result.h"

namespace quro_core::kit {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID, all zero.
  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A random (version 4) UUID: 122 bits from `random`, version nibble 4 and the
  // RFC variant bits 10.
  [[nodiscard]] static Uuid v4(Random& random);

  // Reads one of the four text forms above; refuses anything else.
  [[nodiscard]] static Result<Uuid> parse(std::string_view text);

  // The hyphenated form in lower case, 36 characters.
  [[nodiscard]] std::string to_string() const;

  [[nodiscard]] constexpr const Bytes& bytes() const { return bytes_; }

  // The version nibble (the high four bits of byte 6).
  [[nodiscard]] constexpr int version() const { return bytes_[6] >> 4; }

  // True when the variant bits (the high two bits of byte 8) are the RFC's 10.
  [[nodiscard]] constexpr bool has_rfc_variant() const { return (bytes_[8] & 0xc0) == 0x80; }

  // Byte-wise order, which is also the order of the hyphenated text.
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace quro_core::kit
