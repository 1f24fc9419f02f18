// links: foreign_svg_filtros platform_svg platform_pixmap platform_geometry platform_numeric
// dict: svg
// Filters come from imported SVG files: every filter the parser accepts must run on a pixmap
// without crashing, hanging or growing without bound, and leave premultiplied pixels behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foreign_svg_filtros/filtro.hpp"

namespace {

namespace fl = platform::svg::filter;
using platform::pixmap::Pixmap;

void require(bool ok) {
  if (!ok) std::abort();
}

// Valid premultiplied noise, the same every run.
Pixmap fuente(std::uint32_t lado) {
  Pixmap p = Pixmap::try_create(lado, lado).value();
  std::uint32_t s = 12345;
  auto d = p.data();
  for (std::size_t i = 0; i < d.size(); i += 4) {
    s = s * 1103515245u + 12345u;
    const std::uint8_t a = static_cast<std::uint8_t>(s >> 24);
    for (int c = 0; c < 3; ++c) d[i + c] = static_cast<std::uint8_t>(a ? (s >> (8 * c)) % (a + 1u) : 0);
    d[i + 3] = a;
  }
  return p;
}

void correr(const fl::Filter& f) {
  constexpr std::uint32_t kLado = 24;
  // The filter region mapped onto the pixmap, so that every primitive runs at a small size
  // while its lengths still pass through the scale factors; then once as written.
  const float w = f.rect.width(), h = f.rect.height();
  const float a = kLado / w, d = kLado / h;
  for (const auto ts : {foreign_svg_filtros::filtro::Transform{a, 0, 0, d, -f.rect.left * a, -f.rect.top * d},
                        foreign_svg_filtros::filtro::Transform{}}) {
    // Only regions the size of a small icon as written: larger ones are the budget's business,
    // which the tests cover, and would only slow the search.
    if (ts.is_identity() && !(w <= 64 && h <= 64)) continue;
    Pixmap p = fuente(kLado);
    foreign_svg_filtros::filtro::apply(f, ts, p);
    require(p.width() == kLado && p.height() == kLado);
    auto px = p.data();
    for (std::size_t i = 0; i < px.size(); i += 4)
      require(px[i] <= px[i + 3] && px[i + 1] <= px[i + 3] && px[i + 2] <= px[i + 3]);
  }
}

void visitar(const platform::svg::Group& g) {
  for (const auto& f : g.filters) correr(*f);
  for (const auto& n : g.children)
    if (const auto* h = std::get_if<platform::svg::Group>(&n)) visitar(*h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto t = platform::svg::parse(std::span<const std::uint8_t>(data, size));
  if (t) visitar(t->root);
  return 0;
}
