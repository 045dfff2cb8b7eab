// Rules shared by the live preview records and their receivers: board
// coordinate bounds, the PDF attachment of ink and text, the per-sender order
// pair, and the age at which a received preview stops being shown.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "kit/clock.h"
#include "kit/uuid.h"
#include "model.h"

namespace quro_core::scene::live {

// How far from the origin a previewed coordinate may lie, in board units.
inline constexpr float kBoardLimit = 1'000'000.0f;
// How long a received preview is shown without a newer one.
inline constexpr std::chrono::seconds kPreviewLife{3};

// |value| <= 1 000 000; NaN fails, and so does infinity.
inline bool within_board(float value) { return std::fabs(value) <= kBoardLimit; }
inline bool on_board(model::XY point) {
  return std::isfinite(point.x) && std::isfinite(point.y) && within_board(point.x) && within_board(point.y);
}

// A page only with a parent, and an attached record's base size at least 1
// by 1. (Parent and page are never nil here: the decoders read a zero id as
// absent, and `valid` refuses a nil one a caller put in.)
inline bool attachment_ok(const std::optional<kit::Uuid>& parent, const std::optional<kit::Uuid>& page,
                          model::XY base_size) {
  if (parent && *parent == kit::Uuid()) return false;
  if (page && (*page == kit::Uuid() || !parent)) return false;
  if (parent && !(base_size.x >= 1 && base_size.y >= 1)) return false;
  return true;
}

using OrderPair = std::pair<std::uint64_t, std::uint64_t>;  // (author version, sequence)

// Advances `sender`'s order pair to `pair` and answers true, or answers false
// when the pair is not above the stored one, or when the sender is new and
// `limit` senders are already known.
inline bool admit_order(std::map<std::string, OrderPair>& order, const std::string& sender, OrderPair pair,
                        std::size_t limit) {
  const auto found = order.find(sender);
  if (found != order.end()) {
    if (pair <= found->second) return false;
    found->second = pair;
    return true;
  }
  if (order.size() >= limit) return false;
  order.emplace(sender, pair);
  return true;
}

// Received at `at`, is the preview still shown at `now`? Whole seconds of age
// below 3; a clock that seems to run backwards counts as age zero.
inline bool young(kit::MonotonicTime at, kit::MonotonicTime now) {
  if (now <= at) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - at) < kPreviewLife;
}

// What a receiver of settled previews (ink strokes, eraser trails) keeps per
// sender: the newest preview with the time it arrived (`Entry::at`), the
// order pair, and the object that is already on the board, whose late records
// are refused.
template <typename Entry>
struct SenderBooks {
  std::map<std::string, Entry> previews;
  std::map<std::string, OrderPair> order;
  std::map<std::string, kit::Uuid> settled;

  // Admits `pair` for `sender` (see `admit_order`) unless `object` is the
  // sender's settled one.
  bool admit(const std::string& sender, OrderPair pair, const kit::Uuid& object, std::size_t limit) {
    if (!admit_order(order, sender, pair, limit)) return false;
    const auto found = settled.find(sender);
    return found == settled.end() || found->second != object;
  }
  void settle(const std::string& sender, const kit::Uuid& object) {
    previews.erase(sender);
    settled.insert_or_assign(sender, object);
  }
  void clear() {
    previews.clear();
    order.clear();
    settled.clear();
  }
  // Keeps previews of kept senders still young at `now`, and the order and
  // settled entries of kept senders.
  void retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep) {
    std::erase_if(previews, [&](const auto& entry) { return !keep(entry.first) || !young(entry.second.at, now); });
    std::erase_if(order, [&](const auto& entry) { return !keep(entry.first); });
    std::erase_if(settled, [&](const auto& entry) { return !keep(entry.first); });
  }
};

}  // namespace quro_core::scene::live
