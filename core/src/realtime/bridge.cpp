// The bridge between the engine and the class's event transport.
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "realtime/bridge_parts.h"
#include "realtime/handle_link.h"
#include "transport/channels.h"

namespace quro_core::realtime {

struct Bridge::State {
  explicit State(Parts parts) : parts(std::move(parts)), last_sent(this->parts.clock->now()) {}

  Parts parts;
  std::optional<std::string> held;
  kit::MonotonicTime last_sent;
  std::optional<kit::MonotonicTime> last_report;
  std::uint64_t received = 0;
  bool ready = false;
  bool lost = false;  // the transport's `lost`, as last written into the room state
  // The link came back from lost, and the engine has not yet been told.
  bool back_owed = false;
  bool opened_owed = false;

  bool offer(Input input) { return parts.handle.link()->input.try_send(std::move(input)) == SendStatus::Sent; }

  // Shows the link as lost or back in the room state, which the engine
  // never writes this flag of; a closed class keeps what it showed.
  void show_lost(bool now_lost) {
    lost = now_lost;
    Published& published = *parts.handle.link()->published;
    const std::lock_guard lock(published.state_mutex);
    if (published.closed.load()) return;
    published.state.link_lost = now_lost;
    ++published.state.version;
  }
};

namespace {

constexpr transport::Channel kRealtimeChannel = transport::Channel::Frames;

}  // namespace

Bridge::Bridge(Parts parts) : state_(std::make_unique<State>(std::move(parts))) {}

Bridge::~Bridge() {
  state_->parts.handle.close();
  // The engine's shutdown, its final checkpoint save and its leave go on in
  // its own threads; the bridge is dropped on the UI thread, which must not
  // wait for the network.
  keeper::keep(std::move(state_->parts.engine));
  keeper::keep(std::move(state_->parts.checkpoint));
}

const Handle& Bridge::handle() const { return state_->parts.handle; }

void Bridge::flush(transport::EventTransport* transport) {
  State& state = *state_;
  if (transport == nullptr || transport->state() != transport::ConnectionState::Connected) return;
  for (int round = 0; round < kFlushRounds; ++round) {
    if (!state.held) {
      Taken<std::string> taken = state.parts.frames.try_receive();
      if (taken.status == ReceiveStatus::Closed) return;  // the engine has finished and all went out
      if (taken.status == ReceiveStatus::Value) state.held = std::move(taken.value);
    }
    if (state.held && transport->send(kRealtimeChannel, transport::Order::Ordered, *state.held)) {
      state.held.reset();
      continue;
    }
    std::this_thread::sleep_for(kFlushWait);
  }
}

bool Bridge::sending() const { return state_->held.has_value() || !state_->parts.frames.empty(); }

void Bridge::pump(transport::EventTransport* transport) {
  State& state = *state_;
  const kit::MonotonicTime now = state.parts.clock->now();
  std::optional<transport::ConnectionState> connection;
  if (transport != nullptr) connection = transport->state();
  const bool ready = connection == transport::ConnectionState::Connected;
  const bool lost = transport != nullptr && transport->lost();

  if (!state.last_report || now - *state.last_report > kPumpReportInterval) {
    std::string described = "None";
    if (connection) described = "Some(" + std::string(transport::to_text(*connection)) + ")";
    state.parts.record("event-pump", ordered_json{{"transport", transport != nullptr},
                                                  {"state", described},
                                                  {"ready", state.ready},
                                                  {"received", state.received},
                                                  {"pending", state.held.has_value()}});
    state.last_report = now;
  }

  if (state.lost != lost) {
    state.back_owed = !lost;
    state.show_lost(lost);
  }
  if (transport != nullptr && transport->path_opened()) state.opened_owed = true;
  if (state.ready != ready && state.offer(Ready{ready})) state.ready = ready;
  if (!ready) return;
  // A lost link still counts as connected (the call keeps its room), so no
  // readiness change tells the engine that what it sent went nowhere.
  if (state.back_owed && state.offer(LinkBack{})) state.back_owed = false;
  if (state.opened_owed && state.offer(PathOpened{})) state.opened_owed = false;

  for (std::size_t count = 0; count < kPumpReceiveLimit; ++count) {
    std::optional<transport::EventMessage> message = transport->receive(kRealtimeChannel);
    if (!message) break;
    ++state.received;
    if (!state.offer(Received{std::move(message->sender), std::move(message->payload)})) {
      state.parts.record("event-input-overflow", ordered_json::object());
      break;
    }
  }
  // After the messages, so that a peer's last words come before its leave.
  for (std::size_t count = 0; count < kPumpReceiveLimit; ++count) {
    std::optional<std::string> gone = transport->departed();
    if (!gone) break;
    if (!state.offer(Departed{std::move(*gone)})) {
      state.parts.record("event-input-overflow", ordered_json::object());
      break;
    }
  }

  if (!state.held) {
    Taken<std::string> taken = state.parts.frames.try_receive();
    if (taken.status != ReceiveStatus::Value) {
      (void)state.offer(Idle{});
      return;
    }
    state.held = std::move(taken.value);
  }
  if (now - state.last_sent < kSendSpacing) return;
  if (transport->send(kRealtimeChannel, transport::Order::Ordered, *state.held)) {
    state.held.reset();
    state.last_sent = now;
  }
}

}  // namespace quro_core::realtime
