// URLs as browsers read them: a parser and serialiser for the part of the
// WHATWG URL Standard this program needs.
//
// Service addresses, request paths resolved against them, sign-in callback
// and authorization addresses and class links all go through here, so every
// part of the program agrees on one normalised text for an address: lower-case
// scheme and host, no default port, IPv4 hosts in dotted decimal, IPv6 hosts
// compressed in brackets, dot segments resolved, unsafe bytes percent-encoded.
//
// Covered: the special schemes http, https, ws, wss and ftp, any non-special
// scheme (with a host, "quroclass://join/abc", or with an opaque path,
// "quroclass:join?c=..." and "mailto:x"), relative references against a base,
// IPv4 (decimal, hex, octal, short forms) and IPv6 hosts, international domain
// names (UTS #46 through ICU), and the application/x-www-form-urlencoded
// format.
// Limits: "file:" URLs are refused; input is UTF-8 only and invalid UTF-8 is
// refused; setters (parsing with a state override) are not offered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/result.h"

namespace quro_core::kit {

enum class OriginKind { Tuple, Opaque };

// Scheme, host and port of a special non-file URL; every other URL has an
// opaque origin, which equals no other origin.
struct Origin {
  OriginKind kind = OriginKind::Opaque;
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default

  // "https://example.com:8443", or "null" for an opaque origin.
  std::string serialize() const;
};

// A parsed URL. Values produced by `parse` are normalised; `serialize` writes
// whatever the fields hold, so code that edits fields keeps them valid itself.
struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // Serialised host: "example.com", "xn--fiqs8s", "127.0.0.1", "[::1]"; may be
  // empty for a non-special scheme ("x:///p"); absent for "mailto:x".
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent when none or the scheme's default
  // Path as a list of percent-encoded segments ("/a/b" is {"a", "b"}); unused
  // when `opaque_path` is set.
  std::vector<std::string> path_segments;
  // Path of a non-special URL without "//" after its scheme: "join" in
  // "quroclass:join?c=1", "x@y" in "mailto:x@y".
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;     // without "?"; "" for a bare "?"
  std::optional<std::string> fragment;  // without "#"; "" for a bare "#"

  // Whether the scheme is one of http, https, ws, wss, ftp, file.
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path.has_value(); }
  // The serialised path: "/a/b", "/" or "" for a list, the text itself when opaque.
  std::string path() const;
  // The whole URL as text (the href).
  std::string serialize() const;
  Origin origin() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Parses an absolute URL. Fails with a short English reason ("missing
// scheme", "invalid port", ...) that callers turn into their own message.
[[nodiscard]] Result<Url> parse(std::string_view text);
// Parses `text` as a reference relative to `base` ("v1/x", "/x", "../x", "?q",
// "#f", "//host/x"); an absolute URL in `text` ignores the base.
[[nodiscard]] Result<Url> parse(std::string_view text, const Url& base);

// Whether both URLs have the same tuple origin. Opaque origins are never the same.
bool same_origin(const Url& first, const Url& second);

// application/x-www-form-urlencoded name-value pairs, in order.
using FormPairs = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=x+y": blanks become "+", letters, digits and "*-._" stay, every
// other byte becomes a percent escape.
std::string form_encode(const FormPairs& pairs);
// Splits at "&" and the first "=", turns "+" into a blank and decodes percent
// escapes; a "%" not followed by two hex digits stays as it is, and bytes that
// are not UTF-8 after decoding become U+FFFD. Never fails.
FormPairs form_decode(std::string_view text);
// The value of the first pair named exactly `name` in the URL's query; none
// when the URL has no query or no such pair.
std::optional<std::string> first_query_value(const Url& url, std::string_view name);
// Adds form-encoded pairs after the URL's query, joined with "&", or as its
// query when it has none (or an empty one).
void append_query(Url& url, const FormPairs& pairs);

}  // namespace quro_core::kit
