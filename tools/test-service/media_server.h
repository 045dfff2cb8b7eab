// The service's media server: a Janus gateway of its own with only the
// VideoRoom plugin and the HTTP transport, started when the service is told
// the address and network interface to hold calls on (the tests run it in a
// private network namespace: Janus gathers no ICE candidates on loopback).
//
// Its configuration is written into a new folder under the temporary folder
// (or $TMPDIR); it listens on the given address and a free port; every API
// call needs a token that this service adds through the admin API (a fresh
// secret each start); no STUN, no TURN, ICE only on the named interface.
// A Janus that ends by itself or is killed from outside is reaped and
// started again at once on the same address and ports, with a line on the
// service's standard error (process_keeper.h); the rooms and tokens of the
// one before are gone with it, as after a real server's crash. A grant
// asked while no Janus is ready is held, and let in as the next one is made
// ready: a real service's grant is signed by the service and does not hang
// on its media server being up, so a participant who asked during the
// restart joins the moment it is back. Stopping
// the service stops Janus (SIGTERM, then SIGKILL after 3 s) and removes the
// folder; nothing is left running. A service that is killed outright takes
// Janus with it: the kernel kills Janus when its parent ends.
//
// Thread-safe: grants are asked from the service's handler threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "process_keeper.h"

namespace quro_test_service {

// How the checks put the media server out of order for a while: stopped
// (SIGSTOP, then SIGCONT: it answers nothing meanwhile), or killed and
// started again afterwards on the same address and port.
using MediaServerFault = ChildFault;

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
  // Creates the room when new and lets the new tokens in, at once or, while
  // no Janus is ready, as the next one is. The API token is `token` when
  // given (a UserSig the service made, so that the program's credential
  // check passes it), else a fresh secret.
  quro_core::Result<MediaServerGrant> grant(const std::string& room, std::optional<std::string> token = std::nullopt);
  // Destroys the room, which tells everyone in it ("destroyed"); a room
  // not held (never granted, or dismissed already) is left as it is.
  quro_core::Result<void> dismiss(const std::string& room);
  // Puts the media server out of order for `span` (returns at once);
  // refused while it is out of order already or not running.
  quro_core::Result<void> fail_for(MediaServerFault fault, std::chrono::seconds span);

 private:
  MediaServer() = default;
  // One try at making a freshly started Janus ready: it answers, and takes
  // the service's own token.
  quro_core::Result<void> make_ready();
  void forget_server();
  quro_core::Result<void> add_token(const std::string& token);
  quro_core::Result<void> room_request(const nlohmann::json& body, const std::string& service_token);
  // Lets the held grants in through the Janus `janus` names (its service
  // token and generation), under `requests_`; once it ended, the rest stay
  // held for the next. One it refused is dropped, its failure returned.
  quro_core::Result<void> let_in_held(const std::pair<std::string, std::uint64_t>& janus);
  // The running Janus's service token and which Janus it is, or why none
  // is ready.
  quro_core::Result<std::pair<std::string, std::uint64_t>> running();

  std::string folder_;
  std::string host_;
  int port_ = 0;
  int admin_port_ = 0;
  std::string admin_secret_;
  std::string server_;
  // Grants and dismissals talk to Janus one at a time, so that a room is
  // made once; held while waiting on Janus. The keeper's thread takes it
  // too, to let the held grants into a Janus it is making ready, but never
  // while it holds its own lock, which `running` takes under this one.
  std::mutex requests_;
  // Grants not yet let into a running Janus, oldest first, under `requests_`.
  struct HeldGrant {
    std::string room;
    std::string token;
    std::string private_map_key;
  };
  std::vector<HeldGrant> held_;
  // What the running Janus holds, under `mutex_` (held only briefly).
  std::mutex mutex_;
  bool up_ = false;
  std::uint64_t generation_ = 0;  // counts the Janus that ended
  std::string service_token_;
  std::set<std::string> rooms_;
  // Last: its thread calls the two hooks above until it is gone.
  std::unique_ptr<ProcessKeeper> keeper_;
};

}  // namespace quro_test_service
