// Addresses of web materials on the board: which addresses a web object may
// open, which are courseware pages of the product's web site, which page of
// a courseware a navigation means, and the page height an unpacked
// courseware package declares in its "deck.js".
//
// Messages (returned unchanged to the user):
//   "请输入完整 HTTPS 地址"               not a complete absolute address
//   "网页仅支持不含账号密码的 HTTPS 地址"  too long, not HTTPS, no host, or
//                                        with a user name or password
// Limits: addresses of at most 8192 bytes; package pages 1024 pixels wide,
// 256 to 4096 high, 768 when the package declares nothing usable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/result.h"
#include "scene/model/board_object.h"

namespace quro_core::scene::web_address {

using model::WebKind;

inline constexpr std::size_t kMaxAddressBytes = 8192;
inline constexpr std::string_view kIncomplete = "请输入完整 HTTPS 地址";
inline constexpr std::string_view kNotPlainHttps = "网页仅支持不含账号密码的 HTTPS 地址";
// Courseware pages of the product's web site live under this prefix.
inline constexpr std::string_view kCoursewarePrefix = "https://www.quroclass.com/courseware/";
// The origins under which the web layer serves unpacked packages: its own
// scheme, and one HTTPS origin for pages that need a secure context.
inline constexpr std::string_view kPackageOrigin = "quro-courseware://pkg/";
inline constexpr std::string_view kPackageHttpsOrigin = "https://pkg.quroclass.com/";

inline constexpr std::uint32_t kDefaultPageHeight = 768;
inline constexpr std::uint32_t kMinPageHeight = 256;
inline constexpr std::uint32_t kMaxPageHeight = 4096;

// The normalised address (WHATWG serialisation), or one of the two messages.
[[nodiscard]] Result<std::string> validate_url(std::string_view text);
// Whether `text` begins with the courseware prefix (byte for byte) and is a
// valid address.
[[nodiscard]] bool courseware_url(std::string_view text);
// `text` up to and including its last "/", or all of it without one.
[[nodiscard]] std::string_view scope(std::string_view text);
// The courseware page path that a navigation to `address` means for a web
// object of `kind` whose start address has the scope `scope_text`; none for
// plain pages, addresses outside the courseware, broken percent escapes,
// text that is not UTF-8 and paths the courseware rule refuses.
[[nodiscard]] std::optional<std::string> relative(const WebKind& kind, std::string_view scope_text,
                                                  std::string_view address);
// Whether `path` is a courseware page path: 1 to 512 bytes, not beginning
// with "/", without NUL, "#", ":", "?" or "\", and no empty, "." or ".."
// part between the "/"s.
[[nodiscard]] bool valid_page_path(std::string_view path);

// The page size a package declares: {"size": {"width", "height"}} (other
// members skipped; also [size] and [width, height] as arrays).
struct DeckSize {
  float width = 0;
  float height = 0;
};
struct Deck {
  DeckSize size;
};
// Reads a deck object from JSON text; nothing but white space may follow it.
[[nodiscard]] Result<Deck> read_deck(std::string_view text);

// The pixel height of a web object's pages: 768 except for a package, whose
// "deck.js" gives round(1024 × height / width) within [256, 4096].
[[nodiscard]] std::uint32_t page_height(const WebKind& kind);
// The same for the package unpacked in `folder`.
[[nodiscard]] std::uint32_t package_page_height(const std::filesystem::path& folder);

}  // namespace quro_core::scene::web_address
