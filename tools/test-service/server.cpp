#include "kit/result.h"
#include "server.h"
#include "request_checks.h"

#include "kept_store.h"

#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace quro_test_service {
namespace {

// Set on error answers that a route wrote itself, so that the library's error
// hook (which runs for every status of 400 and above) leaves them as they
// are. The hook removes it again; it never reaches the wire.
constexpr const char* kAnsweredHeader = "X-Quro-Test-Service-Answered";

constexpr const char* kJsonType = "application/json; charset=utf-8";

void write_reply(const Reply& reply, httplib::Response& response) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (!reply.body.empty() || !reply.content_type.empty()) {
    response.set_content(reply.body, reply.content_type);
  }
}

struct CompiledRoute {
  Method method;
  std::regex matcher;
  Handler handler;
  RouteRules rules;
};

using RouteTable = std::vector<CompiledRoute>;

std::optional<std::string> header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

Reply fault_reply(const Fault& fault) {
  return Reply{.status = *fault.status, .content_type = fault.content_type, .body = fault.body,
               .headers = fault.headers};
}

// A handler that throws (nlohmann::json does on a wrong type) is a bug in
// the test service; say so on the wire instead of dropping the connection.
Reply run_handler(Service& service, const CompiledRoute& route, const httplib::Request& request) {
  try {
    return route.handler(service, request);
  } catch (const std::exception& error) {
    return message_reply(500, std::string("test service handler failed: ") + error.what());
  } catch (...) {
    return message_reply(500, "test service handler failed");
  }
}

// Runs an API write once per idempotency key (see idempotency.h).
Reply run_idempotent(Service& service, const CompiledRoute& route, const httplib::Request& request,
                     const std::string& subject) {
  std::optional<std::string> key = header(request, "Idempotency-Key");
  if (!key) return message_reply(400, "写入请求缺少 Idempotency-Key");
  IdempotentStart start = service.locked([&](State& state) {
    return begin_idempotent(state.idempotency, subject, *key, request.method, request.target, request.body);
  });
  if (Reply* answered = std::get_if<Reply>(&start)) return std::move(*answered);
  Reply reply = run_handler(service, route, request);
  service.locked([&](State& state) { finish_idempotent(state.idempotency, subject, *key, reply); });
  return reply;
}

// A fault a request took, with the clear count it was taken under.
struct HeldFault {
  Fault fault;
  std::uint64_t clears = 0;
};

// Logs `request` and takes the fault in front of it, if any.
std::optional<HeldFault> take_fault(Service& service, const httplib::Request& request) {
  return service.locked([&](State& state) -> std::optional<HeldFault> {
    state.requests.record(request);
    std::optional<Fault> fault = state.faults.take(request.method, request.path);
    if (!fault) return std::nullopt;
    return HeldFault{std::move(*fault), state.faults.clears};
  });
}

// The fault's delay, then its hold until the faults are cleared.
void wait_out(Service& service, const HeldFault& taken) {
  if (taken.fault.delay.count() > 0) std::this_thread::sleep_for(taken.fault.delay);
  if (taken.fault.held) {
    service.wait_until([&](const State& state) { return state.faults.clears != taken.clears; });
  }
}

bool idempotent_write(const CompiledRoute& route, const httplib::Request& request) {
  return route.rules.access == Access::Api && (request.method == "POST" || request.method == "PUT");
}

// What the commit after a request of `route` has to look at.
Kept changed_kinds(const CompiledRoute& route, const httplib::Request& request) {
  Kept changed = route.rules.changes.value_or(route.method == Method::Get ? Kept::Nothing : Kept::Everything);
  if (idempotent_write(route, request)) changed = changed | Kept::Idempotency;
  return changed;
}

Reply answer(Service& service, const CompiledRoute& route, const httplib::Request& request) {
  if (route.rules.faults == FaultPolicy::Apply) {
    std::optional<HeldFault> fault = take_fault(service, request);
    if (fault) {
      wait_out(service, *fault);
      if (fault->fault.status) return fault_reply(fault->fault);
    }
  }
  if (route.rules.access == Access::Api || route.rules.access == Access::ApiWithoutKey) {
    quro_core::Result<std::string, Reply> subject = service.locked(
        [&](State& state) { return check_bearer(state.identity, header(request, "Authorization")); });
    if (!subject) return std::move(subject).error();
    if (idempotent_write(route, request)) {
      return run_idempotent(service, route, request, *subject);
    }
  }
  return run_handler(service, route, request);
}

