/*
 * Sends one HTTP request to a control route and turns the answer into JSON or an exception. Both
 * public calls serialize their body to text first and meet in send, which builds the request,
 * judges the status and parses the answer.
 */
#include "testkit/control_call.h"

#include <stdexcept>

#include "control/http.h"

namespace quro_test {

ControlCall::ControlCall(std::string base_url, std::string area)
    : base_url_(std::move(base_url)),
      area_(std::move(area)),
      agent_(quro_core::control::HttpAgent::create()) {}

nlohmann::ordered_json ControlCall::operator()(std::string_view method, std::string_view path,
                                               const nlohmann::json* body) const {
  // A null pointer means no body at all, whereas a pointer to a JSON null sends the text "null".
  return send(method, path, body != nullptr ? std::optional(body->dump()) : std::nullopt);
}

nlohmann::ordered_json ControlCall::send_ordered(std::string_view method, std::string_view path,
                                                 const nlohmann::ordered_json& body) const {
  return send(method, path, body.dump());
}

nlohmann::ordered_json ControlCall::send(std::string_view method, std::string_view path,
                                         const std::optional<std::string>& body) const {
  quro_core::control::HttpRequest request;
  request.method = std::string(method);
  request.url = base_url_ + std::string(path);
  request.caps = {64 * 1024 * 1024, 64 * 1024};
  if (body) {
    request.body = *body;
    request.headers.emplace_back("Content-Type", "application/json");
  } else if (method != "GET") {
    // Other methods without a body carry an explicit empty one, with no content type; only GET
    // leaves it unset.
    request.body = "";
  }
  auto answer = agent_->send(request);
  const std::string what = area_ + " " + std::string(method) + " " + std::string(path);
  if (!answer) throw std::runtime_error(what + " got no answer: " + answer.error());
  if (answer->status < 200 || answer->status > 299) {
    throw std::runtime_error(what + " answered " + std::to_string(answer->status) + ": " + answer->body);
  }
  // Parsing an empty text would throw, so an answer without a body becomes JSON null.
  if (answer->body.empty()) return nullptr;
  return nlohmann::ordered_json::parse(answer->body);
}

}  // namespace quro_test
