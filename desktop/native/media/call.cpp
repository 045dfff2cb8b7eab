#include "native/media/call.h"

#include <algorithm>
#include <cstdlib>

#include "native/media/call_statistics.h"
#include "native/media/webrtc_cloud.h"

namespace sdk {

using nlohmann::json;

namespace {

// "/" and the decimal `id`, appended piece by piece: GCC 12 at -O3 takes
// "/" + a temporary for an overlapping copy (-Wrestrict, GCC bug 105329).
std::string path_of(std::uint64_t id) {
  std::string path(1, '/');
  path += std::to_string(id);
  return path;
}

// Senders of the requests the engine does not wait for: the own publisher,
// a subscription and the share each send beside the others.
constexpr std::size_t kSenders = 3;
// A connection opened ahead of the requests that will use it (seconds).
constexpr long kOpenerLimit = 2;

// A new handle of the VideoRoom plugin. Its opaque id tells the media
// server's own lists of handles (its admin API) a publication from a
// subscription.
json attach_request(std::string_view opaque_id) {
  return {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}, {"opaque_id", std::string(opaque_id)}};
}
constexpr std::string_view kPublication = "quro-publication";
constexpr std::string_view kSubscription = "quro-subscription";

// The new handle of an attach's answer; none for an error or no answer.
std::optional<std::uint64_t> attached_handle(const janus::Answer& answer) {
  if (!answer.body || !answer.body->is_object()) return std::nullopt;
  auto kind = janus::read_text(*answer.body, "janus");
  if (!kind || *kind == "error") return std::nullopt;
  return janus::read_id(answer.body->value("data", json::object()), "id");
}

// An answer of the server within the session: anything but an error
// (the poll brings a list of events, or one).
bool answered_in_session(const janus::Answer& answer) {
  if (!answer.body) return false;
  if (!answer.body->is_object()) return answer.body->is_array();
  const auto kind = janus::read_text(*answer.body, "janus");
  return kind && *kind != "error";
}

// The media server's own errors for a session it does not know, and for a
// token it does not take: a server started again knows neither the
// sessions nor the tokens given before, and with tokens required it says
// the second (it looks at the token before the session).
constexpr std::int64_t kNoSuchSession = 458;
constexpr std::int64_t kUnauthorized = 403;
// The long poll's answers to the same, which come without a body: HTTP 404
// for a session it does not know, 403 for a token it does not take.
constexpr long kPollNoSuchSession = 404;
constexpr long kPollUnauthorized = 403;

// Whether an answer says the call's session is gone for good: nobody
// listens at the server's address, or the server (started again) knows
// neither the session nor the call's token. A frozen server answers
// nothing, and is only silent.
bool session_lost(const janus::Answer& answer) {
  if (answer.refused) return true;
  if (!answer.body) return answer.status == kPollNoSuchSession || answer.status == kPollUnauthorized;
  if (!answer.body->is_object()) return false;
  const auto kind = janus::read_text(*answer.body, "janus");
  if (!kind || *kind != "error") return false;
  const auto error = answer.body->find("error");
  if (error == answer.body->end() || !error->is_object()) return false;
  const auto code = error->find("code");
  if (code == error->end() || !code->is_number_integer()) return false;
  return code->get<std::int64_t>() == kNoSuchSession || code->get<std::int64_t>() == kUnauthorized;
}

}  // namespace

Call::Call(std::weak_ptr<Shared> shared, std::uint64_t serial, EnterParams params, bool custom_video,
           bool custom_audio, std::optional<std::string> camera)
    : shared_(std::move(shared)),
      serial_(serial),
      params_(std::move(params)),
      http_(janus::media_server(), params_.user_sig),
      queue_(http_, kSenders),
      probes_(http_, kSilentKeepalivesAtOnce),
      publisher_(*this, custom_video, custom_audio, std::move(camera)),
      share_(*this) {
  engine_ = std::thread([this] { run(); });
}

// Ends on a thread of its own, never the main thread (the engine hands the
// call over, webrtc_cloud.cpp). The leave and the session's end are sent
// when the media server answers in time; over a dead link the media server
// ends the session itself once it hears nothing more.
Call::~Call() {
  http_.end_by(std::chrono::steady_clock::now() + kEndLimit);
  post_task([this] { leave_room(); });
  {
    std::lock_guard guard(tasks_mutex_);
    stopping_ = true;
  }
  tasks_changed_.notify_all();
  if (engine_.joinable()) engine_.join();
  for (auto& create : creates_) {
    if (create.joinable()) create.join();
  }
  for (auto& opener : openers_) {
    if (opener.joinable()) opener.join();
  }
  // The session goes last, after everything sent for its handles.
  queue_.finish();
  probes_.finish();
  if (session_ != 0) {
    const janus::Answer ended = http_.post(path_of(session_), {{"janus", "destroy"}});
    if (!ended.body && !ended.refused) left_unended(session_);
  }
  stop_poll_ = true;
  if (poller_.joinable()) poller_.join();
  share_.drop_source();
  share_.end();
  subscribers_.clear();
  publisher_.stop();
}