// The answer for a request that no route took.
Reply refusal(const RouteTable& table, const httplib::Request& request, int status) {
  if (status != 404) {
    return message_reply(status, "the request was refused (status " + std::to_string(status) + ")");
  }
  std::string allowed;
  for (const CompiledRoute& route : table) {
    if (!std::regex_match(request.path, route.matcher)) continue;
    std::string_view name = method_name(route.method);
    if (allowed.find(name) != std::string::npos) continue;
    if (!allowed.empty()) allowed += ", ";
    allowed += name;
  }
  if (allowed.empty()) return message_reply(404, "no route for " + request.method + " " + request.path);
  Reply reply = message_reply(405, request.method + " is not allowed on " + request.path);
  reply.headers.emplace_back("Allow", allowed);
  return reply;
}

// The body of `request`, read through `reader` up to `limit` bytes; a 413
// naming the limit for a longer one, which is not read on (by its
// Content-Length, before any of it is), and a 400 for a body that is cut off
// or a Content-Length that is not a number.
quro_core::Result<std::string, Reply> read_body(const httplib::Request& request, const httplib::ContentReader& reader,
                                                std::size_t limit) {
  const auto too_large = [limit] {
    return message_reply(413, fmt::format("请求内容超过上限 {} MiB（{} 字节）", limit / (1024 * 1024), limit));
  };
  const bool chunked = request.get_header_value("Transfer-Encoding") == "chunked";
  std::optional<std::uint64_t> length;
  if (request.has_header("Content-Length")) {
    const std::string text = request.get_header_value("Content-Length");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return std::unexpected(message_reply(400, "Content-Length 无效"));
    }
    length = value;
  }
  // A request without either has no body.
  if (!chunked && !length) return std::string();
  if (length && *length > limit) return std::unexpected(too_large());
  std::string body;
  if (length) body.reserve(static_cast<std::size_t>(*length));
  bool over = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    if (size > limit - body.size()) {
      over = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  if (over) return std::unexpected(too_large());
  if (!read) return std::unexpected(message_reply(400, "请求内容不完整"));
  return body;
}

}  // namespace

Reply json_reply(int status, const nlohmann::ordered_json& body) {
  return Reply{
      .status = status,
      .content_type = kJsonType,
      .body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
      .headers = {},
  };
}

Reply message_reply(int status, std::string_view message) {
  return json_reply(status, nlohmann::ordered_json{{"message", std::string(message)}});
}

Reply text_reply(int status, std::string text) {
  return Reply{.status = status, .content_type = "text/plain; charset=utf-8", .body = std::move(text), .headers = {}};
}

Reply empty_reply(int status) { return Reply{.status = status, .content_type = {}, .body = {}, .headers = {}}; }

void Service::keep_in(std::shared_ptr<KeptStore> store, std::vector<KeptPart> parts, int port) {
  store_ = std::move(store);
  parts_ = std::move(parts);
  port_ = port;
}

void Service::save(Kept changed) {
  if (!store_ || changed == Kept::Nothing) return;
  changing_.fetch_or(static_cast<std::uint32_t>(changed));
  const std::uint64_t ticket = ++requested_;
  std::lock_guard commit(commit_mutex_);
  // A commit that began after this request's change covers it: group
  // commits keep a burst of requests from each writing the same rows.
  if (covered_ >= ticket) return;
  // The tickets first, then the kinds: every request counted has added its
  // kinds by then.
  const std::uint64_t covering = requested_.load();
  const Kept taking = static_cast<Kept>(changing_.exchange(0));
  KeptSnapshot now;
  for (const KeptPart& part : parts_) {
    if (touches(taking, part.kinds)) part.rows(*this, now);
  }
  if (auto committed = store_->commit(now, port_); !committed) {
    changing_.fetch_or(static_cast<std::uint32_t>(taking));
    fmt::print(stderr, "quro-test-service: {}\n", committed.error());
    return;
  }
  covered_ = covering;
  // A commit's rows and the request's copies before it are freed between
  // blocks that stay (logged requests, kept answers); the pages they leave
  // free inside the heap go back to the system, else the heap's high mark
  // climbed with every save of a young class's board.
  ::malloc_trim(0);
}

