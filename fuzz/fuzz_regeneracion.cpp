// links: morvex_ops pixel_drano_mock morvex_core morvex_tiles foreign_svg_filtros
// Regeneration of small canvases built from the input: any graph of derived and compound layers
// (missing, own or cyclic mothers, buffers absent or of another size, arbitrary adjustment and
// filter numbers, arbitrary AI parameters) must end in a result or an error, never a crash, and
// every layer it answers is fresh and names a stored canvas-sized buffer.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_ops/ia.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "pixel_drano_mock/pixel_drano_mock.hpp"

namespace {

using namespace morvex_core;
namespace fm = morvex_core::filtro;
using u8 = std::uint8_t;

void require(bool ok) {
  if (!ok) std::abort();
}

struct Lector {
  std::span<const u8> d;
  std::size_t i = 0;
  u8 byte() { return i < d.size() ? d[i++] : 0; }
  float real() {
    std::uint32_t b = 0;
    for (int k = 0; k < 4; ++k) b = b << 8 | byte();
    return std::bit_cast<float>(b);
  }
  std::vector<u8> bytes(std::size_t n) {
    std::vector<u8> v;
    for (std::size_t k = 0; k < n; ++k) v.push_back(byte());
    return v;
  }
};

OpLocal op_local(Lector& r) {
  switch (r.byte() % 11) {
    case 0: return OpLocal::Invertir{};
    case 1: return OpLocal::Brillo{r.real()};
    case 2: return OpLocal::Contraste{r.real()};
    case 3: return OpLocal::Niveles{r.real(), r.real(), r.real()};
    case 4: return OpLocal::Blur{r.real()};
    case 5: return OpLocal::Opacidad{r.real()};
    case 6: return OpLocal::Saturacion{r.real()};
    case 7: return OpLocal::Tonalidad{r.real()};
    case 8: return OpLocal::EspejarH{};
    case 9: return OpLocal::EspejarV{};
    default: {
      OpLocal::Curvas c;
      for (int k = r.byte() % 5; k > 0; --k) c.puntos.push_back({r.real(), r.real()});
      return c;
    }
  }
}

fm::Filtro filtro_de(Lector& r, std::uint32_t w, std::uint32_t h) {
  const fm::Entrada fuente = fm::Entrada::FuenteGrafica{};
  fm::Filtro f{{0, 0, float(w), float(h)}, {}};
  if (r.byte() & 1) {
    const fm::Rectangulo region{r.real(), r.real(), r.real(), r.real()};
    // Regions far larger than the canvas are the filter engine's budget's business (its own
    // target covers them) and would only slow this search down.
    const auto pequeno = [](float v) { return std::isnan(v) || std::fabs(v) <= 64; };
    if (pequeno(region.ancho) && pequeno(region.alto)) f.region = region;
  }
  for (int k = r.byte() % 3; k > 0; --k) {
    fm::Clase c = fm::Clase::Inundar{{r.byte(), r.byte(), r.byte(), r.byte()}};
    switch (r.byte() % 5) {
      case 0: c = fm::Clase::Desenfoque{fuente, r.real(), r.real()}; break;
      case 1: c = fm::Clase::Correr{fuente, r.real(), r.real()}; break;
      case 2: c = fm::Clase::Embaldosar{fuente}; break;
      case 3: c = fm::Clase::Matriz{fuente, fm::MatrizColor::Saturar{r.real()}}; break;
      default: break;
    }
    f.primitivas.push_back(fm::Primitiva{std::nullopt, "", bool(r.byte() & 1), std::move(c)});
  }
  return f;
}

// Parameters the mock would answer with an image far larger than the canvas are left out: the
// search would spend its time allocating them.
bool cabe_en_el_mock(std::span<const u8> params) {
  using pixel_drano_core::OpPixel;
  const auto op = morvex_ops::op_pixel_desde_params(params);
  if (!op) return true;
  if (const auto* g = std::get_if<OpPixel::Generar>(&*op)) return std::uint64_t{g->ancho} * g->alto <= 4096;
  if (const auto* g = std::get_if<OpPixel::GenerarSembrado>(&*op)) return std::uint64_t{g->ancho} * g->alto <= 4096;
  if (const auto* e = std::get_if<OpPixel::Escalar>(&*op)) return e->factor <= 8;
  return true;
}

void comprobar(const Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, const std::vector<Capa>& hechas) {
  for (const Capa& c : hechas) {
    const Capa* actual = lienzo.capa(c.id);
    // (Not ==: the numbers of an adjustment or a filter may be NaN.)
    require(actual && actual->hash == c.hash && actual->origen.index() == c.origen.index());
    const auto* d = std::get_if<OrigenCapa::Derivada>(&actual->origen);
    const auto* k = std::get_if<OrigenCapa::Compuesta>(&actual->origen);
    require((d && d->frescura == Frescura::Fresca) || (k && k->frescura == Frescura::Fresca));
    const auto bytes = almacen.traer(c.hash);
    require(bytes && bytes->size() == std::size_t{lienzo.ancho} * lienzo.alto * 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Lector r{{data, size}};
  const std::uint32_t w = 1 + r.byte() % 12, h = 1 + r.byte() % 12;
  const std::size_t n = 1 + r.byte() % 8;
  std::vector<Id> ids(n);
  for (std::size_t k = 0; k < n; ++k) ids[k] = Id{u8(k + 1), r.byte()};

  Lienzo lienzo{w, h, {}};
  morvex_tiles::AlmacenEnMemoria almacen;
  const pixel_drano_mock::ProveedorMock mock;
  for (std::size_t k = 0; k < n; ++k) {
    Digest hash{};
    switch (r.byte() % 4) {
      case 0: hash = almacen.insertar(r.bytes(std::size_t{w} * h * 4)); break;
      case 1: hash = almacen.insertar(r.bytes(r.byte())); break;
      case 2: hash = Digest{r.byte(), 1}; break;  // never stored
      default: break;
    }
    const u8 m = r.byte() % (n + 1);
    const Id madre = m < n ? ids[m] : Id{0xff};
    const Frescura frescura = r.byte() & 1 ? Frescura::Stale : Frescura::Fresca;
    OrigenCapa origen = OrigenCapa::Propia{};
    switch (r.byte() % 5) {
      case 1: origen = OrigenCapa::Derivada{madre, TransformacionPixel::Local{op_local(r)}, frescura}; break;
      case 2: origen = OrigenCapa::Derivada{madre, TransformacionPixel::Filtro{filtro_de(r, w, h)}, frescura}; break;
      case 3: {
        auto params = r.bytes(r.byte() % 24);
        if (!cabe_en_el_mock(params)) break;
        TransformacionPixel t = TransformacionPixel::Ia{"m", std::nullopt, params};
        if (r.byte() & 1) t = TransformacionPixel::IaAtestada{"m", std::nullopt, std::move(params), {}};
        origen = OrigenCapa::Derivada{madre, std::move(t), frescura};
        break;
      }
      case 4: {
        std::vector<Id> madres;
        for (int j = r.byte() % 4; j > 0; --j) madres.push_back(ids[r.byte() % n]);
        origen = OrigenCapa::Compuesta{std::move(madres), OpCompuesta::Booleano{OpBooleano(r.byte() % 3)}, frescura};
        break;
      }
      default: break;
    }
    Capa c = Capa::raster("c", hash);
    c.id = ids[k];
    c.origen = std::move(origen);
    lienzo.apilar(std::move(c));
  }
  if (r.byte() & 1) almacen.preparar(lienzo, {});
  // Starting the batch's threads costs far more than regenerating a 12 × 12 canvas (under
  // AddressSanitizer each maps and clears its stacks): one input in four has them.
  std::optional<foreign_svg_filtros::filtro::HilosEnEsteHilo> un_hilo;
  if (r.byte() % 4 != 3) un_hilo.emplace(1u);

  Lienzo sin_ia = lienzo;
  if (const auto hechas = morvex_ops::regenerar_stale(sin_ia, almacen)) comprobar(sin_ia, almacen, *hechas);
  if (const auto hechas = morvex_ops::regenerar_stale_con_ia(lienzo, almacen, mock)) comprobar(lienzo, almacen, *hechas);
  else (void)hechas.error().mensaje();
  return 0;
}
