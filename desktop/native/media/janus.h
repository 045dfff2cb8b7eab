// Janus's HTTP API as the call engine uses it: requests to a session and
// its handles, the long poll that brings the session's events, and strict
// readers of the members of Janus's messages (a missing member or one of
// another type reads as none, never as a default).
//
// The server address is "http://host:port/janus" from `KELU_MEDIA_SERVER`,
// else from `set_media_server` (webrtc_cloud.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sdk::janus {

// The address new calls use; empty when none is known.
std::string media_server();

// A request's own limit, in seconds, unless its sender gives another.
inline constexpr long kRequestLimit = 10;

struct Answer {
  std::optional<nlohmann::json> body;  // none: no answer, or not a JSON object or array
  long status = 0;
  bool refused = false;  // nobody listens at the server's address (the connection was refused)
};

// The exchanges of one session. Connections are kept open between
// exchanges (HTTP keep-alive): a new one costs a round trip of its own
// before the request, which over a slow link doubles every request of a
// join. A post takes an idle connection, or opens one when every kept one
// is in use by another thread, so requests sent side by side each have
// one; the long poll, which holds its connection for up to 35 s, keeps one
// of its own (an idle one when there is one as it starts). A kept
// connection the server closed meanwhile is found dead and replaced by
// libcurl before the request is sent. When it dies under the request
// before any answer came, the server may or may not have acted on it: a
// request that does the same sent twice (a keepalive, a candidate, a
// detach) is sent again once on a new connection; any other (an attach, a
// join, a configuration) is not, and gets no answer.
class Http {
 public:
  Http(std::string base, std::string token);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // A kept connection taken out of the shared ones, for one caller's
  // exchanges in a row, and given back when it goes: the connection a
  // session was created on is open already, and the call's next request
  // goes on it rather than waiting out a new connection's round trip when
  // a request sent beside it took the idle one first.
  class Held {
   public:
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    ~Held();
    // Gives the connection back to the shared ones now; none is held after.
    void give_back();

   private:
    friend class Http;
    struct Connection;
    Held(Http& http, std::unique_ptr<Connection> connection);

    Http* http_ = nullptr;
    std::unique_ptr<Connection> connection_;  // none: libcurl could make no handle
  };

  // An idle kept connection, or a new one when none is idle. Any thread.
  Held hold();
  // Opens a new connection, with a ping within `timeout_s`, and leaves it
  // idle for the requests to come: opened beside a request the caller
  // waits for, it is open by the time the requests after that one go out.
  // Any thread.
  void open_ahead(long timeout_s);
  // POSTs `body` (transaction and token added) to base + suffix. Any
  // thread.
  Answer post(const std::string& suffix, nlohmann::json body, long timeout_s = kRequestLimit);
  // The same, on `held`'s connection.
  Answer post(Held& held, const std::string& suffix, nlohmann::json body, long timeout_s = kRequestLimit);
  // The long poll of a session: up to 35 s, stopped early when `stop`
  // turns true. One thread at a time.
  Answer poll(std::uint64_t session, const std::atomic<bool>& stop);
  // Every exchange of the session, those under way included, ends by `at`
  // at the latest (within a second of it), without an answer when none
  // came by then: the end of a call over a dead link is not held by each
  // request's own limit. Any thread.
  void end_by(std::chrono::steady_clock::time_point at);

 private:
  struct Connections;

  // An idle kept connection taken out of the shared ones; none when every
  // one is in use.
  std::unique_ptr<Held::Connection> take_idle();
  // A new connection, none when libcurl could make no handle.
  Held hold_new();

  std::string base_;
  std::string token_;
  std::unique_ptr<Connections> connections_;
  // `end_by`'s instant, as a count of the steady clock; none: the maximum.
  std::atomic<std::chrono::steady_clock::rep> end_at_{std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
};

// Strict readers of Janus's members.
std::optional<std::uint64_t> read_id(const nlohmann::json& object, const char* key);
std::optional<std::string> read_text(const nlohmann::json& object, const char* key);
// A feed id: Janus gives texts when its rooms are named by text, else
// numbers; both are kept as text.
std::optional<std::string> read_feed(const nlohmann::json& object, const char* key);
// The SDP of a "jsep" member of the wanted type, or none.
std::optional<std::string> read_jsep(const nlohmann::json& event, std::string_view type);

// A publisher tells the room whether its sound is on through the
// description of its sound stream: the media server hands descriptions to
// everyone in the room when they change and to everyone who comes later,
// which a mere pause of the relay does not. Older peers publish no
// description, so anything but `kSoundOff` reads as on.
inline constexpr std::string_view kSoundOff = "sound-off";
inline constexpr std::string_view kSoundOn = "sound-on";
// Whether an entry of a "publishers" list says its sound is off.
bool sound_off(const nlohmann::json& publisher);
// A camera switched off travels the same way, as the description of the
// picture stream: the room then stops showing the peer's picture, as it
// would from the media SDK, rather than the last one that came.
inline constexpr std::string_view kPicturesOff = "pictures-off";
inline constexpr std::string_view kPicturesOn = "pictures-on";
// Whether an entry of a "publishers" list says its pictures are off.
bool pictures_off(const nlohmann::json& publisher);
// The mid of the first m-line of `media` ("audio", "video") in an SDP.
std::optional<std::string> sdp_mid(std::string_view sdp, std::string_view media);

}  // namespace sdk::janus
