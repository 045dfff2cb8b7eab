/*
 * Runs a Janus process in a temporary folder with its own configuration and ports, and lets
 * participants into its video rooms. The process keeper is given make_ready and forget_server as
 * callbacks for a start and an end, while grant and dismiss serve requests. Each grant enters
 * held_ first and leaves it once a running Janus has been asked to admit it, so grants made during
 * an outage get in after the restart. requests_ guards held_ and is held through a whole grant or
 * dismissal; mutex_ guards the quickly read state and is taken inside requests_, never the other
 * way round.
 */
#include "media_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/hex.h"
#include "kit/random.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using quro_core::fail;

std::string fresh_secret() { return quro_core::kit::hex_encode(quro_core::kit::system_random().bytes(16)); }

// A port nobody uses now on `host` (the kernel's pick, released at once).
// Two different ports free on `host` now, or the reason there are none:
// the first stays bound while the second is taken, so the kernel cannot
// hand the same port out twice.
quro_core::Result<std::pair<int, int>> free_ports_on(const std::string& host) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  // Only a dotted IPv4 address passes; inet_pton looks up no names, so a host name fails here.
  if (::inet_pton(AF_INET, host.c_str(), &where.sin_addr) != 1) return fail(fmt::format("no address {}", host));
  int bound[2] = {-1, -1};
  int ports[2] = {0, 0};
  std::string reason;
  for (int index = 0; index < 2 && reason.empty(); ++index) {
    bound[index] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each round needs a fresh copy with port 0, which is what makes the kernel choose;
    // getsockname then writes the chosen port into it.
    sockaddr_in at = where;
    socklen_t length = sizeof at;
    if (bound[index] < 0 || ::bind(bound[index], reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(bound[index], reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      // errno is read before the close calls below can overwrite it. The non-empty reason also
      // ends the loop, and a socket not yet opened stays -1 and is skipped when closing.
      reason = std::strerror(errno);
    } else {
      ports[index] = ntohs(at.sin_port);
    }
  }
  for (int fd : bound) {
    if (fd >= 0) ::close(fd);
  }
  if (!reason.empty()) return fail(fmt::format("no free port on {}: {}", host, reason));
  return std::pair{ports[0], ports[1]};
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

constexpr const char* kJanusLibraries = "/usr/lib/x86_64-linux-gnu/janus";

// Doubled braces are literal braces to fmt. token_auth makes Janus refuse requests without a known
// token, which is why each grant goes through add_token. The disable lists leave out the VideoRoom
// plugin and the HTTP transport; naming either there would break all grants.
std::string janus_config(const std::string& folder, const std::string& interface, const std::string& admin_secret) {
  return fmt::format(R"(general: {{
  configs_folder = "{0}"
  plugins_folder = "{1}/plugins"
  transports_folder = "{1}/transports"
  events_folder = "{1}/events"
  loggers_folder = "{1}/loggers"
  log_to_stdout = false
  log_to_file = "{0}/janus.log"
  debug_level = 3
  admin_secret = "{2}"
  token_auth = true
  session_timeout = 60
  server_name = "quro-test-media"
}}
media: {{
  ipv6 = false
  rtp_port_range = "20000-40000"
}}
nat: {{
  nice_debug = false
  ice_enforce_list = "{3}"
  ignore_mdns = true
}}
plugins: {{
  disable = "libjanus_audiobridge.so,libjanus_duktape.so,libjanus_echotest.so,libjanus_lua.so,libjanus_nosip.so,libjanus_recordplay.so,libjanus_sip.so,libjanus_streaming.so,libjanus_textroom.so,libjanus_videocall.so,libjanus_voicemail.so"
}}
transports: {{
  disable = "libjanus_websockets.so,libjanus_pfunix.so,libjanus_mqtt.so,libjanus_nanomsg.so,libjanus_rabbitmq.so"
}}
events: {{
  broadcast = false
}}
)",
                     folder, kJanusLibraries, admin_secret, interface);
}

// The client API and the admin API listen on the same address, so the two ports must differ, as
// free_ports_on ensures.
std::string http_config(const std::string& host, int port, int admin_port) {
  return fmt::format(R"(general: {{
  json = "compact"
  base_path = "/janus"
  http = true
  port = {1}
  ip = "{0}"
  https = false
}}
admin: {{
  admin_base_path = "/admin"
  admin_http = true
  admin_port = {2}
  admin_ip = "{0}"
  admin_https = false
}}
cors: {{
}}
)",
                     host, port, admin_port);
}

// Rooms are named by text here, while Janus takes only numeric room ids unless string_ids is set.
// This literal does not pass through fmt, hence the single braces.
constexpr const char* kVideoRoomConfig = R"(general: {
  string_ids = true
}
)";

