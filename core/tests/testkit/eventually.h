// Waiting in tests for something that other threads, processes or sockets
// bring about. Loopback and in-process work normally finishes at once; the
// limits only tell a wait that never ends from a slow one, so they are
// minutes: a loaded machine or two cores may stretch any wait by seconds.
#pragma once

#include <chrono>
#include <functional>

namespace quro_test {

// Calls `done` until it holds or `limit` of real time has passed, sleeping a
// couple of milliseconds between calls; true when it held. With `step`, calls
// that first on each round (to pump what brings `done` about).
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::minutes(2));
bool eventually(const std::function<bool()>& done, const std::function<void()>& step,
                std::chrono::milliseconds limit = std::chrono::minutes(2));

}  // namespace quro_test
