// The HTTP agent of a service client: one libcurl share (connections, DNS,
// TLS sessions) used by a client and all its clones, with fixed settings:
// one exchange takes at most 12 s from connecting until the body is read,
// redirects are never followed, every status comes back as an answer, and
// only http and https are spoken. Body caps are per request: a body over its
// cap is an answer marked `over_cap`, not a transport failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/result.h"

namespace quro_core::control {

namespace curl {
struct Library;
}

// The most of a body read for a success (2xx) and for any other status.
struct BodyCaps {
  std::size_t success = 9 * 1024 * 1024;
  std::size_t error = 16 * 1024;
};

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT"
  // Absolute; curl is handed it as kit::parse reads it (control/curl.h),
  // and one that does not parse or is not http or https is not sent.
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as is; none sends no body
  BodyCaps caps;
};

struct HttpAnswer {
  long status = 0;
  std::string body;       // at most the cap for the status
  bool over_cap = false;  // the body was longer than its cap; `body` is partial
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

  // The first header of that lower-case name.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpAgent {
 public:
  struct Settings {
    std::chrono::milliseconds timeout{12'000};
  };

  // Over the system's libcurl, opened at the first exchange.
  static std::shared_ptr<HttpAgent> create(Settings settings);
  static std::shared_ptr<HttpAgent> create() { return create(Settings{}); }
  // Over another opening of libcurl (control/curl_library.h), which must
  // outlive the agent; when it failed, every exchange gives its reason.
  static std::shared_ptr<HttpAgent> create(Settings settings, const Result<curl::Library>& library);
  virtual ~HttpAgent() = default;

  // One exchange. A failure means no answer at all (unreachable, broken
  // connection, time-out); its text is curl's, for logs only.
  virtual Result<HttpAnswer> send(const HttpRequest& request) = 0;
};

}  // namespace quro_core::control
