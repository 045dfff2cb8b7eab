// The root's foreground loops: the invitations and catalog poll, the
// recording upload, the deep-link watcher and the resend countdown. Each
// holds only a weak handle of the root and ends when the root is gone.
#include <chrono>

#include "app.h"
#include "control/recordings/upload.h"
#include "control/quick.h"
#include "links.h"
#include "tray.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using namespace std::chrono_literals;

}  // namespace

// What one catalog poll reloads with, and for which account.
struct PollReload {
  quro_core::control::Client client;
  std::optional<std::string> tenant;
  std::string user;
  std::uint64_t run = 0;
};

toolkit::Task<void> ProductRoot::poll_invitations(toolkit::WeakEntity<ProductRoot> root, bool reconnect, toolkit::App& app) {
  while (true) {
    co_await app.timer(20s);
    std::optional<PollReload> reload;
    auto alive = root.update(app, [&](ProductRoot& self, Context& cx) {
      if (reconnect && !self.client && !self.busy && self.text_of(self.email_input, app).empty() &&
          self.text_of(self.password_input, app).empty()) {
        self.connect(cx);
        return;
      }
      const bool class_fills_window = self.room && !self.class_window;
      if (self.busy || !self.catalog || !self.client || class_fills_window) return;
      reload = PollReload{self.client->clone(), self.catalog->tenant, self.catalog->account.user.id, self.generation};
    });
    if (!alive) co_return;
    if (!reload) continue;
    std::function<quro_core::Result<quro_core::control::Catalog>()> job = [work = *reload]() mutable {
      return work.client.catalog(work.tenant);
    };
    auto task = app.background_spawn(std::move(job));
    auto loaded = co_await std::move(task);
    if (!loaded) continue;
    alive = root.update(app, [&](ProductRoot& self, Context& cx) {
      // Only while no action ran meanwhile and the account is the same.
      if (self.busy || self.generation != reload->run || !self.catalog) return;
      if (self.catalog->account.user.id != reload->user || self.catalog->tenant != reload->tenant ||
          loaded->account.user.id != reload->user || loaded->tenant != reload->tenant) {
        return;
      }
      self.catalog = std::move(*loaded);
      self.sync_account(cx);
      cx.notify();
    });
    if (!alive) co_return;
  }
}

toolkit::Task<void> ProductRoot::upload_recordings(toolkit::WeakEntity<ProductRoot> root, toolkit::App& app) {
  while (true) {
    co_await app.timer(2s);
    std::optional<quro_core::control::Client> uploader;
    auto alive = root.update(app, [&](ProductRoot& self, Context&) {
      if (self.client && self.catalog) uploader = self.client->clone();
    });
    if (!alive) co_return;
    auto folder = quro_core::app::recordings();
    std::error_code error;
    if (!uploader || !folder || !std::filesystem::is_directory(*folder, error) ||
        quro_core::control::recordings::uploading()) {
      continue;
    }
    app.background_run(
        [work = *uploader, where = *folder]() mutable {
          (void)quro_core::control::recordings::upload_all(work, where, [](const std::filesystem::path&) { return false; });
          return 0;
        },
        [](int, toolkit::App&) {});
  }
}

toolkit::Task<void> ProductRoot::watch_links(toolkit::WeakEntity<ProductRoot> root, toolkit::App& app) {
  while (true) {
    co_await app.timer(300ms);
    // Taken only while the root lives: a link that arrives after it is gone
    // stays for nobody, but is not lost to a later root either.
    if (!root.upgrade()) co_return;
    for (const auto& link : links::take()) {
      auto alive = root.update(app, [&](ProductRoot& self, Context& cx) {
        tray::show(cx.app());
        auto code = quro_core::control::quick::code(link);
        self.open_join(code, cx);
        if (!code && self.join) self.join->message = std::string(quick::kUnrecognisedLink);
      });
      if (!alive) co_return;
    }
  }
}

toolkit::Task<void> ProductRoot::tick_resend(toolkit::WeakEntity<ProductRoot> root, toolkit::App& app) {
  while (true) {
    co_await app.timer(1s);
    bool going = false;
    auto alive = root.update(app, [&](ProductRoot& self, Context& cx) {
      cx.notify();
      going = self.resend_at && app.clock().now() < *self.resend_at;
    });
    if (!alive || !going) co_return;
  }
}

}  // namespace workspace::product
