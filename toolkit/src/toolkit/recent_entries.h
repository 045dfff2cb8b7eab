// How the caches that outlive a frame (shaped text, measured subtrees) let
// entries go. Dropping whatever a few frames did not use made a part of a
// page shown again after a few frames of another (a tab switched back, a
// popup closed over a list) shape and measure everything again, although
// nothing in it changed. So entries stay while the cache holds no more than
// its budget, whatever frame last used them; over the budget the ones used
// longest ago go first, down to three quarters of the budget, so that a
// cache at its limit is trimmed once in many frames rather than in each.
// Entries used in the last `recent` frames always stay: the window that
// draws next may want what the one before it used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace toolkit {

// Trims the map `cache` (any map with `erase_if`) as above at frame `frame`;
// `last_used(value)` is the frame that last used an entry.
template <class Map, class LastUsed>
void drop_least_recent(Map& cache, std::size_t budget, std::uint64_t frame, std::uint64_t recent, LastUsed&& last_used) {
  if (cache.size() <= budget) return;
  const auto old = [&](std::uint64_t used) { return used + recent < frame; };
  std::vector<std::uint64_t> ages;
  ages.reserve(cache.size());
  for (const auto& item : cache) {
    if (const std::uint64_t used = last_used(item.second); old(used)) ages.push_back(used);
  }
  if (ages.empty()) return;
  const std::size_t excess = cache.size() - (budget - budget / 4);
  std::uint64_t cutoff = 0;
  if (excess >= ages.size()) {
    cutoff = *std::ranges::max_element(ages);
  } else {
    std::ranges::nth_element(ages, ages.begin() + static_cast<std::ptrdiff_t>(excess - 1));
    cutoff = ages[excess - 1];
  }
  std::erase_if(cache, [&](const auto& item) {
    const std::uint64_t used = last_used(item.second);
    return old(used) && used <= cutoff;
  });
}

}  // namespace toolkit
