// The quick strict reader's two ways of not building a value it reads:
// checking a text against the strict reader's rules alone, and reading an
// object whose one large member is checked but left as text, for readers
// that may never need that member (a received message meant for another
// client drops its document unbuilt).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace quro_core::kit {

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

}  // namespace quro_core::kit
