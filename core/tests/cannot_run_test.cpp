// A test that cannot run here ends as one skip, and under CI=true as one
// failure with no skip after it (CI's log would read "Failed", then
// "Skipped").
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "testkit/cannot_run.h"
#include "testkit/environment.h"

namespace {

TEST(CannotRunHere, EndsAsOneSkipOrUnderCiAsOneFailure) {
  const struct {
    const char* ci;  // nullptr: unset
    testing::TestPartResult::Type ended;
  } cases[] = {
      {nullptr, testing::TestPartResult::kSkip},
      {"false", testing::TestPartResult::kSkip},
      {"true", testing::TestPartResult::kFatalFailure},
  };
  for (const auto& c : cases) {
    quro_test::ScopedEnvironment environment;
    c.ci ? environment.set("CI", c.ci) : environment.unset("CI");
    testing::TestPartResultArray results;
    {
      const testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      [] { QURO_CANNOT_RUN_HERE("no sound server here"); }();
    }
    const std::string label = c.ci ? std::string("CI=") + c.ci : "CI unset";
    ASSERT_EQ(results.size(), 1) << label;
    EXPECT_EQ(results.GetTestPartResult(0).type(), c.ended) << label;
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("no sound server here"), std::string::npos)
        << label;
  }
}

}  // namespace