void Call::switch_camera(std::string device) {
  post_task([this, device = std::move(device)] { publisher_.switch_camera(device); });
}

void Call::start_share(const EncoderParams& params) {
  post_task([this, params] {
    share_.want(params);
    if (entered_ && !failed_) share_.open();
  });
}

void Call::stop_share() {
  share_.drop_source();
  post_task([this] { share_.unwant(); });
}

void Call::apply_speaker(std::string speaker) {
  post_task([this, speaker = std::move(speaker)] {
    if (speaker.empty()) return;
    for (auto& subscriber : subscribers_) subscriber->apply_speaker(speaker);
  });
}

void Call::apply_playout() {
  post_task([this] {
    for (auto& subscriber : subscribers_) subscriber->set_playback_volume();
  });
}


void Call::post_task(std::function<void()> task) {
  {
    std::lock_guard guard(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  tasks_changed_.notify_all();
}

void Call::post_task_after(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard guard(tasks_mutex_);
    later_.push_back({std::chrono::steady_clock::now() + delay, std::move(task)});
  }
  tasks_changed_.notify_all();
}

void Call::heard_voice() {
  if (!levels_resting_.exchange(false)) return;
  // Taken under the lock, so that the call's wait cannot miss it between
  // its look at the flag and its sleep.
  { std::lock_guard guard(tasks_mutex_); }
  tasks_changed_.notify_all();
}

void Call::run() {
  enter();
  auto next_levels = std::chrono::steady_clock::now() + kLevelInterval;
  auto next_statistics = std::chrono::steady_clock::now() + kStatisticsInterval;
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(tasks_mutex_);
      const bool resting = levels_resting_.load();
      auto wake = resting ? next_statistics : std::min(next_levels, next_statistics);
      for (const auto& entry : later_) wake = std::min(wake, entry.first);
      tasks_changed_.wait_until(lock, wake, [this, resting] {
        return stopping_ || !tasks_.empty() || resting != levels_resting_.load();
      });
      if (stopping_ && tasks_.empty()) return;
      const auto now = std::chrono::steady_clock::now();
      for (auto entry = later_.begin(); entry != later_.end();) {
        if (entry->first <= now) {
          tasks_.push_back(std::move(entry->second));
          entry = later_.erase(entry);
        } else {
          ++entry;
        }
      }
      if (now >= next_levels && !levels_resting_.load()) {
        next_levels = now + kLevelInterval;
        tasks_.push_back([this] { report_levels(); });
      }
      if (now >= next_statistics) {
        next_statistics = now + kStatisticsInterval;
        tasks_.push_back([this] { report_statistics(); });
        tasks_.push_back([this] { check_server(); });
      }
      if (tasks_.empty()) continue;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

// The remote voice levels, as the engine reports them every 100 ms. Silence
// is told once, and then the levels rest until a subscriber hears a voice
// (`heard_voice`): levels that stay at zero change nothing the engine shows,
// and each report and each look woke a thread ten times a second.
void Call::report_levels() {
  if (!entered_ || failed_) return;
  const auto now = std::chrono::steady_clock::now();
  std::vector<UserVolume> levels = voice_levels(subscribers_, now);
  const bool silent = std::all_of(levels.begin(), levels.end(), [](const UserVolume& level) { return level.volume == 0; });
  if (silent && told_silence_) {
    levels_resting_ = true;
    // A voice that came while this look was made is not left waiting.
    if (std::none_of(subscribers_.begin(), subscribers_.end(),
                     [now](const auto& subscriber) { return current_level(*subscriber, now) > 0; })) {
      return;
    }
    levels_resting_ = false;
  }
  told_silence_ = silent;
  post_event([levels = std::move(levels)](CloudEvents& events) { events.on_user_voice_volume(levels, 0); });
}

void Call::report_statistics() {
  if (!entered_ || failed_) return;
  const auto now = std::chrono::steady_clock::now();
  const double ms = std::max<double>(
      1, static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now - statistics_at_).count()));
  statistics_at_ = now;
  Statistics statistics = take_statistics(publisher_.sent(), subscribers_, ms, now, [this](StreamKind silent) {
    const bool sound = silent == StreamKind::Sound;
    post_event([sound](CloudEvents& events) {
      events.on_warning(sound ? kSilentSoundWarning : kSilentPicturesWarning,
                        sound ? "announced remote sound never arrived" : "announced remote pictures never arrived");
    });
  });
  post_event([statistics = std::move(statistics)](CloudEvents& events) { events.on_statistics(statistics); });
}