// No connection, a timeout, a status other than 200 and a body that is no JSON object all give
// none. Janus reports its own errors with status 200, so callers must still look into the answer.
// A call can block for seconds, so mutex_ must not be held around it.
std::optional<json> post_json(const std::string& host, int port, const std::string& path, const json& body) {
  httplib::Client client(host, port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  auto answer = client.Post(path, body.dump(), "application/json");
  if (!answer || answer->status != 200) return std::nullopt;
  json parsed = json::parse(answer->body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

bool janus_success(const std::optional<json>& answer) {
  return answer && answer->value("janus", "") == "success";
}

}  // namespace

// An early return at any step destroys the half-built object, and its destructor removes the
// folder once folder_ is set.
quro_core::Result<std::unique_ptr<MediaServer>> MediaServer::start(const MediaServerOptions& options) {
  std::unique_ptr<MediaServer> server(new MediaServer());
  server->host_ = options.address;
  QURO_TRY(const auto ports, free_ports_on(options.address));
  server->port_ = ports.first;
  server->admin_port_ = ports.second;
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/quro-janus-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that ends
  // in a null byte.
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return fail("cannot make the media server's folder");
  server->folder_ = name.data();
  server->admin_secret_ = fresh_secret();
  const std::filesystem::path folder(server->folder_);
  if (!write_text(folder / "janus.jcfg", janus_config(server->folder_, options.interface, server->admin_secret_)) ||
      !write_text(folder / "janus.transport.http.jcfg", http_config(options.address, server->port_, server->admin_port_)) ||
      !write_text(folder / "janus.plugin.videoroom.jcfg", kVideoRoomConfig)) {
    return fail("cannot write the media server's configuration");
  }
  server->server_ = fmt::format("http://{}:{}/janus", options.address, server->port_);
  // The callbacks keep this reference. It stays valid after the return, since moving the
  // unique_ptr does not move the object.
  MediaServer& self = *server;
  QURO_TRY(server->keeper_, ProcessKeeper::start({
                                .command = {"janus", "--config=" + (folder / "janus.jcfg").string(),
                                            "--configs-folder=" + server->folder_},
                                // Janus prints to its standard output: keep that away from
                                // the service's own (its first line announces the service).
                                .console = (folder / "janus.out").string(),
                                .name = "media server",
                                .ready = [&self] { return self.make_ready(); },
                                .ended = [&self] { self.forget_server(); },
                            }));
  return server;
}

// A new Janus knows no tokens, so the service's own is added before any room request can use it.
// If the ping or that token fails, up_ stays false.
quro_core::Result<void> MediaServer::make_ready() {
  auto info = post_json(host_, admin_port_, "/admin",
                        {{"janus", "ping"}, {"transaction", "ready"}, {"admin_secret", admin_secret_}});
  if (!info || info->value("janus", "") != "pong") return fail("janus does not answer yet");
  const std::string token = fresh_secret();
  QURO_TRY_VOID(add_token(token));
  // Held until up_ is set: a concurrent grant is either in held_ already or waits here and then
  // finds the server up, so none falls between the two.
  std::lock_guard requests(requests_);
  const std::uint64_t generation = [&] {
    std::lock_guard guard(mutex_);
    return generation_;
  }();
  // Before anyone is told it is up: a participant whose grant was held may
  // be at its door already. One the new Janus refused is dropped (its
  // holder's join is refused and asks again), not a reason to stay down.
  (void)let_in_held({token, generation});
  std::lock_guard guard(mutex_);
  service_token_ = token;
  up_ = true;
  return {};
}

// Started again as after a crash: none of the rooms or tokens of before.
void MediaServer::forget_server() {
  std::lock_guard guard(mutex_);
  up_ = false;
  // This takes only mutex_, so it can run in the middle of a grant; the new number tells
  // let_in_held that its Janus is gone. held_ is left alone, as its grants wait for the next one.
  ++generation_;
  rooms_.clear();
}

quro_core::Result<void> MediaServer::fail_for(MediaServerFault fault, std::chrono::seconds span) {
  return keeper_->fail_for(fault, span);
}

MediaServer::~MediaServer() {
  // The keeper goes first, while the members its callbacks use still exist and before the folder
  // holding its console file is removed.
  keeper_.reset();
  if (!folder_.empty()) {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

// Token and generation are read under one lock, so they belong to the same Janus. Comparing the
// generation later reveals a restart.
quro_core::Result<std::pair<std::string, std::uint64_t>> MediaServer::running() {
  std::lock_guard guard(mutex_);
  // Killed by the checks is not running from the kill on, before the
  // keeper has seen it end.
  if (!up_ || keeper_->killed()) return fail("the media server is not running (it is being started again)");
  return std::pair{service_token_, generation_};
}

quro_core::Result<void> MediaServer::add_token(const std::string& token) {
  auto answer = post_json(host_, admin_port_, "/admin",
                          {{"janus", "add_token"},
                           {"token", token},
                           {"plugins", json::array({"janus.plugin.videoroom"})},
                           {"transaction", fresh_secret()},
                           {"admin_secret", admin_secret_}});
  if (!janus_success(answer)) return fail("the media server refused a token");
  return {};
}

// One VideoRoom request through a session of the service's own, which goes
// when the request is answered.
quro_core::Result<void> MediaServer::room_request(const json& body, const std::string& service_token) {
  auto session = post_json(host_, port_, "/janus",
                           {{"janus", "create"}, {"transaction", "s"}, {"token", service_token}});
  if (!janus_success(session)) return fail("the media server refused a session");
  const auto session_id = (*session)["data"].value("id", std::uint64_t{0});
  const std::string session_path = fmt::format("/janus/{}", session_id);
  auto attached = post_json(host_, port_, session_path,
                            {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}, {"transaction", "a"},
                             {"token", service_token}});
  std::optional<json> made;
  if (janus_success(attached)) {
    const auto handle = (*attached)["data"].value("id", std::uint64_t{0});
    // With session 12 and handle 34 the message goes to /janus/12/34.
    made = post_json(host_, port_, fmt::format("{}/{}", session_path, handle),
                     {{"janus", "message"}, {"body", body}, {"transaction", "m"}, {"token", service_token}});
  }
  (void)post_json(host_, port_, session_path, {{"janus", "destroy"}, {"transaction", "d"}, {"token", service_token}});
  // Checked only after the session was destroyed, so a refused attach does not leave it open until
  // the 60 s session_timeout.
  if (!janus_success(attached)) return fail("the media server refused the room plugin");
  // Janus wraps a plugin's refusal in a "success" answer, so the plugin's data has to be searched
  // for an error_code too.
  const bool ok = made && made->contains("plugindata") && !(*made)["plugindata"]["data"].contains("error_code");
  if (!ok) return fail("the media server refused the room");
  return {};
}

// The caller must hold requests_, because held_ is read and cleared here; make_ready and grant
// both do.
quro_core::Result<void> MediaServer::let_in_held(const std::pair<std::string, std::uint64_t>& janus) {
  // Tokens one by one (the admin API takes one at a time), then one room
  // request per room with all its keys: after a restart there may be a few
  // grants to each participant, and the Janus is not ready until they are in.
  std::map<std::string, json> keys;  // by room
  quro_core::Result<void> outcome;
  for (HeldGrant& held : held_) {
    if (quro_core::Result<void> added = add_token(held.token); !added) {
      // Only the first failure is kept for the caller, and the remaining grants are still tried.
      if (outcome) outcome = std::move(added);
      continue;
    }
    // The first push_back turns a null entry into an array. Held grants (A, k1), (A, k2) and (B,
    // k3) make three token calls but two room requests: A with [k1, k2] and B with [k3].
    keys[held.room].push_back(held.private_map_key);
  }
  for (auto& [room, allowed] : keys) {
    const bool known = [&] {
      std::lock_guard guard(mutex_);
      return rooms_.contains(room);
    }();
    json body;
    // A new room gets its keys as it is created. Creating it again would be refused, so a known
    // room has the keys added to its list.
    if (!known) {
      body = {{"request", "create"},  {"room", room},        {"publishers", 16},   {"audiocodec", "opus"},
              {"videocodec", "vp8"},  {"allowed", allowed}, {"permanent", false}};
    } else {
      body = {{"request", "allowed"}, {"room", room}, {"action", "add"}, {"allowed", allowed}};
    }
    quro_core::Result<void> made = room_request(body, janus.first);
    std::lock_guard guard(mutex_);
    // After a restart the room must not be noted, or later grants would try to extend a room that
    // the new Janus does not have.
    if (made && generation_ == janus.second) {
      rooms_.insert(room);
    } else if (!made && outcome) {
      outcome = std::move(made);
    }
  }
  std::lock_guard guard(mutex_);
  // A Janus that ended meanwhile took the rooms and tokens with it: the
  // grants wait for the next one.
  if (generation_ != janus.second) return {};
  // Cleared even when outcome is a failure, so a refused grant is not tried again.
  held_.clear();
  return outcome;
}

quro_core::Result<MediaServerGrant> MediaServer::grant(const std::string& room, std::optional<std::string> token) {
  std::lock_guard requests(requests_);
  MediaServerGrant result{server_, token ? std::move(*token) : fresh_secret(), fresh_secret()};
  // Stored before the check for a running server, so a grant made during an outage is answered at
  // once and let in by the next make_ready. The address it names stays right, because start picks
  // the port once.
  held_.push_back({room, result.token, result.private_map_key});
  const auto janus = running();
  if (!janus) return result;
  QURO_TRY_VOID(let_in_held(*janus));
  return result;
}

quro_core::Result<void> MediaServer::dismiss(const std::string& room) {
  std::lock_guard requests(requests_);
  // Unlike grant, this fails while the server is down; nothing is queued for later.
  QURO_TRY(const auto janus, running());
  {
    std::lock_guard guard(mutex_);
    if (!rooms_.contains(room)) return {};
  }
  QURO_TRY_VOID(room_request({{"request", "destroy"}, {"room", room}, {"permanent", false}}, janus.first));
  std::lock_guard guard(mutex_);
  // Forgotten only after Janus destroyed it, so the next grant for this name creates the room
  // anew.
  rooms_.erase(room);
  return {};
}

}  // namespace quro_test_service
