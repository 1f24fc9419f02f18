#pragma once
// Helpers shared by the document-model tests: hex bytes, encoding round trips.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "morvex_core/codificacion.hpp"
#include "platform/testkit/bytes.hpp"

namespace morvex_core::prueba {

using platform::testkit::hex;  // "80 04 c0" → bytes; blanks and commas are ignored

template <class T>
std::vector<std::uint8_t> bytes_de(const T& v) {
  codificacion::Writer w;
  codificacion::escribir(w, v);
  return std::move(w.out);
}

template <class T>
std::expected<T, codificacion::Error> desde(const std::vector<std::uint8_t>& b) {
  codificacion::Reader r(b);
  return codificacion::leer<T>(r);
}

inline std::vector<std::uint8_t> unir(std::initializer_list<std::vector<std::uint8_t>> partes) {
  std::vector<std::uint8_t> out;
  for (const auto& p : partes) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Readable ids and hashes: every byte `b`.
inline Id id_de(std::uint8_t b) {
  Id i{};
  i.fill(b);
  return i;
}
inline Digest digest(std::uint8_t b) {
  Digest d{};
  d.fill(b);
  return d;
}

struct CasoMalo {
  const char* nombre;
  std::vector<std::uint8_t> bytes;
  codificacion::Error error;
};

// Each input must fail to decode as a `T`, with the case's error.
template <class T>
void esperar_fallos(const std::vector<CasoMalo>& casos) {
  for (const auto& c : casos) {
    auto r = desde<T>(c.bytes);
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
  }
}

}  // namespace morvex_core::prueba

// The model's tests live in its namespace and use these unqualified.
namespace morvex_core {
using prueba::bytes_de;
using prueba::desde;
using prueba::digest;
using prueba::hex;
using prueba::id_de;
using prueba::unir;
}  // namespace morvex_core
