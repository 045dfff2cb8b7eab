// Shared PDF reading: one replica of the shared view per shared PDF
// material, who this client is for the view's control lease, the local
// reading changes not yet committed, and the lease clock.
//
// The teacher's client takes the lease of every loaded shared PDF, proposes
// its local reading, and commits 250 ms after the last change; every client
// shows what its replica says should be displayed. The methods that drive
// this are `CloudScene`'s (reading_pipeline.cpp); this module holds the
// state and the small rules they share. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "control/pdf_view/replica.h"
#include "kit/clock.h"
#include "kit/uuid.h"
#include "workspace/cloud_scene/movie.h"

namespace workspace::cloud_scene::reading {

using quro_core::kit::MonotonicTime;
using quro_core::kit::Uuid;
namespace pdf_view = quro_core::control::pdf_view;

// Who this client is for the lease.
struct Identity {
  Uuid participant;
  Uuid connection;
  std::uint64_t version = 0;
  std::uint64_t lease_term = 0;

  [[nodiscard]] pdf_view::Holder holder() const { return {participant, connection, version, lease_term}; }
  friend bool operator==(const Identity&, const Identity&) = default;
};

namespace request {
struct Control {
  std::uint64_t expected_epoch = 0;
  std::optional<Uuid> owner;
};
struct Commit {
  pdf_view::Step step;
};
struct Renew {
  pdf_view::State state;
};
}  // namespace request
using Request = std::variant<request::Control, request::Commit, request::Renew>;

struct Reading {
  std::optional<Identity> identity;
  std::string failure;  // once set, no reading request starts again
  std::map<Uuid, pdf_view::Replica> replicas;  // by material id
  std::map<Uuid, MonotonicTime> local_reads;    // proposed and not committed, with the last change
  bool in_flight = false;
  // The clock the replicas time live previews with (the application's).
  const quro_core::kit::Clock* clock = &quro_core::kit::system_clock();
};

// The latest time the service clock can show now, in milliseconds since
// 1970: the sample's service time plus its age, the known uncertainty and
// one millisecond per second of age, rounded up (saturating). None without
// a sample or a known uncertainty.
[[nodiscard]] std::optional<std::int64_t> latest_server_ms(const movie::Clock& clock, MonotonicTime now);

// Whether the state's controller is `identity` in all four parts.
[[nodiscard]] bool controlled_by(const pdf_view::State& state, const Identity& identity);

}  // namespace workspace::cloud_scene::reading
