// Tests that need what a machine may lack (a private network namespace, a
// sound server, an X server, a GStreamer element) end with a skip there, and
// the skip is reported as one, never counted as a pass. CI's machines have
// all that scripts/setup installs and can make the namespaces, so there
// (CI=true) a test that cannot run is broken and fails instead.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quro_test {

// True when the environment says CI=true.
[[nodiscard]] bool on_ci();

// Records a skip with `why`, or a fatal failure under CI=true. The caller
// returns at once (QURO_CANNOT_RUN_HERE does).
void cannot_run_here(const std::string& why, const char* file, int line);

// The program line that tells CTest a row skipped (the rows'
// SKIP_REGULAR_EXPRESSION): printed at the end of a run in which some test
// skipped and none failed, so that a failure beside a skip still fails the row.
inline constexpr const char* kRowSkipped = "[ ROW SKIPPED ]";

}  // namespace quro_test

// Ends the current test (or its SetUp) as a skip that says `why`, a failure
// under CI=true. `why` may stream: QURO_CANNOT_RUN_HERE("no " << name).
#define QURO_CANNOT_RUN_HERE(why) \
  return ::quro_test::cannot_run_here((::testing::Message() << why).GetString(), __FILE__, __LINE__)
