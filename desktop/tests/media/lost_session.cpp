// A call whose media server lost its session, against a stand-in for
// Janus's HTTP API on loopback: a server that no longer knows the session
// or the call's token (it was started again) is told lost at once, by
// whichever of its requests is answered first, rather than silent eight
// seconds later, while a server that answers nothing is only silent; a
// session whose end the server never answered (it was held up while the
// call was made again) is ended by the next call, so that its publication
// does not stay listed as the peer's feed that brings nothing until the
// server times it out; and a publication still being set up when the
// server fell silent is told lost once the server answers; and a silent
// server is asked again and again, past the requests still on their way.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "engine_loop_support.h"
#include "loopback_http.h"
#include "native/media/webrtc_cloud.h"
#include "realtime/thread_keeper.h"

namespace {

using nlohmann::json;

// What the stand-in does with a session's requests. A Janus started again
// answers as the last two do (as Janus 1.1 does): its errors come as JSON
// to posts, and as a bare HTTP status to the long poll.
enum class Session : std::uint8_t {
  Answers,       // as Janus does
  Held,          // nothing is answered until the session answers again
  Forgotten,     // the session unknown: error 458 ("No such session"), the poll HTTP 404
  TokenUnknown,  // tokens required and the call's unknown: error 403, the poll HTTP 403
  // Back after a silence, as the call finds it over a path that holds each
  // request a while: a keepalive is answered only once the next one came;
  // the other posts as Janus answers them.
  Pairs,
};

class StandInJanus {
 public:
  StandInJanus() {
    server_.routes.Post("/janus", [this](const httplib::Request& request, httplib::Response& response) {
      if (json::parse(request.body, nullptr, false).value("janus", "") == "ping") {
        return reply(response, {{"janus", "pong"}});
      }
      std::unique_lock lock(mutex_);
      const std::uint64_t id = next_session_++;
      sessions_[id] = Modes{};
      // A call creates two sessions side by side and keeps the first
      // answered: the later of each two is answered once the earlier is
      // polled (the call took it), so that the call's session is always the
      // earlier, and the later is given back.
      if ((id - kFirstSession) % 2 == 1) changed_.wait(lock, [&] { return polled_.contains(id - 1) || stopping_; });
      reply(response, {{"janus", "success"}, {"data", {{"id", id}}}});
    });
    server_.routes.Post(R"(/janus/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::uint64_t id = std::stoull(request.matches[1]);
      const json body = json::parse(request.body, nullptr, false);
      std::unique_lock lock(mutex_);
      if (!answers(id, Kind::Post, lock, response, body.value("janus", "") == "keepalive")) return;
      if (body.value("janus", "") == "destroy") {
        destroyed_.insert(id);
        changed_.notify_all();
      }
      if (body.value("janus", "") == "attach") {
        if (hold_subscription_ && body.value("opaque_id", "") == "quro-subscription") {
          // The handle asked for beside the publisher's at the join.
          subscription_held_ = true;
          changed_.wait(lock, [&] { return !hold_subscription_ || stopping_; });
          subscription_held_ = false;
        }
        reply(response, {{"janus", "success"}, {"data", {{"id", next_handle_++}}}});
        return;
      }
      reply(response, {{"janus", "ack"}});
    });
    server_.routes.Post(R"(/janus/(\d+)/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::uint64_t id = std::stoull(request.matches[1]);
      const std::uint64_t handle = std::stoull(request.matches[2]);
      const json body = json::parse(request.body, nullptr, false);
      std::unique_lock lock(mutex_);
      if (!answers(id, Kind::Post, lock, response)) return;
      if (body.value("janus", "") == "message" && body.contains("body") &&
          body["body"].value("request", "") == "join" && body["body"].value("ptype", "") == "publisher") {
        events_[id].push_back({{"janus", "event"},
                               {"sender", handle},
                               {"plugindata",
                                {{"plugin", "janus.plugin.videoroom"},
                                 {"data", {{"videoroom", "joined"}, {"id", "own-feed"}, {"publishers", json::array()}}}}}});
        changed_.notify_all();
      }
      reply(response, {{"janus", "ack"}});
    });
    server_.routes.Get(R"(/janus/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::uint64_t id = std::stoull(request.matches[1]);
      std::unique_lock lock(mutex_);
      if (polled_.insert(id).second) changed_.notify_all();
      if (!answers(id, Kind::Poll, lock, response)) return;
      // The long poll's own wait, as Janus holds a poll open.
      changed_.wait_for(lock, std::chrono::milliseconds(200), [&] { return !events_[id].empty() || stopping_; });
      json answer = json::array();
      for (auto& event : events_[id]) answer.push_back(std::move(event));
      events_[id].clear();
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
  StandInJanus(const StandInJanus&) = delete;
  StandInJanus& operator=(const StandInJanus&) = delete;

  std::string address() const { return server_.janus_address(); }

  void set(std::uint64_t session, Session mode) { set(session, mode, mode); }
  // The posts to the session and its long poll apart.
  void set(std::uint64_t session, Session posts, Session polls) {
    const std::lock_guard lock(mutex_);
    sessions_[session] = {posts, polls};
    changed_.notify_all();
  }
  // The call's first attach of a subscription's handle waits for `release`
  // (a request sent into a cut, waiting out its limit).
  void hold_subscription() {
    const std::lock_guard lock(mutex_);
    hold_subscription_ = true;
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      hold_subscription_ = false;
    }
    changed_.notify_all();
  }
  [[nodiscard]] bool subscription_held() {
    const std::lock_guard lock(mutex_);
    return subscription_held_;
  }
  // Waits until the session was ended by a request the stand-in answered.
  void wait_destroyed(std::uint64_t session) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return destroyed_.contains(session) || stopping_; });
  }
  [[nodiscard]] bool destroyed(std::uint64_t session) {
    const std::lock_guard lock(mutex_);
    return destroyed_.contains(session);
  }

  static constexpr std::uint64_t kFirstSession = 7;

 private:
  static void reply(httplib::Response& response, const json& body) {
    response.set_content(body.dump(), "application/json");
  }

  enum class Kind : std::uint8_t { Post, Poll };
  struct Modes {
    Session posts = Session::Answers;
    Session polls = Session::Answers;
  };

  // Whether the request goes on to its answer: a held session's waits
  // until the session answers again, and is then answered with nothing (it
  // counts as lost on the way); a forgotten session's or an unknown token's
  // is refused as Janus refuses it.
  bool answers(std::uint64_t session, Kind kind, std::unique_lock<std::mutex>& lock, httplib::Response& response,
               bool keepalive = false) {
    const auto mode = [&] {
      if (!sessions_.contains(session)) return Session::Forgotten;
      return kind == Kind::Post ? sessions_[session].posts : sessions_[session].polls;
    };
    if (mode() == Session::Pairs) {
      if (!keepalive) return true;
      const std::uint64_t mine = ++keepalives_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return keepalives_ > mine || mode() != Session::Pairs || stopping_; });
      if (keepalives_ > mine) return true;
      response.status = 200;
      return false;
    }
    if (mode() == Session::Held) {
      changed_.wait(lock, [&] { return mode() != Session::Held || stopping_; });
      response.status = 200;
      return false;
    }
    if (mode() == Session::Answers) return true;
    const bool forgotten = mode() == Session::Forgotten;
    if (kind == Kind::Poll) {
      response.status = forgotten ? 404 : 403;
      return false;
    }
    const json error = forgotten
                           ? json{{"code", 458}, {"reason", "No such session " + std::to_string(session)}}
                           : json{{"code", 403}, {"reason", "Unauthorized request (wrong or missing secret/token)"}};
    reply(response, {{"janus", "error"}, {"session_id", session}, {"error", error}});
    return false;
  }

  desktop_testing::LoopbackHttp server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_session_ = kFirstSession;
  std::set<std::uint64_t> polled_;  // the sessions whose events were asked for
  std::uint64_t next_handle_ = 100;
  std::map<std::uint64_t, Modes> sessions_;
  std::map<std::uint64_t, std::deque<json>> events_;
  std::set<std::uint64_t> destroyed_;
  bool hold_subscription_ = false;
  bool subscription_held_ = false;
  std::uint64_t keepalives_ = 0;  // those that came in `Pairs`
  bool stopping_ = false;
};

