/*
 * Ends the process according to how its checks' tasks finish, counting down across those started
 * together.
 */
#include "checks/harness/run.h"

#include "checks/harness/stop.h"

namespace workspace::checks {

void quit_after_check(toolkit::App& app) {
  app.update([](toolkit::App& inner) { inner.quit(); });
}

// Copies share one counter: with two checks the first call gives false, the second true. The guard
// keeps the unsigned count from wrapping below zero.
bool Runs::passed() {
  if (*left_ > 0) --*left_;
  return *left_ == 0;
}

toolkit::Task<void> run(toolkit::App& app, toolkit::Task<quro_core::Result<void>> check, Runs runs) {
  quro_core::Result<void> result = co_await std::move(check);
  if (!result) stop(result.error());
  if (runs.passed()) quit_after_check(app);
}

}  // namespace workspace::checks
