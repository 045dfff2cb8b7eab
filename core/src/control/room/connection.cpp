// The running connection: every call goes to the engine under the one
// connection lock, which is taken before the engine's state lock.
#include "control/room/connection.h"

#include "kit/guarded.h"
#include "transport/event_transport.h"

namespace quro_core::control::room {

struct Connection::Locked {
  explicit Locked(std::unique_ptr<realtime::Bridge> running)
      : bridge(std::string(kConnectionUnusable), std::move(running)) {}

  // A holder that fails half-way leaves the lock broken for good, so no
  // later call acts on an engine nobody can vouch for.
  kit::Guarded<std::unique_ptr<realtime::Bridge>> bridge;
};

namespace {

using nlohmann::ordered_json;

// The room's "session" → "id" when it is text.
const std::string* session_id(const ordered_json& room) {
  if (!room.is_object()) return nullptr;
  const auto session = room.find("session");
  if (session == room.end() || !session->is_object()) return nullptr;
  const auto id = session->find("id");
  if (id == session->end() || !id->is_string()) return nullptr;
  return &id->get_ref<const std::string&>();
}

// What the views see when the connection lock is unusable: a closed room
// that says why.
State unusable_state() {
  State state;
  state.live = false;
  state.closing = true;
  state.error = std::string(kConnectionUnusable);
  return state;
}

}  // namespace

Connection::Connection(Client client, std::string tenant, std::unique_ptr<realtime::Bridge> bridge)
    : client_(std::move(client)),
      tenant_(std::move(tenant)),
      locked_(std::make_unique<Locked>(std::move(bridge))) {}

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
// Dropping the bridge closes the engine as `disconnect` does (nothing when
// that already happened); its threads finish without the caller waiting.
Connection::~Connection() = default;

void Connection::pump(transport::EventTransport* transport) {
  if (!locked_) return;
  (void)locked_->bridge.with([&](std::unique_ptr<realtime::Bridge>& bridge) { bridge->pump(transport); });
}

State Connection::state() const {
  if (!locked_) return unusable_state();
  Result<State> copy =
      locked_->bridge.with([](std::unique_ptr<realtime::Bridge>& bridge) { return bridge->handle().state(); });
  return copy ? std::move(*copy) : unusable_state();
}

State Connection::state_after(State& held) const {
  if (!locked_) return unusable_state();
  Result<State> copy = locked_->bridge.with(
      [&](std::unique_ptr<realtime::Bridge>& bridge) { return bridge->handle().state_after(held); });
  return copy ? std::move(*copy) : unusable_state();
}

std::optional<std::uint64_t> Connection::version() const {
  if (!locked_) return std::nullopt;
  Result<std::uint64_t> version =
      locked_->bridge.with([](std::unique_ptr<realtime::Bridge>& bridge) { return bridge->handle().version(); });
  if (!version) return std::nullopt;
  return *version;
}

void Connection::on_change(std::function<void()> changed) {
  if (!locked_) return;
  (void)locked_->bridge.with(
      [&](std::unique_ptr<realtime::Bridge>& bridge) { bridge->handle().on_change(std::move(changed)); });
}

void Connection::flush(transport::EventTransport* transport) {
  if (!locked_) return;
  (void)locked_->bridge.with([&](std::unique_ptr<realtime::Bridge>& bridge) { bridge->flush(transport); });
}

bool Connection::sending() const {
  if (!locked_) return false;
  Result<bool> waiting =
      locked_->bridge.with([](std::unique_ptr<realtime::Bridge>& bridge) { return bridge->sending(); });
  return waiting && *waiting;
}

Result<void> Connection::command(std::string_view name, ordered_json body) {
  if (!locked_) return fail(std::string(kConnectionUnusable));
  Result<Result<void>> sent = locked_->bridge.with([&](std::unique_ptr<realtime::Bridge>& bridge) {
    return bridge->handle().command(name, std::move(body));
  });
  if (!sent) return fail(std::move(sent).error());
  return std::move(*sent);
}

void Connection::viewport(const realtime::viewport::Viewport& viewport) {
  if (!locked_) return;
  (void)locked_->bridge.with(
      [&](std::unique_ptr<realtime::Bridge>& bridge) { bridge->handle().viewport(viewport); });
}

Result<scene::Access> Connection::scene_access() {
  if (!locked_) return fail(std::string(kConnectionUnusable));
  Result<Result<scene::Access>> access =
      locked_->bridge.with([&](std::unique_ptr<realtime::Bridge>& bridge) -> Result<scene::Access> {
        const realtime::Handle& handle = bridge->handle();
        // The engine's lock cannot be left broken, but copying the state can
        // still fail (memory); the view then hears that the state is unusable.
        // The board is not needed here and is not copied.
        State state;
        try {
          state = handle.state_head();
        } catch (...) {
          return fail(std::string(kStateUnusable));
        }
        if (!state.live || state.ended()) return fail(std::string(kConnectFirst));
        const std::string* id = session_id(state.room);
        if (id == nullptr) return fail(std::string(kInvalidSessionId));
        return scene::Access{handle.clone(),           client_.clone(),
                             tenant_,                  *id,
                             std::move(state.connection_id), std::move(state.lease_term)};
      });
  if (!access) return fail(std::move(access).error());
  return std::move(*access);
}

void Connection::disconnect() {
  if (!locked_) return;
  (void)locked_->bridge.with([](std::unique_ptr<realtime::Bridge>& bridge) { bridge->handle().close(); });
}

}  // namespace quro_core::control::room
