// The root's foreground loops: the invitations and catalog poll, the
// recording upload, the deep-link watcher and the resend countdown. Each
// holds only a weak handle of the root and ends when the root is gone.
#include <algorithm>
#include <chrono>

#include "control/diagnostics_upload.h"
#include "control/recordings/upload.h"
#include "control/quick.h"
#include "links.h"
#include "tray.h"
#include "workspace/product/product_root.h"
#include "workspace/room/recording.h"

namespace workspace::product {
namespace {

using namespace std::chrono_literals;

constexpr auto kUploadTick = 2s;
constexpr auto kFirstUploadPass = 15s;
constexpr auto kUploadPassEvery = 600s;

// The recording a class still writes is left for a later pass.
bool skip_written(const std::filesystem::path& video) {
  const auto written = room::recording::writing();
  return written && *written == video;
}

// The courses as the recent materials depend on them: which are active and
// who teaches them. Titles and versions do not count.
bool courses_changed(const std::vector<quro_core::control::Course>& before,
                     const std::vector<quro_core::control::Course>& after) {
  return !std::ranges::equal(before, after, [](const auto& a, const auto& b) {
    return a.id == b.id && a.status == b.status && a.teacher_ids == b.teacher_ids;
  });
}

}  // namespace

// What one upload pass takes from the window.
struct UploadPass {
  std::optional<quro_core::control::Client> client;
  std::optional<std::string> tenant;
  std::string device;
};

toolkit::Task<void> ProductRoot::poll_invitations(toolkit::WeakEntity<ProductRoot> root, bool reconnect, toolkit::App& app) {
  // The catalog the window holds as of the last poll that applied or
  // confirmed it, and the action count then: an action since may have
  // replaced it, and the next load is then compared on the UI thread.
  std::shared_ptr<const quro_core::control::Catalog> seen;
  std::uint64_t seen_run = 0;
  while (true) {
    co_await app.timer(20s);
    std::optional<PollReload> reload;
    PollCompare compare;
    auto alive = root.update(app, [&](ProductRoot& self, Context& cx) {
      if (reconnect && !self.client && !self.busy && self.text_of(self.email_input, app).empty() &&
          self.text_of(self.password_input, app).empty()) {
        self.connect(cx);
        return;
      }
      const bool class_fills_window = self.room && !self.class_window;
      if (self.busy || !self.catalog || !self.client || class_fills_window) return;
      reload = PollReload{self.client->clone(), self.catalog->tenant, self.catalog->account.user.id, self.generation};
      compare = PollCompare{seen_run == self.generation ? seen : nullptr, self.now()};
    });
    if (!alive) co_return;
    if (!reload) continue;
    std::function<PollAnswer()> job = [work = *reload, compare]() mutable {
      return answer_poll(compare, work.client.catalog(work.tenant));
    };
    auto task = app.background_spawn(std::move(job));
    auto answer = co_await std::move(task);
    auto copy = answer.seen;
    alive = root.update(app, [&](ProductRoot& self, Context& cx) {
      if (!self.apply_poll_answer(*reload, std::move(answer), cx)) return;
      if (copy) seen = std::move(copy);
      seen_run = self.generation;
    });
    if (!alive) co_return;
  }
}

ProductRoot::PollAnswer ProductRoot::answer_poll(const PollCompare& compare, quro_core::Result<quro_core::control::Catalog> loaded) {
  PollAnswer answer;
  if (loaded && compare.held && *loaded == *compare.held) {
    answer.quiet = true;
    answer.live = home::live_candidates(*loaded, std::chrono::time_point_cast<std::chrono::nanoseconds>(compare.at));
    // The load itself goes here too, not on the UI thread.
    return answer;
  }
  if (loaded) answer.seen = std::make_shared<const quro_core::control::Catalog>(*loaded);
  answer.loaded = std::move(loaded);
  return answer;
}

bool ProductRoot::apply_poll_answer(const PollReload& reload, PollAnswer answer, Context& cx) {
  if (!answer.quiet) return apply_poll(reload, std::move(answer.loaded), cx);
  return apply_quiet_poll(reload, std::move(answer.live), cx);
}

// Only while no action ran meanwhile and the account and studio are the
// ones the poll started from.
bool ProductRoot::poll_still_holds(const PollReload& reload) const { return !busy && generation == reload.run && catalog; }

void ProductRoot::poll_answered(Context& cx) {
  // The service answers again: an earlier action's "cannot be reached" no
  // longer holds and would only mislead.
  if (status_error && status == quro_core::control::kServiceUnreachable) {
    status.clear();
    status_error = false;
    cx.notify();
  }
}

bool ProductRoot::apply_quiet_poll(const PollReload& reload, std::vector<std::string> live, Context& cx) {
  // The load equalled the catalog held when no action had run since, and
  // none has run since the poll began: the window holds it still.
  if (!poll_still_holds(reload)) return false;
  take_back_answered_status(cx);
  poll_answered(cx);
  look_for_live_among(std::move(live), cx);
  sync_account(cx);
  return true;
}

bool ProductRoot::apply_poll(const PollReload& reload, quro_core::Result<quro_core::control::Catalog> loaded, Context& cx) {
  // A failed load waits for the next cycle.
  if (!poll_still_holds(reload)) return false;
  take_back_answered_status(cx);
  if (!loaded) {
    // The service no longer knows this login: the same end as an action
    // refused for it.
    if (client && !room && client->session_refused()) sign_out(cx, "登录已失效，请重新登录");
    return false;
  }
  if (catalog->account.user.id != reload.user || loaded->account.user.id != reload.user ||
      catalog->tenant != loaded->tenant) {
    return false;
  }
  poll_answered(cx);
  // An answer equal to the held catalog changes nothing shown: no redraw,
  // so no page is rebuilt. The menus still follow the account; their own
  // answer is compared before it notifies. Whether a lesson's class still
  // runs is asked at every poll all the same: a class can outlast its
  // lesson's end without any change to the lesson.
  if (*loaded == *catalog) {
    look_for_live(cx);
    sync_account(cx);
    return true;
  }
  const bool changed = courses_changed(catalog->courses, loaded->courses);
  catalog = std::move(*loaded);
  if (changed) load_recent(cx);
  look_for_live(cx);
  sync_account(cx);
  cx.notify();
  return true;
}

toolkit::Task<void> ProductRoot::upload_recordings(toolkit::WeakEntity<ProductRoot> root, toolkit::App& app) {
  // Leftovers of earlier runs go up soon after start, then at a slow pace:
  // a class that ends uploads its own recording at once.
  auto next_pass = app.clock().now() + kFirstUploadPass;
  bool last = false;
  while (true) {
    co_await app.timer(kUploadTick);
    const bool uploading = quro_core::control::recordings::uploading();
    const bool due = app.clock().now() >= next_pass;
    std::optional<UploadPass> pass;
    auto alive = root.update(app, [&](ProductRoot& self, Context& cx) {
      // The workbench's upload notice reads the flag when it draws.
      if (uploading != last) cx.notify();
      if (!due) return;
      pass = UploadPass{};
      if (self.client) pass->client = self.client->clone();
      if (self.catalog) pass->tenant = self.catalog->tenant;
      pass->device = self.device_id;
    });
    if (!alive) co_return;
    last = uploading;
    if (!due) continue;
    next_pass = app.clock().now() + kUploadPassEvery;
    if (!pass || !pass->client) continue;
    if (pass->tenant) {
      app.background_run(
          [work = pass->client->clone(), tenant = *pass->tenant, device = pass->device]() mutable {
            (void)quro_core::media_diagnostics::upload(work, tenant, device);
            return 0;
          },
          [](int, toolkit::App&) {});
    }
    if (auto folder = room::recording::directory()) {
      app.background_run(
          [work = std::move(*pass->client), where = std::move(*folder)]() mutable {
            (void)quro_core::control::recordings::upload_all(work, where, skip_written);
            return 0;
          },
          [](int, toolkit::App&) {});
    }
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
      links::shown(link, links::pending_file());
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
