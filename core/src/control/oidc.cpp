/*
 * Signs a user in through the browser with the OAuth authorization code flow and PKCE.
 * `login_with` drives it: `discover` fetches and checks the provider's endpoints, a listener on a
 * loopback port waits for the redirect, and the browser is sent to the authorization address.
 * Connections go through `auth::callback`, and those that do not fit are answered and skipped
 * until one carries the right state. The code is then exchanged for a token, the token is tried on
 * the account request, and only after that is the session stored.
 */
#include "control/oidc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>

#include "control/account.h"
#include "control/client.h"
#include "credentials.h"
#include "kit/base64.h"
#include "kit/crypto.h"
#include "kit/json.h"
#include "kit/text.h"

namespace quro_core::control {
namespace auth {
namespace {

constexpr std::size_t kMaxCallbackBytes = 8192;
constexpr std::size_t kMaxCodeBytes = 4095;

// Owns one socket descriptor.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  // A copy would close the same descriptor a second time.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool set_timeout(int fd, int option, int seconds) {
  timeval limit{};
  limit.tv_sec = seconds;
  return ::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit) == 0;
}

}  // namespace

Result<Discovery> Discovery::from_json(const nlohmann::json& value) {
  Discovery discovery;
  QURO_TRY(discovery.issuer, kit::get_string(value, "issuer"));
  QURO_TRY(discovery.authorization_endpoint, kit::get_string(value, "authorization_endpoint"));
  QURO_TRY(discovery.token_endpoint, kit::get_string(value, "token_endpoint"));
  return discovery;
}

Result<std::string> random_secret() {
  std::array<unsigned char, 32> bytes{};
  // Anything but 1 means the array may still be zeros, so the sign-in stops instead of using a
  // predictable value.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return fail("无法获取安全随机数");
  }
  return kit::base64url_encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// S256 hashes the verifier's text as sent later in "code_verifier", not the random bytes behind
// it; the provider repeats this sum to compare.
std::string code_challenge(std::string_view verifier) {
  const kit::Sha256Digest digest = kit::sha256(verifier);
  return kit::base64url_encode(std::span<const std::uint8_t>(digest.data(), digest.size()));
}

// Checks one request against this sign-in. On a failed result `login_with` goes on waiting; a
// success, be it a code or the provider's refusal, ends the wait. That is why state is compared
// before "error" is looked at: an unrelated request with an "error" must not end the sign-in.
Result<CallbackResult> callback(int connection, const kit::Url& redirect, std::string_view state,
                                std::string_view issuer) {
  // `recv` must wait for the browser's bytes, so non-blocking mode is cleared and a 2-second limit
  // set; running out of time makes `recv` fail and the request is refused.
  const int flags = ::fcntl(connection, F_GETFL);
  if (flags < 0 || ::fcntl(connection, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      !set_timeout(connection, SO_RCVTIMEO, 2)) {
    return fail("读取回调失败");
  }
  std::string request;
  while (request.size() < kMaxCallbackBytes && !request.ends_with("\r\n\r\n")) {
    char byte = 0;
    const ssize_t got = ::recv(connection, &byte, 1, 0);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("读取回调失败");
    }
    request.push_back(byte);
  }
  if (!kit::is_valid_utf8(request)) return fail("回调无效");
  if (request.empty()) return fail("回调为空");

  std::string_view line(request);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Takes words off the front of `line`: "GET /callback?code=a HTTP/1.1" gives "GET", then
  // "/callback?code=a". An exhausted line gives an empty word.
  auto next_word = [&line]() -> std::string_view {
    const std::size_t start = line.find_first_not_of(" \t\r\v\f");
    if (start == std::string_view::npos) {
      line = {};
      return {};
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find_first_of(" \t\r\v\f"), line.size());
    std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
  };
  if (next_word() != "GET") return fail("回调方法无效");
  const std::string_view target = next_word();
  if (target.empty()) return fail("回调地址无效");
  // The "?" is part of the test, so "/callback" without a query and "/callback/x?a=b" are both
  // refused.
  if (!target.starts_with("/callback?")) return fail("回调路径无效");
  auto url = kit::parse(target, redirect);
  if (!url) return fail("回调地址无效");

  const kit::FormPairs pairs = kit::form_decode(url->query.value_or(""));
  std::set<std::string> names;
  for (const auto& [name, value] : pairs) {
    // `find` below returns the first match, so a repeated name would hide its second value; it is
    // refused even for names not used here.
    if (!names.insert(name).second) return fail("重复回调参数");
  }
  auto find = [&pairs](std::string_view name) -> const std::string* {
    for (const auto& pair : pairs) {
      if (pair.first == name) return &pair.second;
    }
    return nullptr;
  };
  const std::string* got_state = find("state");
  if (!got_state || *got_state != state) return fail("登录状态不匹配");
  // A missing "iss" passes, since not every provider sends it; one that is present must match
  // exactly.
  if (const std::string* iss = find("iss"); iss && *iss != issuer) return fail("登录服务不匹配");
  if (find("error")) return CallbackResult{CallbackKind::ProviderError, {}};
  const std::string* code = find("code");
  if (!code || code->empty() || code->size() > kMaxCodeBytes) return fail("缺少登录码");
  return CallbackResult{CallbackKind::Code, *code};
}

