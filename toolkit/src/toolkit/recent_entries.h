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

// As `drop_least_recent`, with a budget of weight (bytes) instead of a
// count, for caches whose entries differ much in size: `weight(value)` is
// what an entry weighs, and `total` is the cache's whole weight, kept up to
// date by the caller and here. Over the budget the entries used longest ago
// go first, down to three quarters of the budget; entries used in the last
// `recent` frames stay, even past it.
template <class Map, class LastUsed, class Weight>
void drop_least_recent_by_weight(Map& cache, std::size_t& total, std::size_t budget, std::uint64_t frame,
                                 std::uint64_t recent, LastUsed&& last_used, Weight&& weight) {
  if (total <= budget) return;
  const auto old = [&](std::uint64_t used) { return used + recent < frame; };
  struct Aged {
    std::uint64_t used;
    std::size_t weight;
  };
  std::vector<Aged> ages;
  ages.reserve(cache.size());
  for (const auto& item : cache) {
    if (const std::uint64_t used = last_used(item.second); old(used)) ages.push_back({used, weight(item.second)});
  }
  if (ages.empty()) return;
  std::ranges::sort(ages, {}, &Aged::used);
  const std::size_t target = budget - budget / 4;
  // The newest frame to let go: every entry of it and of older frames goes,
  // so that the entries of one frame go together.
  std::size_t left = total;
  std::uint64_t cutoff = 0;
  for (std::size_t index = 0; index < ages.size() && left > target;) {
    cutoff = ages[index].used;
    for (; index < ages.size() && ages[index].used == cutoff; ++index) left -= ages[index].weight;
  }
  std::erase_if(cache, [&](const auto& item) {
    const std::uint64_t used = last_used(item.second);
    if (!old(used) || used > cutoff) return false;
    total -= weight(item.second);
    return true;
  });
}

}  // namespace toolkit
