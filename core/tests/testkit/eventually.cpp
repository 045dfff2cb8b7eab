/*
 * Polls a condition against the steady clock, which wall clock changes do not move.
 */
#include "testkit/eventually.h"

#include <thread>

namespace quro_test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return eventually(done, [] {}, limit);
}

bool eventually(const std::function<bool()>& done, const std::function<void()>& step,
                std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last round, so a condition met during the final sleep still counts and a zero limit checks
  // once.
  step();
  return done();
}

}  // namespace quro_test