void reply(int connection, int status, std::string_view text) {
  set_timeout(connection, SO_SNDTIMEO, 2);
  std::string answer = "HTTP/1.1 " + std::to_string(status) +
                       " Result\r\nContent-Type: text/plain; charset=utf-8\r\n"
                       "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(text.size()) + "\r\n\r\n";
  answer.append(text);
  std::size_t sent = 0;
  while (sent < answer.size()) {
    // `send` may take only part of the answer, hence the running offset. MSG_NOSIGNAL turns a
    // closed browser connection into an error return rather than a SIGPIPE, which by default ends
    // the program.
    const ssize_t wrote = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    sent += static_cast<std::size_t>(wrote);
  }
}

}  // namespace auth

namespace {

constexpr std::chrono::seconds kBrowserWindow{180};
constexpr std::chrono::milliseconds kPollInterval{50};

bool cancelled(const auth::CancelFlag& cancel) { return cancel && cancel->load(); }

bool loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return false;
}

// The listener of one sign-in, closed whatever the outcome.
struct Listener {
  explicit Listener(int fd) : socket(fd) {}
  auth::Socket socket;
  std::uint16_t port = 0;
};

Result<std::unique_ptr<Listener>> listen_on_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("无法启动本机登录回调");
  // From here the listener owns `fd`, so each early return below closes it.
  auto listener = std::make_unique<Listener>(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back after the bind.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    return fail("无法启动本机登录回调");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking, so that `login_with` can look at the cancel flag and the time between tries of
  // accept4.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail("无法启动本机登录回调");
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return fail("无法获取登录回调地址");
  }
  listener->port = ntohs(bound.sin_port);
  return listener;
}

}  // namespace

Result<auth::Discovery> Client::discover(const Configuration& configuration) {
  if (configuration.development_only || configuration.client_id.empty() ||
      configuration.client_id == configuration.audience) {
    return fail("身份服务配置无效");
  }
  QURO_TRY(kit::Url issuer, transport_url(configuration.issuer));
  if (issuer.scheme == "http" && !is_loopback(base_)) return fail("远程身份服务必须使用 HTTPS");

  // Only this copy loses its trailing slashes, to avoid "//.well-known"; the issuer comparison
  // below uses the configured text unchanged.
  std::string address = configuration.issuer;
  while (address.ends_with('/')) address.pop_back();
  address += "/.well-known/openid-configuration";
  HttpRequest request;
  request.method = "GET";
  request.url = address;
  auto answer = agent().send(request);
  if (!answer) return fail("无法连接登录服务");
  QURO_TRY(auth::Discovery document, decode<auth::Discovery>(*answer));
  if (document.issuer != configuration.issuer) return fail("登录服务的身份不匹配");
  // Both endpoints must share the issuer's origin; the code and the verifier are later sent to the
  // token endpoint.
  for (const std::string* endpoint : {&document.authorization_endpoint, &document.token_endpoint}) {
    QURO_TRY(kit::Url url, transport_url(*endpoint));
    if (!kit::same_origin(url, issuer)) return fail("登录服务端点来源不匹配");
  }
  return document;
}

