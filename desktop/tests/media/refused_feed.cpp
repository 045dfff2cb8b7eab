// A media server lists a publisher as soon as the publisher says what it
// sends, which can be before its streams are up; a subscription asked for
// then is refused with "No such feed". The call asks for the feed again
// (with the listing that came since, or with the next one), so the peer's
// picture, sound and their on and off states are not lost for the whole
// class. Likewise a subscription whose handle, attached ahead beside the
// publisher's, was refused asks for one of its own. And a user whose
// program was restarted into the class is listed twice until the server
// lets its earlier session go: that feed going is no leave of the user's,
// and an earlier feed of our own is never taken for a peer's. A call
// without a camera tells the room its pictures are off. A stand-in for
// Janus's HTTP API on loopback answers the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "engine_loop_support.h"
#include "loopback_http.h"
#include "native/devices/device_manager.h"
#include "native/gst_kit.h"
#include "native/media/janus.h"
#include "native/media/webrtc_cloud.h"
#include "native/media/webrtc_peer.h"
#include "testkit/cannot_run.h"

namespace {

using nlohmann::json;

constexpr const char* kFeed = "bob-feed";

json listing() {
  return json::array({{{"id", kFeed},
                       {"display", "bob"},
                       {"streams", json::array({{{"type", "audio"}, {"mid", "1"}, {"description", "sound-off"}}})}}});
}

// What the stand-in does with the first handle attached for a subscription.
enum class FirstSubscriptionHandle {
  Given,
  // Refused once the test says (`refuse_held_handle`), after the room heard
  // the call is in the room: the call takes the room's listing in the same
  // step, so a subscription waits for that handle by then. (The own
  // publisher's offer no longer tells: it goes beside the join.)
  RefusedOnceWaitedFor,
  // Given at once, and every subscription joined.
  GivenAtOnce,
};

// Janus's session, handles and long poll, as far as one call uses them.
class StandInJanus {
 public:
  // Whether the publisher is listed again before (true) or after the
  // refusal of the first subscription.
  explicit StandInJanus(bool listed_before_refusal,
                        FirstSubscriptionHandle first_handle = FirstSubscriptionHandle::Given,
                        json publishers = listing())
      : listed_before_(listed_before_refusal), first_handle_(first_handle), publishers_(std::move(publishers)) {
    server_.routes.Post("/janus", [this](const httplib::Request& request, httplib::Response& response) {
      if (json::parse(request.body, nullptr, false).value("janus", "") == "ping") {
        return reply(response, {{"janus", "pong"}});
      }
      reply(response, {{"janus", "success"}, {"data", {{"id", kSession}}}});
    });
    server_.routes.Post(R"(/janus/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const json body = json::parse(request.body, nullptr, false);
      if (body.value("janus", "") == "attach") {
        std::unique_lock lock(mutex_);
        if (first_handle_ == FirstSubscriptionHandle::RefusedOnceWaitedFor &&
            body.value("opaque_id", "") == "quro-subscription" && !subscription_refused_) {
          subscription_refused_ = true;
          changed_.wait_for(lock, std::chrono::seconds(30), [this] { return refuse_held_ || stopping_; });
          reply(response, {{"janus", "error"}, {"error", {{"code", 403}, {"reason", "Unauthorized request"}}}});
          return;
        }
        const std::uint64_t handle = next_handle_++;
        attached_.push_back(handle);
        changed_.notify_all();
        // The first attach is answered once a second one came beside it, or,
        // when none comes, after a while.
        if (attached_.size() == 1 && first_handle_ == FirstSubscriptionHandle::Given) {
          changed_.wait_for(lock, std::chrono::seconds(15), [this] { return attached_.size() >= 2 || stopping_; });
          beside_first_ = attached_.size() >= 2;
        }
        reply(response, {{"janus", "success"}, {"data", {{"id", handle}}}});
        return;
      }
      reply(response, {{"janus", "ack"}});
    });
    server_.routes.Post(R"(/janus/(\d+)/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::uint64_t handle = std::stoull(request.matches[2]);
      message(handle, json::parse(request.body, nullptr, false));
      reply(response, {{"janus", "ack"}});
    });
    server_.routes.Get(R"(/janus/(\d+))", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      // The long poll's own wait, as Janus holds a poll open.
      changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return !events_.empty() || stopping_; });
      json answer = json::array();
      while (!events_.empty()) {
        answer.push_back(std::move(events_.front()));
        events_.pop_front();
      }
      lock.unlock();
      if (answer.empty()) answer = {{"janus", "keepalive"}};
      reply(response, answer);
    });
    server_.start();
  }
  ~StandInJanus() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }

  std::string address() const { return server_.janus_address(); }

  // The answer to the publisher's join ("joined") is held back until the
  // publisher's offer came; and whether it came meanwhile (waited for).
  void hold_joined_until_offer() {
    const std::lock_guard lock(mutex_);
    hold_joined_ = true;
  }
  bool offered_while_joined_held() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return offered_while_held_; });
    return offered_while_held_;
  }

  // The subscription's handle held back (`RefusedOnceWaitedFor`) is refused.
  void refuse_held_handle() {
    {
      const std::lock_guard lock(mutex_);
      refuse_held_ = true;
    }
    changed_.notify_all();
  }

  // Waits until `count` subscriptions of the feed were asked for, or until
  // the call has clearly stopped asking.
  std::size_t wait_for_joins(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return subscriber_joins_.size() >= count; });
    return subscriber_joins_.size();
  }
  // The handles given back, once one was (or the call clearly gave none).
  std::vector<std::uint64_t> wait_for_detached() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !detached_.empty(); });
    return detached_;
  }
  // Whether a second handle was attached while the first one's answer was
  // held back, and the handle of the first subscription.
  bool attached_beside_first() {
    const std::lock_guard lock(mutex_);
    return beside_first_;
  }
  std::uint64_t first_subscription_handle() {
    const std::lock_guard lock(mutex_);
    return subscriber_joins_.empty() ? 0 : subscriber_joins_.front();
  }
  std::vector<std::uint64_t> attached() {
    const std::lock_guard lock(mutex_);
    return attached_;
  }
  // The feeds subscriptions were asked for, in order.
  std::vector<std::string> subscribed_feeds() {
    const std::lock_guard lock(mutex_);
    return subscribed_feeds_;
  }
  // From now on the publisher's offer is answered with what `answer` makes
  // of it.
  void answer_offers_with(std::function<std::string(const std::string& offer)> answer) {
    const std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // The publisher's "configure" requests, once `done` holds for them (or
  // after 30 s).
  std::vector<json> wait_for_configures(const std::function<bool(const std::vector<json>&)>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(configures_); });
    return configures_;
  }
  // Subscriptions of `feed` are refused ("No such feed") from now on, and
  // taken again; the room lists `publishers`.
  void refuse_feed(const std::string& feed) {
    const std::lock_guard lock(mutex_);
    refused_feeds_.insert(feed);
  }
  void take_feed(const std::string& feed) {
    const std::lock_guard lock(mutex_);
    refused_feeds_.erase(feed);
  }
  void list(json publishers) {
    {
      const std::lock_guard lock(mutex_);
      queue(publisher_, {{"videoroom", "event"}, {"publishers", std::move(publishers)}});
    }
    changed_.notify_all();
  }
  // The room tells the call that `feed` left.
  void leave(const std::string& feed) {
    const std::lock_guard lock(mutex_);
    queue(publisher_, {{"videoroom", "event"}, {"leaving", feed}});
    changed_.notify_all();
  }

 private:
  static constexpr std::uint64_t kSession = 7;

  static void reply(httplib::Response& response, const json& body) {
    response.set_content(body.dump(), "application/json");
  }

  void message(std::uint64_t handle, const json& body) {
    const std::lock_guard lock(mutex_);
    if (body.value("janus", "") == "detach") {
      detached_.push_back(handle);
      changed_.notify_all();
    }
    if (body.value("janus", "") != "message" || !body.contains("body")) return;
    const json& request = body["body"];
    if (handle == publisher_ && request.value("request", "") == "publish") {
      if (joined_held_) {
        joined_held_ = false;
        offered_while_held_ = true;
        queue(publisher_, {{"videoroom", "joined"}, {"id", "own-feed"}, {"publishers", publishers_}});
      }
      if (answer_ && body.contains("jsep")) {
        queue(publisher_, {{"videoroom", "event"}, {"configured", "ok"}},
              {{"type", "answer"}, {"sdp", answer_(body["jsep"].value("sdp", ""))}});
      }
      changed_.notify_all();
    }
    if (handle == publisher_ && request.value("request", "") == "configure") {
      configures_.push_back(request);
      changed_.notify_all();
    }
    if (request.value("request", "") != "join") return;
    if (request.value("ptype", "") == "publisher") {
      publisher_ = handle;
      if (hold_joined_) {
        joined_held_ = true;
      } else {
        queue(publisher_, {{"videoroom", "joined"}, {"id", "own-feed"}, {"publishers", publishers_}});
      }
    } else if (request.value("ptype", "") == "subscriber") {
      subscriber_joins_.push_back(handle);
      const json& streams = request.value("streams", json::array());
      const std::string feed = streams.empty() ? std::string() : streams.front().value("feed", "");
      if (!streams.empty()) subscribed_feeds_.push_back(feed);
      if (refused_feeds_.contains(feed)) {
        queue(handle, {{"videoroom", "event"}, {"error_code", 428}, {"error", "No such feed (" + feed + ")"}});
      }
      if (subscriber_joins_.size() == 1 && first_handle_ == FirstSubscriptionHandle::Given) {
        // The publisher's streams come up just around the refusal.
        if (listed_before_) queue(publisher_, {{"videoroom", "event"}, {"publishers", listing()}});
        queue(handle, {{"videoroom", "event"}, {"error_code", 428}, {"error", "No such feed (bob-feed)"}});
        if (!listed_before_) queue(publisher_, {{"videoroom", "event"}, {"publishers", listing()}});
      }
    }
    changed_.notify_all();
  }

  void queue(std::uint64_t sender, json data, json jsep = nullptr) {
    json event = {{"janus", "event"},
                  {"sender", sender},
                  {"plugindata", {{"plugin", "janus.plugin.videoroom"}, {"data", std::move(data)}}}};
    if (!jsep.is_null()) event["jsep"] = std::move(jsep);
    events_.push_back(std::move(event));
  }

  const bool listed_before_;
  const FirstSubscriptionHandle first_handle_;
  const json publishers_;
  desktop_testing::LoopbackHttp server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<json> events_;
  std::uint64_t next_handle_ = 100;
  std::uint64_t publisher_ = 0;
  std::vector<std::uint64_t> subscriber_joins_;
  std::vector<std::uint64_t> detached_;
  std::vector<std::uint64_t> attached_;
  std::vector<std::string> subscribed_feeds_;
  bool beside_first_ = false;
  bool subscription_refused_ = false;
  bool refuse_held_ = false;
  std::set<std::string> refused_feeds_;
  bool hold_joined_ = false;
  bool joined_held_ = false;
  bool offered_while_held_ = false;
  std::function<std::string(const std::string&)> answer_;
  std::vector<json> configures_;  // the publisher's
  bool stopping_ = false;
};

