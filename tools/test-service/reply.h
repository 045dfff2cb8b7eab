// What a handler of the test service answers, and the helpers that build
// the common shapes. Kept apart from server.h so that every area's header can
// name it without pulling in the dispatcher.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quro_test_service {

// One answer of a handler. An empty content type with an empty body sends no
// body at all (useful for "error without a body" cases).
struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Compact JSON with "application/json; charset=utf-8". Invalid UTF-8 in
// strings is replaced rather than thrown on.
Reply json_reply(int status, const nlohmann::ordered_json& body);
// The service's error shape: {"message": message}.
Reply message_reply(int status, std::string_view message);
// Plain text with "text/plain; charset=utf-8".
Reply text_reply(int status, std::string text);
// A status with no body.
Reply empty_reply(int status);

}  // namespace quro_test_service
