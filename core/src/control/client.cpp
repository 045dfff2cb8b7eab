/*
 * Carries out the classroom client's exchanges: sign-in state, authorised requests, public GETs,
 * e-mail posts and token exchanges. An authorised request is prepared (path checks, token,
 * idempotency key), sent through the HTTP agent, and settled once its answer has been decoded.
 * State sits in one Shared block behind a pointer, so copies of a client see the same session,
 * unsettled keys and refusal mark. The session and the key table have separate locks, and the
 * session lock stays held while a token is renewed over the network. Renewal code therefore works
 * on the session handed to it and stays out of the authorised pipeline.
 */
#include "control/client.h"

#include <unordered_map>

#include "app.h"
#include "control/dev_login.h"
#include "kit/crypto.h"
#include "kit/guarded.h"
#include "kit/json.h"
#include "kit/log.h"
#include "kit/text.h"
#include "kit/uuid.h"
#include "media_diagnostics.h"

namespace quro_core::control {

// The parts every clone shares.
struct Client::Shared {
  using Diagnostics = std::function<void(std::string_view, nlohmann::ordered_json)>;
  Shared(std::shared_ptr<HttpAgent> agent, kit::Clock* clock, kit::Random* random, Diagnostics diagnostics)
      : agent(std::move(agent)), clock(clock), random(random), diagnostics(std::move(diagnostics)) {}

