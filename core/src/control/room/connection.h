// One joined live class session of a lesson, and the one door of the views
// to it.
//
// Opening finds the lesson's active class session on the classroom service
// or creates one, joins the session's realtime channel for this device,
// loads the session's saved checkpoint and starts the realtime engine with
// what the join returned. From then on the room's 16 ms loop pumps the
// connection with its event transport, the views read the published room
// state, send room commands and the teacher's board viewport through it, and
// build the shared board's scene access from it.
//
// The session, the join answer and the checkpoint are not kept here: they go
// to the engine, which publishes what the views need in the room `State`.
//
// Threads: `open` and `free_board` block on the service (run them on a
// background task); they are the only calls that make service requests. The
// other calls may come from several threads at once: one lock serialises
// `pump`, `command`, `viewport`, `state`, `scene_access` and `disconnect`,
// and it is always taken before the engine's state lock. `client` and
// `origin` take no lock. The connection has no thread of its own.
//
// Closing: `disconnect` closes the engine (it leaves the session and the
// state turns not live); a second call, or dropping the connection after it,
// does nothing more. Dropping an open connection closes it the same way.
// Neither waits for the network: the engine's final save and its leave
// finish in the engine's own threads ("realtime/thread_keeper.h").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/course.h"
#include "control/room/state.h"
#include "control/scene/access.h"
#include "kit/result.h"
#include "realtime/document/viewport.h"
#include "realtime/engine.h"

namespace quro_core::transport {
class EventTransport;
}

namespace quro_core::control::room {

// The texts of this module, word for word.
inline constexpr std::string_view kNotOpenedYet = "老师尚未开启课堂，请稍后再进入";
inline constexpr std::string_view kInvalidSessionId = "课堂编号无效";
inline constexpr std::string_view kConnectionUnusable = "课堂连接不可用";
inline constexpr std::string_view kStateUnusable = "课堂状态不可用";
inline constexpr std::string_view kConnectFirst = "请先连接课堂";

// What `open` does when the lesson has no active class session: a teacher
// creates one, a guest waits for the teacher.
enum class Absent { WaitForTeacher, Create };
// The size of a class `open` creates: "maxParticipants" 2 or 1.
enum class Seats { Tutoring, Solo };
// Whether the join pushes this user's session on another device out.
enum class OtherDevice { Keep, TakeOver };

class Connection {
 public:
  // Finds or creates the lesson's class session, joins it for `device`,
  // loads its checkpoint and starts the engine (`engine` passes through to
  // `realtime::start`; tests shorten its waits). Any failure returns its
  // finished message and leaves nothing behind on this side; a session
  // created on the way stays on the service for the next `open` to find.
  static Result<Connection> open(Client client, std::string tenant, std::string lesson,
                                 Absent absent, std::string device, Seats seats,
                                 OtherDevice other_device, realtime::StartOptions engine = {});
  // `open` for a tutoring class without taking over another device.
  static Result<Connection> enter(Client client, std::string tenant, std::string lesson,
                                  Absent absent, std::string device,
                                  realtime::StartOptions engine = {});

  // A new free-board lesson, opened at once as a one-person class.
  struct FreeBoard;
  static Result<FreeBoard> free_board(Client client, std::string tenant, std::string device,
                                      realtime::StartOptions engine = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes the engine unless `disconnect` already did; returns at once.
  ~Connection();

  // One step of moving frames between `transport` and the engine (nullptr:
  // no transport yet). Does nothing once the lock is unusable.
  void pump(transport::EventTransport* transport);
  // A copy of the published room state. When the lock is unusable the copy
  // says so: not live, closing, and `error` "课堂连接不可用".
  [[nodiscard]] State state() const;
  // The same, taking the chat and the scene out of `held` where it holds
  // their present editions (realtime::Handle::state_after). `held` must be
  // replaced by the answer: its chat and scene may be gone.
  [[nodiscard]] State state_after(State& held) const;
  // The version `state` would carry; none when the lock is unusable (the
  // copy then describes the unusable lock, whatever its version).
  [[nodiscard]] std::optional<std::uint64_t> version() const;
  // Called from the engine's thread when `version` moved or a frame waits
  // for `pump` (see realtime::Handle::on_change); nothing when unusable.
  void on_change(std::function<void()> changed);
  // After `disconnect`: the engine's last frames, its farewell among them,
  // go out on `transport` (realtime::Bridge::flush).
  void flush(transport::EventTransport* transport);
  // Whether a frame waits for the next `pump` (realtime::Bridge::sending).
  [[nodiscard]] bool sending() const;
  // Hands a room command ("control/{name}") to the engine without waiting
  // for its effect: "同步队列繁忙" when the engine's queue is full or closed.
  Result<void> command(std::string_view name, nlohmann::ordered_json body);
  // The teacher's board viewport; the engine keeps only a valid one of a
  // teacher and ignores the rest.
  void viewport(const realtime::viewport::Viewport& viewport);
  // The shared board's access to this session: "课堂连接不可用" or
  // "课堂状态不可用" when a lock is unusable, "请先连接课堂" when the class
  // is closed or over, "课堂编号无效" when the room's session has no text id.
  Result<scene::Access> scene_access();
  // A clone of the service client (shares its session).
  [[nodiscard]] Client client() const { return client_.clone(); }
  // Whether the class has no usable sign-in: the service refused it, or
  // none is installed (signed out).
  [[nodiscard]] bool sign_in_lost() const {
    // A connection moved from holds no client to ask, as it holds no engine:
    // like every other reader it answers without touching what it lost.
    if (!locked_) return false;
    if (client_.session_refused()) return true;
    auto session = client_.session();
    return !session || !session->has_value();
  }
  // The service base address as the client holds it, and the tenant id.
  [[nodiscard]] std::pair<std::string, std::string> origin() const {
    return {client_.base_text(), tenant_};
  }
  // Closes the engine: it leaves the session and the state turns not live.
  // Later calls do nothing.
  void disconnect();

 private:
  struct Locked;
  Connection(Client client, std::string tenant, std::unique_ptr<realtime::Bridge> bridge);

  Client client_;
  std::string tenant_;
  // Behind a pointer so that the connection can move; null only when moved
  // from, which every call treats like an unusable lock.
  std::unique_ptr<Locked> locked_;
};

struct Connection::FreeBoard {
  Connection connection;
  Lesson lesson;
};

}  // namespace quro_core::control::room
