/*
 * Checks two ways of trimming a cache by last use, one bounded by entry count and one by total
 * weight. Each test fills a map keyed by position, trims it once and compares the surviving keys
 * with a table. Both trims leave a cache within its budget alone, drop old entries by whole frames
 * and spare recent ones even past the budget.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "toolkit/recent_entries.h"

namespace toolkit {
namespace {

struct TrimCase {
  const char* name;
  // Each entry's key is its position; the value is the frame that last used it.
  std::vector<std::uint64_t> last_used;
  std::size_t budget;
  // The current frame. With the 3 passed to the trim, entries used at frame - 3 or later are
  // recent: at 100 that is 97 and up.
  std::uint64_t frame;
  std::set<int> kept;
};

TEST(RecentEntries, OverTheBudgetTheLeastRecentGoFirstAndRecentOnesStay) {
  // Eight entries on a budget of 4 are cut to three, those last used at 7, 8 and 6. With {5, 5, 9,
  // 5} on 3 a single entry is left, as all of frame 5 goes at once.
  const TrimCase cases[] = {
      {"within the budget nothing goes, however old", {1, 2, 3, 4}, 4, 1000, {0, 1, 2, 3}},
      {"over it, down to three quarters of it, oldest first", {7, 1, 8, 2, 5, 3, 6, 4}, 4, 100, {0, 2, 6}},
      {"the last frames' entries stay even past the budget", {97, 98, 99, 100, 100, 97}, 4, 100, {0, 1, 2, 3, 4, 5}},
      {"only the old go when recent ones fill the budget", {1, 99, 2, 100, 3, 98}, 4, 100, {1, 3, 5}},
      {"entries of one frame go together", {5, 5, 9, 5}, 3, 100, {2}},
      {"three frames back is recent, four is old; newer old ones outlast older", {96, 97, 10, 11, 12}, 4, 100, {0, 1, 4}},
  };
  for (const TrimCase& trim : cases) {
    SCOPED_TRACE(trim.name);
    std::map<int, std::uint64_t> cache;
    for (std::size_t index = 0; index < trim.last_used.size(); ++index) cache[static_cast<int>(index)] = trim.last_used[index];
    drop_least_recent(cache, trim.budget, trim.frame, 3, [](std::uint64_t used) { return used; });
    std::set<int> kept;
    for (const auto& [key, used] : cache) kept.insert(key);
    EXPECT_EQ(kept, trim.kept);
  }
}

struct WeighCase {
  const char* name;
  // Each entry's key is its position: the frame that last used it and its weight.
  std::vector<std::pair<std::uint64_t, std::size_t>> entries;
  std::size_t budget;
  std::set<int> kept;
};

TEST(RecentEntries, ByWeightTheLeastRecentGoUntilThreeQuartersOfTheBudgetAreLeft) {
  // In the last case 90 exceeds 80 and the target is 60. Dropping one entry of 30 would reach it,
  // but both of frame 5 go, leaving 30.
  const WeighCase cases[] = {
      {"within the budget nothing goes, however old", {{1, 10}, {2, 10}, {3, 20}}, 40, {0, 1, 2}},
      {"over it, oldest first, down to three quarters", {{5, 10}, {1, 10}, {6, 10}, {2, 10}, {7, 10}}, 40, {0, 2, 4}},
      {"one heavy old entry goes before many light newer ones", {{1, 100}, {2, 5}, {3, 5}, {4, 5}}, 100, {1, 2, 3}},
      {"the last frames' entries stay even past the budget", {{98, 50}, {99, 50}, {100, 50}, {1, 5}}, 40, {0, 1, 2}},
      {"entries of one frame go together", {{5, 10}, {5, 10}, {9, 10}, {5, 10}}, 30, {2}},
      {"a frame goes whole even when part of it would do", {{5, 30}, {5, 30}, {9, 30}}, 80, {2}},
  };
  for (const WeighCase& trim : cases) {
    SCOPED_TRACE(trim.name);
    std::map<int, std::pair<std::uint64_t, std::size_t>> cache;
    // Starts as the sum of the cached weights; the trim lowers it by what it removes, so it must
    // match left afterwards.
    std::size_t total = 0;
    for (std::size_t index = 0; index < trim.entries.size(); ++index) {
      cache[static_cast<int>(index)] = trim.entries[index];
      total += trim.entries[index].second;
    }
    drop_least_recent_by_weight(
        cache, total, trim.budget, 100, 3, [](const auto& entry) { return entry.first; },
        [](const auto& entry) { return entry.second; });
    std::set<int> kept;
    std::size_t left = 0;
    for (const auto& [key, entry] : cache) {
      kept.insert(key);
      left += entry.second;
    }
    EXPECT_EQ(kept, trim.kept);
    EXPECT_EQ(total, left) << "the running total follows what went";
  }
}

}  // namespace
}  // namespace toolkit
