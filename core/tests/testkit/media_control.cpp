/*
 * Drives the test service's media routes and performs a realtime join. The MediaControl methods
 * build a path and go through call to ControlCall, which throws on failure, so they check no
 * result themselves. join_class uses the given client instead and turns its error values into
 * exceptions.
 */
#include "testkit/media_control.h"

#include <stdexcept>

#include "kit/base64.h"

namespace quro_test {

using nlohmann::json;
using nlohmann::ordered_json;

MediaControl::MediaControl(std::string base_url)
    : control_(std::move(base_url), "media control") {}

ordered_json MediaControl::call(std::string_view method, std::string_view path, const json* body) {
  return control_(method, path, body);
}

void MediaControl::change_answers(std::string_view session, const AnswerChange& change) {
  json lifetimes = json::array();
  // Sent as plain numbers of seconds in the given order; an unchanged AnswerChange sends [300].
  for (const auto lifetime : change.lifetimes) lifetimes.push_back(lifetime.count());
  // Dumping and parsing converts the ordered set into the plain json type that call takes, which
  // sorts members by key.
  json body{{"set", json::parse(change.set.dump())}, {"remove", change.remove}, {"lifetimeSeconds", lifetimes}};
  call("PUT", "_test/media/sessions/" + std::string(session) + "/answer", &body);
}

std::vector<ordered_json> MediaControl::issued(std::string_view session) {
  ordered_json answer = call("GET", "_test/media/sessions/" + std::string(session) + "/issued", nullptr);
  return answer.at("grants").get<std::vector<ordered_json>>();
}

ordered_json MediaControl::rotate(std::string_view session) {
  return call("POST", "_test/media/sessions/" + std::string(session) + "/rotate", nullptr);
}

void MediaControl::reset() { call("DELETE", "_test/media", nullptr); }

JoinedParticipant join_class(quro_core::control::Client& client, std::string_view tenant,
                             std::string_view session) {
  auto path = client.tenant_path(tenant, "sessions/" + std::string(session) + "/realtime/join");
  // The client reports failures as values, so each step is checked before its result is used.
  if (!path) throw std::runtime_error("join: " + path.error());
  auto answer = client.request<json>("POST", *path, ordered_json{{"deviceId", "media-test"}, {"takeOver", false}});
  if (!answer) throw std::runtime_error("join: " + answer.error());
  // The participant and connection ids sit in a JSON text that is Base64 encoded inside the
  // identity, so it takes a decode and a second parse to reach them.
  auto payload = quro_core::kit::base64_decode(answer->at("identity").at("payload").get<std::string>());
  if (!payload) throw std::runtime_error("join: the identity payload is no Base64");
  const json identity = json::parse(*payload);
  return JoinedParticipant{
      std::string(tenant),
      std::string(session),
      identity.at("participant").at("id").get<std::string>(),
      identity.at("connection").at("id").get<std::string>(),
      identity.at("connection").at("leaseTerm").get<std::string>(),
      ordered_json::parse(answer->at("snapshot").at("mediaPlan").dump()),
  };
}

}  // namespace quro_test
