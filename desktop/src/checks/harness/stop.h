// How a built-in check ends when something does not hold: one English
// sentence alone on standard error, then status 1. Equality assertions print
// the compared values in the form the sign-in check has always printed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/result.h"

namespace workspace::checks {

// The sentence and a line break on standard error, flushed, then `_Exit(1)`:
// no destructor, quit handler or later line runs.
[[noreturn]] void stop(std::string_view sentence);
// The same with another exit status, for checks whose broken assumptions
// must not read as a failure line (1) or a time limit (2).
[[noreturn]] void stop(std::string_view sentence, int status);

// A line of a check's output: `line` and a line break on standard error,
// flushed.
void say(std::string_view line);

// "assertion `left == right` failed: {message}\n  left: {seen}\n right: {wanted}"
// (`op` "==" or "!="); without a message the first line ends at "failed".
std::string comparison_failure(std::string_view op, std::string_view message, std::string_view seen,
                               std::string_view wanted);

// How a compared value is shown: text as it is, numbers in decimal,
// booleans as true or false, anything with `to_text(value)` found by lookup.
inline std::string shown(std::string_view text) { return std::string(text); }
inline std::string shown(const char* text) { return std::string(text); }
inline std::string shown(const std::string& text) { return text; }
inline std::string shown(bool value) { return value ? "true" : "false"; }
std::string shown(double value);
std::string shown(float value);
template <class T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
std::string shown(T value) {
  return std::to_string(value);
}
template <class T>
  requires requires(const T& value) { to_text(value); }
std::string shown(const T& value) {
  return to_text(value);
}

template <class A, class B>
void expect_eq(std::string_view message, const A& seen, const B& wanted) {
  if (!(seen == wanted)) stop(comparison_failure("==", message, shown(seen), shown(wanted)));
}
template <class A, class B>
void expect_ne(std::string_view message, const A& seen, const B& wanted) {
  if (!(seen != wanted)) stop(comparison_failure("!=", message, shown(seen), shown(wanted)));
}
// "assertion failed: {words}" unless `holds`; `words` names the condition.
void expect(bool holds, std::string_view words);

// The value, or a stop: an error with its own text, an absent value with
// "{what} is missing".
template <class T>
T unwrap(quro_core::Result<T> result) {
  if (!result) stop(result.error());
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    return std::move(*result);
  }
}
template <class T>
T unwrap(std::optional<T> value, std::string_view what) {
  if (!value) stop(std::string(what) + " is missing");
  return std::move(*value);
}

// The `index`th entry of `list`, or a stop naming the list and its length.
template <class T>
const T& at(const std::vector<T>& list, std::size_t index, std::string_view name) {
  if (index >= list.size()) {
    stop(std::string(name) + " has no entry " + std::to_string(index) + " (it has " + std::to_string(list.size()) + ")");
  }
  return list[index];
}

}  // namespace workspace::checks
