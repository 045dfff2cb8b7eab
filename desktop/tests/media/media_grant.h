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

// Empty when the service refuses or is not there. `service_url` ends in '/'.
inline MediaGrant ask_media_grant(const std::string& service_url, const std::string& room) {
  httplib::Client client(service_url.substr(0, service_url.size() - 1));
  auto answer = client.Post("/_test/media-server/grant", nlohmann::json{{"room", room}}.dump(), "application/json");
  if (!answer || answer->status != 200) return {};
  auto body = nlohmann::json::parse(answer->body, nullptr, false);
  if (!body.is_object() || !body.value("mediaServer", nlohmann::json()).is_string() ||
      !body.value("token", nlohmann::json()).is_string() || !body.value("privateMapKey", nlohmann::json()).is_string()) {
    return {};
  }
  return {body["mediaServer"], body["token"], body["privateMapKey"]};
}
