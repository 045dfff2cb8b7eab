// A room: the Janus session with its event poll, the own publisher, the
// subscribers of the remote feeds and the own share, all driven by one
// engine thread that does every request to Janus, so that the parts never
// wait for each other. `Call` keeps the orchestration: the engine thread
// and its tasks, entering and leaving, the room's events handed to the part
// they concern, and who is in the room.
//
// Every message from Janus is read strictly: one that is malformed or
// unexpected is counted and shown as warning `kSignalWarning`, never acted
// on.
#pragma once

#include <gst/gst.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/media/call_shared.h"
#include "native/media/cloud.h"
#include "native/media/data_channel.h"
#include "native/media/janus.h"
#include "native/media/janus_queue.h"
#include "native/media/publisher.h"
#include "native/media/share_publisher.h"
#include "native/media/subscriber.h"

namespace sdk {

// How long the end of a call may wait for the media server, its leave and
// its session's end together.
inline constexpr std::chrono::seconds kEndLimit{2};
// The media server is asked whether it is there with each round of figures
// (a keepalive, which also keeps the session), and counts as silent once
// nothing of it has been heard for `kServerSilentAfter`: a media server that
// stopped or died leaves every connection "connected" until its peers' own
// checks give up, half a minute later, and a call without pictures or sound
// to miss has nothing else to tell it by. Its keepalives are answered at
// once; the bound leaves a loaded machine several seconds of slack.
inline constexpr std::chrono::seconds kServerSilentAfter{8};
// A keepalive unanswered this long (in seconds) is given up, and the next
// goes on a new connection: one sent into a cut waits out TCP's growing
// gaps between resends, and would tell that the server answers again
// seconds after the path is back.
inline constexpr long kKeepaliveLimit = 3;
// While the server is told silent, a keepalive goes every
// `kSilentKeepaliveGap` rather than with the next round of figures, each
// given up after `kSilentKeepaliveLimit` (in seconds) and sent beside the
// ones still on their way (at most `kSilentKeepalivesAtOnce`), on senders of
// their own: a server that answers again is heard a quarter of a second
// after the path's return, plus the round trip. One at a time, the first
// after the return went up to a second and a quarter later; and behind the
// call's other requests, those sent into a cut (each waits out its limit of
// ten seconds) held it back by as much. An answer heard then is judged at
// once.
inline constexpr long kSilentKeepaliveLimit = 1;
inline constexpr std::chrono::milliseconds kSilentKeepaliveGap{250};
inline constexpr std::size_t kSilentKeepalivesAtOnce = 4;
// Our publication is up once the media server says its connection to us is
// ("webrtcup"), about a second after it started. One still down this long
// after it started, with the server answering, never came up (a cut during
// the call's set-up loses its offer or fails its checks for good) and
// nobody receives our media; nor does one the server hung up. Either is
// told once, and the room makes its call again.
inline constexpr std::chrono::seconds kPublicationUpWithin{12};

class Call {
 public:
  // `serial` tells this call from the engine's earlier and later ones.
  Call(std::weak_ptr<Shared> shared, std::uint64_t serial, EnterParams params, bool custom_video, bool custom_audio,
       std::optional<std::string> camera);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // --- from the façade ------------------------------------------------------

  // Another camera chosen during the call (main thread).
  void switch_camera(std::string device);
  // The own share (main thread): started once the room is entered.
  void start_share(const EncoderParams& params);
  void stop_share();
  // A share picture (main thread); false when it was refused for its shape.
  bool push_share(const VideoFrame& frame) { return share_.push(frame); }
  // Another speaker in use (main thread): running sound streams move to it.
  void apply_speaker(std::string speaker);
  // The playout volume changed (main thread).
  void apply_playout();
  // The own sound muted or on again (main thread).
  void set_sound_off(bool off);
  // The own camera off or on again (main thread).
  void set_pictures_off(bool off);
  void push_video(const VideoFrame& frame) { publisher_.push_video(frame); }
  void push_audio(const AudioFrame& frame) { publisher_.push_audio(frame); }
  bool send_message(std::uint32_t command, std::string_view data, bool reliable) {
    return channels_.send(command, data, reliable);
  }
  // The shown remote pictures changed (`Shared::viewed`): each feed's
  // decoding follows.
  void apply_views();
  // The remote camera-and-sound feeds and what each received (main
  // thread).
  std::vector<FeedArrival> arrivals();

