// One call to the local test service's control routes, which take and
// answer JSON. Used by the test kit's control helpers; each has its own
// HTTP agent, never a client's, so control calls do not change a client's
// pooled connections. A call that gets no answer or a status outside 2xx
// throws std::runtime_error naming the area (test code only).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quro_core::control {
class HttpAgent;
}

namespace quro_test {

class ControlCall {
 public:
  // `base_url` ends with "/"; `area` names the helper in failures.
  ControlCall(std::string base_url, std::string area);

  // The answer's JSON (null for an empty body), members in the order sent.
  nlohmann::ordered_json operator()(std::string_view method, std::string_view path,
                                    const nlohmann::json* body = nullptr) const;
  // The same with a body whose member order is kept as written.
  nlohmann::ordered_json send_ordered(std::string_view method, std::string_view path,
                                      const nlohmann::ordered_json& body) const;

 private:
  nlohmann::ordered_json send(std::string_view method, std::string_view path,
                              const std::optional<std::string>& body) const;

  std::string base_url_;
  std::string area_;
  std::shared_ptr<quro_core::control::HttpAgent> agent_;
};

}  // namespace quro_test