void Call::check_server() {
  if (!entered_ || failed_ || session_ == 0) return;
  // The calls before this one may still be ending when it starts: their
  // sessions are looked for with each round.
  end_unended();
  const auto heard = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(heard_at_.load()));
  const bool lost = server_lost_.load();
  if (lost && !told_server_lost_) {
    told_server_lost_ = true;
    told_server_silent_ = true;
    post_event([](CloudEvents& events) {
      events.on_warning(kServerLostWarning, "media server lost the session");
    });
  }
  if (lost) return;
  const bool silent = std::chrono::steady_clock::now() - heard >= kServerSilentAfter;
  if (!silent && !publication_up_ && published_at_ &&
      std::chrono::steady_clock::now() - *published_at_ >= kPublicationUpWithin) {
    publication_lost("never came up");
  }
  if (!silent && told_server_silent_ && !publication_up_ && published_at_) {
    // A publication still being set up when the server fell silent ran its
    // connection checks into the silence, and they are not started again:
    // only a new call brings it up, and waiting out its bound costs seconds.
    publication_lost("not up when the media server fell silent");
  }
  if (silent != told_server_silent_) {
    told_server_silent_ = silent;
    silence_told_ = silent;
    post_event([silent](CloudEvents& events) {
      events.on_warning(silent ? kServerSilentWarning : kServerAnswersWarning,
                        silent ? "media server not answering" : "media server answers again");
    });
  }
  send_keepalive();
}

void Call::send_keepalive() {
  if (failed_ || session_ == 0) return;
  if (silence_told_.load()) return probe_server();
  // One keepalive at a time: a server that does not answer would otherwise
  // have them pile up behind each other on the queue.
  if (keepalive_out_.exchange(true)) return;
  // A server started again meanwhile answers with an error: it no longer
  // knows the session or the call's token, and that call is as lost as one
  // to a dead server.
  queue_.send(
      path_of(session_), {{"janus", "keepalive"}},
      [this](const janus::Answer& answer) {
        take_answer(answer);
        keepalive_out_ = false;
      },
      kKeepaliveLimit);
}

void Call::probe_server() {
  if (probing_) return;
  if (failed_ || session_ == 0 || server_lost_.load() || !silence_told_.load()) return;
  probing_ = true;
  if (probes_out_.load() < kSilentKeepalivesAtOnce) {
    probes_out_ += 1;
    probes_.send_beside(
        path_of(session_), {{"janus", "keepalive"}},
        [this](const janus::Answer& answer) {
          take_answer(answer);
          probes_out_ -= 1;
        },
        kSilentKeepaliveLimit);
  }
  post_task_after(kSilentKeepaliveGap, [this] {
    probing_ = false;
    probe_server();
  });
}

void Call::take_answer(const janus::Answer& answer) {
  if (answered_in_session(answer)) {
    heard_server();
    // The server answers again after its silence was told: the room hears
    // of it now (and a publication the silence broke is made again), not
    // with the next round of figures, up to two seconds later.
    if (silence_told_.load()) post_task([this] { check_server(); });
  } else if (session_lost(answer) && !server_lost_.exchange(true)) {
    // Told now rather than with the next round of figures, up to two
    // seconds later: the call is made again as soon as the loss is told.
    post_task([this] { check_server(); });
  }
}

void Call::post_event(std::function<void(CloudEvents&)> call) {
  post_to_engine([call = std::move(call)](Shared& engine) { engine.tell(call); });
}

void Call::post_to_engine(std::function<void(Shared&)> work) {
  std::lock_guard guard(retire_mutex_);
  if (retired_) return;
  if (auto shared = shared_.lock()) shared->post_to_engine(std::move(work), shared_);
}

void Call::retire() {
  std::lock_guard guard(retire_mutex_);
  retired_ = true;
}

void Call::note_malformed() {
  post_event([](CloudEvents& events) { events.on_warning(kSignalWarning, "malformed media server message"); });
}

// The media server dismissed the room: the call goes quiet, and the engine,
// on the main thread, ends it unless it already left or moved on.
void Call::room_dismissed() {
  if (!entered_ || failed_) return;
  failed_ = true;
  post_to_engine([serial = serial_](Shared& engine) {
    if (engine.room_dismissed) engine.room_dismissed(serial);
  });
}