  // --- for the parts: any thread --------------------------------------------

  void post_task(std::function<void()> task);
  // Runs `task` on the engine thread after `delay` (or sooner when the
  // room ends: then never).
  void post_task_after(std::chrono::milliseconds delay, std::function<void()> task);
  // A room callback on the main thread, unless the engine is gone by then
  // or the call was retired.
  void post_event(std::function<void(CloudEvents&)> call);
  // The engine let go of this call (main thread): it ends on a thread of its
  // own, and from now on tells the engine nothing, since the main loop it
  // would post to may end before it does.
  void retire();
  void note_malformed();
  // An ICE candidate of the webrtcbin of Janus handle `handle`.
  void trickle(std::uint64_t handle, guint line, const char* candidate);
  [[nodiscard]] const std::weak_ptr<Shared>& shared() const { return shared_; }
  [[nodiscard]] const EnterParams& params() const { return params_; }

  // --- for the parts: the engine thread -------------------------------------

  // POSTs and reads the answer's "janus" member; an error answer gives none.
  std::optional<nlohmann::json> call_janus(const std::string& suffix, nlohmann::json body);
  // POSTs without waiting for the answer, after the earlier such requests
  // to the same address (janus_queue.h).
  void send_janus(const std::string& suffix, nlohmann::json body);
  // A new handle of the VideoRoom plugin in the session.
  std::optional<std::uint64_t> attach();
  // The same, on `connection`.
  std::optional<std::uint64_t> attach(janus::Http::Held& connection);
  [[nodiscard]] std::string handle_path(std::uint64_t handle) const;
  // The Janus session, 0 before it is created.
  [[nodiscard]] std::uint64_t session() const { return session_; }
  // The statistics count from now (the publisher starts sending).
  void restart_statistics() { statistics_at_ = std::chrono::steady_clock::now(); }
  // Milliseconds since this call began its enter, for its steps (engine
  // thread).
  [[nodiscard]] std::int64_t since_enter() const;
  // A step of the enter done now, such as the own offer sent (engine
  // thread).
  void enter_step(std::string name) { enter_steps_.push_back({std::move(name), since_enter()}); }
  // The steps of `what` so far told to the diagnostics (engine thread).
  void tell_steps(std::string_view what, std::string_view feed, const std::vector<CallStep>& steps);
  // A subscriber's sound has a level above zero (streaming threads): the
  // voice levels, resting in silence, are reported again.
  void heard_voice();

