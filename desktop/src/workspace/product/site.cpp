/*
 * Shows a web page inside the window through a native web view and keeps the two in step. create
 * starts a timer loop, the first render makes the view, and from then on each poll copies the
 * view's state, reloads a crashed page, answers the page's token requests and puts the view back
 * in its place. The canvas drawn by render reserves the area and records its bounds, which place
 * passes to the native side. After close the page does not make a view again.
 */
#include "workspace/product/site.h"

#include <chrono>

#include "kit/json.h"
#include "kit/text.h"
#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/element.h"
#include "toolkit/window.h"

namespace workspace::product::site {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollEvery = 100ms;
// Reload: the action code of the native web object.
constexpr std::uint32_t kReload = 1;

// Holding the page weakly lets it be destroyed while the loop waits; the next update then fails
// and the loop ends. Closing a page does not end the loop, but poll returns at once without a
// view.
toolkit::Task<void> poll_loop(toolkit::WeakEntity<SitePage> page, toolkit::App& app) {
  for (;;) {
    co_await app.timer(kPollEvery);
    if (!page.update(app, [](SitePage& site, SitePage::Context& cx) { site.poll(cx); })) co_return;
  }
}

}  // namespace

std::string header_title(std::string_view title) {
  const std::string_view trimmed = quro_core::kit::trim_unicode_white_space(title);
  constexpr std::string_view kSeparator = " \u00B7 ";
  // The last separator decides, so "A · B · 库罗中文" becomes "A · B", while "A · B" stays whole
  // because its last part does not start with the product name.
  const auto last = trimmed.rfind(kSeparator);
  if (last != std::string_view::npos && trimmed.substr(last + kSeparator.size()).starts_with("库罗")) {
    return std::string(trimmed.substr(0, last));
  }
  return std::string(trimmed);
}

// The first match wins: a failure to make the view, then the page's own error, then loading. A
// status error from outside is therefore not shown until the page is ready.
std::optional<Note> note(const SitePage& page, std::string_view status, bool status_error) {
  if (!page.error.empty()) return Note{page.error, true};
  if (!page.state.error.empty()) return Note{page.state.error, true};
  if (!page.state.ready) return Note{"正在打开…", false};
  if (status_error && !status.empty()) return Note{std::string(status), true};
  return std::nullopt;
}

std::optional<std::uint64_t> token_request(std::string_view message) {
  auto parsed = quro_core::kit::parse_strict(message);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // Messages of another type or without a usable id yield nothing, and poll drops them silently.
  const auto type = parsed->find("type");
  if (type == parsed->end() || !type->is_string() || type->get<std::string>() != "token") return std::nullopt;
  auto id = quro_core::kit::get_uint64(*parsed, "id");
  if (!id) return std::nullopt;
  return *id;
}

SitePage SitePage::create(const quro_core::kit::Url& address, quro_core::control::Client client, std::string tenant,
                          const scene::web::Native& native, Context& cx) {
  std::string api_base;
  // If the client's base address does not parse, apiBase is passed to the page as an empty string.
  if (auto root = quro_core::kit::parse(client.base_text())) api_base = root->origin().serialize();
  SitePage page;
  page.address = address.serialize();
  page.context = nlohmann::ordered_json{{"origin", address.origin().serialize()}, {"apiBase", api_base}, {"tenantId", std::move(tenant)}};
  page.client = std::move(client);
  // Only the pointer is kept, so the native object must outlive the page.
  page.native = &native;
  cx.spawn([](toolkit::WeakEntity<SitePage> self, toolkit::App& app) { return poll_loop(std::move(self), app); }).detach();
  return page;
}

void SitePage::close() {
  // Without this flag the next render would find no view and make a new one.
  closed = true;
  view.reset();
}

void SitePage::poll(Context& cx) {
  if (!view) return;
  auto now = view->state();
  // Compared with the previous state, so this must run before state is overwritten below. A reload
  // follows a risen count, not one that fell.
  if (now.crashes != state.crashes) {
    // A page that crashes on every load would be reloaded forever; after a
    // few in a row its crash note stays instead.
    if (now.crashes > state.crashes && reloads < kCrashReloads) {
      ++reloads;
      native->action(view->handle(), kReload);
    }
  }
  // A successful load starts the count afresh, so the limit applies to crashes without a ready
  // page in between.
  if (now.ready) reloads = 0;
  const bool changed = now.title != state.title || now.ready != state.ready || now.error != state.error;
  state = std::move(now);
  // Takes every waiting message, not one per tick, so requests do not pile up.
  while (auto message = view->poll()) {
    if (auto id = token_request(*message)) token(*id, cx);
  }
  place();
  if (changed) cx.notify();
}

void SitePage::token(std::uint64_t id, Context& cx) {
  if (!client) return;
  // The token is fetched in the background on a cloned client, so the interface does not wait. The
  // answer repeats the request's id, which lets the page match it, and a failure is answered too,
  // with an error in place of the token.
  cx.spawn([work_client = client->clone(), id](toolkit::WeakEntity<SitePage> self, toolkit::App& app) mutable -> toolkit::Task<void> {
    auto task = app.background_spawn([&work_client] { return work_client.access_token(); });
    auto token = co_await std::move(task);
    nlohmann::ordered_json answer{{"type", "token"}, {"id", id}};
    if (token) {
      answer["token"] = *token;
    } else {
      answer["error"] = token.error();
    }
    (void)self.update(app, [&](SitePage& page, Context&) {
      // The view may have been closed while the token was being fetched; the answer is then
      // dropped.
      if (page.view) page.view->call(answer);
    });
  }).detach();
}

std::string SitePage::header_title() const { return site::header_title(state.title); }

void SitePage::place() const {
  if (!view || !bounds) return;
  const auto& b = *bounds;
  native->place(view->handle(), 1 + (interactive ? 2 : 0), b.origin.x, b.origin.y, b.size.width, b.size.height, b.origin.x,
                b.origin.y, b.size.width, b.size.height);
}

toolkit::AnyElement SitePage::render(toolkit::Window& window, Context& cx) {
  // A failure is remembered in error, so creation is not tried again at every draw.
  if (!view && error.empty() && !closed) {
    auto made = scene::web::View::site(address, context, window, *native);
    if (made) {
      view.emplace(std::move(*made));
    } else {
      error = made.error();
    }
  }
  auto weak = cx.weak_entity();
  // The first callback passes the laid-out bounds on; the second stores them and moves the native
  // view at once instead of waiting for the next poll.
  auto area = toolkit::canvas([](toolkit::Bounds bounds, toolkit::Window&, toolkit::App&) { return bounds; },
                              [weak](toolkit::Bounds bounds, toolkit::Bounds&, toolkit::Window&, toolkit::App& app) {
                                (void)weak.update(app, [&](SitePage& page, Context&) {
                                  page.bounds = bounds;
                                  page.place();
                                });
                              });
  area.flex_grow(1).flex_shrink().flex_basis(toolkit::relative(0)).width_full().min_height(toolkit::px(0));
  return toolkit::AnyElement(std::move(area));
}

}  // namespace workspace::product::site