void Call::left_unended(std::uint64_t session) {
  constexpr std::size_t kKept = 8;
  auto shared = shared_.lock();
  if (!shared) return;
  std::lock_guard guard(shared->mutex);
  if (shared->unended_sessions.size() < kKept) shared->unended_sessions.push_back(session);
}

void Call::end_unended() {
  // One round of ends at a time, as with the keepalive: a server still held
  // up would otherwise have them pile up on the queue.
  if (ending_unended_.exchange(true)) return;
  std::vector<std::uint64_t> sessions;
  if (auto shared = shared_.lock()) {
    std::lock_guard guard(shared->mutex);
    sessions.swap(shared->unended_sessions);
  }
  if (sessions.empty()) {
    ending_unended_ = false;
    return;
  }
  auto left = std::make_shared<std::atomic<std::size_t>>(sessions.size());
  for (const std::uint64_t session : sessions) {
    // A session the server forgot meanwhile answers with an error, and a
    // server started again does not know it: either is ended. One still
    // unanswered is tried again with the next round.
    queue_.send(path_of(session), {{"janus", "destroy"}}, [this, session, left](const janus::Answer& answer) {
      if (!answer.body && !answer.refused) left_unended(session);
      if (left->fetch_sub(1) == 1) ending_unended_ = false;
    });
  }
}

void Call::fail_enter(std::int64_t code) {
  post_event([code](CloudEvents& events) { events.on_enter_room(code); });
}

std::optional<json> Call::call_janus(const std::string& suffix, json body) {
  janus::Answer answer = http_.post(suffix, std::move(body));
  if (!answer.body || !answer.body->is_object()) return std::nullopt;
  auto kind = janus::read_text(*answer.body, "janus");
  if (!kind || *kind == "error") return std::nullopt;
  return answer.body;
}

void Call::send_janus(const std::string& suffix, json body) { queue_.send(suffix, std::move(body)); }

std::int64_t Call::since_enter() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - entered_at_).count();
}

void Call::tell_steps(std::string_view what, std::string_view feed, const std::vector<CallStep>& steps) {
  post_event([what = std::string(what), feed = std::string(feed), steps](CloudEvents& events) {
    events.on_call_steps(what, feed, steps);
  });
}

void Call::enter() {
  entered_at_ = std::chrono::steady_clock::now();
  if (janus::media_server().empty()) return fail_enter(kServerUnreachable);
  auto [created, held] = create_session();
  if (!created.body) return fail_enter(kServerUnreachable);
  auto session = janus::read_id(created.body->value("data", json::object()), "id");
  if (!session) return fail_enter(kServerRefused);
  session_ = *session;
  enter_steps_.push_back({"created", since_enter()});
  poller_ = std::thread([this] { poll_loop(); });
  spare_asked_ = true;
  queue_.send(path_of(session_), attach_request(kSubscription), [this](const janus::Answer& answer) {
    post_task([this, handle = attached_handle(answer)] { spare_attached(handle); });
  });
  // On the create's own connection: the spare's attach, sent first, takes
  // the idle one.
  auto publisher = attach(held);
  // Given back at once: the join, sent next, goes on it.
  held.give_back();
  if (!publisher) return fail_enter(kServerRefused);
  publisher_handle_ = *publisher;
  enter_steps_.push_back({"attached", since_enter()});
  // The join goes without its answer being waited for, and the own
  // publisher's pipeline is built and its offer made meanwhile: the offer
  // goes after the join on the handle, which the media server takes in
  // order, so that our media starts as soon as the join is taken, not after
  // "joined" came back over the link and the pipeline was built then (a
  // second or more over a slow link). The room's answer comes as an event
  // ("joined" or an error).
  queue_.send(handle_path(publisher_handle_),
              {{"janus", "message"},
               {"body",
                {{"request", "join"},
                 {"ptype", "publisher"},
                 {"room", params_.str_room_id},
                 {"display", params_.user_id},
                 {"token", params_.private_map_key}}}},
              [this](const janus::Answer& answer) {
                post_task([this, taken = answered_in_session(answer)] { join_answered(taken); });
              });
  publisher_.start(publisher_handle_, channels_);
  published_at_ = std::chrono::steady_clock::now();
}

