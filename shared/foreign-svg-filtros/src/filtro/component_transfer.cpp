// feComponentTransfer on straight colour, one transfer function per channel.
#include <cmath>

#include "nucleos.hpp"
#include "platform/numeric.hpp"

namespace foreign_svg_filtros::filtro::component_transfer {

namespace {

// Identity, and tables without values, leave the byte exactly as it is.
bool cambia(const fl::TransferFunction& f) {
  if (std::holds_alternative<fl::Identity>(f)) return false;
  if (const auto* t = std::get_if<fl::Table>(&f)) return !t->values.empty();
  if (const auto* d = std::get_if<fl::Discrete>(&f)) return !d->values.empty();
  return true;
}

}  // namespace

std::uint8_t transfer(const fl::TransferFunction& f, std::uint8_t byte) {
  const float c = static_cast<float>(byte) / 255.0f;
  float v = c;
  if (const auto* t = std::get_if<fl::Table>(&f)) {
    const std::size_t n = t->values.size();
    if (n == 0) return byte;
    const std::size_t k = platform::numeric::saturar<std::size_t>(std::floor(c * static_cast<float>(n - 1)));
    if (k < n - 1) {
      const float v0 = t->values[k], v1 = t->values[k + 1];
      const float nm1 = static_cast<float>(n - 1);
      v = v0 + (v1 - v0) * ((c - static_cast<float>(k) / nm1) * nm1);
    } else {
      v = t->values[n - 1];
    }
  } else if (const auto* d = std::get_if<fl::Discrete>(&f)) {
    const std::size_t n = d->values.size();
    if (n == 0) return byte;
    std::size_t k = platform::numeric::saturar<std::size_t>(std::floor(c * static_cast<float>(n)));
    if (k > n - 1) k = n - 1;
    v = d->values[k];
  } else if (const auto* l = std::get_if<fl::Linear>(&f)) {
    v = l->slope * c + l->intercept;
  } else if (const auto* g = std::get_if<fl::Gamma>(&f)) {
    v = g->amplitude * std::pow(c, g->exponent) + g->offset;
  }
  return byte_truncado(v);
}

void apply(const fl::ComponentTransfer& fe, RgbaViewMut image) {
  const fl::TransferFunction* funcs[4] = {&fe.func_r, &fe.func_g, &fe.func_b, &fe.func_a};
  for (int ch = 0; ch < 4; ++ch) {
    if (!cambia(*funcs[ch])) continue;
    // A byte in gives one byte out: the function is evaluated once per value.
    std::array<std::uint8_t, 256> tabla{};
    for (int b = 0; b < 256; ++b) tabla[b] = transfer(*funcs[ch], static_cast<std::uint8_t>(b));
    for (std::size_t i = static_cast<std::size_t>(ch); i < image.data.size(); i += 4) image.data[i] = tabla[image.data[i]];
  }
}

}  // namespace foreign_svg_filtros::filtro::component_transfer
