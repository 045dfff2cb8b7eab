/*
 * Chooses the sidebar menu from three sources in turn: the service's fresh answer, the copy on
 * disk, the built-in default. `Client::menu` makes the request, names the file and hands both to
 * `settle`, which stores a readable answer through `keep` or falls back to `kept`. The copy holds
 * the raw answer, so `Menu::read` runs again on each load and its rules apply to old files too.
 */
#include "control/menu/kept.h"

#include <span>

#include "control/client.h"
#include "kit/crypto.h"
#include "kit/files.h"
#include "kit/hex.h"
#include "kit/json.h"
#include "kit/log.h"

namespace quro_core::control {
namespace menu {
namespace {

using nlohmann::ordered_json;

// Changing this renames the kept files, so copies stored under the old length are no longer found.
constexpr std::size_t kNameDigestBytes = 12;
// A kept answer is at most one answer body (9 MiB) with its two ids.
constexpr std::size_t kMaxKeptBytes = 10 * 1024 * 1024;

}  // namespace

std::filesystem::path file(const std::filesystem::path& folder, std::string_view service_address,
                           std::string_view client_kind) {
  std::string named(service_address);
  // The line feed keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
  // share one name.
  named.append("\n").append(client_kind);
  const kit::Sha256Digest digest = kit::sha256(named);
  return folder / (kit::hex_encode(std::span(digest).first(kNameDigestBytes)) + ".json");
}

void keep(const std::filesystem::path& path, std::string_view user, std::string_view tenant,
          const ordered_json& answer) {
  const ordered_json stored{{"user", std::string(user)}, {"tenant", std::string(tenant)}, {"menu", answer}};
  // With `replace`, invalid UTF-8 becomes U+FFFD; the default handler would throw here.
  const std::string text = stored.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  // A bare file name has no parent path, so the current folder is used.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (auto made = kit::make_private_folder(folder); !made) {
    kit::log::warn("Kept menu not stored: " + made.error());
    return;
  }
  if (auto saved = kit::save_atomic(path, text); !saved) kit::log::warn("Kept menu not stored: " + saved.error());
}

std::optional<Kept> kept(const std::filesystem::path& path) {
  auto bytes = kit::read_regular_file(path, kMaxKeptBytes);
  if (!bytes || !*bytes) return std::nullopt;
  auto stored = kit::parse_strict_ordered(**bytes);
  if (!stored || !stored->is_object()) return std::nullopt;
  auto user = stored->find("user");
  auto tenant = stored->find("tenant");
  auto document = stored->find("menu");
  if (user == stored->end() || !user->is_string() || tenant == stored->end() || !tenant->is_string() ||
      document == stored->end()) {
    return std::nullopt;
  }
  std::optional<Menu> menu = Menu::read(*document);
  if (!menu) return std::nullopt;
  return Kept{user->get<std::string>(), tenant->get<std::string>(), std::move(*menu)};
}

Menu settle(const Result<ordered_json>& answer, const std::filesystem::path& path, std::string_view user,
            std::string_view tenant, std::string_view role, std::string_view client_kind) {
  if (answer) {
    if (std::optional<Menu> fresh = Menu::read(*answer)) {
      keep(path, user, tenant, *answer);
      return std::move(*fresh);
    }
  }
  // An answer that arrived but is no menu lands here too, just like a failed request. Since users
  // share the file, both ids must match.
  if (std::optional<Kept> stored = kept(path); stored && stored->user == user && stored->tenant == tenant) {
    return std::move(stored->menu);
  }
  return Menu::default_for(role, client_kind);
}

}  // namespace menu

menu::Menu Client::menu(const std::filesystem::path& folder, std::string_view tenant, std::string_view user,
                        std::string_view role, std::string_view client_kind) {
  const Result<nlohmann::ordered_json> answer = menu_answer(tenant, client_kind);
  return menu::settle(answer, menu::file(folder, base_text(), client_kind), user, tenant, role, client_kind);
}

}  // namespace quro_core::control
