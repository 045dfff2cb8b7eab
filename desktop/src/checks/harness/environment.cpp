/*
 * Wraps `getenv` as a replaceable lookup and filters its values for valid text.
 */
#include "checks/harness/environment.h"

#include <cstdlib>

#include "kit/text.h"

namespace workspace::checks {

Lookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    // Unset must be caught before a string is built from the null pointer; a variable set to
    // nothing still yields an empty string.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::string> text(const Lookup& lookup, std::string_view name) {
  std::optional<std::string> value = lookup(name);
  if (!value || !quro_core::kit::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace workspace::checks