// The create of the session is the call's first request, on a connection
// the link has not carried yet: one packet of its handshake lost waits out
// TCP's first resend, a second or more, before the call can begin (over
// the lossy link, half the rejoins measured took 0.8 to 2.1 s for it where
// its round trips take 0.35). Two go side by side, each on a connection of
// its own; the first answered is the call's session, and the other's
// session, when it is another, is given back at once. Both connections are
// kept for the requests that follow, the first answered's for the caller.
Call::Created Call::create_session() {
  struct Race {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Created> taken;
    int done = 0;
  };
  const auto session_of = [](const janus::Answer& answer) -> std::optional<std::uint64_t> {
    if (!answer.body || !answer.body->is_object()) return std::nullopt;
    return janus::read_id(answer.body->value("data", json::object()), "id");
  };
  auto race = std::make_shared<Race>();
  auto attempt = [this, race, session_of] {
    janus::Http::Held held = http_.hold();
    janus::Answer answer = http_.post(held, "", {{"janus", "create"}});
    const auto made = session_of(answer);
    const std::lock_guard guard(race->mutex);
    race->done += 1;
    if (!race->taken && (made || race->done == 2)) {
      race->taken.emplace(Created{std::move(answer), std::move(held)});
      race->changed.notify_all();
      return;
    }
    if (made && made != session_of(race->taken->answer)) queue_.send(path_of(*made), {{"janus", "destroy"}});
  };
  // Both on threads of their own: the engine goes on with the first
  // answer, whichever it is, not held by the other.
  for (auto& create : creates_) create = std::thread(attempt);
  // The join's next requests go side by side (the handles' attaches, the
  // joins, the candidates, the subscription's answer, the long poll), more
  // of them than the creates leave connections for: the ones over leave
  // open a connection each, a round trip more before the request, and one
  // packet of its handshake lost waits out TCP's first resend, a second.
  // Connections opened now, beside the creates, are open and idle by then.
  for (auto& opener : openers_) opener = std::thread([this] { http_.open_ahead(kOpenerLimit); });
  std::unique_lock lock(race->mutex);
  race->changed.wait(lock, [&] { return race->taken.has_value(); });
  return std::move(*race->taken);
}

void Call::join_answered(bool taken) {
  if (!taken) {
    // Refused or unanswered: the room hears it once, whatever comes later.
    if (entered_) return;
    fail_enter(kServerRefused);
    entered_ = true;
    failed_ = true;
    return;
  }
  enter_steps_.push_back({"joinAnswered", since_enter()});
}

std::string Call::handle_path(std::uint64_t handle) const {
  std::string path = path_of(session_);
  path += path_of(handle);
  return path;
}

std::optional<std::uint64_t> Call::attach() {
  janus::Http::Held connection = http_.hold();
  return attach(connection);
}

std::optional<std::uint64_t> Call::attach(janus::Http::Held& connection) {
  return attached_handle(http_.post(connection, path_of(session_), attach_request(kPublication)));
}

// The session's events. Its keepalives go with the figures
// (`check_server`), which also tell a server that stopped answering.
//
// A poll without an answer is sent again at once, and only a second one in
// a row waits a little first: the first is most often the connection's end
// as the server died or was started again, and the next poll's answer (the
// session unknown, or nobody listening) tells the room at once that the
// call is lost, which a pause first would only delay. A server that keeps
// failing is not asked in a busy loop.
void Call::poll_loop() {
  bool failed_before = false;
  while (!stop_poll_) {
    janus::Answer answer = http_.poll(session_, stop_poll_);
    if (stop_poll_) return;
    take_answer(answer);
    if (answer.body) {
      failed_before = false;
      json events = answer.body->is_array() ? *answer.body : json::array({*answer.body});
      post_task([this, events = std::move(events)] {
        for (const auto& event : events) handle_event(event);
      });
    } else {
      if (failed_before) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      failed_before = true;
    }
  }
}

void Call::handle_event(const json& event) {
  auto kind = janus::read_text(event, "janus");
  if (!kind) return note_malformed();
  auto sender = janus::read_id(event, "sender");
  const bool ours = sender && *sender == publisher_handle_;
  // A subscription's connection up or hung up says whether its feed's
  // path works: a feed whose connection is up and brings no packets is the
  // sender's silence, not ours to repair.
  const auto subscription = std::find_if(subscribers_.begin(), subscribers_.end(),
                                         [&](const auto& s) { return sender && s->handle == *sender; });
  if (*kind == "webrtcup") {
    if (ours && !publication_up_) {
      publication_up_ = true;
      enter_steps_.push_back({"up", since_enter()});
      tell_steps("enter", own_feed_, enter_steps_);
    }
    if (subscription != subscribers_.end()) {
      Subscriber& subscriber = **subscription;
      if (!subscriber.count->up.exchange(true)) {
        subscriber.steps.push_back({"up", since_enter()});
        tell_steps("subscription", subscriber.feed, subscriber.steps);
      }
    }
    return;
  }
  if (*kind == "keepalive" || *kind == "ack" || *kind == "media" || *kind == "slowlink" || *kind == "trickle") {
    return;
  }
  if (*kind == "hangup" || *kind == "detached") {
    if (ours) publication_lost("hung up: " + janus::read_text(event, "reason").value_or("no reason given"));
    if (subscription != subscribers_.end()) (*subscription)->count->up.store(false);
    return;
  }
  if (*kind != "event" || !sender) return note_malformed();
  auto plugindata = event.find("plugindata");
  if (plugindata == event.end() || !plugindata->is_object()) return note_malformed();
  auto data = plugindata->find("data");
  if (data == plugindata->end() || !data->is_object()) return note_malformed();
  if (*sender == publisher_handle_) return publisher_event(*data, event);
  if (share_.owns(*sender)) return share_.handle_event(*data, event);
  for (auto found = subscribers_.begin(); found != subscribers_.end(); ++found) {
    if ((*found)->handle != *sender) continue;
    if (data->contains("error_code") && !(*found)->announced) return subscription_refused(found);
    return (*found)->handle_event(*data, event);
  }
}

