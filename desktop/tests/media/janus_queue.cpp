// The requests the call engine does not wait for: one handle's requests
// reach Janus in the order they were made, a request held up at one handle
// does not hold up another's, nor one sent beside it, finishing sends what was queued, and every
// request hears of its answer once, even one dropped unsent. A stand-in for
// Janus's HTTP API on loopback holds one handle's first request until the
// test lets it go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "native/media/janus.h"
#include "native/media/janus_queue.h"

namespace {

using nlohmann::json;

constexpr auto kLimit = std::chrono::seconds(30);

// How the stand-in answers the held request once it is let go.
enum class HeldAnswer {
  Ack,   // as any other
  None,  // with a gateway's error page, as a server that is gone
};

class HoldingJanus {
 public:
  // The first request to `held` waits until `release`.
  explicit HoldingJanus(std::uint64_t held, HeldAnswer held_answer = HeldAnswer::Ack)
      : held_(held), held_answer_(held_answer) {
    server_.Post(R"(/janus/(\d+)/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::uint64_t handle = std::stoull(request.matches[2]);
      const json body = json::parse(request.body, nullptr, false);
      std::unique_lock lock(mutex_);
      arrived_[handle].push_back(body.value("n", 0));
      changed_.notify_all();
      if (handle == held_ && arrived_[handle].size() == 1) {
        changed_.wait_for(lock, kLimit, [this] { return released_; });
        if (held_answer_ == HeldAnswer::None) {
          response.status = 502;
          response.set_content("<html>Bad Gateway</html>", "text/html");
          return;
        }
      }
      response.set_content(json{{"janus", "ack"}}.dump(), "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HoldingJanus() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/janus"; }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // The numbers of the requests that reached `handle`, in their order.
  std::vector<int> arrived(std::uint64_t handle) {
    const std::lock_guard lock(mutex_);
    return arrived_[handle];
  }
  // Waits until a request reached `handle`.
  bool wait_for_arrival(std::uint64_t handle) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return !arrived_[handle].empty(); });
  }

 private:
  const std::uint64_t held_;
  const HeldAnswer held_answer_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, std::vector<int>> arrived_;
  bool released_ = false;
};

// The answers the queue handed back, by address and number.
class Answers {
 public:
  sdk::janus::RequestQueue::Done done(std::string suffix, int number) {
    return [this, suffix, number](const sdk::janus::Answer& answer) {
      {
        const std::lock_guard lock(mutex_);
        answered_.push_back({suffix, number, answer.body && sdk::janus::read_text(*answer.body, "janus") == "ack"});
      }
      changed_.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return answered_.size() >= count; });
  }
  bool answered(const std::string& suffix, int number) {
    const std::lock_guard lock(mutex_);
    for (const auto& entry : answered_) {
      if (entry.suffix == suffix && entry.number == number) return entry.acknowledged;
    }
    return false;
  }
  std::size_t count() {
    const std::lock_guard lock(mutex_);
    return answered_.size();
  }
  // How often the request's `done` ran.
  int times(const std::string& suffix, int number) {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(answered_.begin(), answered_.end(), [&](const Entry& entry) {
      return entry.suffix == suffix && entry.number == number;
    }));
  }

 private:
  struct Entry {
    std::string suffix;
    int number;
    bool acknowledged;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> answered_;
};

TEST(JanusRequestQueue, AHandlesRequestsKeepTheirOrderWhileOthersGoBeside) {
  HoldingJanus janus(10);
  sdk::janus::Http http(janus.address(), "token");
  Answers answers;
  {
    sdk::janus::RequestQueue queue(http, 2);
    queue.send("/1/10", {{"janus", "trickle"}, {"n", 1}}, answers.done("/1/10", 1));
    queue.send("/1/10", {{"janus", "trickle"}, {"n", 2}}, answers.done("/1/10", 2));
    queue.send("/1/20", {{"janus", "message"}, {"n", 1}}, answers.done("/1/20", 1));
    queue.send("/1/20", {{"janus", "trickle"}, {"n", 2}}, answers.done("/1/20", 2));

    ASSERT_TRUE(answers.wait_for(2)) << "the other handle's requests are answered while the first is held";
    EXPECT_TRUE(answers.answered("/1/20", 1));
    EXPECT_TRUE(answers.answered("/1/20", 2));
    EXPECT_EQ(janus.arrived(10), std::vector<int>({1})) << "the held handle's second request waits for its first";

    janus.release();
    ASSERT_TRUE(answers.wait_for(4));
    EXPECT_TRUE(answers.answered("/1/10", 1));
    EXPECT_TRUE(answers.answered("/1/10", 2));
  }
  EXPECT_EQ(janus.arrived(10), std::vector<int>({1, 2}));
  EXPECT_EQ(janus.arrived(20), std::vector<int>({1, 2}));
}

