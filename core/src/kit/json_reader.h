// The quick strict reader's two ways of not building a value it reads:
// checking a text against the strict reader's rules alone, and reading an
// object whose one large member is checked but left as text, for readers
// that may never need that member (a received message meant for another
// client drops its document unbuilt).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace quro_core::kit {

// A text that one thread writes while another reads it: a reader given one
// reads what has arrived and waits for more where it ends. The bytes never
// move; the writer only adds to them, and says when they end.
class ArrivingText {
 public:
  explicit ArrivingText(const char* data) : data_(data) {}
  virtual ~ArrivingText() = default;
  ArrivingText(const ArrivingText&) = delete;
  ArrivingText& operator=(const ArrivingText&) = delete;

  // Writer: the first `size` bytes are there (never fewer than before).
  void arrived(std::size_t size);
  // Writer: nothing more comes; `whole` when the text ends here, else it is
  // refused (cut short, too long) whatever a reader made of it.
  void ended(bool whole);

  [[nodiscard]] const char* data() const { return data_; }
  // Reader: waits until more than `seen` bytes are there or the text has
  // ended; the bytes there. (A reader asks only when it needs more, so a
  // text can also be made to arrive as its reader asks for it.)
  [[nodiscard]] virtual std::size_t wait_beyond(std::size_t seen) const;
  // Reader, once the text ended: whether it is whole.
  [[nodiscard]] bool whole() const { return (state_.load(std::memory_order_acquire) & kWhole) != 0; }

 private:
  static constexpr std::uint64_t kEnded = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kWhole = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kSize = kWhole - 1;

  // A waiting reader is woken once this much more has arrived (or the text
  // ended): on a busy machine a thread woken also waits to be run again, so
  // the fewer wake-ups the better. A reader that looks without waiting sees
  // every byte as it arrives.
  static constexpr std::size_t kWakeBytes = 256 * 1024;

  const char* data_;
  // The size, with the two end flags above it: one word, so a reader waits
  // on both at once.
  std::atomic<std::uint64_t> state_{0};
  std::size_t woken_at_ = 0;  // the writer's own: the size at the last wake
};

// Whether `read_strict_ordered(text, limits)` would give a value.
[[nodiscard]] bool check_strict(std::string_view text, ParseLimits limits = {});

// Which member `read_strict_holding` holds back.
struct Hold {
  std::string_view name;
  std::size_t min_bytes = 0;
  // Built as any other all the same when a member of this name, read
  // before it, equals `*unless_value` (as `json_equal` compares).
  std::string_view unless_name;
  const nlohmann::ordered_json* unless_value = nullptr;
};

struct HoldingRead {
  // The value read; the held member, if any, is null in its place.
  nlohmann::ordered_json value;
  // The held member's value as it stands in the text read (empty when
  // nothing was held); `build_held` makes it a value.
  std::string_view held;
};

// Takes exactly the texts that `read_strict_ordered` takes. When the value
// is an object with a member `hold.name` whose value is an object or array
// of at least `hold.min_bytes` of text, that value is checked by the same
// rules but not built (see `Hold` for the exception). The same value as
// `read_strict_ordered` is the read value with `build_held(held, limits)`
// put in the member's place.
[[nodiscard]] std::optional<HoldingRead> read_strict_holding(std::string_view text, const Hold& hold,
                                                             ParseLimits limits = {});

// The held value of a `read_strict_holding` with the same `limits`; none
// only when allocation fails.
[[nodiscard]] std::optional<nlohmann::ordered_json> build_held(std::string_view held, ParseLimits limits = {});

// `read_strict_ordered` and `read_strict_holding` of a text as it arrives:
// the same values, and none for a text that ends refused. They return only
// once the text has ended or they refused what arrived.
[[nodiscard]] std::optional<nlohmann::ordered_json> read_strict_ordered(const ArrivingText& text,
                                                                       ParseLimits limits = {});
[[nodiscard]] std::optional<HoldingRead> read_strict_holding(const ArrivingText& text, const Hold& hold,
                                                             ParseLimits limits = {});

}  // namespace quro_core::kit
