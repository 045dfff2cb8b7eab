// How the built-in checks read the environment: through a lookup, so that
// what a check selects is tried on canned variables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace workspace::checks {

// A variable of the environment: its bytes, none when unset.
using Lookup = std::function<std::optional<std::string>(std::string_view name)>;
Lookup process_environment();

// A variable's text: none when unset or not UTF-8.
std::optional<std::string> text(const Lookup& lookup, std::string_view name);

}  // namespace workspace::checks
