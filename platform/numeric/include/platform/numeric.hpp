#pragma once
// Number conversions that behave the same everywhere: saturating float→int casts,
// the two rounding rules, and the program's float text (shortest round trip, no exponent).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace platform::numeric {

// Truncates toward zero and clamps into T's range; NaN becomes 0.
template <typename T, typename F>
constexpr T saturar(F v) noexcept {
  static_assert(std::is_integral_v<T> && std::is_floating_point_v<F>);
  if (v != v) return T{0};
  // The bounds are compared as long double so that the largest values of 64-bit types,
  // which are not exact in float or double, still clamp instead of overflowing the cast.
  const long double x = static_cast<long double>(v);
  if (x <= static_cast<long double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (x >= static_cast<long double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(x);
}

// Whether this processor runs AVX2, asked once: the vectorised kernels pick their loops by it
// and give the same bytes as the plain ones.
bool cpu_avx2() noexcept;

inline std::uint8_t sat_u8(float v) noexcept { return saturar<std::uint8_t>(v); }
inline std::int32_t sat_i32(float v) noexcept { return saturar<std::int32_t>(v); }
inline std::uint32_t sat_u32(float v) noexcept { return saturar<std::uint32_t>(v); }
inline std::int64_t sat_i64(double v) noexcept { return saturar<std::int64_t>(v); }
inline std::uint64_t sat_u64(double v) noexcept { return saturar<std::uint64_t>(v); }

// Half away from zero (2.5 → 3, −2.5 → −3).
inline float redondear(float v) noexcept { return std::round(v); }
inline double redondear(double v) noexcept { return std::round(v); }
// Ties to even (2.5 → 2, 3.5 → 4), independent of the current rounding mode.
float redondear_par(float v) noexcept;
double redondear_par(double v) noexcept;

// Shortest text that reads back to the same value, written without an exponent
// ("100000000000000000000", "0.00000015", "1", "-0"); "inf", "-inf" and "NaN".
std::string texto(float v);
std::string texto(double v);

// Fixed number of decimals, correctly rounded from the exact binary value ("{:.1}").
std::string fijo(double v, int decimales);

}  // namespace platform::numeric
