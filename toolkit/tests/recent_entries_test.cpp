#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "toolkit/recent_entries.h"

namespace toolkit {
namespace {

struct TrimCase {
  const char* name;
  // Each entry's key is its position; the value is the frame that last used it.
  std::vector<std::uint64_t> last_used;
  std::size_t budget;
  std::uint64_t frame;
  std::set<int> kept;
};

TEST(RecentEntries, OverTheBudgetTheLeastRecentGoFirstAndRecentOnesStay) {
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

}  // namespace
}  // namespace toolkit