// Whether the call told the room it is in the room, as the engine's main
// loop hears it.
class Entered final : public desktop_testing::QuietEvents {
 public:
  void on_enter_room(std::int64_t result) override { entered = entered || result >= 0; }
  bool entered = false;
};

// The users the call said left, as the engine's main loop hears them.
class Leaves final : public desktop_testing::QuietEvents {
 public:
  void on_remote_user_leave(std::string_view user, std::int64_t) override { users.emplace_back(user); }
  void on_remote_user_enter(std::string_view user) override { entered.emplace_back(user); }
  std::vector<std::string> users;
  std::vector<std::string> entered;
};

// The voice level reports and statistics the call gives the main loop.
class Levels final : public desktop_testing::QuietEvents {
 public:
  void on_user_voice_volume(const std::vector<sdk::UserVolume>& volumes, std::uint32_t) override {
    reports.push_back(volumes);
  }
  void on_statistics(const sdk::Statistics&) override { ++statistics; }
  std::vector<std::vector<sdk::UserVolume>> reports;
  int statistics = 0;
};

// One call into the stand-in's room, left again when it goes.
class CallInRoom {
 public:
  explicit CallInRoom(const StandInJanus& janus,
                      std::shared_ptr<desktop_testing::QuietEvents> events = std::make_shared<desktop_testing::QuietEvents>())
      : events_(std::move(events)) {
    setenv("KELU_MEDIA_SERVER", janus.address().c_str(), 1);
    cloud_ = sdk::make_webrtc_cloud(loop_);
    cloud_->add_delegate(events_);
    sdk::EnterParams params;
    params.user_id = "alice";
    params.str_room_id = "r1";
    cloud_->enter_room(params, sdk::kSceneVideoCall);
  }
  ~CallInRoom() {
    cloud_->exit_room();
    loop_.run();
    cloud_.reset();
    loop_.run();
    unsetenv("KELU_MEDIA_SERVER");
  }
  CallInRoom(const CallInRoom&) = delete;
  CallInRoom& operator=(const CallInRoom&) = delete;

