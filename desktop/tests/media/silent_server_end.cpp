// A call ended while its media server has gone silent (a dead link: every
// request stays unanswered) is not held by it: the leave returns to its
// caller at once, and the call's own end, which sends the leave and the
// session's end on a thread of its own, is over within its limit rather
// than after each request's own ten seconds. A stand-in for Janus's HTTP
// API on loopback answers the call's join, then nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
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
using Clock = std::chrono::steady_clock;

// Answers the session, the handles and the publisher's join; every request
// after the join (and the long poll from then on) is held unanswered until
// the stand-in goes.
class FallsSilentJanus {
 public:
  FallsSilentJanus() {
    server_.routes.Post("/janus", [this](const httplib::Request& request, httplib::Response& response) {
      if (hold()) return;
      if (json::parse(request.body, nullptr, false).value("janus", "") == "ping") {
        return reply(response, {{"janus", "pong"}});
      }
      reply(response, {{"janus", "success"}, {"data", {{"id", 7}}}});
    });
    server_.routes.Post(R"(/janus/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      if (hold()) return;
      const json body = json::parse(request.body, nullptr, false);
      if (body.value("janus", "") == "attach") {
        const std::lock_guard lock(mutex_);
        reply(response, {{"janus", "success"}, {"data", {{"id", next_handle_++}}}});
        return;
      }
      reply(response, {{"janus", "ack"}});
    });
    server_.routes.Post(R"(/janus/(\d+)/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      if (hold()) return;
      const json body = json::parse(request.body, nullptr, false);
      if (body.value("janus", "") == "message" && body.contains("body") && body["body"].value("request", "") == "join") {
        const std::lock_guard lock(mutex_);
        silent_ = true;
        changed_.notify_all();
      }
      reply(response, {{"janus", "ack"}});
    });
    server_.routes.Get(R"(/janus/(\d+))", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return silent_ || stopping_; });
      lock.unlock();
      if (hold()) return;
      reply(response, {{"janus", "keepalive"}});
    });
    server_.start();
  }
  ~FallsSilentJanus() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }
  FallsSilentJanus(const FallsSilentJanus&) = delete;
  FallsSilentJanus& operator=(const FallsSilentJanus&) = delete;

  std::string address() const { return server_.janus_address(); }

  // Waits until the publisher's join came, after which nothing is answered.
  bool wait_until_silent() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return silent_; });
    return silent_;
  }

 private:
  static void reply(httplib::Response& response, const json& body) {
    response.set_content(body.dump(), "application/json");
  }

  // Holds a request once the server went silent, until the stand-in goes;
  // true when it was held (it is then answered with nothing useful).
  bool hold() {
    std::unique_lock lock(mutex_);
    if (!silent_) return false;
    changed_.wait(lock, [this] { return stopping_; });
    return true;
  }

  desktop_testing::LoopbackHttp server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_handle_ = 100;
  bool silent_ = false;
  bool stopping_ = false;
};

TEST(JanusSilentServer, LeavingDoesNotWaitForTheMediaServer) {
  FallsSilentJanus janus;
  setenv("KELU_MEDIA_SERVER", janus.address().c_str(), 1);
  desktop_testing::EngineLoop loop;
  auto events = std::make_shared<desktop_testing::QuietEvents>();
  auto cloud = sdk::make_webrtc_cloud(loop);
  cloud->add_delegate(events);
  sdk::EnterParams params;
  params.user_id = "alice";
  params.str_room_id = "r1";
  cloud->enter_room(params, sdk::kSceneVideoCall);
  ASSERT_TRUE(janus.wait_until_silent());

  const auto asked = Clock::now();
  cloud->exit_room();
  const auto returned = Clock::now();
  // The kept thread that ends the call is the only one left to wait for.
  quro_core::realtime::keeper::join_all();
  const auto ended = Clock::now();

  // Each request's own limit is ten seconds: the leave and the session's
  // end waited out one after the other took twenty.
  // The call's own end may wait two seconds for the media server; its
  // caller none of them.
  EXPECT_LT(returned - asked, std::chrono::seconds(2)) << "the caller of the leave waited for the media server";
  EXPECT_LT(ended - asked, std::chrono::seconds(5)) << "the call's end waited out its requests' own limits";
  loop.run();
  cloud.reset();
  loop.run();
  unsetenv("KELU_MEDIA_SERVER");
}

}  // namespace
