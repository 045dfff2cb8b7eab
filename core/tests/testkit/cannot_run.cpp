#include "testkit/cannot_run.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quro_test {

namespace {

// gtest prints "[  SKIPPED ]" for a skipped test beside a failed one as
// well, so CTest is told by a line of its own that comes only when nothing
// failed.
class RowSkipReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    if (unit.skipped_test_count() == 0 || unit.Failed()) return;
    std::printf("%s %d of %d tests skipped, none failed\n", kRowSkipped, unit.skipped_test_count(),
                unit.test_to_run_count());
    std::fflush(stdout);
  }
};

// Every program that can skip this way links this file, and so reports.
const bool report_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RowSkipReport);
  return true;
}();

}  // namespace

bool on_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

void cannot_run_here(const std::string& why, const char* file, int line) {
  (void)report_registered;
  // GTEST_FAIL_AT records the failure and goes on: the skip after it would
  // be reported too.
  if (on_ci()) {
    GTEST_FAIL_AT(file, line) << why << " (CI=true: CI's machines have all that scripts/setup installs)";
    return;
  }
  GTEST_SKIP() << why;
}

}  // namespace quro_test