  sdk::Cloud& cloud() { return *cloud_; }

  // Runs what the call posted to the main loop until `done` holds, or for
  // at most 30 s of waiting.
  bool deliver_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      loop_.run();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  desktop_testing::EngineLoop loop_;
  std::shared_ptr<desktop_testing::QuietEvents> events_;
  std::unique_ptr<sdk::Cloud> cloud_;
};

TEST(JanusRefusedFeed, ARefusedSubscriptionIsAskedForAgain) {
  for (const bool listed_before : {false, true}) {
    SCOPED_TRACE(listed_before ? "listed again before the refusal" : "listed again after the refusal");
    StandInJanus janus(listed_before);
    const CallInRoom call(janus);

    ASSERT_EQ(janus.wait_for_joins(2), 2u) << "the feed is asked for again";
    // Given back beside the new subscription, not necessarily before it.
    const auto detached = janus.wait_for_detached();
    ASSERT_FALSE(detached.empty()) << "the refused handle is given back";
    EXPECT_NE(detached.front(), 0u);
  }
}

// Over a slow link every round trip of a join delays the first remote
// picture: the first subscription's handle is attached beside the
// publisher's instead of after the publisher's join was answered.
TEST(JanusRefusedFeed, TheFirstSubscriptionsHandleIsAttachedBesideThePublishers) {
  StandInJanus janus(false);
  const CallInRoom call(janus);

  ASSERT_GE(janus.wait_for_joins(1), 1u);
  EXPECT_TRUE(janus.attached_beside_first()) << "a second handle was attached while the first was being attached";
  const auto attached = janus.attached();
  ASSERT_GE(attached.size(), 2u);
  const std::uint64_t first = janus.first_subscription_handle();
  EXPECT_TRUE(first == attached[0] || first == attached[1]) << "the first subscription uses a handle attached at the join";
}