// A request sent beside (a keepalive asking whether the server is there)
// goes while one to its own address is held, and holds up none sent after.
TEST(JanusRequestQueue, ARequestSentBesideGoesPastItsAddressesHeldOne) {
  HoldingJanus janus(10);
  sdk::janus::Http http(janus.address(), "token");
  Answers answers;
  {
    sdk::janus::RequestQueue queue(http, 3);
    queue.send("/1/10", {{"janus", "attach"}, {"n", 1}}, answers.done("/1/10", 1));
    ASSERT_TRUE(janus.wait_for_arrival(10));
    queue.send_beside("/1/10", {{"janus", "keepalive"}, {"n", 2}}, answers.done("/1/10", 2), 5);
    ASSERT_TRUE(answers.wait_for(1)) << "the request beside is answered while the first is held";
    EXPECT_TRUE(answers.answered("/1/10", 2));
    queue.send("/1/10", {{"janus", "message"}, {"n", 3}}, answers.done("/1/10", 3));
    queue.send_beside("/1/10", {{"janus", "keepalive"}, {"n", 4}}, answers.done("/1/10", 4), 5);
    ASSERT_TRUE(answers.wait_for(2));
    EXPECT_TRUE(answers.answered("/1/10", 4));
    EXPECT_EQ(janus.arrived(10), std::vector<int>({1, 2, 4})) << "an ordered request still waits for the held one";
    janus.release();
    ASSERT_TRUE(answers.wait_for(4));
  }
  EXPECT_EQ(janus.arrived(10), std::vector<int>({1, 2, 4, 3}));
}

TEST(JanusRequestQueue, FinishingSendsWhatWasQueuedAndNothingAfter) {
  HoldingJanus janus(10);
  janus.release();
  sdk::janus::Http http(janus.address(), "token");
  Answers answers;
  sdk::janus::RequestQueue queue(http, 3);
  for (int number = 1; number <= 6; ++number) {
    queue.send("/1/" + std::to_string(10 + number % 2), {{"janus", "trickle"}, {"n", number}},
               answers.done("/1/x", number));
  }
  queue.finish();
  EXPECT_EQ(answers.count(), 6u) << "every queued request was sent before the senders ended";
  for (int number = 1; number <= 6; ++number) EXPECT_TRUE(answers.answered("/1/x", number)) << number;
  queue.send("/1/10", {{"janus", "detach"}, {"n", 7}}, answers.done("/1/x", 7));
  EXPECT_EQ(answers.count(), 7u) << "a request after the end hears at once that it got no answer";
  EXPECT_FALSE(answers.answered("/1/x", 7));
  EXPECT_EQ(janus.arrived(10), std::vector<int>({2, 4, 6}));
  EXPECT_EQ(janus.arrived(11), std::vector<int>({1, 3, 5}));
}

// When the request in flight found no answer while the queue finishes (the
// server is gone), the rest is dropped unsent rather than each waiting out
// its time limit; each dropped request still hears, once, that it got no
// answer, so that nothing waiting for one (a subscription for its handle)
// waits for ever.
TEST(JanusRequestQueue, EveryRequestHearsOfItsAnswerOnceEvenWhenDropped) {
  HoldingJanus janus(10, HeldAnswer::None);
  sdk::janus::Http http(janus.address(), "token");
  Answers answers;
  sdk::janus::RequestQueue queue(http, 1);
  queue.send("/1/10", {{"janus", "attach"}, {"n", 1}}, answers.done("/1/10", 1));
  queue.send("/1/10", {{"janus", "message"}, {"n", 2}}, answers.done("/1/10", 2));
  queue.send("/1/20", {{"janus", "message"}, {"n", 1}}, answers.done("/1/20", 1));
  ASSERT_TRUE(janus.wait_for_arrival(10)) << "the first request is in flight";

  std::thread finisher([&] { queue.finish(); });
  // Requests sent until the queue has begun to finish (the one sent then
  // is answered at once); those before wait behind the one in flight.
  int probes = 0;
  const auto limit = std::chrono::steady_clock::now() + kLimit;
  while (true) {
    const std::size_t before = answers.count();
    probes += 1;
    queue.send("/1/30", {{"janus", "trickle"}, {"n", probes}}, answers.done("/1/30", probes));
    if (answers.count() > before) break;
    if (std::chrono::steady_clock::now() > limit) break;
    std::this_thread::yield();
  }
  janus.release();
  finisher.join();

  EXPECT_EQ(answers.times("/1/10", 1), 1);
  EXPECT_FALSE(answers.answered("/1/10", 1)) << "the server's error page is no answer";
  for (const auto& [suffix, number] : std::vector<std::pair<std::string, int>>{{"/1/10", 2}, {"/1/20", 1}}) {
    EXPECT_EQ(answers.times(suffix, number), 1) << suffix << " " << number << " hears once that it got no answer";
    EXPECT_FALSE(answers.answered(suffix, number));
  }
  for (int probe = 1; probe <= probes; ++probe) EXPECT_EQ(answers.times("/1/30", probe), 1) << "request " << probe;
  EXPECT_EQ(janus.arrived(10), std::vector<int>({1})) << "nothing more was sent to a server that is gone";
  EXPECT_TRUE(janus.arrived(20).empty());
  EXPECT_TRUE(janus.arrived(30).empty());
}

}  // namespace
