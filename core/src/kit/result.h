// Failures as values: a `Result<T>` holds the value or the finished message
// for the user (Simplified Chinese where the user sees it).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quro_core {

template <class T>
using Result = std::expected<T, std::string>;

// The success value of a `Result<void>`.
inline constexpr std::expected<void, std::string> ok() { return {}; }

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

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
