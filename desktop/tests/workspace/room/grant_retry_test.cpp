// When a failed media grant is asked again, on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "workspace/room/grant_retry.h"

namespace {

using namespace std::chrono_literals;
using quro_core::kit::MonotonicTime;
using workspace::room::GrantRetry;

const MonotonicTime kAsked = MonotonicTime(10h);

TEST(GrantRetryWait, DoublesFromTwoSecondsUpToHalfAMinute) {
  // The waits follow 2 s times 2^(failures - 1) with a 30 s cap: the fifth failure would give 32 s
  // and is cut to 30 s. The count of 40 shows that a long run of failures stays at the cap.
  const std::pair<int, std::chrono::milliseconds> cases[] = {{1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 30s}, {40, 30s}};
  for (const auto& [failures, wait] : cases) EXPECT_EQ(workspace::room::grant_retry_wait(failures), wait) << failures;
}

TEST(GrantRetry, EachFailureInARowWaitsLongerUntilAGrantOrAStopForgetsThem) {
  GrantRetry retry;
  EXPECT_TRUE(retry.due(kAsked)) << "nothing failed yet";
  EXPECT_EQ(retry.failed(kAsked), 2s);
  EXPECT_FALSE(retry.due(kAsked + 1999ms));
  EXPECT_TRUE(retry.due(kAsked + 2s));
  // Each wait runs from the time handed to failed(), not from the first failure: 2 s plus 4 s
  // makes the retry due at 6 s.
  EXPECT_EQ(retry.failed(kAsked + 2s), 4s) << "the second failure in a row";
  EXPECT_FALSE(retry.due(kAsked + 5s));
  EXPECT_TRUE(retry.due(kAsked + 6s));
  EXPECT_EQ(retry.failures(), 2);
  retry.reset();
  EXPECT_EQ(retry.failures(), 0);
  EXPECT_TRUE(retry.due(kAsked + 6s));
  EXPECT_EQ(retry.failed(kAsked + 6s), 2s) << "the count starts afresh";
}

TEST(GrantRetry, ANewSignInEndsTheWaitAtOnce) {
  GrantRetry retry;
  retry.sign_in_back(kAsked);
  EXPECT_TRUE(retry.due(kAsked));
  EXPECT_EQ(retry.failures(), 0) << "nothing to forget without a failure";
  (void)retry.failed(kAsked);
  (void)retry.failed(kAsked + 2s);
  // The second failure, at 2 s, blocks until 6 s, so at 3 s it is the sign-in that lifts the wait.
  ASSERT_FALSE(retry.due(kAsked + 3s));
  retry.sign_in_back(kAsked + 3s);
  EXPECT_TRUE(retry.due(kAsked + 3s));
  EXPECT_EQ(retry.failures(), 0);
  EXPECT_EQ(retry.failed(kAsked + 3s), 2s);
}

}  // namespace
