#include "test_control.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr RouteRules kControl{.faults = FaultPolicy::Exempt, .access = Access::Open};

// The JSON object of a control request; an empty body reads as {}.
std::optional<json> control_body(const httplib::Request& request, Reply& refusal) {
  if (request.body.empty()) return json::object();
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refusal = message_reply(400, "test control bodies are JSON objects");
    return std::nullopt;
  }
  return body;
}

// Reads member `name` when present; false (with a refusal) for a wrong type.
template <class T>
bool read_member(const json& body, const char* name, std::optional<T>& out, Reply& refusal) {
  auto found = body.find(name);
  if (found == body.end() || found->is_null()) return true;
  bool fits = false;
  if constexpr (std::is_same_v<T, std::string>) {
    fits = found->is_string();
  } else if constexpr (std::is_same_v<T, bool>) {
    fits = found->is_boolean();
  } else {
    fits = found->is_number_integer();
  }
  if (!fits) {
    refusal = message_reply(400, std::string("member \"") + name + "\" has the wrong type");
    return false;
  }
  out = found->get<T>();
  return true;
}

Reply mint(Service& service, const httplib::Request& request) {
  Reply refusal;
  auto body = control_body(request, refusal);
  if (!body) return refusal;
  std::optional<long> lifetime, renewed;
  std::optional<bool> refresh;
  std::optional<std::string> client_id, subject;
  if (!read_member(*body, "lifetime", lifetime, refusal) || !read_member(*body, "renewedLifetime", renewed, refusal) ||
      !read_member(*body, "refreshToken", refresh, refusal) || !read_member(*body, "clientId", client_id, refusal) ||
      !read_member(*body, "subject", subject, refusal)) {
    return refusal;
  }
  return service.locked([&](State& state) {
    MintRequest minted_request{
        .lifetime = std::chrono::seconds(lifetime.value_or(3600)),
        .renewed_lifetime = std::chrono::seconds(renewed.value_or(3600)),
        .refresh = refresh.value_or(true) ? RefreshTokenIssue::Issue : RefreshTokenIssue::None,
        .client_id = client_id.value_or(state.auth_config.client_id),
    };
    MintedSession minted = mint_session(state.identity, minted_request, subject);
    return json_reply(200, ordered_json{
                               {"accessToken", minted.access_token},
                               {"refreshToken", minted.refresh_token ? ordered_json(*minted.refresh_token) : nullptr},
                               {"expiresIn", minted_request.lifetime.count()},
                               {"tokenEndpoint", token_endpoint(state.base_url)},
                               {"issuer", effective_issuer(state.auth_config, state.base_url)},
                               {"clientId", minted_request.client_id},
                               {"subject", minted.subject},
                           });
  });
}

Reply add_fault(Service& service, const httplib::Request& request) {
  Reply refusal;
  auto body = control_body(request, refusal);
  if (!body) return refusal;
  std::optional<std::string> prefix, suffix, method, message, raw, fill, end, content_type;
  std::optional<long> times, delay, status, fill_count;
  std::optional<bool> held;
  if (!read_member(*body, "pathPrefix", prefix, refusal) || !read_member(*body, "pathSuffix", suffix, refusal) ||
      !read_member(*body, "method", method, refusal) ||
      !read_member(*body, "message", message, refusal) || !read_member(*body, "body", raw, refusal) ||
      !read_member(*body, "contentType", content_type, refusal) || !read_member(*body, "times", times, refusal) ||
      !read_member(*body, "delayMs", delay, refusal) || !read_member(*body, "status", status, refusal) ||
      !read_member(*body, "fill", fill, refusal) || !read_member(*body, "fillCount", fill_count, refusal) ||
      !read_member(*body, "bodyEnd", end, refusal) || !read_member(*body, "held", held, refusal)) {
    return refusal;
  }
  if (!prefix || !prefix->starts_with('/')) return message_reply(400, "\"pathPrefix\" is required and starts with /");
  if (status && (*status < 100 || *status > 599)) return message_reply(400, "\"status\" is 100 to 599");
  if (times && *times < 1) return message_reply(400, "\"times\" is at least 1");
  if (message && raw) return message_reply(400, "give \"message\" or \"body\", not both");
  const std::size_t fill_bytes = fill ? fill->size() * static_cast<std::size_t>(fill_count.value_or(0)) : 0;
  if (fill_count && (*fill_count < 0 || fill_bytes > 256 * 1024 * 1024)) {
    return message_reply(400, "\"fill\" times \"fillCount\" is 0 to 256 MiB");
  }
  if ((fill || end) && !raw) return message_reply(400, "\"fill\" and \"bodyEnd\" go with \"body\"");

  Fault fault;
  fault.path_prefix = *prefix;
  fault.path_suffix = suffix;
  fault.method = method;
  if (times) fault.remaining = static_cast<int>(*times);
  fault.delay = std::chrono::milliseconds(delay.value_or(0));
  fault.held = held.value_or(false);
  if (status) fault.status = static_cast<int>(*status);
  if (message) {
    Reply shaped = message_reply(fault.status.value_or(500), *message);
    fault.body = std::move(shaped.body);
    fault.content_type = std::move(shaped.content_type);
  } else if (raw) {
    fault.body.reserve(raw->size() + fill_bytes + end.value_or("").size());
    fault.body += *raw;
    if (fill_bytes > 0) {
      // Doubling keeps a body of many MiB quick to make.
      std::string filled = *fill;
      while (filled.size() * 2 <= fill_bytes) filled += filled;
      fault.body += filled;
      fault.body.append(filled, 0, fill_bytes - filled.size());
    }
    fault.body += end.value_or("");
    fault.content_type = "application/json; charset=utf-8";
  }
  if (content_type) fault.content_type = *content_type;
  if (auto headers = body->find("headers"); headers != body->end()) {
    if (!headers->is_object()) return message_reply(400, "\"headers\" is an object of texts");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return message_reply(400, "\"headers\" is an object of texts");
      fault.headers.emplace_back(name, value.get<std::string>());
    }
  }
  service.locked([&](State& state) { state.faults.faults.push_back(std::move(fault)); });
  return empty_reply(204);
}

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

