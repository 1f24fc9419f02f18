/*
 * Fills a value by recursion over its type: sembrar makes an empty value and passes it to a
 * Sembrador, uno picks a branch at compile time, and records go to campos with the Sembrador as
 * visitor. A single generator feeds every draw in order, so the same seed, type and con_nan give
 * the same value, and an added field shifts the values drawn after it.
 */
#pragma once
// Random document values for round-trip tests, driven by the same field lists as the encoding
// so that every field and every case of every record is reached.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "campos_documento.hpp"

namespace morvex_core::compacto {

class Sembrador {
 public:
  // `con_nan`: floats may be NaN (with payloads); otherwise every float compares equal to
  // itself, so decoded values can be checked with ==.
  Sembrador(std::uint32_t semilla, bool con_nan) : rng_(semilla), con_nan_(con_nan) {}

  template <class... T>
  void operator()(T&... v) {
    (uno(v), ...);
  }

 private:
  // n must not be zero. Taking the remainder of the raw output, unlike
  // std::uniform_int_distribution, gives the same numbers with every standard library.
  std::uint32_t azar(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  float flotante() {
    const float especiales[] = {0.0f, -0.0f, 1.0f, 0.5f, -2.25f, 1e-42f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
    for (;;) {
      float f;
      if (azar(3) == 0) f = especiales[azar(std::size(especiales))];
      else f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
      // The set low bit keeps the mantissa non-zero, so the result is never an infinity, and azar
      // stays below bit 22, so the NaN is a signalling one. Without con_nan the azar(8) draw is
      // skipped, and a random pattern that happens to be NaN is drawn again.
      if (con_nan_ && azar(8) == 0) f = std::bit_cast<float>(0x7f800001u | azar(0x3fffff));
      if (con_nan_ || !std::isnan(f)) return f;
    }
  }

  std::string texto() {
    const char* textos[] = {"", "a", "Texto", "ñandú", "línea\nnueva", "∪ − ↔",
                            "\xF0\x9F\x8E\xA8 pincel"};
    return textos[azar(std::size(textos))];
  }

  template <class T, std::size_t... I>
  void caso(T& v, std::uint32_t idx, std::index_sequence<I...>) {
    ((idx == I ? (uno(v.template emplace<I>()), 0) : 0), ...);
  }

  // Branch order matters: byte vectors come before other vectors, whose elements go back to uno,
  // which has no branch for a single byte.
  template <class T>
  void uno(T& v) {
    if constexpr (requires { v.sembrar(*this); }) {
      v.sembrar(*this);
    } else if constexpr (std::is_same_v<T, float>) {
      v = flotante();
    } else if constexpr (std::is_same_v<T, bool>) {
      v = azar(2) == 1;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      const std::uint32_t bordes[] = {0, 127, 128, 300, 0xffffffffu};
      v = azar(2) ? bordes[azar(5)] : static_cast<std::uint32_t>(rng_());
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      const std::int32_t bordes[] = {0, -1, 1, -64, 64, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()};
      v = azar(2) ? bordes[azar(7)] : static_cast<std::int32_t>(rng_());
    } else if constexpr (std::is_enum_v<T>) {
      // Relies on the enumerators running from 0 to kCasos - 1 without gaps.
      v = static_cast<T>(azar(kCasos<T>));
    } else if constexpr (std::is_same_v<T, std::string>) {
      v = texto();
    } else if constexpr (EsArray<T>::value) {
      if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
        // Few distinct values so that hashes and ids repeat now and then.
        const std::uint8_t base = static_cast<std::uint8_t>(azar(4));
        for (auto& b : v) b = base;
        // About half of the arrays stay at one of four values; the rest differ from those in the
        // first byte only.
        if (azar(2)) v[0] = static_cast<std::uint8_t>(rng_());
      } else {
        for (auto& e : v) uno(e);
      }
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      v.resize(azar(6));
      for (auto& b : v) b = static_cast<std::uint8_t>(rng_());
    } else if constexpr (EsVector<T>::value) {
      v.resize(azar(std::is_same_v<typename T::value_type, Capa> ? 7 : 4));
      for (auto& e : v) uno(e);
    } else if constexpr (EsOpcional<T>::value) {
      if (azar(2)) uno(v.emplace());
      else v.reset();
    } else if constexpr (Suma<T>) {
      constexpr auto n = std::variant_size_v<typename T::variant>;
      caso(v, azar(n), std::make_index_sequence<n>{});
    } else if constexpr (std::is_empty_v<T>) {
    } else {
      campos(*this, v);
    }
  }

  std::mt19937 rng_;
  bool con_nan_;
};

template <class T>
T sembrar(std::uint32_t semilla, bool con_nan) {
  T v{};
  Sembrador s(semilla, con_nan);
  s(v);
  return v;
}

}  // namespace morvex_core::compacto
