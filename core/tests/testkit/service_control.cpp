/*
 * Turns typed calls from tests into JSON requests to the service's control area and its answers
 * back into structs. Requests go through `call`; answers are read with `at`, so a missing member
 * throws instead of yielding a default. A `Fault` only gathers its description locally and takes
 * effect once `add_fault` sends it. `session_from` makes no request: it converts what
 * `mint_session` returned into the session type a client installs.
 */
#include "testkit/service_control.h"

#include <stdexcept>

#include "kit/url.h"

namespace quro_test {
namespace {

using nlohmann::json;

// Only an explicit null means no value. Callers look the member up with `at`, so one that is
// absent throws before it gets here, and a value that is not a string throws in `get`.
std::optional<std::string> optional_text(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

ServiceControl::ServiceControl(std::string base_url)
    : base_url_(base_url), control_(std::move(base_url), "test control") {}

json ServiceControl::call(std::string_view method, std::string_view path, const json* body) {
  // Parentheses rather than braces, since nlohmann::json may take a braced value as a one-element
  // array.
  return json(control_(method, path, body));
}

void ServiceControl::reset() { call("POST", "_test/reset", nullptr); }

void ServiceControl::set_auth_config(const json& changes) { call("PUT", "_test/auth-config", &changes); }

MintedSession ServiceControl::mint_session(const MintOptions& options) {
  json body{{"lifetime", options.lifetime.count()},
            {"renewedLifetime", options.renewed_lifetime.count()},
            {"refreshToken", options.refresh_token}};
  // The two optional members are left out rather than sent as null when the test does not set
  // them.
  if (options.client_id) body["clientId"] = *options.client_id;
  if (options.subject) body["subject"] = *options.subject;
  json minted = call("POST", "_test/session", &body);
  return MintedSession{
      .access_token = minted.at("accessToken").get<std::string>(),
      .refresh_token = optional_text(minted.at("refreshToken")),
      .token_endpoint = minted.at("tokenEndpoint").get<std::string>(),
      .issuer = minted.at("issuer").get<std::string>(),
      .client_id = minted.at("clientId").get<std::string>(),
      .subject = minted.at("subject").get<std::string>(),
  };
}

// The setters below each write their own members and return the same object for chaining. A setter
// that is not called leaves its member out of the JSON, and calling one again replaces the earlier
// value.
Fault::Fault(std::string path_prefix) : description_{{"pathPrefix", std::move(path_prefix)}} {}

Fault& Fault::suffix(std::string path_suffix) {
  description_["pathSuffix"] = std::move(path_suffix);
  return *this;
}

Fault& Fault::method(std::string method) {
  description_["method"] = std::move(method);
  return *this;
}

Fault& Fault::times(int count) {
  description_["times"] = count;
  return *this;
}

Fault& Fault::delay(std::chrono::milliseconds delay) {
  // The parameter type converts coarser durations first, so delay(2s) sends 2000.
  description_["delayMs"] = delay.count();
  return *this;
}

Fault& Fault::held() {
  description_["held"] = true;
  return *this;
}

Fault& Fault::status(int status) {
  description_["status"] = status;
  return *this;
}

Fault& Fault::message(std::string text) {
  description_["message"] = std::move(text);
  return *this;
}

Fault& Fault::body(std::string bytes) {
  description_["body"] = std::move(bytes);
  return *this;
}

// Only the pieces travel in the control call: start "[", fill "0,", count 1000 and end "0]"
// describe a body of 1 + 2000 + 2 = 2003 bytes. The start shares the "body" member with `body`, so
// the later of the two calls decides it.
Fault& Fault::padded_body(std::string start, std::string fill, std::size_t count, std::string end) {
  description_["body"] = std::move(start);
  description_["fill"] = std::move(fill);
  description_["fillCount"] = count;
  description_["bodyEnd"] = std::move(end);
  return *this;
}

Fault& Fault::content_type(std::string type) {
  description_["contentType"] = std::move(type);
  return *this;
}

Fault& Fault::header(std::string name, std::string value) {
  // The first call creates the "headers" object; further names add to it, and a repeated name
  // replaces its value.
  description_["headers"][name] = std::move(value);
  return *this;
}

void ServiceControl::add_fault(const Fault& fault) { call("POST", "_test/faults", &fault.description()); }

void ServiceControl::clear_faults() { call("DELETE", "_test/faults", nullptr); }

std::vector<LoggedRequest> ServiceControl::requests(std::string_view prefix) {
  // Encoding keeps characters such as '&' in the prefix from ending the query parameter. substr(1)
  // drops the first character of the encoded pair, leaving the rest to follow "prefix=".
  json log = call("GET", "_test/requests?prefix=" + quro_core::kit::form_encode({{"", std::string(prefix)}}).substr(1),
                  nullptr);
  std::vector<LoggedRequest> requests;
  for (const json& entry : log.at("requests")) {
    requests.push_back(LoggedRequest{
        .method = entry.at("method").get<std::string>(),
        .target = entry.at("target").get<std::string>(),
        .authorization = optional_text(entry.at("authorization")),
        .idempotency_key = optional_text(entry.at("idempotencyKey")),
        .content_type = optional_text(entry.at("contentType")),
        .content_length = optional_text(entry.at("contentLength")),
        .body = entry.at("body").get<std::string>(),
        .body_bytes = entry.at("bodyBytes").get<std::size_t>(),
        .remote_port = entry.at("remotePort").get<int>(),
    });
  }
  return requests;
}

void ServiceControl::clear_requests() { call("DELETE", "_test/requests", nullptr); }

void ServiceControl::script_list(std::string_view name, const json& script) {
  // The name goes into the path as it stands, so it must already be valid there.
  call("PUT", "_test/lists/" + std::string(name), &script);
}

quro_core::control::auth::Session session_from(const MintedSession& minted, quro_core::kit::WallTime expires_at,
                                               Persistence persistence) {
  quro_core::control::auth::Session session;
  session.access_token = minted.access_token;
  session.issuer = minted.issuer;
  session.client_id = minted.client_id;
  session.token_endpoint = minted.token_endpoint;
  session.refresh_token = minted.refresh_token;
  // The expiry comes from the caller, not from the minted lifetime, so the two can disagree on
  // purpose: a lifetime of 0 with an expiry an hour ahead gives a client that trusts a token the
  // service minted as expired.
  session.expires_at = expires_at;
  session.persistent = persistence == Persistence::Persistent;
  return session;
}

}  // namespace quro_test
