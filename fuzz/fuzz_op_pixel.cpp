// links: pixel_drano_mock
// A stored AI operation read from untrusted bytes: decoding must fail cleanly or give an
// operation that encodes back to bytes which decode to the same operation; small operations
// then run on the mock, which must answer an image that keeps its length invariant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pixel_drano_mock/pixel_drano_mock.hpp"

namespace {

using namespace pixel_drano_core;

// Keeps each run small: the mock may legitimately build images of up to 4 GiB.
bool pequena(const OpPixel& op) {
  if (const auto* g = std::get_if<OpPixel::Generar>(&op)) return std::uint64_t{g->ancho} * g->alto <= 4096;
  if (const auto* g = std::get_if<OpPixel::GenerarSembrado>(&op)) return std::uint64_t{g->ancho} * g->alto <= 4096;
  if (const auto* e = std::get_if<OpPixel::Escalar>(&op)) return e->factor <= 16;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto op = OpPixel::decodificar(bytes);
  if (!op) {
    (void)op.error().mensaje();
    return 0;
  }
  auto otra_vez = op->codificar();
  if (!otra_vez) std::abort();  // every decoded text is UTF-8, so it must encode
  auto vuelta = OpPixel::decodificar(*otra_vez);
  if (!vuelta || !(*vuelta == *op)) std::abort();

  if (!pequena(*op)) return 0;
  // A 5 × 3 input made of the same bytes, so the pixel steps see varied colours.
  std::vector<std::uint8_t> px(5 * 3 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = size ? data[i % size] : 0;
  auto in = Imagen::nueva(5, 3, std::move(px));
  if (!in) std::abort();
  auto r = pixel_drano_mock::ProveedorMock::nuevo().aplicar(*op, std::move(*in));
  if (!r) {
    (void)r.error().mensaje();
    return 0;
  }
  if (std::uint64_t{r->ancho()} * r->alto() * 4 != r->pixels().size()) std::abort();
  if (!op->necesita_entrada()) return 0;
  const std::uint32_t f = std::holds_alternative<OpPixel::Escalar>(*op)
                              ? std::max<std::uint32_t>(std::get<OpPixel::Escalar>(*op).factor, 1)
                              : 1;
  if (r->ancho() != 5 * f || r->alto() != 3 * f) std::abort();
  return 0;
}
