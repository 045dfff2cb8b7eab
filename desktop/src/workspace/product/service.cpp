// The window's service helpers: connect, refresh, the generic write, tenant
// paths, opening a recording, and the background reads of recent materials
// and of the classes still running.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "control/client.h"
#include "control/recordings/notes.h"
#include "control/running_classes.h"
#include "kit/log.h"
#include "kit/text.h"
#include "kit/url.h"
#include "kit/uuid.h"
#include "workspace/product/product_root.h"
#include "workspace/room/recording.h"

namespace workspace::product {
namespace {

// "file://" and the path's segments, each percent-encoded as a URL path
// segment (letters, digits and "-._~" stay).
std::string file_url(const std::filesystem::path& file) {
  std::string url = "file://";
  for (const auto& part : file.lexically_normal()) {
    const std::string segment = part.string();
    if (segment == "/") continue;
    url += "/";
    for (unsigned char c : segment) {
      if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
        url += static_cast<char>(c);
      } else {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        url += escape;
      }
    }
  }
  return url;
}

}  // namespace

// Whether a recording's web address may be handed to the system: https, or
// http on a loopback host.
bool openable_address(std::string_view address) {
  auto parsed = quro_core::kit::parse(address);
  if (!parsed || !parsed->host) return false;
  if (parsed->scheme == "https") return true;
  return parsed->scheme == "http" && quro_core::control::is_loopback(*parsed);
}

void ProductRoot::connect(Context& cx) {
  if (busy) return;
  error_field.reset();
  resend_at.reset();
  const std::string address = text_of(address_input, cx.app());
  catalog.reset();
  client.reset();
  config.reset();
  code_challenge.reset();
  clear_input(code_input, cx.app());
  clear_input(password_input, cx.app());
  clear_input(confirm_input, cx.app());
  effect("正在连接课堂服务…",
         [address]() -> ActionResult {
           QURO_TRY(auto made, quro_core::control::Client::create(address));
           QURO_TRY(auto configuration, made.configuration());
           if (configuration.development_only) {
             return Outcome{outcome::SignedIn{std::move(made), std::move(configuration), std::nullopt}};
           }
           QURO_TRY(bool restored, made.restore());
           if (!restored) return Outcome{outcome::SignedIn{std::move(made), std::move(configuration), std::nullopt}};
           QURO_TRY(auto loaded, made.catalog(std::nullopt));
           return Outcome{outcome::SignedIn{std::move(made), std::move(configuration), std::move(loaded)}};
         },
         cx);
}

void ProductRoot::refresh(Context& cx) {
  if (!client) return;
  auto work_client = client->clone();
  reload_students(cx);
  std::optional<std::string> tenant = catalog ? catalog->tenant : std::nullopt;
  effect("正在加载课程…",
         [work_client, tenant]() mutable -> ActionResult {
           QURO_TRY(auto loaded, work_client.catalog(tenant));
           return Outcome{outcome::Catalog{std::move(loaded), std::nullopt}};
         },
         cx);
}

void ProductRoot::mutation(std::string target, std::string method, nlohmann::ordered_json body, Context& cx,
                           outcome::Written written) {
  if (!client) return;
  std::optional<std::string> tenant = catalog ? catalog->tenant : std::nullopt;
  effect("正在保存…",
         [work_client = client->clone(), target, method, body, tenant, written]() mutable -> ActionResult {
           QURO_TRY_VOID(work_client.request_about<nlohmann::json>(method, target, body, ""));
           QURO_TRY(auto loaded, work_client.catalog(tenant));
           return Outcome{outcome::Catalog{std::move(loaded), written}};
         },
         cx);
}

std::optional<std::string> ProductRoot::path(std::string_view suffix) const {
  if (!client || !catalog || !catalog->tenant) return std::nullopt;
  auto made = client->tenant_path(*catalog->tenant, suffix);
  if (!made) return std::nullopt;
  return *made;
}

std::optional<std::string> ProductRoot::path(std::string_view collection, std::string_view id) const {
  if (!quro_core::kit::Uuid::parse(id) || id.size() != 36) return std::nullopt;
  return path(std::string(collection) + "/" + std::string(id));
}

