/*
 * A state machine reads URL text one byte at a time, stores the parts in a Url with most of their
 * escaping already done, and fails at the first thing it cannot accept. Both parse overloads end
 * in parse_url, which hands the host to parse_host to be treated as IPv6, opaque, IPv4 or a domain
 * name. Serializing only joins the stored parts, so parts set by hand must already be encoded.
 * Origins are derived from a Url for comparison, and the form functions turn name and value pairs
 * into query text and back.
 */
#include "kit/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>

#include "kit/hex.h"
#include "kit/text.h"

namespace quro_core::kit {
namespace {

// Outside the range of a byte, so the end differs from every real byte, NUL included.
constexpr int kEndOfInput = -1;

// Takes an int so that kEndOfInput can be tested like any byte; it is simply not a letter.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Only `text` is folded. A capital letter in `lower_case` would never match.
bool equals_ignoring_case(std::string_view text, std::string_view lower_case) {
  return std::ranges::equal(text, lower_case, [](char a, char b) { return to_lower(a) == b; });
}

// ---------------------------------------------------------------------------
// Text: UTF-8 checking and percent-encoding

// The percent-encode sets of the URL Standard, each a superset of the one
// before it except `form`, plus the C0 controls and every non-ASCII byte.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Form };

// "%" is in none of the sets but Form, so escapes already in a URL survive parsing: "%20" does not
// become "%2520".
bool needs_encoding(unsigned char byte, EncodeSet set) {
  if (byte < 0x20 || byte > 0x7E) return true;
  const auto among = [byte](std::string_view characters) {
    return characters.find(static_cast<char>(byte)) != std::string_view::npos;
  };
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return among(" \"<>`");
    case EncodeSet::Query: return among(" \"#<>");
    case EncodeSet::SpecialQuery: return among(" \"#<>'");
    case EncodeSet::Path: return among(" \"#<>?`{}");
    case EncodeSet::Userinfo: return among(" \"#<>?`{}/:;=@[\\]^|");
    // The reverse of the other cases: this lists what stays. "&", "=", "+" and "%" are therefore
    // escaped and cannot be taken for separators when read back.
    case EncodeSet::Form: return !(is_ascii_digit(byte) || is_alpha(byte) || among("*-._"));
  }
  return true;
}

// `c` must not be kEndOfInput, which would be written as "%FF". A character of several bytes is
// escaped byte by byte, so C3 A9 becomes "%C3%A9".
void append_encoded(std::string& out, int c, EncodeSet set) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  if (!needs_encoding(byte, set)) {
    out += static_cast<char>(byte);
    return;
  }
  out += '%';
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// Decodes "%XX" escapes; a "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '%' && index + 2 < text.size() && hex_digit_value(text[index + 1]) >= 0 &&
        hex_digit_value(text[index + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[index + 1]) * 16 + hex_digit_value(text[index + 2]));
      // The digits are skipped and the result is not read again, so "%2541" gives "%41" and not
      // "A".
      index += 2;
    } else {
      out += text[index];
    }
  }
  return out;
}

// The result has at least one part, so callers may use back() at once: "" gives one empty part,
// "1.2." gives "1", "2" and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    // Without a further separator `end` is npos, and substr cuts the oversized count down to the
    // rest of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// ---------------------------------------------------------------------------
// Hosts

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // An empty part fails here, which is what refuses "1..2".
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    // "0x" with nothing after it leaves no digits and counts as 0.
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    // A lone "0" does not come here, as the size test keeps it decimal. "08" does, and fails
    // because 8 is no octal digit.
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Anything past 32 bits is refused by the caller; saturating keeps long
    // digit strings from wrapping around.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 32);
  }
  return value;
}

