/*
 * Checks web addresses, turns navigations into courseware page paths, and works out page heights.
 * `relative` strips the scope or package origin from an address, percent-decodes the rest and
 * passes it to `valid_page_path`; a refusal at any step gives none. `page_height` follows a
 * separate path for packages: it unwraps the JSON from "deck.js", reads it with `read_deck` and
 * scales the declared size to a page 1024 pixels wide. Its failures are not reported but fall back
 * to the default height.
 */
#include "scene/web_address.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/text.h"
#include "kit/url.h"

namespace quro_core::scene::web_address {
namespace {

constexpr std::string_view kDeckStart = "window.__DECK__ =";
constexpr std::size_t kMaxPagePathBytes = 512;

std::string_view trim_deck_space(std::string_view text) {
  constexpr std::string_view kWhite = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhite);
  return text.substr(first, last - first + 1);
}

int web_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes once, left to right: "a%20b" gives "a b", and "%2541" gives "%41", which is not decoded
// again. A "+" stays as it is.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist, so "%4" at the end is refused, not read past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = web_hex_value(text[i + 1]);
    const int low = web_hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // The bytes may not form valid UTF-8; `relative` checks that afterwards.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// Zero and negative numbers pass here; `package_page_height` turns them away.
Result<float> deck_number(const nlohmann::json& value, std::string_view name) {
  if (!value.is_number()) return fail("member \"" + std::string(name) + "\" must be a number");
  return static_cast<float>(value.get<double>());
}

Result<DeckSize> read_deck_size(const nlohmann::json& value) {
  if (value.is_array()) {
    if (value.size() != 2) return fail("size: expected an array of 2 values");
    QURO_TRY(auto width, deck_number(value[0], "width"));
    QURO_TRY(auto height, deck_number(value[1], "height"));
    return DeckSize{width, height};
  }
  if (!value.is_object()) return fail("size: expected an object");
  // Both members are looked up before either is read, so an object with a bad width and no height
  // reports the missing height.
  const auto width = value.find("width");
  if (width == value.end()) return fail("missing member \"width\"");
  const auto height = value.find("height");
  if (height == value.end()) return fail("missing member \"height\"");
  QURO_TRY(auto w, deck_number(*width, "width"));
  QURO_TRY(auto h, deck_number(*height, "height"));
  return DeckSize{w, h};
}

}  // namespace

Result<std::string> validate_url(std::string_view text) {
  const auto url = kit::parse(text);
  if (!url) return fail(kIncomplete);
  // The limit applies to the text as given, not to its serialised form. It is tested after
  // parsing, so an overlong text that does not parse gets `kIncomplete`.
  if (text.size() > kMaxAddressBytes || url->scheme != "https" || !url->host || url->host->empty() ||
      !url->username.empty() || !url->password.empty()) {
    return fail(kNotPlainHttps);
  }
  // The result may differ from `text`, so callers should keep this form.
  return url->serialize();
}

bool courseware_url(std::string_view text) {
  // The prefix is compared with the raw text; the normalised address is computed only for the
  // verdict and then dropped.
  return text.starts_with(kCoursewarePrefix) && validate_url(text).has_value();
}

std::string_view scope(std::string_view text) {
  // For example "a/b/p.html" gives "a/b/", and a text that already ends in "/" is unchanged.
  const auto slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(0, slash + 1);
}

bool valid_page_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxPagePathBytes || path.front() == '/') return false;
  // The explicit length of 5 is needed because the set starts with NUL; built from the pointer
  // alone, the view would be empty and match nothing.
  if (path.find_first_of(std::string_view("\0#:?\\", 5)) != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    const auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A trailing "/" leaves an empty last part, so "a/" is refused just like "a//b".
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::string> relative(const WebKind& kind, std::string_view scope_text, std::string_view address) {
  // Query and fragment are cut first, so they affect neither the prefix test nor the path.
  const auto address_part = address.substr(0, address.find_first_of("?#"));
  std::string_view rest;
  switch (kind.type) {
    case WebKind::Type::Plain:
      return std::nullopt;
    case WebKind::Type::Courseware: {
      // A `scope_text` that is already a scope passes through unchanged, so either a start address
      // or its scope will do.
      const auto base = scope(scope_text);
      if (!address_part.starts_with(base)) return std::nullopt;
      rest = address_part.substr(base.size());
      break;
    }
    // `scope_text` plays no part for packages; only the two fixed origins count.
    case WebKind::Type::Package:
      if (address_part.starts_with(kPackageOrigin)) {
        rest = address_part.substr(kPackageOrigin.size());
      } else if (address_part.starts_with(kPackageHttpsOrigin)) {
        rest = address_part.substr(kPackageHttpsOrigin.size());
      } else {
        return std::nullopt;
      }
      break;
  }
  // An address that is just the folder means its start page.
  if (rest.empty()) return std::string("index.html");
  auto path = percent_decoded(rest);
  // The path rule must see the decoded text: "%2e%2e" is judged as "..", and "%2F" as a separator.
  if (!path || !kit::is_valid_utf8(*path) || !valid_page_path(*path)) return std::nullopt;
  return path;
}

Result<Deck> read_deck(std::string_view text) {
  auto value = kit::parse_strict(text);
  if (!value) return fail(value.error());
  if (value->is_array()) {
    // A bare [1024, 768] has 2 values and fails here; [[1024, 768]] is the accepted array form.
    if (value->size() != 1) return fail("deck: expected an array of 1 value");
    QURO_TRY(auto size, read_deck_size((*value)[0]));
    return Deck{size};
  }
  if (!value->is_object()) return fail("deck: expected an object");
  const auto size = value->find("size");
  if (size == value->end()) return fail("missing member \"size\"");
  QURO_TRY(auto read, read_deck_size(*size));
  return Deck{read};
}

std::uint32_t package_page_height(const std::filesystem::path& folder) {
  std::ifstream file(folder / "deck.js", std::ios::binary);
  if (!file) return kDefaultPageHeight;
  const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad() || !kit::is_valid_utf8(content)) return kDefaultPageHeight;
  const auto text = trim_deck_space(content);
  // The file is a script, not JSON: the assignment in front and the ";" at the end are taken off,
  // and only what lies between is parsed. A declared size of 1280 x 720 gives a height of 576.
  if (text.size() <= 16 || !text.starts_with(kDeckStart)) return kDefaultPageHeight;
  const auto body = trim_deck_space(text.substr(kDeckStart.size()));
  if (!body.ends_with(';')) return kDefaultPageHeight;
  const auto deck = read_deck(body.substr(0, body.size() - 1));
  if (!deck) return kDefaultPageHeight;
  const double width = deck->size.width;
  const double height = deck->size.height;
  // Written as negations so that NaN is refused along with zero and negative sizes.
  if (!(width > 0) || !(height > 0)) return kDefaultPageHeight;
  const double pixels = std::round(height * 1024 / width);  // halves away from zero
  if (std::isnan(pixels)) return kDefaultPageHeight;  // an infinite width and height
  // Limits come before the cast, which would be undefined for values too large for the type. An
  // infinite result gives 4096.
  if (pixels < kMinPageHeight) return kMinPageHeight;
  if (pixels > kMaxPageHeight) return kMaxPageHeight;
  return static_cast<std::uint32_t>(pixels);
}

std::uint32_t page_height(const WebKind& kind) {
  // Only packages touch the disk, and the file is read again on each call, so callers that need
  // the height often should keep it.
  if (kind.type != WebKind::Type::Package) return kDefaultPageHeight;
  return package_page_height(kind.package_path);
}

}  // namespace quro_core::scene::web_address
