// The HTTP agent of a service client: one libcurl share (connections, DNS,
// TLS sessions) used by a client and all its clones, with fixed settings:
// one exchange takes at most 12 s from connecting until the body is read,
// redirects are never followed, every status comes back as an answer, and
// only http and https are spoken. Body caps are per request: a body over its
// cap is an answer marked `over_cap`, not a transport failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// How one exchange spent its time, as curl counted it: what a slow answer
// waited for (a new connection, and how long the connect took, or the
// service's first byte).
struct HttpTiming {
  std::int64_t connect_ms = 0;     // until the connection was made, 0 for a kept one
  std::int64_t first_byte_ms = 0;  // until the answer's first byte
  std::int64_t total_ms = 0;
  long new_connections = 0;        // connections opened for this exchange
};

struct HttpAnswer {
  long status = 0;
  std::string body;       // at most the cap for the status
  bool over_cap = false;  // the body was longer than its cap; `body` is partial
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  HttpTiming timing;      // what the agent measured; all 0 from an agent that does not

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
  // connection, time-out); its text names the kind (`transport_fault`
  // reads it) and then curl's own words, for logs only.
  virtual Result<HttpAnswer> send(const HttpRequest& request) = 0;
};

// Why an exchange got no answer, as far as the user is concerned: the
// service could not be reached at all (nothing was sent, so nothing needs
// checking), or a request went out and no answer came in time or whole.
enum class TransportFault : std::uint8_t { Unreachable, TimedOut, Broken };

// The kind a failure of `HttpAgent::send` names; Broken for a text that
// names none (another agent's own words).
[[nodiscard]] TransportFault transport_fault(std::string_view reason);

}  // namespace quro_core::control
