// An in-memory event transport hub for tests: many clients of one class in
// one process. Each member's transport delivers what it sends to every
// other member that is connected, per channel in send order (so the ordered
// channel stays ordered), optionally losing a share of the deliveries.
//
// A member's state is set by the test (Connected at start); a member that is
// not Connected refuses sends with NotReady and is skipped by deliveries.
// Tests can also queue incoming messages directly, make the next sends fail
// and read back what a member sent. All calls are thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/random.h"
#include "transport/event_transport.h"

namespace quro_test {

class Hub;

class HubTransport final : public quro_core::transport::EventTransport {
 public:
  HubTransport(std::shared_ptr<Hub> hub, std::string sender);

  quro_core::transport::ConnectionState state() override;
  std::optional<std::size_t> max_payload(quro_core::transport::Channel channel,
                                         quro_core::transport::Order order) override;
  quro_core::transport::SendResult send(quro_core::transport::Channel channel,
                                        quro_core::transport::Order order,
                                        std::string_view payload) override;
  std::optional<quro_core::transport::EventMessage> receive(quro_core::transport::Channel channel) override;
  void set_enabled(bool enabled) override;
  std::optional<std::string> departed() override;
  bool lost() override;
  bool path_opened() override;

  // --- Test controls ---
  // Queues a hang-up of `sender` as if the call had reported it.
  void inject_departure(std::string sender);
  void set_state(quro_core::transport::ConnectionState state);
  // What `lost` says from now on (false at start): the link heard nothing
  // for seconds, whatever the state says.
  void set_lost(bool lost);
  // The next `path_opened` says yes, once.
  void open_path();
  // Queues `message` as if it had arrived on `channel`.
  void inject(quro_core::transport::Channel channel, quro_core::transport::EventMessage message);
  // The next `count` sends fail with SendError::Failed.
  void fail_next_sends(int count);
  // Payloads this member sent successfully on `channel`, oldest first.
  std::vector<std::string> sent(quro_core::transport::Channel channel) const;
  // Messages waiting to be received on `channel`.
  std::size_t waiting(quro_core::transport::Channel channel) const;
  const std::string& sender() const { return sender_; }

 private:
  friend class Hub;
  static constexpr std::size_t kChannelCount = 5;

  std::shared_ptr<Hub> hub_;
  std::string sender_;
  // Guarded by the hub's mutex.
  quro_core::transport::ConnectionState state_ = quro_core::transport::ConnectionState::Connected;
  bool enabled_ = true;
  bool lost_ = false;
  bool opened_ = false;
  int failing_sends_ = 0;
  std::array<std::deque<quro_core::transport::EventMessage>, kChannelCount> inbox_;
  std::array<std::vector<std::string>, kChannelCount> sent_;
  std::deque<std::string> departures_;
};

class Hub : public std::enable_shared_from_this<Hub> {
 public:
  // `seed` drives the loss of deliveries.
  static std::shared_ptr<Hub> create(std::uint64_t seed = 1);

  // A new member sending as `sender`.
  std::shared_ptr<HubTransport> join(std::string sender);
  // From now on each delivery is lost with this chance, in percent.
  void set_drop(int percent);

  explicit Hub(std::uint64_t seed) : chance_(seed) {}

 private:
  friend class HubTransport;

  void deliver(const HubTransport& from, std::size_t channel, std::string_view payload);

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<HubTransport>> members_;
  quro_core::kit::SeededRandom chance_;
  int drop_ = 0;
};

}  // namespace quro_test
