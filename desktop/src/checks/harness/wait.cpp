/*
 * Coroutines that alternate a condition with a timer, giving up by elapsed time or by number of
 * tries. Callbacks and sentences are taken by value, so they live in the coroutine across its
 * waits; `app` is a reference and must outlive the task.
 */
#include "checks/harness/wait.h"

namespace workspace::checks {

// 2,999 ms counts as 2, so a limit of 3 is not reached before three full seconds.
std::int64_t whole_seconds(std::chrono::nanoseconds elapsed) {
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

toolkit::Task<quro_core::Result<void>> until(toolkit::App& app, std::chrono::milliseconds period, std::int64_t limit_s,
                                             Probe probe, std::string sentence, bool first_at_once) {
  const auto start = app.clock().now();
  if (!first_at_once) co_await app.timer(period);
  for (;;) {
    // A probe's error ends the wait at once, without another try.
    quro_core::Result<bool> answer = probe();
    if (!answer) co_return quro_core::fail(answer.error());
    if (*answer) co_return quro_core::ok();
    // The limit is judged after a probe, never after a wait: a process held
    // up past the limit (a busy machine) looks once more before it gives up.
    if (whole_seconds(app.clock().now() - start) >= limit_s) co_return quro_core::fail(sentence);
    co_await app.timer(period);
  }
}

// No wait follows the last probe; with `n` zero or negative it fails without probing.
toolkit::Task<quro_core::Result<void>> attempts(toolkit::App& app, int n, std::chrono::milliseconds period, Probe probe,
                                                std::string sentence) {
  for (int attempt = 0; attempt < n; ++attempt) {
    co_await app.timer(period);
    quro_core::Result<bool> answer = probe();
    if (!answer) co_return quro_core::fail(answer.error());
    if (*answer) co_return quro_core::ok();
  }
  co_return quro_core::fail(sentence);
}

toolkit::Task<quro_core::Result<void>> settle(toolkit::App& app, std::function<bool()> settled,
                                              std::chrono::milliseconds limit, std::chrono::milliseconds period,
                                              std::string sentence) {
  const auto start = app.clock().now();
  // The condition is tested before the limit, so one that already holds succeeds even with a limit
  // of zero, and a late timer still gets a last look.
  while (!settled()) {
    if (app.clock().now() - start >= limit) co_return quro_core::fail(sentence);
    co_await app.timer(period);
  }
  co_return quro_core::ok();
}

toolkit::Task<void> pause(toolkit::App& app, std::chrono::milliseconds period) { co_await app.timer(period); }

}  // namespace workspace::checks