void FaultSwitches::clear() {
  faults.clear();
  ++clears;
}

std::optional<Fault> FaultSwitches::take(std::string_view method, std::string_view path) {
  for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
    if (!path.starts_with(fault->path_prefix) || (fault->path_suffix && !path.ends_with(*fault->path_suffix)) ||
        (fault->method && *fault->method != method)) {
      continue;
    }
    Fault taken = *fault;
    if (fault->remaining && --*fault->remaining <= 0) faults.erase(fault);
    return taken;
  }
  return std::nullopt;
}

void RequestLog::record(const httplib::Request& request) {
  const std::size_t logged_bytes = std::min(request.body.size(), kLoggedBodyBytes);
  while (!entries.empty() && (entries.size() >= kMaxEntries || body_bytes + logged_bytes > kMaxBodyBytes)) {
    body_bytes -= entries.front().body.size();
    entries.pop_front();
  }
  if (logged_bytes > kSmallBodyBytes) {
    std::size_t kept = 1;
    std::size_t kept_bytes = logged_bytes;
    for (auto older = entries.rbegin(); older != entries.rend(); ++older) {
      if (older->body_bytes <= kSmallBodyBytes || older->target != request.target) continue;
      // Every large body older than one already let go went with it.
      if (older->body.empty()) break;
      kept_bytes += older->body.size();
      if (++kept <= kLargeBodiesPerTarget && kept_bytes <= kLargeBodyBytesPerTarget) continue;
      body_bytes -= older->body.size();
      std::string().swap(older->body);
    }
  }
  body_bytes += logged_bytes;
  LoggedRequest& logged = entries.emplace_back();
  logged.method = request.method;
  logged.target = request.target;
  logged.authorization = header(request, "Authorization");
  logged.idempotency_key = header(request, "Idempotency-Key");
  logged.content_type = header(request, "Content-Type");
  logged.content_length = header(request, "Content-Length");
  logged.body = request.body.substr(0, kLoggedBodyBytes);
  logged.body_bytes = request.body.size();
  logged.remote_port = request.remote_port;
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

void Routes::add(Method method, std::string pattern, Handler handler, FaultPolicy faults) {
  add(method, std::move(pattern), std::move(handler), RouteRules{.faults = faults, .access = Access::Open});
}

void Routes::add(Method method, std::string pattern, Handler handler, RouteRules rules) {
  routes_.push_back(Route{method, std::move(pattern), std::move(handler), rules});
}

void Routes::install(httplib::Server& server, Service& service) const {
  auto table = std::make_shared<RouteTable>();
  table->reserve(routes_.size());
  for (const Route& route : routes_) {
    table->push_back(CompiledRoute{route.method, std::regex(route.pattern), route.handler, route.rules});
  }

  for (std::size_t index = 0; index < table->size(); ++index) {
    httplib::Server::Handler dispatch = [table, index, &service](const httplib::Request& request,
                                                                 httplib::Response& response) {
      const CompiledRoute& route = (*table)[index];
      Reply reply = answer(service, route, request);
      service.save(changed_kinds(route, request));
      if (reply.status >= 400) reply.headers.emplace_back(kAnsweredHeader, "1");
      write_reply(reply, response);
    };
    const Route& route = routes_[index];
    // Test control bodies carry whole files (a course's seeded originals).
    const std::size_t limit =
        route.pattern.starts_with("/_test/") ? std::max(route.rules.body_limit, kUploadBodyLimit) : route.rules.body_limit;
    const bool checked_json = route.rules.body == Body::Json && !route.pattern.starts_with("/_test/");
    httplib::Server::HandlerWithContentReader reading =
        [dispatch, limit, checked_json](const httplib::Request& request, httplib::Response& response,
                                        const httplib::ContentReader& reader) {
          quro_core::Result<std::string, Reply> body = read_body(request, reader, limit);
          if (!body) {
            Reply refused = std::move(body).error();
            refused.headers.emplace_back("Connection", "close");
            refused.headers.emplace_back(kAnsweredHeader, "1");
            write_reply(refused, response);
            return;
          }
          // Form bodies (the token endpoint's) become parameters, as the
          // library makes them when it reads a body itself.
          const bool form = request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded");
          if (checked_json && !form) {
            if (std::optional<std::string> fault = json_text_fault(*body)) {
              Reply refused = message_reply(400, *fault);
              refused.headers.emplace_back(kAnsweredHeader, "1");
              write_reply(refused, response);
              return;
            }
          }
          httplib::Request whole = request;
          whole.body = std::move(*body);
          if (form) httplib::detail::parse_query_text(whole.body, whole.params);
          dispatch(whole, response);
        };
    switch (route.method) {
      case Method::Get: server.Get(route.pattern, std::move(dispatch)); break;
      case Method::Post: server.Post(route.pattern, std::move(reading)); break;
      case Method::Put: server.Put(route.pattern, std::move(reading)); break;
      case Method::Patch: server.Patch(route.pattern, std::move(reading)); break;
      case Method::Delete: server.Delete(route.pattern, std::move(reading)); break;
    }
  }
  // A body no route takes is not read at all: the error hook below answers
  // 404 or 405 and the connection closes after it.
  httplib::Server::HandlerWithContentReader unrouted = [](const httplib::Request&, httplib::Response& response,
                                                          const httplib::ContentReader&) {
    response.status = 404;
    response.set_header("Connection", "close");
  };
  server.Post(".*", unrouted);
  server.Put(".*", unrouted);
  server.Patch(".*", unrouted);
  server.Delete(".*", unrouted);

  httplib::Server::HandlerWithResponse on_error = [table, &service](const httplib::Request& request,
                                                                    httplib::Response& response) {
    if (response.has_header(kAnsweredHeader)) {
      response.headers.erase(kAnsweredHeader);
      return httplib::Server::HandlerResponse::Unhandled;
    }
    // Requests no route took are traffic a client sent all the same: they
    // are logged, and a fault in front of the API answers them too.
    if (!request.path.starts_with("/_test/")) {
      std::optional<HeldFault> fault = take_fault(service, request);
      if (fault) wait_out(service, *fault);
      if (fault && fault->fault.status) {
        // A body left unread still ends its connection.
        const bool closes = response.get_header_value("Connection") == "close";
        response.headers.clear();
        write_reply(fault_reply(fault->fault), response);
        if (closes) response.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    write_reply(refusal(*table, request, response.status), response);
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(std::move(on_error));
}

std::shared_ptr<int> prepare_server(httplib::Server& server) {
  auto listening = std::make_shared<int>(-1);
  server.set_socket_options([listening](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    *listening = socket;
  });
  // Headers and body go out in separate writes; without this, Nagle's
  // algorithm holds the body back until the client's delayed ACK, about
  // 40 ms for every answer on a kept-alive connection.
  server.set_tcp_nodelay(true);
  // The routes read their bodies themselves, each within its own limit;
  // this bounds what the library reads for anything else.
  server.set_payload_max_length(kUploadBodyLimit);
  return listening;
}

bool widen_backlog(int socket) { return socket >= 0 && ::listen(socket, 4096) == 0; }

void end_kept_connections(int port) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
    if (ntohs(local.sin_port) != port) continue;
    int value = 0;
    socklen_t value_size = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &value_size) != 0 || value != SOCK_STREAM) continue;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &value_size) != 0 || value != 0) continue;
    ::shutdown(fd, SHUT_RDWR);
  }
}

void add_health_routes(Routes& routes) {
  routes.add(
      Method::Get, "/healthz",
      [](Service&, const httplib::Request&) { return text_reply(200, "ok"); }, FaultPolicy::Exempt);
}

}  // namespace quro_test_service