// Whether a domain's last label is a number, which makes it an IPv4 address.
bool ends_in_number(std::string_view domain) {
  auto parts = split(domain, '.');
  // One trailing dot is ignored, so "1.2.3.4." is judged by its "4". A wholly empty domain has no
  // label to judge.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, [](char c) { return is_ascii_digit(c); })) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view text) {
  auto parts = split(text, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return fail("invalid IPv4 address");
    numbers.push_back(*number);
  }
  const std::size_t count = numbers.size();
  // Leading parts are single bytes; the last one fills the remaining bytes.
  for (std::size_t index = 0; index + 1 < count; ++index) {
    if (numbers[index] > 255) return fail("invalid IPv4 address");
  }
  // With `count` parts the last one covers 5 - count bytes: its limit is 256 for four parts and
  // 2^32 for a single one. The saturated value of parse_ipv4_number fails even the widest limit.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t index = 0; index + 1 < count; ++index) address += numbers[index] << (8 * (3 - index));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// Expects the text without its brackets. `group` is the next group to fill, and `compress`
// remembers the group after "::", so that the groups behind it can be moved once their number is
// known.
Result<Ipv6Address> parse_ipv6(std::string_view text) {
  Ipv6Address address{};
  const auto at = [text](std::size_t index) {
    // Reading past the end gives kEndOfInput, so the look-ahead below needs no bounds checks.
    return index < text.size() ? static_cast<unsigned char>(text[index]) : kEndOfInput;
  };
  std::size_t group = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto invalid = [] { return fail("invalid IPv6 address"); };
  if (at(0) == ':') {
    if (at(1) != ':') return invalid();
    pointer = 2;
    // Counting a group here makes "::" stand for at least one zero group.
    compress = ++group;
  }
  while (at(pointer) != kEndOfInput) {
    if (group == 8) return invalid();
    if (at(pointer) == ':') {
      // With a second "::" the length of each gap could not be told.
      if (compress) return invalid();
      ++pointer;
      compress = ++group;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Stops after four digits. A fifth is then neither a colon, a dot nor the end, and is refused
    // below.
    while (length < 4 && hex_digit_value(at(pointer)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last 32 bits, "::ffff:1.2.3.4".
      if (length == 0 || group > 6) return invalid();
      // The "." shows that the digits just read as hexadecimal are decimal, so they are read once
      // more.
      pointer -= length;
      int numbers_seen = 0;
      while (at(pointer) != kEndOfInput) {
        if (numbers_seen > 0) {
          if (at(pointer) != '.' || numbers_seen >= 4) return invalid();
          ++pointer;
        }
        if (!is_ascii_digit(at(pointer))) return invalid();
        std::optional<unsigned> number;
        while (is_ascii_digit(at(pointer))) {
          const unsigned digit = static_cast<unsigned>(at(pointer) - '0');
          if (number == 0u) return invalid();  // no leading zeros
          number = number ? *number * 10 + digit : digit;
          if (*number > 255) return invalid();
          ++pointer;
        }
        address[group] = static_cast<std::uint16_t>(address[group] * 0x100 + *number);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++group;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single colon at the end, as in "1:2:", has no group after it.
      if (at(pointer) == kEndOfInput) return invalid();
    } else if (at(pointer) != kEndOfInput) {
      return invalid();
    }
    address[group++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Move the groups after "::" to the end; zeros fill the gap.
    std::size_t swaps = group - *compress;
    // In "1::8", `group` is 3 and `compress` is 2, so one swap moves the 8 from index 2 to index
    // 7. Working from the last group down keeps groups that are still to be moved from being
    // overwritten.
    for (group = 7; group != 0 && swaps > 0; --group, --swaps) {
      std::swap(address[group], address[*compress + swaps - 1]);
    }
  } else if (group != 8) {
    return invalid();
  }
  return address;
}

// Lower-case hex groups with the first longest run of two or more zero
// groups written as "::".
std::string serialize_ipv6(const Ipv6Address& address) {
  int compress = -1;
  // Starting at 1 leaves a single zero group written out, and the strict comparison below keeps
  // the first of two equally long runs.
  int best = 1;
  for (int index = 0; index < 8;) {
    int end = index;
    while (end < 8 && address[end] == 0) ++end;
    if (end - index > best) {
      best = end - index;
      compress = index;
    }
    // A nonzero group leaves `end` at `index`, so the step of one is needed to get on.
    index = std::max(end, index + 1);
  }
  std::string out = "[";
  for (int index = 0; index < 8; ++index) {
    if (index == compress) {
      // A group written before has already left its colon, so one more completes the "::". For
      // 1:0:0:0:0:0:0:8 this adds "1:", ":" and "8".
      out += index == 0 ? "::" : ":";
      index += best - 1;
      continue;
    }
    // Sixteen bits never need more than four hex digits, and to_chars writes neither leading zeros
    // nor a terminator.
    char digits[4];
    const auto written = std::to_chars(digits, digits + 4, address[index], 16);
    out.append(digits, written.ptr);
    if (index != 7) out += ':';
  }
  return out + "]";
}

bool is_forbidden_host_code_point(char c) {
  // The length is given because the literal starts with NUL, where a plain conversion would stop
  // and leave an empty set.
  return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}

// Stricter than the test for opaque hosts. A "%" that is still there after decoding is refused
// too, so "a%zz.com" fails.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// The UTS #46 mapper with the URL Standard's options (no STD3 rules, no DNS
// length checks); immutable after creation, so shared by all threads.
class Uts46 {
 public:
  Uts46() {
    UErrorCode error = U_ZERO_ERROR;
    handle_ = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &error);
    // A failure is kept as a null handle, which domain_to_ascii turns into an ordinary error
    // result.
    if (U_FAILURE(error)) handle_ = nullptr;
  }
  ~Uts46() {
    if (handle_) uidna_close(handle_);
  }
  // A copy would close the same handle a second time.
  Uts46(const Uts46&) = delete;
  Uts46& operator=(const Uts46&) = delete;
  const UIDNA* get() const { return handle_; }

 private:
  UIDNA* handle_ = nullptr;
};

// Expects a name that is already percent-decoded and valid UTF-8. What it returns is lower-case
// ASCII and not empty.
Result<std::string> domain_to_ascii(std::string_view domain) {
  const bool plain_ascii =
      std::ranges::none_of(domain, [](char c) { return static_cast<unsigned char>(c) > 0x7F; }) &&
      std::ranges::none_of(split(domain, '.'), [](std::string_view label) {
        // A label with this prefix holds punycode, which has to be checked by ICU even though its
        // bytes are plain ASCII.
        return label.size() >= 4 && equals_ignoring_case(label.substr(0, 4), "xn--");
      });
  std::string ascii;
  if (plain_ascii) {
    // For ASCII labels without punycode the mapping is just lower-casing.
    std::ranges::transform(domain, std::back_inserter(ascii), [](char c) { return to_lower(c); });
  } else {
    // Opened at the first name that needs it. The language lets one thread initialize it while
    // others wait.
    static const Uts46 uts46;
    if (!uts46.get()) return fail("international domain names are unavailable");
    // Also keeps the buffer size computed below well within the int32_t that ICU takes.
    if (domain.size() > 0xFFFF) return fail("invalid domain name");
    // The URL Standard turns off the hyphen and DNS length checks.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // A first guess at the size. If it is too small, ICU reports the length it needs and the
    // second attempt uses exactly that.
    ascii.resize(domain.size() * 2 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      // Reset for each attempt, since ICU functions do nothing when handed a code that already
      // says failure.
      UErrorCode error = U_ZERO_ERROR;
      const int32_t length =
          uidna_nameToASCII_UTF8(uts46.get(), domain.data(), static_cast<int32_t>(domain.size()), ascii.data(),
                                 static_cast<int32_t>(ascii.size()), &info, &error);
      if (error == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        ascii.resize(static_cast<std::size_t>(length));
        continue;
      }
      // Two kinds of failure: `error` is for the call itself, `info.errors` for faults in the
      // name, of which the ignored ones are masked out.
      if (U_FAILURE(error) || (info.errors & ~kIgnored) != 0) return fail("invalid domain name");
      ascii.resize(static_cast<std::size_t>(length));
      break;
    }
  }
  // Tested after the mapping, because a name made only of ignored characters, such as a soft
  // hyphen, maps to nothing.
  if (ascii.empty()) return fail("missing host");
  // Also needs the mapped name: a full-width slash, U+FF0F, has become "/" only now.
  if (std::ranges::any_of(ascii, is_forbidden_domain_code_point)) return fail("forbidden host code point");
  return ascii;
}

// Domain is used for special schemes, Opaque for the others.
enum class HostKind { Domain, Opaque };

Result<std::string> parse_host(std::string_view input, HostKind kind) {
  if (input.starts_with('[')) {
    if (input.size() < 2 || !input.ends_with(']')) return fail("invalid IPv6 address");
    QURO_TRY(const auto address, parse_ipv6(input.substr(1, input.size() - 2)));
    return serialize_ipv6(address);
  }
  if (kind == HostKind::Opaque) {
    // Hosts of other schemes keep their case and are only escaped.
    if (std::ranges::any_of(input, is_forbidden_host_code_point)) return fail("forbidden host code point");
    std::string out;
    for (const char c : input) append_encoded(out, c, EncodeSet::C0Control);
    return out;
  }
  // Escapes can produce broken bytes although the URL itself was valid UTF-8, as "%FF" does, so
  // the check comes after the decoding.
  const std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) return fail("invalid domain name");
  QURO_TRY(auto ascii, domain_to_ascii(domain));
  // Judged on the mapped name, so full-width digits are recognized as an IPv4 address as well.
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

// ---------------------------------------------------------------------------
// The parser

constexpr std::array<std::pair<std::string_view, std::optional<std::uint16_t>>, 6> kSpecialSchemes{{
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

// Compares exactly, so `scheme` must be in lower case, as parse_url stores it.
bool is_special_scheme(std::string_view scheme) {
  return std::ranges::any_of(kSpecialSchemes, [scheme](const auto& entry) { return entry.first == scheme; });
}

// Empty both for an unknown scheme and for "file", which has no port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) return port;
  }
  return std::nullopt;
}

// Path segments keep their escapes, so an escaped dot has to be recognized here as well.
bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
         equals_ignoring_case(segment, "%2e%2e");
}

// Blanks and controls around the text go, tabs and line breaks inside it too.
std::string strip_input(std::string_view text) {
  // Without the cast, non-ASCII bytes would be negative where char is signed and would be trimmed
  // as blanks.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  std::ranges::copy_if(text, std::back_inserter(out), [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
  return out;
}

// Each value says what the parser expects next. A state that meets a byte meant for its successor
// steps `pointer` back, so that the loop's increment presents the same byte again.
enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
  RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port,
  PathStart, Path, OpaquePath, Query, Fragment,
};

// The basic URL parser of the URL Standard, state for state, without the
// state override used by setters and without "file:" URLs.
Result<Url> parse_url(std::string_view text, const Url* base) {
  if (!is_valid_utf8(text)) return fail("invalid UTF-8");
  const std::string input = strip_input(text);
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  // Takes a signed index, as `pointer` may stand at -1 for a moment after a step back.
  const auto at = [&](std::ptrdiff_t index) {
    return index >= 0 && index < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(index)])
                                      : kEndOfInput;
  };

  Url url;
  bool special = false;
  State state = State::SchemeStart;
  // Holds the piece being read. A state empties it before handing over, or the next piece would
  // start with leftovers.
  std::string buffer;
  bool at_sign_seen = false;
  // Keeps the colons inside "[::1]:80" from being read as the start of the port.
  bool inside_brackets = false;
  bool password_token_seen = false;
  // "?" and "#" start the query and the fragment from most states.
  const auto begin_query_or_fragment = [&](int c) {
    if (c == '?') {
      url.query = "";
      state = State::Query;
    } else if (c == '#') {
      url.fragment = "";
      state = State::Fragment;
    }
    return c == '?' || c == '#';
  };
  // Needs a base. The states that use it are entered only after `base` has been tested.
  const auto copy_authority = [&] {
    url.username = base->username;
    url.password = base->password;
    url.host = base->host;
    url.port = base->port;
  };

  // There is one more round after the last byte, with `c` as kEndOfInput, in which the states
  // finish what they have collected.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c = at(pointer);
    const bool slash = c == '/' || (special && c == '\\');  // backslash is a slash for special schemes
    const bool at_delimiter = c == kEndOfInput || slash || c == '?' || c == '#';  // ends a host, port or segment
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += to_lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --pointer;
        }
        break;
      case State::Scheme:
        if (is_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_lower(c);
        } else if (c == ':') {
          url.scheme = std::exchange(buffer, {});
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") return fail("file URLs are not supported");
          // With a base of the same scheme, "https:page" is a relative path. Without one, "page"
          // is the host.
          if (special && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(pointer + 1) == '/') {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            // No slash after the colon, as in "mailto:a@b": the rest is one opaque string without
            // segments.
            url.opaque_path = "";
            state = State::OpaquePath;
          }
        } else {
          // Not a scheme after all: read the whole text again as relative.
          buffer.clear();
          state = State::NoScheme;
          pointer = -1;
        }
        break;
      case State::NoScheme:
        if (!base) return fail("missing scheme");
        if (base->has_opaque_path()) {
          // An opaque path has no segments to resolve against, so such a base accepts nothing but
          // a new fragment.
          if (c != '#') return fail("cannot resolve against this base");
          url.scheme = base->scheme;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else {
          // Parsing does not produce this scheme, but a Url filled in by hand may have it.
          if (base->scheme == "file") return fail("file URLs are not supported");
          url.scheme = base->scheme;
          special = is_special_scheme(url.scheme);
          state = State::Relative;
          --pointer;
        }
        break;
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(pointer + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::Relative;
          --pointer;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;
      case State::Relative:
        if (slash) {
          state = State::RelativeSlash;
        } else {
          copy_authority();
          url.path_segments = base->path_segments;
          // Stays for an empty reference or one that is only a fragment. A "?" replaces it in the
          // next line.
          url.query = base->query;
          if (!begin_query_or_fragment(c) && c != kEndOfInput) {
            // A new path drops the base's query and last segment: "c" against "/a/b?q" gives
            // "/a/c".
            url.query.reset();
            if (!url.path_segments.empty()) url.path_segments.pop_back();
            state = State::Path;
            --pointer;
          }
        }
        break;
      case State::RelativeSlash:
        if (special && slash) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // One slash means a path from the root: host and user information come from the base,
          // its segments do not.
          copy_authority();
          state = State::Path;
          --pointer;
        }
        break;
      case State::SpecialAuthoritySlashes:
        if (c == '/' && at(pointer + 1) == '/') {
          ++pointer;
        } else {
          --pointer;
        }
        state = State::SpecialAuthorityIgnoreSlashes;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;
      case State::Authority:
        if (c == '@') {
          // Only the last "@" ends the user information; earlier ones belong to it.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          // Only the first ":" divides name and password, later ones are escaped. In "a@b:c@h" the
          // first "@" stores "a"; the second brings "%40b:c", which makes the name "a%40b" and the
          // password "c".
          for (const char byte : buffer) {
            if (byte == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, byte, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (at_delimiter) {
          if (at_sign_seen && buffer.empty()) return fail("missing host");
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Host: {
        if ((c == ':' && !inside_brackets) || at_delimiter) {
          // Only special schemes need a host; any scheme needs one before a port.
          if (buffer.empty() && (c == ':' || special)) return fail("missing host");
          QURO_TRY(url.host, parse_host(buffer, special ? HostKind::Domain : HostKind::Opaque));
          buffer.clear();
          if (c == ':') {
            state = State::Port;
          } else {
            state = State::PathStart;
            --pointer;
          }
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      }
      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (at_delimiter) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            // Testing after each digit stops a long number before it can overflow. Leading zeros
            // do no harm.
            for (const char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              if (port > 65535) return fail("invalid port");
            }
            if (port == default_port(url.scheme)) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return fail("invalid port");
        }
        break;
      case State::PathStart:
        if (special) {
          state = State::Path;
          if (!slash) --pointer;
        } else if (!begin_query_or_fragment(c) && c != kEndOfInput) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;
      case State::Path:
        if (at_delimiter) {
          if (is_double_dot(buffer)) {
            if (!url.path_segments.empty()) url.path_segments.pop_back();
            // When ".." is the last segment, the empty one added here keeps the final slash:
            // "/a/b/.." becomes "/a/". At the root there is nothing to remove, and ".." has no
            // further effect.
            if (!slash) url.path_segments.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path_segments.emplace_back();
          } else {
            url.path_segments.push_back(buffer);
          }
          buffer.clear();
          begin_query_or_fragment(c);
        } else {
          // "%" is left alone by this set, so the dot tests still see "%2e" as it was typed.
          append_encoded(buffer, c, EncodeSet::Path);
        }
        break;
      case State::OpaquePath:
        if (!begin_query_or_fragment(c) && c != kEndOfInput) {
          append_encoded(*url.opaque_path, c, EncodeSet::C0Control);
        }
        break;
      case State::Query:
        if (c == '#') {
          begin_query_or_fragment(c);
        } else if (c != kEndOfInput) {
          append_encoded(*url.query, c, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;
      case State::Fragment:
        if (c != kEndOfInput) append_encoded(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    // Tested after the switch, because a state that stepped back at the end still needs another
    // round for its successor.
    if (pointer >= size) break;
  }
  return url;
}

std::string form_encode_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ') {
      out += '+';
    } else {
      append_encoded(out, c, EncodeSet::Form);
    }
  }
  return out;
}

std::string form_decode_text(std::string_view text) {
  std::string spaced(text);
  // Must come before decoding. Afterwards a "+" that was written as "%2B" would turn into a space
  // too.
  std::ranges::replace(spaced, '+', ' ');
  return replace_invalid_utf8(percent_decode(spaced));
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

// An empty segment still gets its slash: one empty segment gives "/", no segments give "".
std::string Url::path() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& segment : path_segments) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) {
      // Appended in place: `":" + number` would insert in front of the
      // number's own buffer, which GCC 12 takes for an overlapping copy.
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path_segments.size() > 1 && path_segments.front().empty()) {
    // Without "/." a path starting "//" would read back as a host.
    out += "/.";
  }
  out += path();
  // Tests whether there is a query, not whether it has text, so an empty one still gives "?". The
  // fragment is treated the same way.
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Origin Url::origin() const {
  if (!host || !is_special() || scheme == "file") return Origin{};
  // The port is absent when it is the scheme's default, so the fields can be compared directly.
  return Origin{OriginKind::Tuple, scheme, *host, port};
}

std::string Origin::serialize() const {
  if (kind == OriginKind::Opaque) return "null";
  std::string text = scheme + "://" + host;
  if (port) {
    text += ':';  // appended in place, as in Url::serialize
    text += std::to_string(*port);
  }
  return text;
}

// Without a base, relative text fails with "missing scheme".
Result<Url> parse(std::string_view text) { return parse_url(text, nullptr); }

Result<Url> parse(std::string_view text, const Url& base) { return parse_url(text, &base); }

// Opaque origins match nothing here, so a URL without a tuple origin is not the same origin even
// as itself.
bool same_origin(const Url& first, const Url& second) {
  const Origin a = first.origin();
  const Origin b = second.origin();
  return a.kind == OriginKind::Tuple && b.kind == OriginKind::Tuple && a.scheme == b.scheme && a.host == b.host &&
         a.port == b.port;
}

std::string form_encode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Compares addresses, not values, so a later pair equal to the first one still gets its "&".
    if (&name != &pairs.front().first) out += '&';
    out += form_encode_text(name);
    out += '=';
    out += form_encode_text(value);
  }
  return out;
}