// Over a slow link our media reaches the room a round trip and the
// pipeline's start sooner when the own offer goes right behind the join
// rather than after "joined" came back: it comes while the media server
// still holds that answer, and the room's listing is subscribed once it
// comes.
TEST(JanusRefusedFeed, TheOwnOfferGoesBehindTheJoinBeforeJoinedComes) {
  StandInJanus janus(false, FirstSubscriptionHandle::GivenAtOnce);
  janus.hold_joined_until_offer();
  const CallInRoom call(janus);

  EXPECT_TRUE(janus.offered_while_joined_held());
  EXPECT_GE(janus.wait_for_joins(1), 1u) << "the peer's feed is asked for once the room answered";
}

// The handle attached ahead for the first subscription is only a head
// start: when the media server refuses it while the subscription waits for
// it, the subscription asks for a handle of its own instead of the peer's
// picture and sound being lost for the whole class.
TEST(JanusRefusedFeed, AFirstSubscriptionWhoseHandleWasRefusedAsksForAnother) {
  StandInJanus janus(false, FirstSubscriptionHandle::RefusedOnceWaitedFor);
  auto entered = std::make_shared<Entered>();
  CallInRoom call(janus, entered);
  ASSERT_TRUE(call.deliver_until([&] { return entered->entered; }));
  janus.refuse_held_handle();

  ASSERT_EQ(janus.wait_for_joins(1), 1u) << "the feed is asked for on a handle attached anew";
  const auto attached = janus.attached();
  ASSERT_EQ(attached.size(), 2u) << "the publisher's handle and the subscription's second";
  EXPECT_EQ(janus.first_subscription_handle(), attached[1]);
}

