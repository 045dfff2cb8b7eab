// Opens the product window on GTK against a local test service started here,
// with KELU_WEBSITE_URL at the service's stand-in site, signs in as the
// development teacher of a studio, opens a student's study page inside the
// window and waits (at most 60 s) for the page's title to say that the
// token it got from the app was accepted by the service; then waits (at
// most 20 s) for the page's own ground colour to show on the screen in the
// middle of the site area and at its right edge. Prints "SITE_PROBE_OK ms=…" and exits 0, or the
// reason and non-zero. Run by the site page test under its own Xvfb with a
// temporary HOME.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "drawn_window.h"
#include "testkit/catalog_control.h"
#include "testkit/test_service.h"
#include "toolkit/platform/platform.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"

using namespace std::chrono_literals;
using workspace::product::ProductRoot;

namespace {

constexpr const char* kStudio = "11111111-2222-4333-8444-555555555555";
// The ground of the test service's stand-in site page.
constexpr std::uint32_t kSiteGround = 0xE3F1E6;

// The colour 0xRRGGBB the X server shows at (x, y) in the window's points,
// read back from the screen, or none when the window has no GTK surface.
std::optional<std::uint32_t> shown_pixel(toolkit::Window& window, double x, double y) {
  if (window.platform_window() == nullptr) return std::nullopt;
  auto* content = static_cast<GtkWidget*>(window.platform_window()->native_part(toolkit::NativePart::Content));
  GdkWindow* surface = content != nullptr ? gtk_widget_get_window(content) : nullptr;
  if (surface == nullptr) return std::nullopt;
  gint left = 0, top = 0;
  gdk_window_get_origin(surface, &left, &top);
  const int factor = gdk_window_get_scale_factor(surface);
  GdkPixbuf* read = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), (left + static_cast<int>(x)) * factor,
                                               (top + static_cast<int>(y)) * factor, 1, 1);
  if (read == nullptr) return std::nullopt;
  const guchar* p = gdk_pixbuf_get_pixels(read);
  const std::uint32_t colour = (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
  g_object_unref(read);
  return colour;
}

std::string hex(std::optional<std::uint32_t> colour) {
  if (!colour) return "nothing";
  char text[8];
  std::snprintf(text, sizeof text, "%06X", *colour);
  return text;
}

long long since(std::chrono::steady_clock::time_point began) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
}

}  // namespace

int main() {
  quro_test::TestService service;
  const std::string url = service.url();
  ::setenv("KELU_CLASSROOM_URL", url.c_str(), 1);
  ::setenv("KELU_WEBSITE_URL", (url + (url.ends_with("/") ? "" : "/") + "site/").c_str(), 1);

  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "SITE_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  toolkit::AppOptions app_options;
  app_options.assets = std::make_shared<workspace::assets::UiAssets>();
  auto app = toolkit::App::create(std::move(*platform), std::move(app_options));
  int status = 10;
  std::string report;
  app->run([&](toolkit::App& cx) {
    workspace::bind_keys(cx);
    toolkit::WindowOptions options;
    options.title = "QuroClass";
    options.size = {1300, 900};
    auto window = cx.open_window<ProductRoot>(options, [](toolkit::Window&, toolkit::App& c) {
      return workspace::product::make_product_root(workspace::product::Startup{{"quroclass"}}, c);
    });
    if (!window) {
      report = "open: " + window.error();
      status = 4;
      cx.quit();
      return;
    }
    cx.spawn([&, handle = *window](toolkit::App& c) -> toolkit::Task<> {
      auto fail = [&](int code, std::string why) {
        report = std::move(why);
        status = code;
        c.quit();
      };
      auto root = [&]() -> const ProductRoot* {
        auto entity = handle.root(c);
        return entity ? &entity->read(c) : nullptr;
      };
      auto update = [&](auto f) {
        (void)handle.update(c, [&](ProductRoot& view, toolkit::Window&, ProductRoot::Context& inner) { f(view, inner); });
      };
      // Waits up to `limit` for `ready`, checking every 50 ms.
      auto until = [&](auto ready, std::chrono::milliseconds limit) -> toolkit::Task<bool> {
        for (auto waited = 0ms; waited < limit; waited += 50ms) {
          if (ready()) co_return true;
          co_await c.timer(50ms);
        }
        co_return ready();
      };
      if (co_await drawn_window::wait(c, handle, drawn_window::Drawn::Once, 20s) == nullptr) co_return fail(5, "GTK never drew the window");
      const auto began = std::chrono::steady_clock::now();
      if (!co_await until([&] { const auto* r = root(); return r != nullptr && r->config.has_value() && !r->busy; }, 60s)) {
        co_return fail(6, "never connected: " + (root() ? root()->status : std::string()));
      }
      update([](ProductRoot& view, ProductRoot::Context& inner) { view.login(std::string("teacher"), inner); });
      if (!co_await until([&] { const auto* r = root(); return r != nullptr && r->catalog.has_value() && !r->busy; }, 60s)) {
        co_return fail(7, "never signed in: " + root()->status);
      }
      quro_test::CatalogControl(url).join(root()->catalog->account.user.id, kStudio, "teacher");
      update([](ProductRoot& view, ProductRoot::Context& inner) { view.refresh(inner); });
      if (!co_await until([&] { const auto* r = root(); return r->catalog->tenant.has_value() && !r->busy; }, 60s)) {
        co_return fail(8, "no studio: " + root()->status);
      }
      update([](ProductRoot& view, ProductRoot::Context& inner) {
        view.open_study({quro_core::control::study::StudyPage::Kind::Homework, "hw-1"}, inner);
      });
      std::string title;
      const bool accepted = co_await until(
          [&] {
            const auto& page = root()->page.site_page();
            if (!page) return false;
            title = page->read(c).state.title;
            // The heading alone once the token was accepted; a refusal
            // names its verdict.
            return title == "作业" || title.find("TOKEN_") != std::string::npos ||
                   title.find("NO_BRIDGE") != std::string::npos;
          },
          60s);
      if (!accepted) co_return fail(9, "the page never reported: title \"" + title + "\"");
      // The homework's page, titled by what it is once the token was taken.
      if (title != "作业") co_return fail(11, "the page reported \"" + title + "\"");
      // The web view lies beneath the window's drawing: it shows only where
      // the window paints nothing over it.
      std::optional<std::uint32_t> middle;
      std::optional<std::uint32_t> edge;
      const bool seen = co_await until(
          [&] {
            const auto& page = root()->page.site_page();
            toolkit::Window* shown = c.window(handle.id());
            if (!page || shown == nullptr || !page->read(c).bounds) return false;
            const toolkit::Bounds area = *page->read(c).bounds;
            const double y = area.origin.y + area.size.height / 2;
            middle = shown_pixel(*shown, area.origin.x + area.size.width / 2, y);
            edge = shown_pixel(*shown, area.origin.x + area.size.width - 8, y);
            return middle == kSiteGround && edge == kSiteGround;
          },
          20s);
      if (!seen) {
        co_return fail(12, "the site area shows " + hex(middle) + " in the middle and " + hex(edge) + " at its right edge, not the page's " +
                               hex(kSiteGround));
      }
      report = "SITE_PROBE_OK ms=" + std::to_string(since(began));
      status = 0;
      c.quit();
    }).detach();
  });
  std::fprintf(stderr, "%s\n", report.c_str());
  return status;
}