 private:
  void run();
  void report_levels();
  void report_statistics();
  // Sends the keepalive unless one is still on its way, and tells the room
  // when the server fell silent or answers again (engine thread).
  void check_server();
  // The keepalive, unless one is still on its way; while the server is
  // told silent, the keepalives of `probe_server` instead (engine thread).
  void send_keepalive();
  // One keepalive of the silence's beside those on their way, then the next
  // after `kSilentKeepaliveGap`, until the server answers or is lost
  // (engine thread).
  void probe_server();
  void heard_server() { heard_at_.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
  // Takes an answer of the server in: heard, or the session lost for good
  // (any thread).
  void take_answer(const janus::Answer& answer);
  void fail_enter(std::int64_t code);
  // A session whose end the server never answered, kept for the next call
  // to end (any thread); and ending those the calls before left, with each
  // round of figures (engine thread).
  void left_unended(std::uint64_t session);
  void end_unended();
  void room_dismissed();
  void enter();
  // The own join's request answered: taken (an ack), or refused or lost,
  // which fails the enter unless the room answered already.
  void join_answered(bool taken);
  // The session's create as answered, and the connection it went on.
  struct Created {
    janus::Answer answer;
    janus::Http::Held connection;
  };
  // Creates the session: two requests side by side, the first answered
  // taken (engine thread).
  Created create_session();
  void poll_loop();
  void handle_event(const nlohmann::json& event);
  void publisher_event(const nlohmann::json& data, const nlohmann::json& event);
  // A publication the server hung up or that never came up, told once.
  void publication_lost(std::string reason);
  void read_publishers(const nlohmann::json& data);
  void drop_feed(const std::string& feed);
  // The media server refused a subscription that was not answered yet.
  void subscription_refused(std::vector<std::unique_ptr<Subscriber>>::iterator found);
  // Subscribes to a feed: its handle is attached (or taken from the one
  // attached beside the publisher's), then the feed asked for.
  void subscribe(const std::string& feed, const std::string& user, bool screen, bool sound_off, bool pictures_off);
  // Asks for a handle of subscription `subscription`.
  void attach_subscription(std::uint64_t subscription);
  // The handle of subscription `subscription` attached (none: refused).
  void attached(std::uint64_t subscription, std::optional<std::uint64_t> handle);
  // The handle asked for at the join beside the publisher's came.
  void spare_attached(std::optional<std::uint64_t> handle);
  // A publisher's sound turned off or on: the room hears of it once the
  // feed's streams were announced.
  void sound_changed(Subscriber& subscriber, bool off);
  void pictures_changed(Subscriber& subscriber, bool off);
  // Decodes the subscriber's pictures when they are shown.
  void view_of(Subscriber& subscriber);
  void leave_room();

  // Posts to the engine's main loop, under `retire_mutex_`: once `retire`
  // returns, no post of this call is under way or can start.
  void post_to_engine(std::function<void(Shared&)> work);

  std::weak_ptr<Shared> shared_;
  std::mutex retire_mutex_;
  bool retired_ = false;
  std::uint64_t serial_;
  EnterParams params_;
  janus::Http http_;
  janus::RequestQueue queue_;
  // The keepalives while the server is told silent (`probe_server`), how
  // many are on their way, and whether their round runs (engine thread).
  janus::RequestQueue probes_;
  std::atomic<std::size_t> probes_out_{0};
  bool probing_ = false;
  std::thread engine_;
  std::thread poller_;
  // The session's two creates (`create_session`); one may end after the
  // call went on with the other.
  std::array<std::thread, 2> creates_;
  // The connections opened beside the creates (`create_session`).
  std::array<std::thread, 2> openers_;
  std::atomic<bool> stop_poll_{false};
  std::mutex tasks_mutex_;
  std::condition_variable tasks_changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point entered_at_ = std::chrono::steady_clock::now();
  // The enter's steps so far (engine thread).
  std::vector<CallStep> enter_steps_;
  std::uint64_t session_ = 0;
  std::uint64_t publisher_handle_ = 0;
  std::string own_feed_;
  bool entered_ = false;
  bool failed_ = false;
  // The last voice levels told were all zero, and whether the levels rest
  // until a voice is heard.
  bool told_silence_ = false;
  std::atomic<bool> levels_resting_{false};
  // When the media server last answered anything (any thread), whether a
  // keepalive is on its way, and whether the room was told it is silent.
  std::atomic<std::chrono::steady_clock::rep> heard_at_{std::chrono::steady_clock::now().time_since_epoch().count()};
  std::atomic<bool> keepalive_out_{false};
  std::atomic<bool> server_lost_{false};
  std::atomic<bool> ending_unended_{false};
  bool told_server_silent_ = false;
  // The same, for the sender threads that take the keepalives' answers.
  std::atomic<bool> silence_told_{false};
  bool told_server_lost_ = false;
  bool told_publication_lost_ = false;
  // When our publication started, and whether the server said its
  // connection is up (engine thread).
  std::optional<std::chrono::steady_clock::time_point> published_at_;
  bool publication_up_ = false;
  // When the last figures were taken.
  std::chrono::steady_clock::time_point statistics_at_ = std::chrono::steady_clock::now();
  Publisher publisher_;
  OutgoingChannels channels_;
  std::vector<std::unique_ptr<Subscriber>> subscribers_;
  // The subscribers' counts for `arrivals`, a gone one dropped when read.
  std::mutex feeds_mutex_;
  std::vector<std::shared_ptr<const FeedCount>> feeds_;
  // The feeds whose subscription the media server refused ("No such feed":
  // listed before its streams are up) and that wait for their next listing.
  struct AwaitedFeed {
    std::string feed;
    std::string user;
    bool screen = false;
  };
  std::vector<AwaitedFeed> awaited_;
  // The number of the last subscription (Subscriber::subscription).
  std::uint64_t subscriptions_ = 0;
  // A handle attached at the join beside the publisher's, for the first
  // subscription: over a slow link the first remote picture then starts a
  // round trip sooner. Asked for, not yet answered, and the subscription
  // that waits for it (0: none); or answered and not yet taken.
  bool spare_asked_ = false;
  std::uint64_t spare_claim_ = 0;
  std::optional<std::uint64_t> spare_handle_;
  SharePublisher share_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> later_;
};

}  // namespace sdk
