// The classroom check: a live class between a teacher's and a student's
// client of one process, their realtime frames moved through the in-memory
// event pair. It proves that a student cannot open the class first, that
// both see each other, that chat and a raised hand cross over, optionally
// that both connections survive a network drop the service forces, that the
// student can leave and rejoin with the chat kept, and that the end reaches
// both. Prints "ROOM_NETWORK_RECOVERY_OK ..." (only with
// KELU_CONTROL_DISCONNECT_TEST=1) and "ROOM_SMOKE_OK ..." on standard output.
#pragma once

#include <string_view>

#include "control/client.h"
#include "kit/result.h"

namespace quro_core::control::checks {

// The lesson must have no active class session yet. Blocks for the run.
Result<void> classroom_smoke(Client teacher, Client student, std::string_view tenant, std::string_view lesson);

}  // namespace quro_core::control::checks
