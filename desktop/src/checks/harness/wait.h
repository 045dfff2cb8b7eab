// The two waits of the built-in checks, both on timers of the UI thread, so
// the program's own loops run while a check waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::checks {

// A probe answers whether the wait is over; its error ends the wait with
// that error.
using Probe = std::function<quro_core::Result<bool>()>;

// The whole seconds in `elapsed` (cut, not rounded).
std::int64_t whole_seconds(std::chrono::nanoseconds elapsed);

// Probes every `period` until it answers true. With `first_at_once` the
// first probe runs at once, and after each false answer and one period the
// wait fails with `sentence` once the whole seconds since it began reach
// `limit_s`; without, each probe follows its period and the limit is
// tested after each false answer.
toolkit::Task<quro_core::Result<void>> until(toolkit::App& app, std::chrono::milliseconds period, std::int64_t limit_s,
                                             Probe probe, std::string sentence, bool first_at_once = false);

// `n` times: one period, then the probe; `sentence` when none answered true.
toolkit::Task<quro_core::Result<void>> attempts(toolkit::App& app, int n, std::chrono::milliseconds period, Probe probe,
                                                std::string sentence);

// Until `settled` holds: tested at once, then after each `period`; fails
// with `sentence` when it still does not hold `limit` after the start.
toolkit::Task<quro_core::Result<void>> settle(toolkit::App& app, std::function<bool()> settled,
                                              std::chrono::milliseconds limit, std::chrono::milliseconds period,
                                              std::string sentence);
// How long a step waits for the input the step before posted to be taken
// (GDK holds events back while a frame is drawn): far beyond a loaded
// machine's delay, yet a queue that never empties ends in its own line.
inline constexpr std::chrono::milliseconds kInputSettleLimit{10'000};

// Lets the program run for `period`.
toolkit::Task<void> pause(toolkit::App& app, std::chrono::milliseconds period);

}  // namespace workspace::checks

// One awaited step of a check whose failure ends the check's task with it.
#define CHECK_AWAIT(expression)                                   \
  do {                                                            \
    auto check_task = (expression);                               \
    quro_core::Result<void> check_done = co_await std::move(check_task); \
    if (!check_done) co_return check_done;                        \
  } while (0)

// `QURO_TRY` and `QURO_TRY_VOID` for a check's coroutines, which end with
// `co_return`.
#define CHECK_TRY_IMPL(tmp, decl, expr)                                  \
  auto tmp = (expr);                                                     \
  if (!tmp) co_return quro_core::fail(std::move(tmp).error());           \
  decl = std::move(*tmp)
#define CHECK_TRY(decl, expr) CHECK_TRY_IMPL(QURO_CONCAT(check_try_, __LINE__), decl, expr)
#define CHECK_TRY_VOID(expr)                                             \
  do {                                                                   \
    if (auto check_try_void = (expr); !check_try_void)                   \
      co_return quro_core::fail(std::move(check_try_void).error());      \
  } while (0)
