// The test service's media grant for a room: what a live-call test hands
// its hosts (the Janus address, a join token and the room's key).
#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

struct MediaGrant {
  std::string server;
  std::string token;
  std::string key;
};

// The service's answer to a grant asked with `body` ({"room", ...}); no
// answer when the service is not there. `service_url` ends in '/'.
inline httplib::Result post_media_grant(const std::string& service_url, const nlohmann::json& body) {
  httplib::Client client(service_url.substr(0, service_url.size() - 1));
  return client.Post("/_test/media-server/grant", body.dump(), "application/json");
}

// Empty when the service refuses or is not there. `subject` adds the
// "sdkAppId" and "userId" of a UserSig token.
inline MediaGrant ask_media_grant(const std::string& service_url, const std::string& room,
                                  nlohmann::json subject = nlohmann::json::object()) {
  subject["room"] = room;
  auto answer = post_media_grant(service_url, subject);
  if (!answer || answer->status != 200) return {};
  auto body = nlohmann::json::parse(answer->body, nullptr, false);
  if (!body.is_object() || !body.value("mediaServer", nlohmann::json()).is_string() ||
      !body.value("token", nlohmann::json()).is_string() || !body.value("privateMapKey", nlohmann::json()).is_string()) {
    return {};
  }
  return {body["mediaServer"], body["token"], body["privateMapKey"]};
}