void Call::publication_lost(std::string reason) {
  if (!entered_ || failed_ || told_publication_lost_) return;
  told_publication_lost_ = true;
  post_event([reason = std::move(reason)](CloudEvents& events) {
    events.on_warning(kPublicationLostWarning, "our publication is lost: " + reason);
  });
}

void Call::subscription_refused(std::vector<std::unique_ptr<Subscriber>>::iterator found) {
  // The media server lists a publisher as soon as it says what it sends,
  // which can be before its streams are up; a join then is refused ("No
  // such feed"), and a subscription left waiting would never bring the
  // peer's picture, sound or their state. The feed is asked for again at
  // once when it was listed again meanwhile, else with its next listing.
  std::unique_ptr<Subscriber> refused = std::move(*found);
  subscribers_.erase(found);
  refused->steps.push_back({"refused", since_enter()});
  tell_steps("subscription", refused->feed, refused->steps);
  send_janus(handle_path(refused->handle), {{"janus", "detach"}});
  if (refused->listed_again) {
    subscribe(refused->feed, refused->user, refused->screen, refused->sound_off, refused->pictures_off);
    return;
  }
  // Until then the feed is the user's all the same: an earlier feed of the
  // user going meanwhile (a program restarted into the class, whose new
  // publication is not up yet) is no leave.
  awaited_.push_back({.feed = refused->feed, .user = refused->user, .screen = refused->screen});
}

void Call::publisher_event(const json& data, const json& event) {
  auto kind = janus::read_text(data, "videoroom");
  if (!kind) return note_malformed();
  if (data.contains("error_code")) {
    if (!entered_) {
      const auto code = data["error_code"].is_number_integer() ? data["error_code"].get<std::int64_t>() : 1;
      fail_enter(-std::abs(code));
      entered_ = true;  // answered
      failed_ = true;
    }
    return;
  }
  if (*kind == "joined") {
    auto feed = janus::read_feed(data, "id");
    if (!feed || entered_) return note_malformed();
    own_feed_ = *feed;
    entered_ = true;
    enter_steps_.push_back({"joined", since_enter()});
    tell_steps("enter", own_feed_, enter_steps_);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - entered_at_).count();
    post_event([took](CloudEvents& events) { events.on_enter_room(took); });
    read_publishers(data);
    share_.open();
    return;
  }
  if (*kind == "event") {
    if (data.contains("publishers")) read_publishers(data);
    if (auto gone = janus::read_feed(data, "unpublished")) drop_feed(*gone);
    if (auto gone = janus::read_feed(data, "leaving")) drop_feed(*gone);
    if (auto answer = janus::read_jsep(event, "answer")) {
      enter_steps_.push_back({"answered", since_enter()});
      publisher_.answer(*answer);
    }
    return;
  }
  if (*kind == "destroyed") return room_dismissed();
  note_malformed();
}

void Call::read_publishers(const json& data) {
  auto list = data.find("publishers");
  if (list == data.end()) return;
  if (!list->is_array()) return note_malformed();
  for (const auto& entry : *list) {
    auto feed = janus::read_feed(entry, "id");
    auto display = janus::read_text(entry, "display");
    if (!feed || !display || display->empty() || display->size() > 512) {
      note_malformed();
      continue;
    }
    if (*feed == own_feed_) continue;
    const bool screen = display->starts_with(kShareDisplayMarker);
    if (screen) display->erase(0, kShareDisplayMarker.size());
    if (display->empty()) {
      note_malformed();
      continue;
    }
    // Our own share; or our own camera from an earlier session of this user
    // (a program restarted into the class), which the server lets go only
    // when that session times out.
    if (*display == params_.user_id) continue;
    const bool off = janus::sound_off(entry);
    const bool pictures_off = janus::pictures_off(entry);
    auto known = std::find_if(subscribers_.begin(), subscribers_.end(), [&](const auto& s) { return s->feed == *feed; });
    std::erase_if(awaited_, [&](const AwaitedFeed& awaited) { return awaited.feed == *feed; });
    if (known == subscribers_.end()) {
      subscribe(*feed, *display, screen, off, pictures_off);
    } else {
      if (!(*known)->announced) (*known)->listed_again = true;
      sound_changed(**known, off);
      pictures_changed(**known, pictures_off);
    }
  }
}

