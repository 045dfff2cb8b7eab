// Which script messages of a site page may ask for the access token.
//
// Script messages carry no sender frame here, so two checks stand in for
// one: the view's current address must have the configured origin, and the
// message must carry the secret that the bridge script of the current load
// was given at document start. The bridge defines itself only in a top
// window of the configured origin, so a page of another origin (an iframe,
// or a page the view navigated to) never holds the secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelu::web {

// The configured origin of a site page: the configuration's "origin" when it
// is canonical and the page address has it; none otherwise.
std::optional<std::string> site_origin(std::string_view page_address, std::string_view configuration);

// Whether a message with `secret` from a view now showing `view_address` is
// heard.
bool token_message_heard(std::string_view view_address, std::string_view origin, std::string_view expected_secret,
                         std::string_view secret);

// The site bridge script with its configuration and secret filled in.
std::string site_bridge_script(std::string_view configuration, std::string_view origin, std::string_view secret);
// The courseware bridge script.
std::string_view courseware_bridge_script();

// The texts `kelu_web_call` evaluates.
std::string courseware_call(std::string_view message);
std::string site_call(std::string_view answer);

}  // namespace kelu::web
