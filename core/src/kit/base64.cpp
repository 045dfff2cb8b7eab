/*
 * Encodes and decodes Base64 through one encoder and one decoder, each driven by an alphabet
 * description; the public functions only pick the alphabet. Encoding packs three bytes into 24
 * bits and writes four six-bit symbols. Decoding looks each symbol up in a reverse table, collects
 * bits and writes a byte whenever eight are there. The decoder gives up at the first fault and
 * returns no partial bytes.
 */
#include "kit/base64.h"
#include "kit/bytes.h"

#include <array>

namespace quro_core::kit {
namespace {

enum class Padding { Required, Forbidden };

// One spelling of Base64: its 64 symbols, the pad character and whether padding
// is written. A further spelling (the UserSig one) is one more constant here.
struct Alphabet {
  // A symbol's position is the six-bit value it stands for.
  std::string_view symbols;
  char pad;
  Padding padding;
  std::string_view name;  // used in refusal messages
};

constexpr Alphabet kStandard{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", '=',
    Padding::Required, "Base64"};
constexpr Alphabet kUrlSafe{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", '=',
    Padding::Forbidden, "base64url"};

// Real values end at 63, so 0xff can't clash with one.
constexpr std::uint8_t kNotASymbol = 0xff;

constexpr std::array<std::uint8_t, 256> reverse_table(std::string_view symbols) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotASymbol);
  for (std::size_t index = 0; index < symbols.size(); ++index) {
    table[static_cast<unsigned char>(symbols[index])] = static_cast<std::uint8_t>(index);
  }
  return table;
}

std::string encode(std::string_view bytes, const Alphabet& alphabet) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters, a little too many
  // where no padding is written.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto at = [&](std::size_t index) {
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending over their
    // neighbours in the group.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index]));
  };
  std::size_t index = 0;
  for (; index + 3 <= bytes.size(); index += 3) {
    const std::uint32_t group = at(index) << 16 | at(index + 1) << 8 | at(index + 2);
    out += alphabet.symbols[group >> 18 & 0x3f];
    out += alphabet.symbols[group >> 12 & 0x3f];
    out += alphabet.symbols[group >> 6 & 0x3f];
    out += alphabet.symbols[group & 0x3f];
  }
  const std::size_t rest = bytes.size() - index;
  if (rest == 0) return out;
  // One or two bytes are left, with zeros in place of the missing ones. "M" is 0x4d, giving 19 and
  // 16, so "TQ", then "==" in the padded form.
  const std::uint32_t group = at(index) << 16 | (rest == 2 ? at(index + 1) << 8 : 0);
  out += alphabet.symbols[group >> 18 & 0x3f];
  out += alphabet.symbols[group >> 12 & 0x3f];
  if (rest == 2) out += alphabet.symbols[group >> 6 & 0x3f];
  if (alphabet.padding == Padding::Required) out.append(3 - rest, alphabet.pad);
  return out;
}

Result<std::string> decode(std::string_view text, const Alphabet& alphabet,
                           const std::array<std::uint8_t, 256>& table) {
  const std::string name(alphabet.name);
  // Work out how many symbols carry data; everything after them must be
  // padding, and only where the form calls for it.
  std::size_t symbol_count = text.size();
  if (alphabet.padding == Padding::Required) {
    if (text.size() % 4 != 0) return fail(name + " length is not a multiple of 4");
    while (symbol_count > 0 && text[symbol_count - 1] == alphabet.pad) --symbol_count;
    if (text.size() - symbol_count > 2) return fail("too much " + name + " padding");
  }
  // One symbol alone holds six bits, too few for a byte. After the checks above only unpadded text
  // can get here with such a count.
  if (symbol_count % 4 == 1) return fail(name + " text is truncated");

  std::string out;
  out.reserve(symbol_count / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  // Bits read but not yet written: after the symbols of a group 6, 4, 2, then 0.
  int bits = 0;
  for (std::size_t index = 0; index < symbol_count; ++index) {
    const char symbol = text[index];
    const std::uint8_t value = table[static_cast<unsigned char>(symbol)];
    if (value == kNotASymbol) {
      if (symbol == alphabet.pad) {
        return fail(alphabet.padding == Padding::Required ? "misplaced " + name + " padding"
                                                          : name + " does not allow padding");
      }
      return fail("invalid " + name + " character");
    }
    accumulator = (accumulator << 6 | value) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(accumulator >> bits & 0xff);
    }
  }
  // Two or four bits are left over after a partial group; a canonical encoder
  // writes them as zero, so anything else is a second spelling of the value.
  if ((accumulator & ((1u << bits) - 1)) != 0) return fail("non-zero trailing bits in " + name);
  // "TQ==" reaches this point as "M"; "TR==" leaves the low bits 0001 and is refused above.
  return out;
}

constexpr auto kStandardTable = reverse_table(kStandard.symbols);
constexpr auto kUrlSafeTable = reverse_table(kUrlSafe.symbols);

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard); }

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode(as_chars(bytes), kStandard);
}

Result<std::string> base64_decode(std::string_view text) {
  return decode(text, kStandard, kStandardTable);
}

std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrlSafe); }

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(as_chars(bytes), kUrlSafe);
}

Result<std::string> base64url_decode(std::string_view text) {
  return decode(text, kUrlSafe, kUrlSafeTable);
}

}  // namespace quro_core::kit
