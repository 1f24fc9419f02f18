// links: morvex_core
// Canvas and storage-object decoding from untrusted bytes: decoding must fail cleanly or give
// a value that encodes back to bytes which decode to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "morvex_core/lienzo.hpp"
#include "morvex_core/objeto.hpp"

namespace {

void comprobar_lienzo(std::span<const std::uint8_t> datos) {
  using namespace morvex_core;
  auto l = lienzo::decodificar(datos);
  if (!l) {
    (void)l.error().mensaje();
    return;
  }
  // Byte equality of the re-encodings is bit equality of the values (NaN payloads included).
  const auto bytes = lienzo::codificar(*l);
  auto otra = lienzo::decodificar(bytes);
  if (!otra || lienzo::codificar(*otra) != bytes) std::abort();
  if (bytes.size() > datos.size()) std::abort();  // re-encoding only normalises varints
  (void)l->huella();
  (void)l->orden_regeneracion();
  auto o = lienzo::lienzo_a_objeto(*l);
  if (!o) std::abort();
  auto desde = lienzo::lienzo_desde_objeto(*o);
  if (!desde || lienzo::codificar(*desde) != bytes) std::abort();
}

void comprobar_objeto(std::span<const std::uint8_t> datos) {
  using namespace morvex_core;
  auto o = Objeto::deserializar(datos);
  if (!o) return;
  auto bytes = o->serializar();
  if (!bytes) std::abort();
  auto otro = Objeto::deserializar(*bytes);
  if (!otro || *otro != *o) std::abort();
  if (auto l = lienzo::lienzo_desde_objeto(*o)) (void)lienzo::codificar(*l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> datos(data, size);
  comprobar_lienzo(datos);
  comprobar_objeto(datos);
  return 0;
}