Reply read_log(Service& service, const httplib::Request& request) {
  const std::string prefix = request.get_param_value("prefix");
  ordered_json entries = ordered_json::array();
  service.locked([&](State& state) {
    for (const LoggedRequest& logged : state.requests.entries) {
      if (!logged.target.starts_with(prefix)) continue;
      entries.push_back(ordered_json{
          {"method", logged.method},
          {"target", logged.target},
          {"authorization", optional_text(logged.authorization)},
          {"idempotencyKey", optional_text(logged.idempotency_key)},
          {"contentType", optional_text(logged.content_type)},
          {"contentLength", optional_text(logged.content_length)},
          {"body", logged.body},
          {"bodyBytes", logged.body_bytes},
          {"remotePort", logged.remote_port},
      });
    }
  });
  return json_reply(200, ordered_json{{"requests", std::move(entries)}});
}

Reply script_list(Service& service, const httplib::Request& request) {
  Reply refusal;
  auto body = control_body(request, refusal);
  if (!body) return refusal;
  std::string problem;
  auto script = read_list_script(*body, problem);
  if (!script) return message_reply(400, problem);
  const std::string name = request.matches[1];
  service.locked([&](State& state) { state.pages.lists[name] = std::move(*script); });
  return empty_reply(204);
}

}  // namespace

void add_test_control_routes(Routes& routes) {
  routes.add(
      Method::Post, "/_test/reset",
      [](Service& service, const httplib::Request&) {
        service.locked([](State& state) {
          state.faults.clear();
          state.requests = {};
          state.identity = {};
          state.idempotency = {};
          state.records = {};
          state.pages = {};
          // Identities signed before a reset must still verify: the key
          // stays for the life of the process.
          std::string seed = std::move(state.classroom.signing_seed);
          state.classroom = {};
          state.classroom.signing_seed = std::move(seed);
          state.media = {};
          state.catalog = {};
          state.quick_classes = {};
          state.enrollments = {};
          state.study = {};
          state.menus = {};
          state.literacy = {};
        });
        return empty_reply(204);
      },
      kControl);
  routes.add(Method::Post, "/_test/session", mint, kControl);
  routes.add(Method::Post, "/_test/faults", add_fault, kControl);
  routes.add(
      Method::Delete, "/_test/faults",
      [](Service& service, const httplib::Request&) {
        service.locked([](State& state) { state.faults.clear(); });
        return empty_reply(204);
      },
      kControl);
  routes.add(Method::Get, "/_test/requests", read_log, kControl);
  routes.add(
      Method::Delete, "/_test/requests",
      [](Service& service, const httplib::Request&) {
        service.locked([](State& state) { state.requests = {}; });
        return empty_reply(204);
      },
      kControl);
  routes.add(Method::Put, "/_test/lists/([^/]+)", script_list, kControl);
  // A small page of the service's own, titled as the public example page
  // is: pages that load "an outside page" load this one in tests.
  routes.add(
      Method::Get, "/_test/example",
      [](Service&, const httplib::Request&) {
        Reply reply;
        reply.status = 200;
        reply.content_type = "text/html; charset=utf-8";
        reply.body =
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Example Domain</title></head>"
            "<body><h1>Example Domain</h1><p>This domain is for use in examples.</p></body></html>";
        return reply;
      },
      kControl);
}

}  // namespace quro_test_service