  std::shared_ptr<HttpAgent> agent;
  // Clock and random source are not owned here: whatever a caller injects must outlive every
  // client built on this block.
  kit::Clock* clock;
  kit::Random* random;
  Diagnostics diagnostics;
  // An empty optional means signed out.
  kit::Guarded<std::optional<auth::Session>> session{"登录状态不可用"};
  // Maps a write's fingerprint to its idempotency key. An entry appears before the write is sent
  // and goes in settle(), at sign-out or at the next sign-in.
  kit::Guarded<std::unordered_map<std::string, std::string>> pending{"请求状态不可用"};
  // The service answered 401 to a request carrying the installed session's
  // token; cleared when a session is installed.
  std::atomic<bool> refused{false};
  RequestPlaces places;
};

namespace {

// The comparison in access() is strict: a token with 31 s left is used as it is, one with exactly
// 30 s left is renewed.
constexpr std::chrono::seconds kRefreshMargin{30};
constexpr std::chrono::seconds kSlowAnswer{1};
// Cap on a token endpoint's answer, 64 KiB; a longer one is treated as invalid and not parsed.
constexpr std::size_t kMaxTokenAnswerBytes = 65536;

constexpr std::string_view kBadPath = "请求路径无效";

// A renewal that failed with one of these can never succeed: there is
// nothing to renew with, or the service refused it. Any other failure (no
// answer, an unreadable one) is tried again at the next access.
bool renewal_refused(std::string_view text) {
  // The match is on exact text: the first two come from refresh(), the third from exchange().
  // Rewording one there without changing it here would stop session_refused() from reporting that
  // the sign-in is over.
  return text == "登录已过期，请重新登录" || text == "请重新登录" || text == "登录已失效或被撤销，请重新登录";
}

// The path of a request's address, without its query (a search text or a
// cursor is the user's, not the log's).
std::string_view endpoint_of(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t path = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (path == std::string_view::npos) return "/";
  const std::string_view rest = url.substr(path);
  return rest.substr(0, rest.find_first_of("?#"));
}

// Only `text` is lowered, and only its ASCII letters, so `prefix` must be passed in lower case.
bool starts_with_case_insensitive(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A dot segment hidden in the path could climb out of the API, so the path
// part may hold no ".." at all, nor its percent-encoded spellings. The query
// and fragment are left alone: a list cursor may legitimately hold "..".
bool path_climbs(std::string_view path) {
  const std::size_t end = path.find_first_of("?#");
  const std::string_view part = path.substr(0, end);
  if (part.find("..") != std::string_view::npos) return true;
  // For "v1/%2E%2e/x" the first '%' is at 3, the text after that triplet starts with "%2e", and
  // the path is refused. A lone encoded dot, as in "a%2eb", has no dot on either side and passes.
  for (std::size_t at = part.find('%'); at != std::string_view::npos; at = part.find('%', at + 1)) {
    // "%2e" next to "." or another "%2e" spells a dot segment.
    const std::string_view rest = part.substr(at);
    const bool encoded_dot = starts_with_case_insensitive(rest, "%2e");
    if (!encoded_dot) continue;
    const bool dot_before = at > 0 && part[at - 1] == '.';
    // The triplet was matched just above, so at least three characters are there to skip.
    const std::string_view after = rest.substr(3);
    const bool dot_after = after.starts_with('.') || starts_with_case_insensitive(after, "%2e");
    if (dot_before || dot_after) return true;
  }
  return false;
}

// A write without a body sends "{}" and so shares its fingerprint with one that passes an empty
// object. Keys keep their insertion order, so the same fields in another order give another text
// and another idempotency key.
std::string body_text(const nlohmann::ordered_json* body) {
  if (body == nullptr) return "{}";
  // Replacement keeps dumping from throwing on bytes that are not UTF-8;
  // equal bodies still give equal text.
  return body->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Result<kit::Url> transport_url(std::string_view address) {
  auto url = kit::parse(kit::trim_unicode_white_space(address));
  if (!url) return fail("请输入有效服务地址");
  // A path is accepted here; create() is what refuses one for the service root.
  if (!url->host || url->host->empty() || !url->username.empty() || !url->password.empty() ||
      url->query || url->fragment) {
    return fail("服务地址格式无效");
  }
  // Plain "http" is limited to the local machine because tokens and sign-in codes would otherwise
  // cross the network unencrypted.
  if (url->scheme == "https" || (url->scheme == "http" && is_loopback(*url))) return url;
  return fail("远程服务必须使用 HTTPS");
}

bool is_loopback(const kit::Url& url) {
  if (!url.host) return false;
  const std::string& host = *url.host;
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

// Members are initialised in the order the class declares them: base_text_ reads the member base_,
// not the moved-from parameter, and login_folder_ takes its copy before store_ moves the folder
// away.
Client::Client(kit::Url base, std::optional<std::filesystem::path> login_folder,
               std::shared_ptr<Shared> shared)
    : base_(std::move(base)),
      base_text_(base_.serialize()),
      login_folder_(login_folder),
      store_(std::move(login_folder)),
      shared_(std::move(shared)) {}

Result<Client> Client::create(std::string_view address, ClientOptions options) {
  QURO_TRY(kit::Url base, transport_url(address));
  // With the path "/", base_text_ ends in a slash right after the host. list_page_path() relies on
  // that when it compares and cuts the prefix.
  if (base.path() != "/") return fail("服务地址不能包含路径");
  auto shared = std::make_shared<Shared>(
      options.agent ? options.agent : HttpAgent::create(),
      options.clock ? options.clock : &kit::system_clock(),
      options.random ? options.random : &kit::system_random(),
      options.diagnostics ? std::move(options.diagnostics) : Shared::Diagnostics(&media_diagnostics::event));
  // The outer optional says whether the caller chose a folder, the inner one whether there is one.
  // A caller can thus ask for no folder at all, which differs from leaving the option out and
  // getting app::login().
  auto folder = options.login_folder ? *options.login_folder : app::login();
  return Client(std::move(base), std::move(folder), std::move(shared));
}

Client Client::with_own_session(auth::Session session) const {
  // Only the agent, clock, random source and diagnostics carry over. The refusal mark and the
  // request places start fresh too, so a 401 to the new session does not mark this client's
  // session as refused.
  auto shared = std::make_shared<Shared>(shared_->agent, shared_->clock, shared_->random, shared_->diagnostics);
  // The new shared state is not yet visible to any other thread.
  (void)shared->session.with([&](std::optional<auth::Session>& slot) { slot = std::move(session); });
  return Client(base_, app::login(), std::move(shared));
}

kit::Clock& Client::clock() const { return *shared_->clock; }
kit::Random& Client::random() const { return *shared_->random; }
HttpAgent& Client::agent() const { return *shared_->agent; }

Result<std::string> Client::tenant_path(std::string_view tenant, std::string_view suffix) const {
  // Only the hyphenated form: the tenant goes into a path unchanged.
  if (tenant.size() != 36 || !kit::Uuid::parse(tenant)) return fail("机构编号无效");
  // The suffix is taken as it is; prepare_text() checks the finished path when it is sent.
  std::string path = "v1/tenants/";
  path.append(tenant).append("/").append(suffix);
  return path;
}

// ---- Request pipeline ------------------------------------------------------

Result<Client::Prepared> Client::prepare(std::string_view method, std::string_view path,
                                         const nlohmann::ordered_json* body, std::string_view about) {
  // Methods are compared in upper case only. A GET's body is dropped here, and an unknown method
  // travels on to be refused by prepare_text().
  const bool write = method == "POST" || method == "PUT";
  return prepare_text(method, path, write ? body_text(body) : std::string(), about);
}

Result<Client::Prepared> Client::prepare_text(std::string_view method, std::string_view path, std::string text,
                                              std::string_view about) {
  // The prefix test on the raw text also keeps out whole addresses and paths starting with "/".
  // The path checks come before access(), so a bad path never costs a token renewal.
  if (!(path.starts_with("v1/") || path.starts_with("asset-api/v1/")) || path_climbs(path)) {
    return fail(std::string(kBadPath));
  }
  auto url = kit::parse(path, base_);
  if (!url) return fail(std::string(kBadPath));
  // Tested on the resolved URL, because the bearer token is about to be attached and must go to
  // the service alone.
  if (!kit::same_origin(*url, base_)) return fail("请求来源无效");
  QURO_TRY(std::string token, access());
  const bool write = method == "POST" || method == "PUT";
  if (!write && method != "GET") return fail("请求方法无效");

  Prepared prepared;
  prepared.http.method = std::string(method);
  prepared.http.url = url->serialize();
  prepared.http.headers.emplace_back("Authorization", "Bearer " + token);
  // A GET leaves without a fingerprint, by which settle() knows there is no key to release.
  if (!write) return prepared;

  // An example is "PUT:v1/x::" followed by the body's hash, with `about` empty. The hash keeps the
  // table small however large the body is, and must be taken before `text` is moved into the
  // request below.
  std::string fingerprint = std::string(method) + ":" + std::string(path) + ":" +
                            std::string(about) + ":" + kit::sha256_hex(text);
  // Lookup and insertion share one lock, so two threads sending the same change get the same key.
  // The outer result reports the lock, the inner one the full table.
  QURO_TRY(Result<std::string> taken, shared_->pending.with([&](auto& table) -> Result<std::string> {
    if (auto found = table.find(fingerprint); found != table.end()) return found->second;
    // The limit stops new keys only: with 128 unsettled writes a repeat of one of them still finds
    // its key above, while a 129th different write fails.
    if (table.size() >= kMaxPendingKeys) {
      return fail("待核对请求过多，请重新登录后核对操作结果");
    }
    std::string created = kit::Uuid::v4(*shared_->random).to_string();
    table.emplace(fingerprint, created);
    return created;
  }));
  QURO_TRY(std::string key, std::move(taken));
  prepared.http.headers.emplace_back("Idempotency-Key", std::move(key));
  prepared.http.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  prepared.http.body = std::move(text);
  prepared.fingerprint = std::move(fingerprint);
  return prepared;
}

// An error status still comes back as an answer, so that send_prepared_for() can decode it and
// settle the key by its status. Without an answer settle() is not reached, the key stays, and
// repeating the write sends the same key.
Result<HttpAnswer> Client::send_prepared(const Prepared& prepared) {
  const kit::MonotonicTime began = shared_->clock->now();
  auto answer = send_http(prepared.http, began);
  if (!answer) {
    const bool unreachable = transport_fault(answer.error()) == TransportFault::Unreachable;
    const std::string_view text = unreachable ? kServiceUnreachable : kNoAnswer;
    report_failure(prepared.http, began, answer.error(), 0, text);
    return fail(std::string(text));
  }
  // Only the mark is set; the session stays installed until a sign-out or a new sign-in replaces
  // it.
  if (answer->status == 401) shared_->refused.store(true);
  if (answer->status >= 400) report_failure(prepared.http, began, {}, answer->status, error_message(*answer));
  return answer;
}

// The caller passes `began` so that its own failure report measures from the same instant. A
// request without an answer is not recorded here; reporting it is left to the caller.
Result<HttpAnswer> Client::send_http(const HttpRequest& request, kit::MonotonicTime began) const {
  auto answer = shared_->agent->send(request);
  // The cast drops fractions: 999.9 ms counts as 999 and is not slow, 1000 ms is.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(shared_->clock->now() - began);
  if (answer && waited >= kSlowAnswer && shared_->diagnostics) {
    const HttpTiming& timing = answer->timing;
    shared_->diagnostics("request-slow", nlohmann::ordered_json{{"method", request.method},
                                                                {"endpoint", endpoint_of(request.url)},
                                                                {"status", answer->status},
                                                                {"waitedMs", waited.count()},
                                                                {"newConnections", timing.new_connections},
                                                                {"connectMs", timing.connect_ms},
                                                                {"firstByteMs", timing.first_byte_ms},
                                                                {"totalMs", timing.total_ms}});
  }
  return answer;
}

// One record per failure, and a line on standard error where the checks'
// logs keep it: what was asked, how long it waited, what came back (or
// why nothing did) and what the user was told. Never the request's
// headers or body, which carry the token and the user's data.
void Client::report_failure(const HttpRequest& request, kit::MonotonicTime began, std::string_view reason,
                            long status, std::string_view user_text) const {
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(shared_->clock->now() - began).count();
  const std::string_view endpoint = endpoint_of(request.url);
  nlohmann::ordered_json data{{"method", request.method}, {"endpoint", endpoint}, {"waitedMs", waited}};
  // Status 0 stands for "no answer" and is left out of the record; `reason` then says why.
  if (status != 0) data["status"] = status;
  if (!reason.empty()) data["reason"] = reason;
  data["message"] = user_text;
  kit::log::warn("Request failed: " + request.method + " " + std::string(endpoint) + " after " +
                 std::to_string(waited) + " ms: " +
                 (status != 0 ? "status " + std::to_string(status) : std::string(reason)) + " (" +
                 std::string(user_text) + ")");
  if (shared_->diagnostics) shared_->diagnostics("request-failed", std::move(data));
  // failure_since() looks a failure up by this text, so it has to be the same text the user is
  // shown.
  shared_->places.failed(endpoint, user_text);
}

Result<void> Client::settle(const Prepared& prepared, long status, bool record_read) {
  if (record_read) shared_->places.answered(endpoint_of(prepared.http.url));
  if (!prepared.fingerprint) return ok();
  // A 4xx is the service's final no, so the key can go and a later attempt gets a new one. 408 and
  // 429 invite a repeat of the same request and keep it. So a 409 releases the key, while a 503 or
  // a 200 whose record could not be read leaves it for the repeat.
  const bool refused = status >= 400 && status <= 499 && status != 408 && status != 429;
  if (!record_read && !refused) return ok();
  // The entry may already be gone, through a sign-out or another thread that sent the same change;
  // erasing a missing key does nothing.
  return shared_->pending.with([&](auto& table) { table.erase(*prepared.fingerprint); });
}

Result<HttpAnswer> Client::send_public(std::string_view path) {
  auto url = kit::parse(path, base_);
  if (!url) return fail("地址无效");
  HttpRequest request;
  request.method = "GET";
  request.url = url->serialize();
  const kit::MonotonicTime began = shared_->clock->now();
  // No token goes out, so a 401 here says nothing about the session and the refusal mark is left
  // alone.
  auto answer = send_http(request, began);
  if (!answer) {
    constexpr std::string_view kText = "无法连接课堂服务，请检查服务地址和网络";
    report_failure(request, began, answer.error(), 0, kText);
    return fail(std::string(kText));
  }
  return answer;
}

Result<std::string> Client::list_page_path(std::string_view path,
                                           const std::optional<std::string>& cursor) const {
  auto url = kit::parse(path, base_);
  if (!url) return fail("列表地址无效");
  // The cursor goes in through the URL type, so characters with a meaning in a query are encoded
  // instead of splitting it.
  if (cursor) kit::append_query(*url, {{"cursor", *cursor}});
  std::string text = url->serialize();
  if (!text.starts_with(base_text_)) return fail("列表来源无效");
  return text.substr(base_text_.size());
}

// ---- Session -----------------------------------------------------------------

Result<std::string> Client::access() {
  QURO_TRY(auto slot, shared_->session.lock());
  std::optional<auth::Session>& session = *slot;
  if (!session) return fail("请先登录");
  if (session->expires_at > shared_->clock->wall() + kRefreshMargin) return session->access_token;
  // The lock stays held across the refresh, so concurrent callers wait for
  // this one refresh instead of starting their own. A failed refresh leaves
  // the installed session as it was.
  auth::Session renewed = *session;
  // The session lock is held throughout this call. Nothing reached from refresh() may call
  // access() or session() on a client sharing this state; it must use the session it is given.
  if (auto done = refresh(renewed); !done) {
    // The sign-in is over as surely as after a 401: the class window offers
    // a new one, the workbench goes to its sign-in screen.
    if (renewal_refused(done.error())) shared_->refused.store(true);
    return fail(done.error());
  }
  session = std::move(renewed);
  // The service takes the renewed token: a 401 to the old one no longer says
  // that it does not know this sign-in.
  shared_->refused.store(false);
  return session->access_token;
}

Result<void> Client::refresh(auth::Session& session) {
  if (session.is_email()) {
    if (!session.refresh_token) return fail("请重新登录");
    QURO_TRY(email_auth::Tokens tokens,
             email_post<email_auth::Tokens>("v1/auth/email/refresh",
                                            {{"refreshToken", *session.refresh_token}}));
    QURO_TRY_VOID(apply_email_tokens(session, std::move(tokens)));
    return remember(session);
  }
  // Tested before the development branch, so a development session without a refresh token also
  // gets a text that renewal_refused() knows.
  if (!session.refresh_token) return fail("登录已过期，请重新登录");
  // A development sign-in that got a refresh token renews through the
  // service's own development endpoint; it is never saved.
  if (auth::is_development(session)) return auth::development_refresh(*this, session);
  QURO_TRY(auth::Token token, exchange(session.token_endpoint,
                                       {{"grant_type", "refresh_token"},
                                        {"client_id", session.client_id},
                                        {"refresh_token", *session.refresh_token}}));
  QURO_TRY_VOID(auth::apply_token(session, token, shared_->clock->wall()));
  // Saved after the new token is applied, so that the stored login holds the session's current
  // refresh token and not the one just used.
  return remember(session);
}

Result<auth::Token> Client::exchange(std::string_view endpoint, const kit::FormPairs& pairs) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(endpoint);
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = kit::form_encode(pairs);
  // A refused exchange's body is never read.
  request.caps = BodyCaps{kMaxTokenAnswerBytes, 0};
  const kit::MonotonicTime began = shared_->clock->now();
  auto answer = send_http(request, began);
  if (!answer) {
    constexpr std::string_view kText = "登录服务暂时无法连接";
    // This text is not among those of renewal_refused(): an unreachable provider leaves the
    // sign-in standing, and the next access() tries again.
    report_failure(request, began, answer.error(), 0, kText);
    return fail(std::string(kText));
  }
  if (answer->status < 200 || answer->status > 299) {
    constexpr std::string_view kText = "登录已失效或被撤销，请重新登录";
    report_failure(request, began, {}, answer->status, kText);
    return fail(std::string(kText));
  }
  if (answer->over_cap) return fail("登录服务响应无效");
  auto value = kit::parse_strict(answer->body);
  if (!value) return fail("登录服务响应无效");
  auto token = auth::Token::from_json(*value);
  if (!token) return fail("登录服务响应无效");
  return token;
}

Result<void> Client::logout() {
  std::optional<auth::Session> taken;
  // The session goes first, so that requests prepared from now on get no token; the copy in
  // `taken` keeps the refresh token for the revocation at the end.
  QURO_TRY_VOID(shared_->session.with([&](auto& session) { taken = std::exchange(session, {}); }));
  QURO_TRY_VOID(shared_->pending.with([](auto& table) { table.clear(); }));
  // Without a login folder nothing can have been saved: nothing to clear.
  if (store_.folder()) {
    // On failure the client is already signed out in memory; calling again retries the deletion.
    if (auto removed = store_.remove(base_text_); !removed) {
      return fail("无法清除本机登录信息，请重试");
    }
  }
  if (taken && taken->is_email() && taken->refresh_token) {
    // The local sign-out is done; a refresh token the service still honours
    // is only worth a warning.
    if (auto revoked = revoke_email(*taken->refresh_token); !revoked) {
      kit::log::warn("Local logout complete; remote session revocation failed");
    }
  }
  return ok();
}

Result<void> Client::remember(const auth::Session& session) {
  if (!session.persistent || !session.refresh_token) return ok();
  // The access token is not part of what is saved. The entry is filed under the service root, so
  // logins to different services stay apart.
  const auth::Saved saved{session.issuer, session.client_id, *session.refresh_token};
  QURO_TRY(std::string bytes, saved.to_json());
  if (auto stored = store_.save(base_text_, bytes); !stored) {
    kit::log::warn("Login persistence unavailable (" + stored.error().kind +
                   "); using in-memory session");
  }
  return ok();
}

Result<bool> Client::expire_session_at(kit::WallTime at) {
  bool installed = false;
  QURO_TRY_VOID(shared_->session.with([&](auto& session) {
    if (!session) return;
    // A time no more than 30 s ahead makes the next access() renew the token.
    session->expires_at = at;
    installed = true;
  }));
  return installed;
}

Result<std::optional<auth::Session>> Client::take_session() {
  std::optional<auth::Session> taken;
  QURO_TRY_VOID(shared_->session.with([&](auto& session) { taken = std::exchange(session, {}); }));
  return taken;
}

Result<void> Client::install(auth::Session session) {
  // Keys of the previous sign-in must not be reused for the new one's writes. If the table cannot
  // be emptied, the old session stays installed.
  QURO_TRY_VOID(clear_pending_keys());
  return replace_session(std::move(session));
}

Result<void> Client::clear_pending_keys() {
  return shared_->pending.with([](auto& table) { table.clear(); });
}

Result<void> Client::replace_session(auth::Session session) {
  return shared_->session.with([&](auto& slot) {
    slot = std::move(session);
    // Cleared under the session lock: access() also writes the mark while holding it, so a failing
    // renewal of the old session cannot mark the new one as refused.
    shared_->refused.store(false);
  });
}

// Reads an atomic without the session lock, so it answers at once even while a renewal is waiting
// on the network.
bool Client::session_refused() const { return shared_->refused.load(); }

std::uint64_t Client::exchanges() const { return shared_->places.mark(); }

std::optional<FailedPlace> Client::failure_since(std::uint64_t since, std::string_view user_text) const {
  return shared_->places.failure_since(since, user_text);
}

bool Client::answered_after(const FailedPlace& place) const { return shared_->places.answered_after(place); }

// Takes the bearer as an argument and touches neither the session nor the key table, which lets
// refresh() post through it while access() holds the session lock.
Result<HttpAnswer> Client::send_email_post(std::string_view path, const nlohmann::ordered_json& body,
                                           std::optional<std::string> bearer) {
  auto url = kit::parse(path, base_);
  if (!url) return fail("登录地址无效");
  HttpRequest request;
  request.method = "POST";
  request.url = url->serialize();
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  request.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const kit::MonotonicTime began = shared_->clock->now();
  auto answer = send_http(request, began);
  if (!answer) {
    constexpr std::string_view kText = "登录服务暂时无法连接";
    report_failure(request, began, answer.error(), 0, kText);
    return fail(std::string(kText));
  }
  return answer;
}

Result<std::optional<auth::Session>> Client::session() const {
  // Returns a copy, and waits for a renewal in progress because that holds the same lock.
  return shared_->session.with([](auto& slot) { return slot; });
}

Result<std::size_t> Client::pending_keys() const {
  // Writes still on their way count too, since a key is entered before its request is sent.
  return shared_->pending.with([](auto& table) { return table.size(); });
}

}  // namespace quro_core::control