FormPairs form_decode(std::string_view text) {
  FormPairs pairs;
  for (const auto sequence : split(text, '&')) {
    // Empty pieces, as in "a=1&&b=2" or an empty text, produce no pair.
    if (sequence.empty()) continue;
    const std::size_t equals = sequence.find('=');
    // Only the first "=" divides: "a=b=c" gives "a" and "b=c". Without one, `equals` is npos and
    // the whole piece is the name, with an empty value.
    const std::string_view name = sequence.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : sequence.substr(equals + 1);
    pairs.emplace_back(form_decode_text(name), form_decode_text(value));
  }
  return pairs;
}

// The first match wins when a name is repeated. A name without a value gives an empty string, a
// missing name gives nothing.
std::optional<std::string> first_query_value(const Url& url, std::string_view name) {
  if (!url.query) return std::nullopt;
  for (auto& [key, value] : form_decode(*url.query)) {
    // The decoded pairs are temporary and about to go, so the value can be moved out.
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

void append_query(Url& url, const FormPairs& pairs) {
  // Going on would give a URL without a query an empty one, and with it a stray "?".
  if (pairs.empty()) return;
  const std::string encoded = form_encode(pairs);
  // An empty query is replaced, as joining to it would leave a leading "&".
  if (url.query && !url.query->empty()) {
    *url.query += "&" + encoded;
  } else {
    url.query = encoded;
  }
}

}  // namespace quro_core::kit