void Call::sound_changed(Subscriber& subscriber, bool off) {
  if (subscriber.screen || subscriber.sound_off == off) return;
  subscriber.sound_off = off;
  if (!subscriber.announced) return;
  post_event([user = subscriber.user, off](CloudEvents& events) { events.on_user_audio_available(user, !off); });
}

void Call::pictures_changed(Subscriber& subscriber, bool off) {
  if (subscriber.screen || subscriber.pictures_off == off) return;
  subscriber.pictures_off = off;
  if (!subscriber.announced) return;
  post_event([user = subscriber.user, off](CloudEvents& events) { events.on_user_video_available(user, !off); });
}

void Call::set_sound_off(bool off) {
  post_task([this, off] { publisher_.set_sound_off(off); });
}

void Call::set_pictures_off(bool off) {
  post_task([this, off] { publisher_.set_pictures_off(off); });
}

void Call::drop_feed(const std::string& feed) {
  std::string user;
  bool screen = false;
  const auto awaited = std::find_if(awaited_.begin(), awaited_.end(), [&](const auto& a) { return a.feed == feed; });
  auto found = std::find_if(subscribers_.begin(), subscribers_.end(), [&](const auto& s) { return s->feed == feed; });
  if (awaited != awaited_.end()) {
    // Its subscription was refused (and its handle given back then). The
    // room heard of the user with the handle, never of a share's streams.
    user = awaited->user;
    screen = awaited->screen;
    awaited_.erase(awaited);
    if (screen) return;
  } else {
    if (found == subscribers_.end()) return;
    user = (*found)->user;
    screen = (*found)->screen;
    const std::uint64_t handle = (*found)->handle;
    subscribers_.erase(found);
    // Not attached yet: the room never heard of the feed, and the handle,
    // when it comes, is given back (`attached`).
    if (handle == 0) return;
    send_janus(handle_path(handle), {{"janus", "detach"}});
  }
  // A user's earlier feed can go after its newer one came (the server lets
  // a restarted program's session go only when it times out): the user
  // leaves, and its streams go, only with its last feed of the kind.
  const bool kept = std::any_of(subscribers_.begin(), subscribers_.end(),
                                [&](const auto& s) { return s->user == user && s->screen == screen; }) ||
                    std::any_of(awaited_.begin(), awaited_.end(),
                                [&](const auto& a) { return a.user == user && a.screen == screen; });
  if (kept) return;
  if (screen) {
    post_event([user](CloudEvents& events) { events.on_user_sub_stream_available(user, false); });
    return;
  }
  post_event([user](CloudEvents& events) {
    events.on_user_video_available(user, false);
    events.on_user_audio_available(user, false);
    events.on_remote_user_leave(user, 0);
  });
}

void Call::trickle(std::uint64_t handle, guint line, const char* candidate) {
  std::string text = candidate != nullptr ? candidate : "";
  post_task([this, handle, line, text] {
    send_janus(handle_path(handle),
               {{"janus", "trickle"}, {"candidate", {{"sdpMLineIndex", line}, {"candidate", text}}}});
  });
}

void Call::apply_views() {
  post_task([this] {
    for (const auto& subscriber : subscribers_) view_of(*subscriber);
  });
}

std::vector<FeedArrival> Call::arrivals() {
  std::lock_guard guard(feeds_mutex_);
  std::erase_if(feeds_, [](const auto& feed) { return feed->gone.load(); });
  std::vector<FeedArrival> out;
  for (const auto& feed : feeds_) {
    if (feed->screen) continue;
    const std::int64_t newest = feed->last_packet.load();
    std::optional<std::chrono::steady_clock::time_point> last_packet;
    if (newest > 0) last_packet = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(newest));
    out.push_back({.user_id = feed->user,
                   .feed = feed->id,
                   .sound_packets = feed->packets[static_cast<std::size_t>(StreamKind::Sound)].load(),
                   .picture_packets = feed->packets[static_cast<std::size_t>(StreamKind::Pictures)].load(),
                   .last_packet = last_packet,
                   .up = feed->up.load()});
  }
  return out;
}

