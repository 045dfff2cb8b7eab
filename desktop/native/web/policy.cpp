/*
 * Decides whether a web object may follow an address, from the address text and a Policy alone.
 * decide picks the rule for the page kind, mostly through in_scope, and then turns an accepted
 * new-window request into a load in place. Addresses are parsed and compared in normalised form,
 * so the stored origin and scope must come from origin_of and scope_of or have the same form. An
 * address that cannot be parsed is refused unless a rule admits it by its bare scheme.
 */
#include "native/web/policy.h"

#include "kit/url.h"

namespace kelu::web {

namespace {

namespace kit = quro_core::kit;

bool policy_is_loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// Works on the raw text with no case folding, so "ABOUT:blank" does not match "about".
std::string_view scheme_of(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return {};
  return address.substr(0, colon);
}

bool scheme_is(std::string_view address, std::string_view scheme) { return scheme_of(address) == scheme; }

bool local_scheme(std::string_view address) {
  return scheme_is(address, "about") || scheme_is(address, "data") || scheme_is(address, "blob");
}

}  // namespace

bool allowed(std::string_view address) {
  auto url = kit::parse(address);
  if (!url) return false;
  return url->scheme == "https" && url->host && !url->host->empty() && url->username.empty() && url->password.empty();
}

std::optional<std::string> origin_of(std::string_view address) {
  auto url = kit::parse(address);
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  if (!url->username.empty() || !url->password.empty()) return std::nullopt;
  if (url->scheme != "https" && !(url->scheme == "http" && policy_is_loopback(*url->host))) return std::nullopt;
  std::string origin = url->scheme + "://" + *url->host;
  if (url->port) {
    // Appended piece by piece: GCC 12 at -O3 takes ":" + a temporary for an
    // overlapping copy (-Wrestrict, GCC bug 105329).
    origin += ':';
    origin += std::to_string(*url->port);
  }
  return origin;
}

std::string scope_of(std::string_view given) {
  // Normalised as the addresses it is compared with are.
  auto url = kit::parse(given);
  const std::string text = url ? url->serialize() : std::string(given);
  const std::string_view address = text;
  if (address.ends_with('/')) return text;
  // The last path component goes; the query and fragment go with it.
  std::string_view base = address.substr(0, address.find_first_of("?#"));
  const auto slash = base.rfind('/');
  return std::string(slash == std::string_view::npos ? base : base.substr(0, slash + 1));
}

bool in_scope(const Policy& policy, std::string_view address) {
  switch (policy.kind) {
    case PageKind::Site: {
      const auto origin = origin_of(address);
      return origin && *origin == policy.origin;
    }
    case PageKind::Package: {
      auto url = kit::parse(address);
      return url && url->scheme == "quro-courseware" && url->host && *url->host == "pkg";
    }
    case PageKind::Courseware:
    case PageKind::Page:
      // Without a scope, any address that passes allowed is in scope.
      if (policy.scope.empty()) return allowed(address);
      if (!allowed(address)) return false;
      {
        // Compared on the normalised text, so "HTTPS://X/a/../b" cannot slip past.
        auto url = kit::parse(address);
        return url && url->serialize().starts_with(policy.scope);
      }
  }
  return false;
}

Decision decide(const Policy& policy, std::string_view address, Target target) {
  bool ok = false;
  switch (policy.kind) {
    case PageKind::Site:
      // Embedded frames may show about, data and blob content, but the site's main frame and new
      // windows may not leave its origin.
      ok = in_scope(policy, address) || (target == Target::Subframe && local_scheme(address));
      break;
    case PageKind::Courseware:
    case PageKind::Package: ok = in_scope(policy, address) || local_scheme(address); break;
    // An ordinary page is not held to its scope; fixture adds only "about" addresses.
    case PageKind::Page: ok = allowed(address) || (policy.fixture && scheme_is(address, "about")); break;
  }
  if (!ok) return Decision::Refuse;
  // Reached only by accepted addresses, so a refused one is never loaded in place.
  return target == Target::NewWindow ? Decision::LoadInPlace : Decision::Allow;
}

}  // namespace kelu::web