// Bob's program was restarted: the room lists its earlier feed beside its
// new one until the server lets the earlier session go, and likewise an
// earlier feed of ours. Bob leaves only with his last feed; our own earlier
// feed is never subscribed as a peer's.
TEST(JanusRefusedFeed, AnEarlierFeedOfTheSameUserGoingIsNoLeave) {
  // Listed first, so that a subscription of our own earlier feed would be
  // among the first asked for.
  const json publishers = json::array({{{"id", "alice-earlier"}, {"display", "alice"}},
                                       {{"id", "bob-earlier"}, {"display", "bob"}},
                                       {{"id", "bob-now"}, {"display", "bob"}},
                                       {{"id", "carol-feed"}, {"display", "carol"}}});
  StandInJanus janus(false, FirstSubscriptionHandle::GivenAtOnce, publishers);
  auto leaves = std::make_shared<Leaves>();
  CallInRoom call(janus, leaves);

  ASSERT_EQ(janus.wait_for_joins(3), 3u);
  auto feeds = janus.subscribed_feeds();
  std::sort(feeds.begin(), feeds.end());
  EXPECT_EQ(feeds, (std::vector<std::string>{"bob-earlier", "bob-now", "carol-feed"})) << "never our own earlier feed";
  // Carol's leave comes after Bob's earlier feed went, and is heard after it.
  janus.leave("bob-earlier");
  janus.leave("carol-feed");
  ASSERT_TRUE(call.deliver_until([&] { return !leaves->users.empty(); }));
  EXPECT_EQ(leaves->users, std::vector<std::string>{"carol"}) << "Bob is still here with his newer feed";
  janus.leave("bob-now");
  ASSERT_TRUE(call.deliver_until([&] { return leaves->users.size() == 2; }));
  EXPECT_EQ(leaves->users.back(), "bob");
  const auto asked = janus.subscribed_feeds();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "alice-earlier"), 0);
}

// Bob's program was restarted and its new feed is listed before its
// streams are up: its subscription is refused and waits for the next
// listing. Bob's earlier feed going meanwhile is no leave of his (a leave
// would take his tile away while he is coming back), nor is the refused
// feed an entry of his that sends nothing; his waiting feed is
// asked for again once listed, and going while it waits, it is his leave.
TEST(JanusRefusedFeed, AnEarlierFeedGoingWhileTheNewerWaitsToComeUpIsNoLeave) {
  const json publishers = json::array({{{"id", "bob-earlier"}, {"display", "bob"}},
                                       {{"id", "bob-now"}, {"display", "bob"}},
                                       {{"id", "carol-feed"}, {"display", "carol"}}});
  StandInJanus janus(false, FirstSubscriptionHandle::GivenAtOnce, publishers);
  janus.refuse_feed("bob-now");
  auto leaves = std::make_shared<Leaves>();
  CallInRoom call(janus, leaves);

  ASSERT_EQ(janus.wait_for_joins(3), 3u);
  // The refused handle is given back before the feeds below go.
  ASSERT_FALSE(janus.wait_for_detached().empty());
  janus.leave("bob-earlier");
  janus.leave("carol-feed");
  ASSERT_TRUE(call.deliver_until([&] { return !leaves->users.empty(); }));
  EXPECT_EQ(leaves->users, std::vector<std::string>{"carol"}) << "Bob's newer feed is on its way";
  EXPECT_EQ(std::count(leaves->entered.begin(), leaves->entered.end(), "bob"), 1)
      << "Bob entered with his earlier feed; his refused newer one told the room nothing";

  janus.take_feed("bob-now");
  janus.list(json::array({{{"id", "bob-now"}, {"display", "bob"}}}));
  ASSERT_EQ(janus.wait_for_joins(4), 4u) << "the waiting feed is asked for with its next listing";
  EXPECT_EQ(janus.subscribed_feeds().back(), "bob-now");
  janus.leave("bob-now");
  ASSERT_TRUE(call.deliver_until([&] { return leaves->users.size() == 2; }));
  EXPECT_EQ(leaves->users.back(), "bob");
}

