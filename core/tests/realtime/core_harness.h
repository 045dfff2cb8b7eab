// A single-thread room of realtime cores for tests: every client runs on one
// virtual clock, and a router between them carries each outgoing frame to
// every other client, with optional loss, reordering, duplication and delay.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/messages.h"
#include "realtime/test_signer.h"

namespace realtime_harness {

using nlohmann::ordered_json;
namespace realtime = quro_core::realtime;

// Signs identity payloads with an Ed25519 key from a fixed seed.
using realtime_test::Signer;

inline constexpr const char* kRoomId = "room-1";
inline constexpr const char* kEpoch = "epoch-1";

// Who joins: transport sender id, participant id, role and lease term.
struct Member {
  std::string sender;
  std::string participant;
  std::string role;
  std::string lease_term;
  std::int64_t expires = 1'900'000'000;  // Unix seconds
};

inline ordered_json participant_record(const Member& member) {
  return {{"id", member.participant},
          {"role", member.role},
          {"status", "present"},
          {"canPublishAudio", true},
          {"canPublishVideo", true},
          {"canShareScreen", false}};
}

inline ordered_json identity_of(const Member& member) {
  return {{"sender", member.sender},
          {"room", kRoomId},
          {"epoch", kEpoch},
          {"expires", member.expires},
          {"participant", participant_record(member)},
          {"connection", {{"id", "c-" + member.sender}, {"leaseTerm", member.lease_term}}}};
}

// The join snapshot: a live session holding `participants`.
inline ordered_json snapshot_of(const std::vector<Member>& participants) {
  ordered_json records = ordered_json::array();
  for (const Member& member : participants) records.push_back(participant_record(member));
  return {{"session", {{"id", kRoomId}, {"status", "live"}}}, {"participants", records}};
}

inline const Member kTeacher{"t-1", "p-teacher", "teacher", "4"};
inline const Member kStudent{"s-1", "p-student", "student", "1"};
inline const Member kOtherStudent{"s-2", "p-student-2", "student", "1"};

// Collects what writes' callers are told: "ok" or the refusal, in order.
struct Answers {
  std::vector<std::string> texts;
  realtime::Reply reply() {
    return [this](quro_core::Result<ordered_json> result) {
      texts.push_back(result ? "ok" : result.error());
    };
  }
};

// `value` as 16 lowercase hexadecimal digits.
inline std::string hex64(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Operation id number `number` as a fixed UUID.
inline std::string uuid(int number) {
  char id[40];
  std::snprintf(id, sizeof id, "0f8fad5b-d9cb-469f-a165-%012d", number);
  return id;
}

// The body of chat message `number`: a valid operation that every client
// applies the same way.
inline ordered_json chat(int number) {
  return {{"messageId", uuid(number)}, {"text", "hi " + std::to_string(number)}};
}

inline std::uint64_t seq(const realtime::Core& core) {
  return realtime::document::Document::seq(core.document());
}

struct Event {
  std::string client;
  std::string name;
  ordered_json data;
};

// How the router treats frames; probabilities in percent.
struct Faults {
  int reorder = 0;    // deliver a random frame in flight instead of the oldest
  int duplicate = 0;  // deliver a frame twice
  int drop = 0;       // lose a frame
  int delay_ms = 0;   // hold each frame up to this long
};

class Room {
 public:
  struct Client {
    Member member;
    std::shared_ptr<realtime::Published> published = std::make_shared<realtime::Published>();
    std::unique_ptr<realtime::Core> core;
    std::vector<std::uint64_t> saved;        // sequences of the recovery saves, in order
    std::vector<std::uint64_t> checkpoints;  // sequences handed to the checkpoint thread
    std::vector<std::string> checkpoint_texts;  // and the texts handed with them
    bool checkpoint_free = true;             // the checkpoint channel takes the next copy
    bool present = true;                     // false once it left the room
  };

  explicit Room(std::uint64_t seed = 1, Faults faults = {}) : random_(seed), chance_(seed + 99), faults_(faults) {}

  // How a client's start document stands to the service's checkpoint.
  enum class Start { AtCheckpoint, NewerThanCheckpoint };

  // Adds a client whose document starts from `snapshot` (or `document` when
  // given, reached under lease term `document_term`).
  Client& join(const Member& member, const ordered_json& snapshot,
               std::optional<ordered_json> document = std::nullopt, std::uint64_t document_term = 0,
               Start start = Start::AtCheckpoint) {
    auto client = std::make_unique<Client>();
    client->member = member;
    realtime::Setup setup;
    setup.identity = identity_of(member);
    setup.proof = signer_.proof(setup.identity.dump());
    setup.public_key = signer_.public_key();
    setup.epoch = kEpoch;
    setup.document = document ? std::move(*document) : realtime::document::Document::create(snapshot);
    setup.document_term = document_term;
    // As the engine's start names it.
    setup.document_digest = realtime::messages::content_digest(setup.document);
    setup.teacher_newer = start == Start::NewerThanCheckpoint;
    Client* raw = client.get();
    realtime::Hooks hooks;
    hooks.record = [this, raw](std::string_view name, ordered_json data) {
      events.push_back({raw->member.sender, std::string(name), std::move(data)});
    };
    hooks.save_local = [this, raw](const ordered_json& document, std::uint64_t term,
                                   const ordered_json*) -> quro_core::Result<void> {
      if (save_local) QURO_TRY_VOID(save_local(document, term));
      raw->saved.push_back(realtime::document::Document::seq(document));
      return {};
    };
    hooks.offer_checkpoint = [raw](const ordered_json& document, const std::function<std::string()>& text) {
      if (!raw->checkpoint_free) return false;
      raw->checkpoints.push_back(realtime::document::Document::seq(document));
      raw->checkpoint_texts.push_back(text());
      return true;
    };
    client->core = std::make_unique<realtime::Core>(std::move(setup), client->published, clock, random_,
                                                    std::move(hooks));
    client->core->set_ready(true);
    clients.push_back(std::move(client));
    return *clients.back();
  }

  Client& operator[](std::size_t index) { return *clients.at(index); }

  // Client `index` leaves: it neither sends nor receives from now on, and
  // convergence no longer looks at it.
  void leave(std::size_t index) {
    clients.at(index)->present = false;
    std::erase_if(flight_, [index](const Flight& flight) { return flight.to == index; });
  }

  // A hello of `member` as it arrives on the channel, from a sender that
  // follows the teacher client of lease term `follows`.
  ordered_json hello_from(const Member& member, std::uint64_t sequence, bool synced,
                          std::int64_t clock_ms = 0, std::uint64_t document_term = 4,
                          std::uint64_t follows = 4) const {
    ordered_json message = realtime::messages::hello(signer_.proof(identity_of(member).dump()),
                                                     sequence, synced, clock_ms, document_term);
    realtime::messages::add_envelope(message, kRoomId, kEpoch, follows);
    return message;
  }

  // `message` with the envelope of lease term `term`.
  static ordered_json enveloped(ordered_json message, std::uint64_t term) {
    realtime::messages::add_envelope(message, kRoomId, kEpoch, term);
    return message;
  }

  // The teacher's whole document for `target`, as recovery sends it under
  // lease term `term`; a student that follows that teacher takes it over
  // and is in step afterwards.
  static ordered_json snapshot_for(const Member& target, const ordered_json& document, std::uint64_t term = 4,
                                   const ordered_json& connections = ordered_json::object()) {
    return enveloped(realtime::messages::snapshot(target.sender, document, connections), term);
  }

  // Everyone greets everyone, then the room settles.
  void greet() {
    for (auto& client : clients) {
      if (client->present) client->core->send_hello();
    }
    settle();
  }

  // Moves frames until none is queued or in flight; each step is 1 ms.
  void settle() {
    for (int step = 0; step < 1'000'000; ++step) {
      collect();
      if (flight_.empty()) return;
      deliver_one();
      clock.advance(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the room never settled");
  }

  // The engine loop's periodic work on every client.
  void tick() {
    for (auto& client : clients) {
      if (client->present) client->core->tick();
    }
  }

  // Lets `span` pass in steps of `step`, ticking and moving frames.
  void run(std::chrono::milliseconds span, std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    for (auto passed = std::chrono::milliseconds(0); passed < span; passed += step) {
      clock.advance(step);
      tick();
      settle();
    }
  }

  // From now on frames between `group` and everyone else are lost.
  void partition(std::vector<std::size_t> group) { partition_ = std::move(group); }
  void heal() { partition_.clear(); }

  // Every present client's copy dumps to the same bytes, and no write is
  // open.
  bool converged() const {
    std::optional<std::string> reference;
    for (const auto& client : clients) {
      if (!client->present) continue;
      const std::string text = client->core->document().dump();
      if (!reference) reference = text;
      if (text != *reference || !client->core->open_writes().empty()) return false;
    }
    return true;
  }

  // Settles and lets the timers repair, 300 ms apart, until converged;
  // false when `rounds` were not enough.
  bool converge(int rounds = 300) {
    for (int round = 0; round < rounds; ++round) {
      settle();
      if (converged()) return true;
      clock.advance(std::chrono::milliseconds(300));
      tick();
    }
    return false;
  }

  // Names of the recorded events of `client`, in order.
  std::vector<std::string> names(std::string_view client) const {
    std::vector<std::string> result;
    for (const Event& event : events) {
      if (event.client == client) result.push_back(event.name);
    }
    return result;
  }

  // Decodes the frames `client` has queued, front first, and takes them.
  std::vector<ordered_json> sent(Client& client) {
    std::vector<ordered_json> result;
    while (auto frame = client.core->take_frame()) {
      if (auto message = reader_.ingest(client.member.sender, *frame)) result.push_back(std::move(*message));
    }
    return result;
  }

  quro_core::kit::VirtualClock clock;
  std::vector<std::unique_ptr<Client>> clients;
  // The recovery file's save, for clients that join afterwards.
  std::function<quro_core::Result<void>(const ordered_json&, std::uint64_t)> save_local;
  std::vector<Event> events;

 private:
  struct Flight {
    std::size_t from;
    std::size_t to;
    std::string frame;
    quro_core::kit::MonotonicTime due;
  };

  bool inside(std::size_t index) const {
    return std::find(partition_.begin(), partition_.end(), index) != partition_.end();
  }
  bool cut(std::size_t from, std::size_t to) const {
    return !partition_.empty() && inside(from) != inside(to);
  }

  bool roll(int percent) { return percent > 0 && static_cast<int>(chance_.next_u64() % 100) < percent; }

  void collect() {
    for (std::size_t from = 0; from < clients.size(); ++from) {
      if (!clients[from]->present) continue;
      realtime::Core& core = *clients[from]->core;
      while (auto frame = core.take_frame()) {
        for (std::size_t to = 0; to < clients.size(); ++to) {
          if (to == from || !clients[to]->present || cut(from, to) || roll(faults_.drop)) continue;
          const int copies = roll(faults_.duplicate) ? 2 : 1;
          for (int copy = 0; copy < copies; ++copy) {
            const auto delay = faults_.delay_ms > 0
                                   ? std::chrono::milliseconds(chance_.next_u64() % faults_.delay_ms)
                                   : std::chrono::milliseconds(0);
            flight_.push_back({from, to, *frame, clock.now() + delay});
          }
        }
      }
    }
  }

  void deliver_one() {
    std::size_t pick = 0;
    if (roll(faults_.reorder)) pick = chance_.next_u64() % flight_.size();
    if (flight_[pick].due > clock.now()) return;  // held back; time moves on
    Flight flight = std::move(flight_[pick]);
    flight_.erase(flight_.begin() + static_cast<std::ptrdiff_t>(pick));
    Client& receiver = *clients[flight.to];
    const std::string& sender = clients[flight.from]->member.sender;
    receiver.core->receive_frame(sender, flight.frame);
  }

  Signer signer_{1};
  quro_core::kit::SeededRandom random_;
  quro_core::kit::SeededRandom chance_;
  Faults faults_;
  std::deque<Flight> flight_;
  std::vector<std::size_t> partition_;
  realtime::wire::Wire reader_{clock, random_};
};

// A room document of `people` at sequence 9 with about 3.5 MiB of
// hexadecimal chat text, which compresses only about twofold: near the 2 MiB
// the commit size check allows.
// With `messages` above 1680, more than a commit would let it grow: such a
// document comes only from a checkpoint.
inline ordered_json largest_document(const std::vector<Member>& people, int messages = 1680) {
  quro_core::kit::SeededRandom random(3);
  ordered_json document = realtime::document::Document::create(snapshot_of(people));
  for (int index = 0; index < messages; ++index) {
    std::string text;
    for (int word = 0; word < 128; ++word) text += hex64(random.next_u64());
    document["messages"].push_back({{"id", uuid(index)}, {"text", text}});
  }
  document["sequence"] = "9";
  return document;
}

// A room document of `people` at sequence `strokes` holding `strokes` ink
// strokes of `points` points each, at random places: about 1.4 KiB of
// compact JSON per stroke of 24 points that compresses only about 2.5-fold,
// so that a snapshot of 1,000 strokes needs some 630 frames.
inline ordered_json ink_board(const std::vector<Member>& people, int strokes, int points = 24) {
  quro_core::kit::SeededRandom random(42);
  // Every bit of the double random, as a board's points are.
  const auto coordinate = [&random] { return static_cast<double>(random.next_u64() >> 11) * 0x1p-53 * 2000.0; };
  ordered_json document = realtime::document::Document::create(snapshot_of(people));
  auto& ink = document["scene"]["ink"];
  auto& content = document["inkContent"];
  for (int index = 0; index < strokes; ++index) {
    const std::string id = uuid(500'000 + index);
    ink.push_back({{"id", id},
                   {"classSessionId", kRoomId},
                   {"placement", {{"x", coordinate()}, {"y", coordinate()}, {"width", 120.5},
                                  {"height", 80.25}, {"zIndex", index}}},
                   {"revision", std::to_string(index + 1)},
                   {"authorParticipantId", people.front().participant},
                   {"color", 2524030},
                   {"width", 3.5}});
    ordered_json line = ordered_json::array();
    for (int point = 0; point < points; ++point) line.push_back({{"x", coordinate()}, {"y", coordinate()}});
    content[id] = std::move(line);
  }
  document["sequence"] = std::to_string(strokes);
  return document;
}

}  // namespace realtime_harness
