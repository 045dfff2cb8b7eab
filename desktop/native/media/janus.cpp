#include "native/media/janus.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "control/curl.h"
#include "kit/random.h"
#include "native/media/webrtc_cloud.h"

namespace sdk {
namespace janus {
namespace {

using nlohmann::json;

std::mutex& server_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& server_setting() {
  static std::string address;
  return address;
}

// What ends an exchange before its own limit: the poll's stop switch and
// the session's end (`Http::end_by`).
struct Abort {
  const std::atomic<bool>* stop = nullptr;
  const std::atomic<std::chrono::steady_clock::rep>* end_at = nullptr;
};

// libcurl asks at least once a second, also while nothing moves.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const Abort*>(user);
  if (abort->stop != nullptr && abort->stop->load()) return 1;
  return std::chrono::steady_clock::now().time_since_epoch().count() >= abort->end_at->load() ? 1 : 0;
}

// libcurl's call before each time it sends the request: the first goes,
// a second (libcurl sending it again after a kept connection died under
// it) does not.
int send_once(void* user, char*, char*, int, int) {
  auto* sends = static_cast<int*>(user);
  return ++*sends == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// Whether a request may reach Janus twice with the effect of once: a
// keepalive or ping, a candidate, giving back a handle or the session. An attach
// twice makes a second handle, a "message" twice a second join ("already
// joined") or configuration, a "create" a second session.
bool repeatable(const json& body) {
  const auto kind = read_text(body, "janus");
  return kind == "keepalive" || kind == "ping" || kind == "trickle" || kind == "detach" || kind == "destroy";
}

}  // namespace

std::string media_server() {
  if (const char* from_env = std::getenv("KELU_MEDIA_SERVER"); from_env != nullptr && *from_env != '\0') {
    return from_env;
  }
  std::lock_guard guard(server_mutex());
  return server_setting();
}

// The idle kept connections of the posts and the poll's own. Each easy
// handle keeps its connection in its own cache, so one handle is one kept
// connection; they are few (one per request in flight at once), kept until
// the session's exchanges end.
struct Http::Connections {
  std::mutex mutex;
  std::vector<quro_core::control::curl::Easy> idle;
  std::mutex poll_mutex;
  std::optional<quro_core::control::curl::Easy> poll;
};

namespace {

// One exchange on `easy`, whose last exchange's options are forgotten first;
// its connection, when still open, is used again. Unless `may_repeat`, the
// request is sent at most once: when its kept connection dies under it
// before any answer came, the server may have acted on it, and the
// exchange ends without an answer instead of libcurl sending it again.
Answer exchange(quro_core::control::curl::Easy& easy, const std::string& address, const std::string* body,
                long timeout_s, Abort abort, bool may_repeat) {
  easy.reset();
  int sends = 0;
  if (!may_repeat && (easy.set(CURLOPT_PREREQFUNCTION, &send_once) != CURLE_OK ||
                      easy.set(CURLOPT_PREREQDATA, static_cast<void*>(&sends)) != CURLE_OK)) {
    // A libcurl older than the call before sending: a new connection, which
    // libcurl never sends again on.
    easy.set(CURLOPT_FRESH_CONNECT, 1L);
  }
  if (!easy.set_address(address)) return {};
  std::string received;
  easy.on_body([&received](std::string_view bytes) {
    if (received.size() + bytes.size() > (4u << 20)) return false;
    received.append(bytes);
    return true;
  });
  quro_core::control::curl::HeaderList headers;
  (void)headers.append("Content-Type: application/json");
  easy.set_headers(std::move(headers));
  easy.set_limits(std::chrono::seconds(timeout_s));
  easy.set(CURLOPT_NOPROXY, "*");
  if (body != nullptr) {
    easy.set(CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    easy.set(CURLOPT_COPYPOSTFIELDS, body->c_str());
  }
  easy.set(CURLOPT_NOPROGRESS, 0L);
  easy.set(CURLOPT_XFERINFOFUNCTION, &progress);
  easy.set(CURLOPT_XFERINFODATA, &abort);
  if (progress(&abort, 0, 0, 0, 0) != 0) return {};
  if (const CURLcode done = easy.perform(); done != CURLE_OK) return Answer{.body = std::nullopt, .status = 0, .refused = done == CURLE_COULDNT_CONNECT};
  Answer answer{.body = std::nullopt, .status = easy.status()};
  json parsed = json::parse(received, nullptr, false);
  if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) answer.body = std::move(parsed);
  return answer;
}

}  // namespace

Http::Http(std::string base, std::string token)
    : base_(std::move(base)), token_(std::move(token)), connections_(std::make_unique<Connections>()) {}

Http::~Http() = default;

struct Http::Held::Connection {
  quro_core::control::curl::Easy easy;
};

Http::Held::Held(Http& http, std::unique_ptr<Connection> connection)
    : http_(&http), connection_(std::move(connection)) {}

Http::Held::Held(Held&& other) noexcept
    : http_(std::exchange(other.http_, nullptr)), connection_(std::move(other.connection_)) {}

Http::Held& Http::Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    give_back();
    http_ = std::exchange(other.http_, nullptr);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

Http::Held::~Held() { give_back(); }

void Http::Held::give_back() {
  if (http_ == nullptr || !connection_) return;
  std::lock_guard guard(http_->connections_->mutex);
  http_->connections_->idle.push_back(std::move(connection_->easy));
  connection_.reset();
}

std::unique_ptr<Http::Held::Connection> Http::take_idle() {
  std::lock_guard guard(connections_->mutex);
  if (connections_->idle.empty()) return nullptr;
  auto connection = std::make_unique<Held::Connection>(Held::Connection{std::move(connections_->idle.back())});
  connections_->idle.pop_back();
  return connection;
}

Http::Held Http::hold() {
  if (auto idle = take_idle()) return Held(*this, std::move(idle));
  return hold_new();
}

Http::Held Http::hold_new() {
  auto made = quro_core::control::curl::Easy::create();
  if (!made) return Held(*this, nullptr);
  return Held(*this, std::make_unique<Held::Connection>(Held::Connection{std::move(*made)}));
}

void Http::open_ahead(long timeout_s) {
  Held held = hold_new();
  (void)post(held, "", {{"janus", "ping"}}, timeout_s);
}

Answer Http::post(const std::string& suffix, json body, long timeout_s) {
  Held held = hold();
  return post(held, suffix, std::move(body), timeout_s);
}

Answer Http::post(Held& held, const std::string& suffix, json body, long timeout_s) {
  if (!held.connection_) return {};
  body["transaction"] = std::to_string(quro_core::kit::system_random().next_u64());
  if (!token_.empty()) body["token"] = token_;
  const std::string text = body.dump();
  const Abort abort{.stop = nullptr, .end_at = &end_at_};
  return exchange(held.connection_->easy, base_ + suffix, &text, timeout_s, abort, repeatable(body));
}

Answer Http::poll(std::uint64_t session, const std::atomic<bool>& stop) {
  std::string address = base_ + "/" + std::to_string(session) + "?maxev=8";
  if (!token_.empty()) address += "&token=" + token_;
  std::lock_guard guard(connections_->poll_mutex);
  // An idle connection is open already: the first poll reaches the server
  // a round trip sooner, before the events of the join it waits for, and
  // does not wait out a lost packet of a new connection's handshake.
  if (!connections_->poll) {
    if (auto idle = take_idle()) connections_->poll = std::move(idle->easy);
  }
  if (!connections_->poll) {
    auto made = quro_core::control::curl::Easy::create();
    if (!made) return {};
    connections_->poll = std::move(*made);
  }
  const Abort abort{.stop = &stop, .end_at = &end_at_};
  return exchange(*connections_->poll, address, nullptr, 35, abort, true);
}

void Http::end_by(std::chrono::steady_clock::time_point at) {
  auto current = end_at_.load();
  const auto wanted = at.time_since_epoch().count();
  while (wanted < current && !end_at_.compare_exchange_weak(current, wanted)) {
  }
}

std::optional<std::uint64_t> read_id(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

std::optional<std::string> read_text(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::string> read_feed(const json& object, const char* key) {
  if (auto text = read_text(object, key); text && !text->empty() && text->size() <= 256) return text;
  if (auto number = read_id(object, key)) return std::to_string(*number);
  return std::nullopt;
}

std::optional<std::string> read_jsep(const json& event, std::string_view type) {
  auto jsep = event.is_object() ? event.find("jsep") : event.end();
  if (jsep == event.end() || !jsep->is_object()) return std::nullopt;
  auto kind = read_text(*jsep, "type");
  auto sdp = read_text(*jsep, "sdp");
  if (!kind || *kind != type || !sdp || sdp->size() > (1u << 20)) return std::nullopt;
  return sdp;
}

namespace {

// Whether the first stream of `type` in a publisher's entry carries `off`.
bool described_off(const json& publisher, std::string_view type, std::string_view off) {
  auto streams = publisher.is_object() ? publisher.find("streams") : publisher.end();
  if (streams == publisher.end() || !streams->is_array()) return false;
  for (const auto& stream : *streams) {
    if (read_text(stream, "type") != type) continue;
    return read_text(stream, "description") == off;
  }
  return false;
}

}  // namespace

bool sound_off(const json& publisher) { return described_off(publisher, "audio", kSoundOff); }

bool pictures_off(const json& publisher) { return described_off(publisher, "video", kPicturesOff); }

std::optional<std::string> sdp_mid(std::string_view sdp, std::string_view media) {
  const std::string line = "m=" + std::string(media) + " ";
  std::size_t at = sdp.starts_with(line) ? 0 : sdp.find("\n" + line);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t next = sdp.find("\nm=", at + 1);
  const std::string_view section = sdp.substr(at, next == std::string_view::npos ? sdp.npos : next - at);
  constexpr std::string_view kMid = "\na=mid:";
  const std::size_t mid = section.find(kMid);
  if (mid == std::string_view::npos) return std::nullopt;
  std::string_view value = section.substr(mid + kMid.size());
  value = value.substr(0, value.find_first_of("\r\n"));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace janus

void set_media_server(std::string address) {
  std::lock_guard guard(janus::server_mutex());
  janus::server_setting() = std::move(address);
}

}  // namespace sdk
