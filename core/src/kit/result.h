// Failures as values: a `Result<T>` holds the value or the finished message
// for the user (Simplified Chinese where the user sees it).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quro_core {

// A value or the reason there is none. It is a `std::expected` in every way
// but one: a caller cannot drop it without saying so (`(void)`), so no
// failure goes unnoticed. `E` is the finished message unless a module needs
// a kind of failure its caller tells apart.
template <class T, class E = std::string>
class [[nodiscard]] Result : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

// Comparisons as `std::expected` compares. Without these exact matches a
// comparison would be ambiguous between the library's comparisons of the
// base and their reversed forms.
template <class T, class E, class U, class F>
constexpr bool operator==(const Result<T, E>& left, const Result<U, F>& right) {
  return static_cast<const std::expected<T, E>&>(left) == static_cast<const std::expected<U, F>&>(right);
}
template <class T, class E, class U>
constexpr bool operator==(const Result<T, E>& left, const U& right) {
  return static_cast<const std::expected<T, E>&>(left) == right;
}

// The success value of a `Result<void>`.
inline Result<void> ok() { return {}; }

// The failure with `message`, for a `Result` of any value type.
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}
inline std::unexpected<std::string> fail(std::string_view message) { return fail(std::string(message)); }
inline std::unexpected<std::string> fail(const char* message) { return fail(std::string(message)); }

}  // namespace quro_core

// Propagates a failure in one line and keeps the happy path flat:
//   QURO_TRY(auto url, parse(text));
//   QURO_TRY_VOID(save(path, bytes));
#define QURO_CONCAT_INNER(a, b) a##b
#define QURO_CONCAT(a, b) QURO_CONCAT_INNER(a, b)
#define QURO_TRY_IMPL(tmp, decl, expr)                          \
  auto tmp = (expr);                                           \
  if (!tmp) return std::unexpected<std::string>(std::move(tmp).error()); \
  decl = std::move(*tmp)
#define QURO_TRY(decl, expr) QURO_TRY_IMPL(QURO_CONCAT(quro_try_, __LINE__), decl, expr)
#define QURO_TRY_VOID(expr)                                                   \
  do {                                                                        \
    if (auto quro_try_void = (expr); !quro_try_void)                          \
      return std::unexpected<std::string>(std::move(quro_try_void).error()); \
  } while (0)
