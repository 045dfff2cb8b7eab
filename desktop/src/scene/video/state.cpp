/*
 * Turns the JSON text a player reports into a State and keeps seek targets inside the duration.
 * read_state parses the text and passes the result to state_fill, which copies the keys that are
 * present over the defaults and gives up at the first unusable value. A failed report is dropped
 * whole, so a caller gets either the complete report or a default State with only the error set.
 */
#include "scene/video/state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace scene::video {

namespace {

namespace kit = quro_core::kit;

// An absent key is a success that leaves `into` at its default; only a failed read gives false.
template <class T>
bool state_take(quro_core::Result<std::optional<T>> found, T& into) {
  if (!found) return false;
  if (*found) into = **found;
  return true;
}

bool state_fill(const nlohmann::json& json, State& state) {
  if (!json.is_object()) return false;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  auto read_width = kit::get_optional_uint64(json, "width");
  auto read_height = kit::get_optional_uint64(json, "height");
  if (!read_width || !read_height) return false;
  width = *read_width;
  height = *read_height;
  // Checked before narrowing, because the cast would turn a width of 4294967296 into 0.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if ((width && *width > kMax) || (height && *height > kMax)) return false;
  if (width) state.width = static_cast<std::uint32_t>(*width);
  if (height) state.height = static_cast<std::uint32_t>(*height);
  return state_take(kit::get_optional_bool(json, "ready"), state.ready) &&
         state_take(kit::get_optional_bool(json, "playing"), state.playing) &&
         state_take(kit::get_optional_bool(json, "muted"), state.muted) &&
         state_take(kit::get_optional_double(json, "volume"), state.volume) &&
         state_take(kit::get_optional_bool(json, "seeking"), state.seeking) &&
         state_take(kit::get_optional_double(json, "position"), state.position) &&
         state_take(kit::get_optional_double(json, "duration"), state.duration) &&
         state_take(kit::get_optional_string(json, "error"), state.error);
}

}  // namespace

State read_state(std::string_view text) {
  auto json = kit::parse_strict(text);
  State state;
  if (json && state_fill(*json, state)) return state;
  // A fresh State, since state_fill may have written some fields before it failed.
  State broken;
  broken.error = kStateUnreadable;
  return broken;
}

double clamp_to_duration(double seconds, double duration) {
  // This must come before the clamp: std::clamp is undefined when the upper bound lies below the
  // lower one.
  if (!(duration > 0)) duration = 0;  // negative and NaN alike
  if (std::isnan(seconds)) seconds = 0;
  return std::clamp(seconds, 0.0, duration);
}

}  // namespace scene::video
