// The newest clock that each peer's hellos showed, kept on the teacher.
//
// A hello can reach the teacher long after a later one of the same peer:
// through a cut the call's path holds what it could not deliver and brings
// it minutes later, past the transport's one-minute memory of what it
// delivered already. Such a hello shows where its sender stood then; the
// recovery it asks for would replay what the sender holds by now, and a
// long replay holds the class's own commits to that student back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.h"

namespace quro_core::realtime {

class HelloClocks {
 public:
  // A hello stamped further back than this behind the newest says its
  // sender's clock was set back, not that the hello came late.
  static constexpr std::chrono::minutes kLongestLate{10};
  // Hellos that keep coming stamped behind the newest, none ahead, for this
  // long say the same: a late one comes among the sender's newer hellos,
  // which come every 3 s.
  static constexpr std::chrono::seconds kSetBackAfter{10};

  // Whether a hello of `sender` stamped `clock_ms`, arriving at `now`, left
  // before one heard already, and by how many milliseconds; none when it
  // is the newest (remembered as such), unstamped, or its sender's clock
  // was set back.
  [[nodiscard]] std::optional<std::int64_t> late(std::string_view sender, std::optional<std::int64_t> clock_ms,
                                                 kit::MonotonicTime now) {
    if (!clock_ms) return std::nullopt;
    const auto [found, fresh] = newest_.try_emplace(std::string(sender), Newest{*clock_ms, std::nullopt});
    if (fresh) return std::nullopt;
    Newest& newest = found->second;
    const std::int64_t behind = newest.clock_ms - *clock_ms;
    const bool set_back = behind > std::chrono::milliseconds(kLongestLate).count() ||
                          (newest.behind_since && now - *newest.behind_since > kSetBackAfter);
    if (behind <= 0 || set_back) {
      newest = Newest{*clock_ms, std::nullopt};
      return std::nullopt;
    }
    if (!newest.behind_since) newest.behind_since = now;
    return behind;
  }

 private:
  struct Newest {
    std::int64_t clock_ms = 0;
    // When the first hello behind it came, if none ahead came since.
    std::optional<kit::MonotonicTime> behind_since;
  };
  std::map<std::string, Newest, std::less<>> newest_;
};

}  // namespace quro_core::realtime
