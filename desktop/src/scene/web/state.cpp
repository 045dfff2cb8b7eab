/*
 * Reads a native web object's report in either of its two JSON forms. web_state_fields lists the
 * fields once and read_state supplies the lookup, by key for an object or by position for an
 * array, while the web_state_value overloads check the type and store. One value of the wrong type
 * discards the whole report.
 */
#include "scene/web/state.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace scene::web {

namespace {

namespace kit = quro_core::kit;

// Null is accepted and keeps the default, which lets the array form leave a value out without
// shifting the others.
bool web_state_value(const nlohmann::json& value, bool& into) {
  if (value.is_null()) return true;
  if (!value.is_boolean()) return false;
  into = value.get<bool>();
  return true;
}
bool web_state_value(const nlohmann::json& value, std::uint64_t& into) {
  if (value.is_null()) return true;
  if (!value.is_number_unsigned()) return false;
  into = value.get<std::uint64_t>();
  return true;
}
bool web_state_value(const nlohmann::json& value, std::string& into) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  into = value.get<std::string>();
  return true;
}

// The order here is the array format: && runs left to right and stops at the first failure, so
// moving a field changes which array value it receives.
template <class F>
bool web_state_fields(State& state, F&& field) {
  return field("ready", state.ready) && field("interactive", state.interactive) && field("shown", state.shown) &&
         field("frames", state.frames) && field("nonblank", state.nonblank) && field("crashes", state.crashes) &&
         field("error", state.error) && field("title", state.title) && field("url", state.url);
}

}  // namespace

State read_state(std::string_view text) {
  auto json = kit::parse_strict(text);
  if (!json) return {};
  State state;
  bool read = false;
  if (json->is_object()) {
    read = web_state_fields(state, [&](const char* key, auto& into) {
      auto found = json->find(key);
      return found == json->end() || web_state_value(*found, into);
    });
  } else if (json->is_array() && json->size() == 9) {
    std::size_t index = 0;
    read = web_state_fields(state, [&](const char*, auto& into) { return web_state_value((*json)[index++], into); });
  }
  return read ? state : State{};
}

}  // namespace scene::web