void Call::view_of(Subscriber& subscriber) {
  bool viewed = false;
  if (auto shared = shared_.lock()) {
    std::lock_guard guard(shared->mutex);
    viewed = shared->viewed.contains({subscriber.user, subscriber.screen ? kStreamScreen : kStreamCamera});
  }
  subscriber.view_pictures(viewed);
}

void Call::subscribe(const std::string& feed, const std::string& user, bool screen, bool sound_off,
                     bool pictures_off) {
  auto subscriber = std::make_unique<Subscriber>();
  subscriber->call = this;
  subscriber->subscription = ++subscriptions_;
  subscriber->feed = feed;
  subscriber->user = user;
  subscriber->screen = screen;
  subscriber->sound_off = sound_off;
  subscriber->pictures_off = pictures_off;
  subscriber->steps.push_back({"listed", since_enter()});
  // Unique over the engine's calls: the call's number, then the
  // subscription's.
  subscriber->count->id = (serial_ << 32U) | subscriber->subscription;
  subscriber->count->user = user;
  subscriber->count->screen = screen;
  subscriber->watch.count_into(subscriber->count);
  {
    std::lock_guard guard(feeds_mutex_);
    std::erase_if(feeds_, [](const auto& feed) { return feed->gone.load(); });
    feeds_.push_back(subscriber->count);
  }
  view_of(*subscriber);
  const std::uint64_t subscription = subscriber->subscription;
  subscribers_.push_back(std::move(subscriber));
  if (spare_handle_) {
    const std::uint64_t handle = *spare_handle_;
    spare_handle_.reset();
    return attached(subscription, handle);
  }
  if (spare_asked_ && spare_claim_ == 0) {
    spare_claim_ = subscription;
    return;
  }
  attach_subscription(subscription);
}

void Call::attach_subscription(std::uint64_t subscription) {
  queue_.send(path_of(session_), attach_request(kSubscription), [this, subscription](const janus::Answer& answer) {
    post_task([this, subscription, handle = attached_handle(answer)] { attached(subscription, handle); });
  });
}

void Call::spare_attached(std::optional<std::uint64_t> handle) {
  spare_asked_ = false;
  if (spare_claim_ == 0) {
    spare_handle_ = handle;
    return;
  }
  const std::uint64_t subscription = spare_claim_;
  spare_claim_ = 0;
  // The spare was only a head start: without it the subscription asks for
  // a handle of its own, as every later one does.
  if (!handle) return attach_subscription(subscription);
  attached(subscription, handle);
}

void Call::attached(std::uint64_t subscription, std::optional<std::uint64_t> handle) {
  auto found = std::find_if(subscribers_.begin(), subscribers_.end(),
                            [&](const auto& s) { return s->subscription == subscription; });
  if (found == subscribers_.end()) {
    // The feed went while its handle was attached.
    if (handle) send_janus(handle_path(*handle), {{"janus", "detach"}});
    return;
  }
  if (!handle) {
    subscribers_.erase(found);
    return note_malformed();
  }
  Subscriber& subscriber = **found;
  subscriber.handle = *handle;
  subscriber.steps.push_back({"attached", since_enter()});
  // A user already in the call with another feed (its program restarted
  // into the class, the earlier feed still listed) enters with this one
  // only once its streams are answered: the room goes on judging the
  // earlier feed meanwhile, and a new feed refused as not up yet does not
  // make the room take the user for one who sends nothing.
  const bool in_call = std::any_of(subscribers_.begin(), subscribers_.end(), [&](const auto& s) {
    return s.get() != &subscriber && s->user == subscriber.user && !s->screen && s->handle != 0;
  });
  if (!subscriber.screen && in_call) subscriber.enter_when_announced = true;
  if (!subscriber.screen && !in_call) {
    post_event([user = subscriber.user](CloudEvents& events) { events.on_remote_user_enter(user); });
  }
  send_janus(handle_path(*handle), {{"janus", "message"},
                                    {"body",
                                     {{"request", "join"},
                                      {"ptype", "subscriber"},
                                      {"room", params_.str_room_id},
                                      {"streams", json::array({{{"feed", subscriber.feed}}})},
                                      {"token", params_.private_map_key}}}});
}

// The session itself is destroyed once everything queued for it was sent
// (~Call).
void Call::leave_room() {
  if (session_ == 0 || publisher_handle_ == 0) return;
  send_janus(handle_path(publisher_handle_), {{"janus", "message"}, {"body", {{"request", "leave"}}}});
}

}  // namespace sdk
