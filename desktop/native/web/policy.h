// What a web page may load and what an address's origin is.
//
// Every web object answers navigation requests from one table: a site page
// stays on its one origin, packaged courseware on its own scheme, courseware
// reached by address under the folder it was opened from, and an ordinary
// page on https. A request to open a new window is loaded in the same view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelu::web {

// https with a host and neither user name nor password.
bool allowed(std::string_view address);

// The canonical origin of `address`: lower-case scheme and host, the port only
// when it is not the scheme's default, an IPv6 host in brackets. None for an
// empty host, a user name or password, or a scheme other than https (http only
// on "127.0.0.1", "localhost" and "::1").
std::optional<std::string> origin_of(std::string_view address);

// The prefix that courseware opened at `address` must keep: the address when
// it ends with "/", else the address without its last path component.
std::string scope_of(std::string_view address);

enum class PageKind { Page, Courseware, Package, Site };

// What decides a web object's navigation.
struct Policy {
  PageKind kind = PageKind::Page;
  std::string scope;   // courseware by address
  std::string origin;  // site pages
  bool fixture = false;
};

bool in_scope(const Policy& policy, std::string_view address);

// Where a navigation request points.
enum class Target { MainFrame, Subframe, NewWindow };

enum class Decision {
  Allow,
  Refuse,
  // Cancel the request and load its address in the main frame instead.
  LoadInPlace,
};

Decision decide(const Policy& policy, std::string_view address, Target target);

}  // namespace kelu::web