// A call where nobody speaks tells its silence once, not in a report every
// 100 ms that wakes the main loop ten times a second for the whole lesson.
TEST(JanusQuietCall, SilenceIsToldOnce) {
  StandInJanus janus(false, FirstSubscriptionHandle::GivenAtOnce);
  auto levels = std::make_shared<Levels>();
  CallInRoom call(janus, levels);

  ASSERT_EQ(janus.wait_for_joins(1), 1u);
  // Statistics come every 2 s: two of them span twenty level intervals.
  ASSERT_TRUE(call.deliver_until([&] { return levels->statistics >= 2; }));
  ASSERT_EQ(levels->reports.size(), 1u);
  for (const auto& level : levels->reports.front()) EXPECT_EQ(level.volume, 0u) << level.user_id;
}

// The media server's side of the publisher's connection, enough to answer
// its offer.
class Answerer {
 public:
  Answerer() : pipeline_(started_pipeline()) {
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (webrtc_ == nullptr) return;
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    sdk::restrict_ice(webrtc_);  // gathering sends nothing beyond the test's network
    gst_bin_add(pipeline_.bin(), webrtc_);  // the pipeline owns it
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  }
  ~Answerer() { gst_element_set_state(pipeline_.get(), GST_STATE_NULL); }
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;

  std::string answer(const std::string& offer) {
    if (webrtc_ == nullptr) return {};
    if (!sdk::set_description(webrtc_, "set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, offer)) return {};
    return sdk::make_local_description(webrtc_, "create-answer", "answer");
  }

 private:
  // The first test of a run may come before the call has started GStreamer.
  static GstElement* started_pipeline() {
    sdk::ensure_gstreamer();
    return gst_pipeline_new(nullptr);
  }

  native::gst::Pipeline pipeline_;
  GstElement* webrtc_ = nullptr;
};

bool tells_pictures(const json& configure) {
  for (const json& description : configure.value("descriptions", json::array())) {
    const std::string text = description.value("description", "");
    if (text == sdk::janus::kPicturesOff || text == sdk::janus::kPicturesOn) return true;
  }
  return false;
}

// A call that starts without a camera has no pictures to give until its
// next join: the room hears its pictures are off, as for a camera turned
// off, so the other side shows no black tile and decodes nothing, and the
// camera's switch meanwhile tells the room nothing new.
TEST(JanusCameraless, TheRoomHearsThePicturesAreOffWhateverTheSwitch) {
  StandInJanus janus(false, FirstSubscriptionHandle::GivenAtOnce);
  Answerer answerer;
  janus.answer_offers_with([&](const std::string& offer) { return answerer.answer(offer); });
  CallInRoom call(janus);
  if (call.cloud().device_manager()->current(native::devices::DeviceKind::Camera)) {
    QURO_CANNOT_RUN_HERE("this machine has a camera");
  }

  const auto told = janus.wait_for_configures([](const std::vector<json>& all) {
    return std::any_of(all.begin(), all.end(), tells_pictures);
  });
  ASSERT_EQ(std::count_if(told.begin(), told.end(), tells_pictures), 1);
  const json& off = *std::find_if(told.begin(), told.end(), tells_pictures);
  EXPECT_EQ(off["streams"][0]["send"], false) << off.dump();
  EXPECT_EQ(off["descriptions"][0]["description"], sdk::janus::kPicturesOff) << off.dump();

  // The camera switched off and on, then the microphone muted: the
  // engine takes them in turn, so the sound's request comes last.
  call.cloud().stop_local_preview();
  call.cloud().start_local_preview();
  call.cloud().mute_local_audio(true);
  const auto after = janus.wait_for_configures([&](const std::vector<json>& all) {
    return all.size() > told.size() && !tells_pictures(all.back());
  });
  ASSERT_GT(after.size(), told.size());
  EXPECT_EQ(std::count_if(after.begin(), after.end(), tells_pictures), 1) << json(after).dump();
}

}  // namespace