void ProductRoot::watch(std::string_view recording, std::optional<std::string> address, Context& cx) {
  // A machine without a player or browser answers with the system's reason
  // later; the press must not end in silence. The reason is the system's
  // own English, for the log, not for the person.
  auto unopened = [weak = cx.weak_entity()](std::string reason, toolkit::App& app) {
    if (!reason.empty()) quro_core::kit::log::warn("replay not opened: " + quro_core::kit::replace_invalid_utf8(reason));
    (void)weak.update(app, [&](ProductRoot& root, Context& inner) {
      root.status = "无法打开回放：这台电脑上没有可以播放它的程序";
      root.status_error = true;
      inner.notify();
    });
  };
  if (auto folder = room::recording::directory(); folder && !recording.empty()) {
    if (auto file = quro_core::control::recordings::local(*folder, recording)) {
      cx.app().open_url(file_url(std::filesystem::absolute(*file)), std::move(unopened));
      return;
    }
  }
  // Only the service's own kinds of address go to the system's handler;
  // anything else (another scheme, no address) opens nothing.
  if (address && openable_address(*address)) {
    cx.app().open_url(*address, std::move(unopened));
    return;
  }
  status = "这段回放暂时无法播放：课堂服务没有给出它的地址";
  status_error = true;
  cx.notify();
}

void ProductRoot::load_own(Context& cx) {
  if (!catalog || role() != "student") return;
  load_profile(catalog->account.user.id, cx);
}

void ProductRoot::load_recent(Context& cx) {
  const std::uint64_t read = ++recent_generation;
  // The active courses this account may prepare: all of them for staff,
  // else those that list the user among their teachers.
  std::vector<std::string> courses;
  if (catalog) {
    const bool staff = manager();
    for (const auto& course : catalog->courses) {
      if (course.status != "active") continue;
      if (staff || std::ranges::find(course.teacher_ids, catalog->account.user.id) != course.teacher_ids.end()) {
        courses.push_back(course.id);
      }
    }
  }
  if (!client || courses.empty() || !catalog->tenant) {
    recent.clear();
    return;
  }
  cx.spawn([work_client = client->clone(), tenant = *catalog->tenant, courses, read](
               toolkit::WeakEntity<ProductRoot> self, toolkit::App& app) mutable -> toolkit::Task<void> {
    // The work is made outside the awaiting expression (a temporary there
    // would live in the coroutine frame).
    auto task = app.background_spawn(
        [&work_client, tenant, courses] { return work_client.recent_assets(tenant, courses, kRecentMaterials); });
    auto found = co_await std::move(task);
    (void)self.update(app, [&](ProductRoot& root, Context& inner) { root.apply_recent(read, std::move(found), inner); });
  }).detach();
}

void ProductRoot::apply_recent(std::uint64_t read, RecentMaterials found, Context& cx) {
  // Only the latest load lands; a failure keeps what the page shows.
  if (recent_generation != read) return;
  if (found) {
    // Moved element by element: GCC 12 at -O3 takes the vector inside the
    // result for uninitialised in a whole move.
    recent.clear();
    recent.insert(recent.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
  } else {
    std::fprintf(stderr, "recent materials: %s\n", found.error().c_str());
  }
  cx.notify();
}

void ProductRoot::look_for_live(Context& cx) {
  std::vector<std::string> lessons;
  if (client && roster_key()) {
    lessons = home::live_candidates(*catalog, std::chrono::time_point_cast<std::chrono::nanoseconds>(now()));
  }
  look_for_live_among(std::move(lessons), cx);
}

void ProductRoot::look_for_live_among(std::vector<std::string> lessons, Context& cx) {
  const std::string owner = client ? roster_key().value_or("") : "";
  if (owner.empty()) lessons.clear();
  if (owner != live.owner) {
    live.owner = owner;
    if (!live.lessons.empty()) {
      live.lessons.clear();
      cx.notify();
    }
  }
  // Whatever a running look answers belongs to an older catalog now.
  ++live.generation;
  if (lessons.empty()) {
    live.again = false;
    if (!live.lessons.empty()) {
      live.lessons.clear();
      cx.notify();
    }
    return;
  }
  if (live.looking) {
    live.again = true;
    return;
  }
  live.looking = true;
  cx.spawn([work_client = client->clone(), tenant = *catalog->tenant, lessons = std::move(lessons),
            look = live.generation](toolkit::WeakEntity<ProductRoot> self, toolkit::App& app) mutable -> toolkit::Task<void> {
    auto task = app.background_spawn(
        [&work_client, &tenant, &lessons] { return quro_core::control::running_classes(work_client, tenant, lessons); });
    auto found = co_await std::move(task);
    (void)self.update(app, [&](ProductRoot& root, Context& inner) { root.apply_live(look, std::move(found), inner); });
  }).detach();
}

void ProductRoot::apply_live(std::uint64_t look, quro_core::Result<std::vector<std::string>> found, Context& cx) {
  live.looking = false;
  if (look == live.generation && found && *found != live.lessons) {
    live.lessons = std::move(*found);
    cx.notify();
  }
  if (std::exchange(live.again, false)) look_for_live(cx);
}

}  // namespace workspace::product
