/*
 * Decides whether typed text is an acceptable e-mail address, at two levels of strictness, and
 * puts an address into its sending form. The strict check runs the loose one first and relies on
 * what it established, then walks the local part and the domain with one shared scanner. The
 * functions trim the typed text themselves, so callers can pass it raw.
 */
#include "kit/email.h"

#include <unicode/unistr.h>

#include "kit/text.h"

namespace quro_core::kit {

bool valid_email(std::string_view typed) {
  const std::string_view text = trim_unicode_white_space(typed);
  // The limit counts bytes after trimming: 100 three-byte characters are already 300 and fail.
  if (text.size() > 254) return false;
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = text.substr(at + 1);
  // An empty domain, as in "a@", has no full stop and fails at the first test.
  if (domain.find('.') == std::string_view::npos || domain.starts_with('.') || text.ends_with('.')) return false;
  if (domain.find('@') != std::string_view::npos) return false;
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // moveIndex32 steps by whole code points, so a surrogate pair is looked at once and not as two
  // halves.
  for (int32_t index = 0; index < wide.length(); index = wide.moveIndex32(index, 1)) {
    if (is_unicode_white_space(static_cast<char32_t>(wide.char32At(index)))) return false;
  }
  return true;
}

namespace {

constexpr std::string_view kAtomSymbols = "!#$%&'*+-/=?^_`{|}~";

bool ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A character beyond ASCII that may stand in an address as a letter: a
// well-formed one that is neither white space nor a control character.
// Returns its length in bytes, or 0.
std::size_t letter_beyond_ascii(std::string_view text, std::size_t at) {
  const std::size_t length = utf8_sequence_length(text, at);
  if (length < 2) return 0;
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + at, static_cast<int32_t>(length)));
  const auto code_point = static_cast<char32_t>(wide.char32At(0));
  if (is_unicode_white_space(code_point) || is_control_character(code_point)) return 0;
  if (has_bidi_controls(text.substr(at, length))) return 0;
  return length;
}

// Dot-separated parts, none empty, each of at most `longest` bytes and of
// characters `takes` allows (ASCII) or letters beyond ASCII.
template <class Takes>
bool dotted(std::string_view text, std::size_t longest, Takes takes, std::size_t& parts) {
  // For "ab..c" the first full stop closes a part of 2 bytes and resets the count; the second
  // finds 0 and fails.
  parts = 0;
  std::size_t part = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '.') {
      if (part == 0) return false;
      ++parts;
      part = 0;
      ++at;
      continue;
    }
    std::size_t length = 1;
    if (static_cast<unsigned char>(c) >= 0x80) {
      length = letter_beyond_ascii(text, at);
      if (length == 0) return false;
    } else if (!takes(c)) {
      return false;
    }
    part += length;
    // Length is in bytes, not letters: with a limit of 63, 31 two-byte letters (62) fit and 32
    // (64) do not.
    if (part > longest) return false;
    at += length;
  }
  // Catches empty text and a full stop at the end, which the loop leaves with an open, empty part.
  if (part == 0) return false;
  ++parts;
  return true;
}

}  // namespace

bool valid_invitation_address(std::string_view typed) {
  if (!valid_email(typed)) return false;
  const std::string_view text = trim_unicode_white_space(typed);
  // fromUTF8 in valid_email replaces malformed bytes with U+FFFD instead of failing, so they have
  // to be refused here.
  if (!is_valid_utf8(text)) return false;
  const auto at = text.find('@');
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  std::size_t parts = 0;
  // The total needs its own test because dotted limits single parts: two atoms of 40 bytes pass
  // there, yet make 81 with the full stop.
  if (local.size() > 64 ||
      !dotted(local, 64, [](char c) { return ascii_alphanumeric(c) || kAtomSymbols.find(c) != std::string_view::npos; }, parts)) {
    return false;
  }
  if (!dotted(domain, 63, [](char c) { return ascii_alphanumeric(c) || c == '-'; }, parts) || parts < 2) return false;
  // No label begins or ends with a hyphen.
  return !domain.starts_with('-') && !domain.ends_with('-') && domain.find("-.") == std::string_view::npos &&
         domain.find(".-") == std::string_view::npos;
}

std::string normalised_email(std::string_view typed) { return lower_case(trim_unicode_white_space(typed)); }

}  // namespace quro_core::kit
