// The service's media server: a Janus gateway of its own with only the
// VideoRoom plugin and the HTTP transport, started when the service is told
// the address and network interface to hold calls on (the tests run it in a
// private network namespace: Janus gathers no ICE candidates on loopback).
//
// Its configuration is written into a new folder under the temporary folder
// (or $TMPDIR); it listens on the given address and a free port; every API
// call needs a token that this service adds through the admin API (a fresh
// secret each start); no STUN, no TURN, ICE only on the named interface.
// Stopping the service stops Janus (SIGTERM, then SIGKILL after 3 s) and
// removes the folder; nothing is left running. A service that is killed
// outright takes Janus with it: the kernel kills Janus when its parent ends.
//
// Thread-safe: grants are asked from the service's handler threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "kit/result.h"

namespace quro_test_service {

// How the checks put the media server out of order for a while: stopped
// (SIGSTOP, then SIGCONT: it answers nothing meanwhile), or killed and
// started again afterwards on the same address and port.
enum class MediaServerFault { Stop, Kill };

struct MediaServerOptions {
  std::string address;    // e.g. "127.0.0.2"
  std::string interface;  // the interface holding it, e.g. "qm0"
};

// What a participant needs to join a room on the media server.
struct MediaServerGrant {
  std::string server;           // "http://address:port/janus"
  std::string token;            // API token of the participant
  std::string private_map_key;  // the room's join token for the participant
};

class MediaServer {
 public:
  static quro_core::Result<std::unique_ptr<MediaServer>> start(const MediaServerOptions& options);
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;
  ~MediaServer();

  const std::string& address() const { return server_; }
  // Creates the room when new and lets the new tokens in. The API token is
  // `token` when given (a UserSig the service made, so that the program's
  // credential check passes it), else a fresh secret.
  quro_core::Result<MediaServerGrant> grant(const std::string& room, std::optional<std::string> token = std::nullopt);
  // Destroys the room, which tells everyone in it ("destroyed"); a room
  // not held (never granted, or dismissed already) is left as it is.
  quro_core::Result<void> dismiss(const std::string& room);
  // Puts the media server out of order for `span` (returns at once): a
  // stop after another that is over, nothing after a kill.
  quro_core::Result<void> fail_for(MediaServerFault fault, std::chrono::seconds span);

 private:
  MediaServer() = default;
  // Starts Janus on the written configuration and waits until it answers.
  quro_core::Result<void> launch();
  quro_core::Result<void> add_token(const std::string& token);
  quro_core::Result<void> room_request(const nlohmann::json& body);

  std::mutex mutex_;
  pid_t child_ = -1;
  std::string folder_;
  std::string host_;
  int port_ = 0;
  int admin_port_ = 0;
  std::string admin_secret_;
  std::string service_token_;
  std::string server_;
  std::set<std::string> rooms_;
  // The fault under way: its end comes on a thread of its own. Under
  // `fault_mutex_`, which is never held while waiting for the server.
  std::mutex fault_mutex_;
  std::thread fault_;
  std::condition_variable fault_ended_;
  bool ending_ = false;
  // A stop's thread ends with the stop; a kill's stays with the Janus it
  // started again, so nothing can follow a kill.
  bool stop_over_ = false;
  bool relaunched_ = false;
};

}  // namespace quro_test_service
