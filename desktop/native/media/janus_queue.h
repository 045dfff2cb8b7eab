// Requests to Janus whose answers the engine thread does not wait for: the
// subscriptions' joins and answers, the publications, trickled candidates,
// detaches. Each request goes after every earlier one to the same address
// (one handle's requests reach Janus in the order they were made) and beside
// requests to other addresses, on a few sender threads, each with a kept
// connection of the session's `Http`. Over a slow link a publisher's
// candidates then never hold up a subscription's answer, and the engine
// thread, free of the link's round trips, takes the room's events (a
// picture asked to be shown) as they come.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/media/janus.h"

namespace sdk::janus {

class RequestQueue {
 public:
  // Runs once for every request sent, with its answer, on a sender thread;
  // for a request dropped unsent, with no answer (on the caller's thread
  // when it came after the end), so that whoever waits for the answer is
  // never left waiting.
  using Done = std::function<void(const Answer&)>;

  // `senders` threads send through `http`, which outlives the queue.
  RequestQueue(Http& http, std::size_t senders);
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // POSTs `body` to `suffix` (Http::post, within `timeout_s`) after the
  // earlier requests to `suffix`; `done`, when given, gets the answer. Any
  // thread.
  void send(std::string suffix, nlohmann::json body, Done done = {}, long timeout_s = kRequestLimit);
  // The same, beside the requests to `suffix` still on their way rather
  // than after them: for requests whose order does not matter (keepalives
  // that ask whether the server is there at all).
  void send_beside(std::string suffix, nlohmann::json body, Done done, long timeout_s);
  // Sends what is queued, then ends the senders; requests queued later are
  // dropped. While the last request sent found no answer (the server is
  // gone), the rest is dropped rather than each waiting out its time limit.
  // A dropped request's `done` gets no answer.
  void finish();

 private:
  struct Request {
    std::string suffix;
    nlohmann::json body;
    Done done;
    long timeout_s = kRequestLimit;
    bool ordered = true;
  };

  void add(Request request);
  void run();

  Http& http_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request> waiting_;
  std::set<std::string> busy_;  // addresses with a request in flight
  bool finishing_ = false;
  bool unreachable_ = false;
  std::vector<std::thread> senders_;
};

}  // namespace sdk::janus