class Told final : public desktop_testing::QuietEvents {
 public:
  void on_enter_room(std::int64_t result) override {
    if (result >= 0) ++entered;
  }
  void on_warning(std::int64_t code, std::string_view) override { warnings.push_back(code); }
  int entered = 0;
  std::vector<std::int64_t> warnings;
};

// The engine, its main loop run by the test, against the stand-in.
class Engine {
 public:
  explicit Engine(const StandInJanus& janus) : told(std::make_shared<Told>()) {
    setenv("KELU_MEDIA_SERVER", janus.address().c_str(), 1);
    cloud = sdk::make_webrtc_cloud(loop);
    cloud->add_delegate(told);
  }
  ~Engine() {
    cloud->exit_room();
    loop.run();
    cloud.reset();
    loop.run();
    quro_core::realtime::keeper::join_all();
    unsetenv("KELU_MEDIA_SERVER");
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void enter() {
    sdk::EnterParams params;
    params.user_id = "alice";
    params.str_room_id = "r1";
    cloud->enter_room(params, sdk::kSceneVideoCall);
  }
  // Runs what the engine posts to its main loop until `done` holds.
  void deliver_until(const std::function<bool()>& done) {
    while (true) {
      loop.run();
      if (done()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  desktop_testing::EngineLoop loop;
  std::shared_ptr<Told> told;
  std::unique_ptr<sdk::Cloud> cloud;
};

// A Janus started again under a call, as its requests find it: each of
// its answers alone tells the loss (the other kind of request is held, as
// one sent into the old server's end or into the new one's start is), and
// one that answers nothing is only silent.
struct Restart {
  const char* what;
  Session posts;
  Session polls;
  bool lost;
  friend void PrintTo(const Restart& restart, std::ostream* out) { *out << restart.what; }
};

class JanusRestart : public testing::TestWithParam<Restart> {};

TEST_P(JanusRestart, IsToldLostByAnyAnswerAndSilentWithoutOne) {
  const Restart& restart = GetParam();
  StandInJanus janus;
  Engine engine(janus);
  engine.enter();
  engine.deliver_until([&] { return engine.told->entered == 1; });
  janus.set(StandInJanus::kFirstSession, restart.posts, restart.polls);
  const auto told = [&](std::int64_t code) {
    return std::find(engine.told->warnings.begin(), engine.told->warnings.end(), code) != engine.told->warnings.end();
  };
  engine.deliver_until([&] { return told(sdk::kServerLostWarning) || told(sdk::kServerSilentWarning); });
  // Lost, not merely silent eight seconds later; silent, not lost, when
  // nothing comes back.
  EXPECT_EQ(told(sdk::kServerLostWarning), restart.lost);
  EXPECT_EQ(told(sdk::kServerSilentWarning), !restart.lost);
  janus.set(StandInJanus::kFirstSession, Session::Answers);
}

INSTANTIATE_TEST_SUITE_P(
    JanusLostSession, JanusRestart,
    testing::Values(Restart{"SessionUnknown", Session::Forgotten, Session::Forgotten, true},
                    Restart{"TokenUnknown", Session::TokenUnknown, Session::TokenUnknown, true},
                    Restart{"PollFindsSessionUnknown", Session::Held, Session::Forgotten, true},
                    Restart{"PollFindsTokenUnknown", Session::Held, Session::TokenUnknown, true},
                    Restart{"KeepaliveFindsSessionUnknown", Session::Forgotten, Session::Held, true},
                    Restart{"KeepaliveFindsTokenUnknown", Session::TokenUnknown, Session::Held, true},
                    Restart{"Frozen", Session::Held, Session::Held, false}),
    [](const testing::TestParamInfo<Restart>& info) { return std::string(info.param.what); });

// The session is created twice side by side, so that one packet lost on a
// new connection does not hold up the call: the call goes on with the first
// answered (the stand-in answers the other only once the first is polled)
// and gives the other back, never its own.
TEST(JanusLostSession, TheSecondSessionCreatedBesideIsGivenBack) {
  StandInJanus janus;
  Engine engine(janus);
  engine.enter();
  engine.deliver_until([&] { return engine.told->entered == 1; });
  janus.wait_destroyed(StandInJanus::kFirstSession + 1);
  EXPECT_TRUE(janus.destroyed(StandInJanus::kFirstSession + 1));
  EXPECT_FALSE(janus.destroyed(StandInJanus::kFirstSession)) << "the call's own session is kept";
}

TEST(JanusLostSession, TheNextCallEndsASessionWhoseEndTheServerNeverAnswered) {
  StandInJanus janus;
  Engine engine(janus);
  engine.enter();
  engine.deliver_until([&] { return engine.told->entered == 1; });
  // Held up while the call is made again: the leave and the end go
  // unanswered, and the call's end gives up on them after its limit.
  janus.set(StandInJanus::kFirstSession, Session::Held);
  engine.enter();
  // The first call's end is over (its thread is the only kept one), and
  // only then does the server answer again.
  quro_core::realtime::keeper::join_all();
  ASSERT_FALSE(janus.destroyed(StandInJanus::kFirstSession));
  janus.set(StandInJanus::kFirstSession, Session::Answers);
  janus.wait_destroyed(StandInJanus::kFirstSession);
  engine.deliver_until([&] { return engine.told->entered == 2; });
}

TEST(JanusLostSession, APublicationNotUpWhenTheServerFellSilentIsToldLostOnceItAnswers) {
  StandInJanus janus;
  Engine engine(janus);
  engine.enter();
  engine.deliver_until([&] { return engine.told->entered == 1; });
  // The stand-in never says the publication's connection is up: it is
  // still being set up when the server falls silent.
  janus.set(StandInJanus::kFirstSession, Session::Held);
  const auto told = [&](std::int64_t code) {
    return std::find(engine.told->warnings.begin(), engine.told->warnings.end(), code) != engine.told->warnings.end();
  };
  engine.deliver_until([&] { return told(sdk::kServerSilentWarning); });
  janus.set(StandInJanus::kFirstSession, Session::Answers);
  engine.deliver_until([&] { return told(sdk::kServerAnswersWarning); });
  // Told with the server's answer, not after the publication's own bound.
  EXPECT_TRUE(told(sdk::kPublicationLostWarning));
}

// While the server is silent the call asks it again and again, each
// keepalive beside those still on their way and past the session's requests
// held in the silence (the handle asked for at the join): a server back over
// a path that answers each keepalive only once the next one came is heard.
// One at a time, each keepalive was given up before the next went, and none
// heard its answer; behind the held request, none went at all.
TEST(JanusLostSession, ASilentServerIsAskedPastRequestsOnTheirWayAndHeardAgain) {
  StandInJanus janus;
  janus.hold_subscription();
  Engine engine(janus);
  engine.enter();
  engine.deliver_until([&] { return engine.told->entered == 1 && janus.subscription_held(); });
  janus.set(StandInJanus::kFirstSession, Session::Held);
  const auto told = [&](std::int64_t code) {
    return std::find(engine.told->warnings.begin(), engine.told->warnings.end(), code) != engine.told->warnings.end();
  };
  engine.deliver_until([&] { return told(sdk::kServerSilentWarning); });
  // The long poll, sent into the silence too, still waits.
  janus.set(StandInJanus::kFirstSession, Session::Pairs, Session::Held);
  engine.deliver_until([&] { return told(sdk::kServerAnswersWarning); });
  EXPECT_TRUE(janus.subscription_held());
  janus.release();
  janus.set(StandInJanus::kFirstSession, Session::Answers);
}

}  // namespace