Result<void> Client::browser_login(const auth::CancelFlag& cancel) {
  return login_with(cancel, [](const std::string& address) { return credentials::open_browser(address); });
}

Result<void> Client::login_with(const auth::CancelFlag& cancel, auth::Opener opener) {
  QURO_TRY(Configuration config, configuration());
  QURO_TRY(auth::Discovery document, discover(config));
  // Listening starts before the browser opens: the port is part of "redirect_uri", and the
  // redirect may arrive at once.
  QURO_TRY(std::unique_ptr<Listener> listener, listen_on_loopback());
  const std::string redirect_text = "http://127.0.0.1:" + std::to_string(listener->port) + "/callback";
  auto redirect = kit::parse(redirect_text);
  if (!redirect) return fail("无法获取登录回调地址");
  QURO_TRY(std::string verifier, auth::random_secret());
  QURO_TRY(std::string state, auth::random_secret());
  auto authorization = kit::parse(document.authorization_endpoint);
  if (!authorization) return fail("登录地址无效");
  kit::append_query(*authorization, {{"response_type", "code"},
                                     {"client_id", config.client_id},
                                     {"redirect_uri", redirect_text},
                                     {"scope", "openid profile offline_access"},
                                     {"state", state},
                                     {"code_challenge", auth::code_challenge(verifier)},
                                     {"code_challenge_method", "S256"}});
  QURO_TRY_VOID(opener(authorization->serialize()));

  const kit::MonotonicTime start = clock().now();
  std::string code;
  for (;;) {
    if (cancelled(cancel)) return fail("已取消登录");
    if (clock().now() - start > kBrowserWindow) return fail("登录超时，请重新登录");
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int accepted = ::accept4(listener->socket.get(), reinterpret_cast<sockaddr*>(&peer),
                                   &length, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        clock().sleep(kPollInterval);
        continue;
      }
      return fail("登录回调失败");
    }
    auth::Socket connection(accepted);
    if (!loopback_peer(peer)) continue;
    auto received = auth::callback(connection.get(), *redirect, state, config.issuer);
    // A browser may ask for other things, such as an icon, so a bad request is answered and the
    // wait goes on.
    if (!received) {
      auth::reply(connection.get(), 400, "Invalid login callback.");
      continue;
    }
    if (received->kind == auth::CallbackKind::ProviderError) {
      auth::reply(connection.get(), 400, "Login cancelled.");
      return fail("登录未完成，请重试");
    }
    auth::reply(connection.get(), 200, "Login received. You can return to Kelu.");
    code = std::move(received->code);
    break;
  }

  // The token endpoint compares "redirect_uri" with the one in the authorization request, so the
  // same text is used in both.
  QURO_TRY(auth::Token token, exchange(document.token_endpoint,
                                       {{"grant_type", "authorization_code"},
                                        {"client_id", config.client_id},
                                        {"code", code},
                                        {"redirect_uri", redirect_text},
                                        {"code_verifier", verifier}}));
  if (cancelled(cancel)) return fail("已取消登录");
  auth::Session session;
  session.issuer = config.issuer;
  session.client_id = config.client_id;
  session.token_endpoint = document.token_endpoint;
  session.persistent = true;
  QURO_TRY_VOID(auth::apply_token(session, token, clock().wall()));

  // The new session is not installed yet, so the request is built by hand with its token. An
  // answer that does not decode as an account ends the sign-in before the session is remembered.
  auto account_url = kit::parse("v1/account", base_);
  if (!account_url) return fail("登录后无法连接课堂服务");
  HttpRequest confirm;
  confirm.method = "GET";
  confirm.url = account_url->serialize();
  confirm.headers.emplace_back("Authorization", "Bearer " + session.access_token);
  auto answer = agent().send(confirm);
  if (!answer) return fail("登录后无法连接课堂服务");
  QURO_TRY_VOID(decode<Account>(*answer));
  // Last point at which cancelling has an effect.
  if (cancelled(cancel)) return fail("登录已取消");

  // Order matters: `replace_session` runs last, so a failure to clear the keys or to remember the
  // session leaves it uncalled.
  QURO_TRY_VOID(clear_pending_keys());
  QURO_TRY_VOID(remember(session));
  return replace_session(std::move(session));
}

}  // namespace quro_core::control
