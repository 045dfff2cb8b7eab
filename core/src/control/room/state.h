// The published state of one joined class session, as the views see it: who
// this client is in the room, the room's session, participants, hands,
// rewards and media plan, the chat messages, the shared board's scene and the
// realtime engine's own condition.
//
// The engine owns one `State` behind its own lock and fills it on every
// publication; views get copies. A copy is a plain value: copying copies
// every field. The chat and the scene grow with the lesson, so each carries
// an edition that moves whenever it changes: a reader holding the edition
// already need not copy it again (`Handle::state_after`).
//
// The queries below are the rules by which the classroom decides whether the
// class is running or has ended, whether it is a one-person class, which
// role this client has and what it may publish. They read only and never
// fail; a member of an unexpected type counts as absent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quro_core::control::room {

// What this client may publish into the class's media session.
struct PublishPermissions {
  bool audio = false;
  bool video = false;
  bool screen = false;
  friend bool operator==(const PublishPermissions&, const PublishPermissions&) = default;
};

struct State {
  std::string connection_id;  // the identity's "connection" → "id"
  std::string lease_term;     // the identity's "connection" → "leaseTerm"
  std::string error;          // the engine's latest notice for the user, or empty
  std::vector<nlohmann::ordered_json> messages;  // the room document's chat messages
  // The join answer's snapshot; "session", "participants", "hands",
  // "rewards" and "mediaPlan" → "bindings" follow the room document.
  nlohmann::ordered_json room = nlohmann::ordered_json::object();
  nlohmann::ordered_json scene;  // the board's scene projection, null until published
  nlohmann::ordered_json participant = nlohmann::ordered_json::object();  // own record
  std::uint64_t version = 1;  // raised by one on every change of the record
  // Raised whenever `messages`, or the scene but for its clock stamps,
  // changes. The engine starts them at a random value, so that states of two
  // engines never share one; zero (a state made by hand) means unknown, and
  // such states are compared by content.
  std::uint64_t messages_edition = 0;
  std::uint64_t scene_edition = 0;
  bool live = true;           // false once the connection is closed
  bool closing = false;       // true once the connection is closed
  bool ending = false;        // status "ended" while the end handshake is under way
  bool busy = false;          // own writes still wait for the teacher's answer
  // The class's event link was up and has gone silent (the transport's
  // `lost`, as the realtime bridge last saw it): the class is shown as
  // interrupted meanwhile, while it stays live, so that what is drawn and
  // written in the meantime is kept and goes out when the link answers.
  bool link_lost = false;

  // What the class window shows as its connection: live and the link not
  // lost.
  [[nodiscard]] bool connected() const { return live && !link_lost; }
  // The participant's "role" when it is text, else empty.
  [[nodiscard]] std::string role() const;
  // Whether "session" → "policy" → "maxParticipants" is the JSON integer 1.
  [[nodiscard]] bool solo() const;
  // Whether "session" → "status" is "ended" and the handshake is over.
  [[nodiscard]] bool ended() const;
  // False at status "ended" or "ending", true otherwise (no status included).
  [[nodiscard]] bool in_class() const;
  // Granted by the participant record and switched on by the own media
  // binding; nothing while closed, after the end, or without a binding.
  [[nodiscard]] PublishPermissions publish_permissions() const;
};

// The members of the scene that every publication stamps afresh with the
// time of that moment.
inline constexpr std::string_view kServerTimeStamp = "_serverAtReceiptMs";
inline constexpr std::array<std::string_view, 3> kSceneClockStamps = {"serverTime", kServerTimeStamp, "_receiptTimeMs"};

// Whether the board has nothing new in `b` after `a`: the same connection,
// lease, liveness, room, own record and scene but for kSceneClockStamps (by
// edition where both carry the same one, else by content).
[[nodiscard]] bool same_board(const State& a, const State& b);

// Whether the two states show the same: the same board, and every other
// member but `version` equal. A publication for a peer's greeting alone is
// such a state, and nothing needs to be drawn again for it.
[[nodiscard]] bool same_shown(const State& a, const State& b);

// Copies the scene's clock stamps of `from` into `into`, a scene of the
// same edition.
void restamp_scene(nlohmann::ordered_json& into, const nlohmann::ordered_json& from);

}  // namespace quro_core::control::room
