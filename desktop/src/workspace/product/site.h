// The in-app page of the product's own web site: a native web view beneath
// the window's drawing, placed where the page's web area was painted, and
// the token bridge that lets the site's pages use the signed-in session
// without a second sign-in.
//
// The page polls its web object every 100 ms: a crash reloads it (at most
// three times in a row without a finished load, after which the crash note
// stays until the page is opened anew), the inbox's token requests
// ({"type":"token","id":n}) are answered from the client off the UI thread,
// and the object is placed again while a painted rectangle is known.
// Anything else from the page is ignored without an answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/url.h"
#include "scene/web/native.h"
#include "scene/web/state.h"
#include "scene/web/view.h"
#include "toolkit/entity.h"
#include "toolkit/geometry.h"

namespace toolkit {
class Window;
class AnyElement;
}  // namespace toolkit

namespace workspace::product::site {

// How many crashes in a row, with no finished load between them, are
// reloaded before the page gives up.
inline constexpr std::uint64_t kCrashReloads = 3;

class SitePage {
 public:
  using Context = toolkit::Context<SitePage>;

  // A page for `address` answering from `client` in `tenant`; starts its
  // poll task. The web object is made by the first draw.
  static SitePage create(const quro_core::kit::Url& address, quro_core::control::Client client, std::string tenant,
                         const scene::web::Native& native, Context& cx);

  std::optional<scene::web::View> view;
  std::string address;
  std::optional<quro_core::control::Client> client;
  // "origin", "apiBase", "tenantId", in this order.
  nlohmann::ordered_json context = nlohmann::ordered_json::object();
  scene::web::State state;
  std::string error;
  std::optional<toolkit::Bounds> bounds;
  bool interactive = true;
  const scene::web::Native* native = &scene::web::system_native();
  // Crashes reloaded since the last finished load.
  std::uint64_t reloads = 0;
  // Left by the way back: no web object is made again.
  bool closed = false;

  // Drops the web object at once, as the page is left: the last frame that
  // drew the page would keep it a while, and a token answered meanwhile
  // would reach a page the person has left.
  void close();
  // One poll step; nothing without a web object.
  void poll(Context& cx);
  // Answers one token request in the background.
  void token(std::uint64_t id, Context& cx);
  // The header's title: the web title trimmed, less a last " · 库罗…" part.
  std::string header_title() const;
  // The web area: makes the web object on first use, then a canvas that
  // places it where it is painted.
  toolkit::AnyElement render(toolkit::Window& window, Context& cx);
  // Places the web object at `bounds` (shown, and taking input while
  // `interactive`).
  void place() const;
};

// The header's note: the page's own error, the web object's error, "正在打开…"
// until it is ready (plain), the window's status when it is an error; none
// otherwise.
struct Note {
  std::string text;
  bool error = false;
  friend bool operator==(const Note&, const Note&) = default;
};
std::optional<Note> note(const SitePage& page, std::string_view status, bool status_error);

// The header title of a web title (see `SitePage::header_title`).
std::string header_title(std::string_view title);

// The id of a token request, or none for anything else: not JSON, another
// type, an id that is missing, negative, fractional, textual or too large.
std::optional<std::uint64_t> token_request(std::string_view message);

}  // namespace workspace::product::site
