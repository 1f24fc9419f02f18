#pragma once
// Early return for std::expected: MVX_TRY(auto x, f()); binds the value or returns the error
// (converted to the caller's error type, which must accept it implicitly).
#include <expected>
#include <utility>

#define MVX_CAT_(a, b) a##b
#define MVX_CAT(a, b) MVX_CAT_(a, b)
#define MVX_TRY_IMPL(tmp, lhs, expr)                            \
  auto tmp = (expr);                                            \
  if (!tmp) return std::unexpected(std::move(tmp).error());     \
  lhs = std::move(*tmp)
#define MVX_TRY(lhs, expr) MVX_TRY_IMPL(MVX_CAT(mvx_try_, __LINE__), lhs, expr)
// For expected<void, E>.
#define MVX_TRY_VOID(expr)                                                         \
  do {                                                                            \
    auto mvx_try_v = (expr);                                                      \
    if (!mvx_try_v) return std::unexpected(std::move(mvx_try_v).error());         \
  } while (0)
