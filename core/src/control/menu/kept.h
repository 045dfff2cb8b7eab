// The last menu document the service gave, kept on disk per service address
// and client kind, so that the sidebar shows a tenant's menu at once after a
// restart and while the service cannot be reached.
//
// The kept file is one compact JSON object {"user", "tenant", "menu"}: whom
// the menu was fetched for and the service's answer exactly as received
// (items that reading drops and keys it skips included, keys in the order
// sent). Its name is 24 lower-case hex digits, the first 12 bytes of the
// SHA-256 of the service address, a line feed and the client kind, followed
// by ".json": every user and tenant at one address and kind share the file,
// and the user and tenant inside tell whose menu it is.
//
// The file is per-user state: its folder is made private (0700) and the file
// written 0600, through a temporary file that is synced and renamed over it
// (kit/files.h), so a reader sees the whole old file or the whole new one.
//
//   Client::menu(folder, tenant, user, role, client_kind)
//       `settle` of `Client::menu_answer` for the file of the client's
//       service address in `folder`. Never fails; blocks for one request
//       and some file work.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "control/menu/menu.h"
#include "kit/result.h"

namespace quro_core::control::menu {

// What a kept file holds, its menu read from the stored document.
struct Kept {
  std::string user;
  std::string tenant;
  Menu menu;
};

// The kept file for a service address and client kind in `folder`. Touches
// no file.
std::filesystem::path file(const std::filesystem::path& folder, std::string_view service_address,
                           std::string_view client_kind);

// Stores `answer` for `user` and `tenant` at `path`. Failures are passed
// over: the menu shown does not depend on the copy.
void keep(const std::filesystem::path& path, std::string_view user, std::string_view tenant,
          const nlohmann::ordered_json& answer);

// The kept file at `path`, or none when it is missing, unreadable, not the
// object above (trailing text included) or its "menu" is no menu document.
std::optional<Kept> kept(const std::filesystem::path& path);

// The menu to show: a fresh answer that reads as a menu (stored first, even
// when it has no items and whatever the versions); else the kept menu when
// it was kept for exactly this user and tenant (its stored role and version
// as they are); else the built-in default of `role` for `client_kind`. A
// failure text is dropped unshown.
Menu settle(const Result<nlohmann::ordered_json>& answer, const std::filesystem::path& path,
            std::string_view user, std::string_view tenant, std::string_view role, std::string_view client_kind);

}  // namespace quro_core::control::menu
