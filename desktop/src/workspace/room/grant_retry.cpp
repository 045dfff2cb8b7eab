/*
 * Computes the wait before the next grant request from the count of failures in a row alone.
 */
#include "workspace/room/grant_retry.h"

#include <algorithm>

namespace workspace::room {
namespace {

using namespace std::chrono_literals;

constexpr auto kFirstGrantRetry = 2s;
constexpr auto kLongestGrantRetry = 30s;

}  // namespace

std::chrono::milliseconds grant_retry_wait(int failures) {
  std::chrono::milliseconds wait = kFirstGrantRetry;
  // Doubling stops once the cap is passed, so a large count cannot overflow: the fifth failure
  // reaches 32 s, cut to 30.
  for (int step = 1; step < failures && wait < kLongestGrantRetry; ++step) wait *= 2;
  return std::min<std::chrono::milliseconds>(wait, kLongestGrantRetry);
}

}  // namespace workspace::room
