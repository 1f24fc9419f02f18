#include "ops/lienzo/lienzo.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "compose.hpp"
#include "historial.hpp"
#include "huella_palabras.hpp"
#include "morvex_core/indice.hpp"
#include "morvex_paint/bandas.hpp"
#include "morvex_paint/geometria.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/fusion.hpp"
#include "ops/capas/ancestros.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "platform/large_blocks.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::lienzo {

using morvex_core::Capa;
using morvex_core::Carga;
using seleccion::compuesto_rehecho;
using seleccion::largo_ok;
using seleccion::quitar_seleccion;
using seleccion::rehacer_capas;
using seleccion::Rehacer;
using seleccion::sincronizar_overlay_seleccion;
using seleccion::traer_de;
using vandu_localize::t;
using vandu_localize::t_args;

namespace {

std::string dec(std::uint64_t v) { return std::to_string(v); }

// One coordinate moved by −origen, saturating at 0 and clamped to the new side.
std::uint32_t mover(std::uint32_t v, std::uint32_t origen, std::uint32_t lado) {
  return std::min(v > origen ? v - origen : 0u, lado);
}

bool es_grupo(const Capa& c) { return std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase); }

// The nodes a visibility walk checks at the most: the layer and its first 63 ancestors.
constexpr int kPasosVisibles = 64;

// The layer and every ancestor visible; the walk stops at a missing parent and after 64 steps.
bool visible_en_cadena(const morvex_core::IndiceCapas& l, const Capa& c) {
  const Capa* k = &c;
  for (int paso = 0; k && paso < kPasosVisibles; ++paso) {
    if (!k->visible) return false;
    k = k->padre ? l.capa(*k->padre) : nullptr;
  }
  return true;
}

bool se_aplana(const morvex_core::IndiceCapas& l, const Capa& c) { return !es_grupo(c) && visible_en_cadena(l, c); }

// Calls `f` with each id met as a parent on the walk up from `c`; the walk stops at a missing
// parent and after 64 steps, and an id may come twice on a cycle.
template <class F>
void por_ancestros(const morvex_core::IndiceCapas& l, const Capa& c, F&& f) {
  const Capa* k = &c;
  for (int paso = 0; k && k->padre && paso < 64; ++paso) {
    f(*k->padre);
    k = l.capa(*k->padre);
  }
}

// The selection turned with the canvas: its mask by the same quarter turn, its rectangle
// (cut to the canvas first) mapped.
void rotar_seleccion(model::Model& m, bool horario, std::uint32_t W, std::uint32_t H, Giro& g) {
  // The mask the turn made of this very selection mask, else the mask turned here.
  if (m.mascara_seleccion && g.mascara && g.mascara_de == *m.mascara_seleccion)
    m.mascara_seleccion = m.almacen.insertar(std::move(*g.mascara));
  else if (m.mascara_seleccion)
    if (auto b = m.almacen.traer(*m.mascara_seleccion);
        b && std::uint64_t{b->size()} == std::uint64_t{W} * H)
      m.mascara_seleccion = m.almacen.insertar(horario ? morvex_paint::rotar_buffer_90_cw_bpp(*b, W, H, 1)
                                                       : morvex_paint::rotar_buffer_90_ccw_bpp(*b, W, H, 1));
  g.mascara.reset();
  if (m.seleccion) {
    const model::CajaPx s = *m.seleccion;
    const std::uint32_t x0 = std::min(s.x0, W), x1 = std::min(s.x1, W), y0 = std::min(s.y0, H),
                        y1 = std::min(s.y1, H);
    if (x0 >= x1 || y0 >= y1) {
      quitar_seleccion(m);
      return;
    }
    // Clockwise (x, y) → (H − 1 − y, x); anticlockwise (x, y) → (y, W − 1 − x).
    m.seleccion = horario ? model::CajaPx{H - y1, x0, H - y0, x1} : model::CajaPx{y0, W - x1, y1, W - x0};
  }
  sincronizar_overlay_seleccion(m);
}

// The composite of a canvas that composition reaches only one plain raster layer of (Normal,
// opacity 1, no mask, not clipped, at the top level) with the pixels of `imagen`: one blend
// over nothing gives back every pixel, except that a fully clear one loses its colour.
model::Imagen compuesto_de_una_capa(const model::Imagen& imagen) {
  const auto px = imagen->pixels();
  const std::uint64_t w = imagen->width(), h = imagen->height();
  std::atomic<bool> sin_color{true};
  auto con_color = [](const std::uint8_t* p) { return p[3] == 0 && (p[0] | p[1] | p[2]) != 0; };
  morvex_paint::en_bandas(h, w * h, [&](std::uint64_t desde, std::uint64_t hasta) {
    for (const std::uint8_t *p = px.data() + 4 * w * desde, *fin = px.data() + 4 * w * hasta; p != fin; p += 4)
      if (con_color(p)) {
        sin_color = false;
        return;
      }
  });
  if (sin_color) return imagen;
  std::vector<std::uint8_t> limpio(px.begin(), px.end());
  for (std::size_t i = 0; i < limpio.size(); i += 4)
    if (con_color(limpio.data() + i)) limpio[i] = limpio[i + 1] = limpio[i + 2] = 0;
  return model::imagen_de(imagen->width(), imagen->height(), std::move(limpio));
}

// A buffer the turn leaves with the same bytes (a uniform fill) keeps its hash, and the store
// keeps the tiles it holds of it cut for the old sides (`insertar` files a hash it has once):
// the next step's `preparar` would then lay it out whole and cut it again, on the UI thread.
// Those old cuts go first, so that the turn's own cut for the new sides is filed instead.
void soltar_cortes_viejos(model::Model& m, const std::vector<seleccion::BufferRehecho>& hechos, std::uint32_t ancho,
                          std::uint32_t alto) {
  std::unordered_set<model::Digest, morvex_tiles::HashDigest> viejos;
  for (const seleccion::BufferRehecho& b : hechos)
    if (b.nuevo.cortes)
      if (const morvex_tiles::Mosaico* mo = m.almacen.mosaico(b.nuevo.hash); mo && (mo->ancho != ancho || mo->alto != alto))
        viejos.insert(b.nuevo.hash);
  if (viejos.empty()) return;
  std::vector<model::Digest> vivos = model::hashes_alcanzables(m);
  std::erase_if(vivos, [&](const model::Digest& h) { return viejos.contains(h); });
  m.almacen.recolectar(vivos);
}

}  // namespace

bool recortar_lienzo_a(model::Model& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  if (x0 >= x1 || y0 >= y1 || x1 > W || y1 > H) return false;
  const std::uint32_t nw = x1 - x0, nh = y1 - y0;

  const seleccion::Rehacer cortar = [&](std::span<const morvex_paint::Pieza> piezas, std::uint32_t bpp) {
    return morvex_paint::recortar_piezas(piezas, W, H, bpp, x0, y0, x1, y1);
  };
  model::Imagen recortado = seleccion::compuesto_rehecho(m, nw, nh, cortar);
  seleccion::rehacer_capas(m, nw, nh, cortar);
  historial::redimensionar_lienzo(m, nw, nh);

  if (m.mascara_seleccion) {
    auto b = m.almacen.traer(*m.mascara_seleccion);
    if (b && largo_ok(*b, W, H, 1))
      m.mascara_seleccion = m.almacen.insertar(morvex_paint::recortar_buffer_bpp(*b, W, x0, y0, x1, y1, 1));
  }
  if (m.seleccion) {
    model::CajaPx& s = *m.seleccion;
    s = {mover(s.x0, x0, nw), mover(s.y0, y0, nh), mover(s.x1, x0, nw), mover(s.y1, y0, nh)};
    if (s.x0 >= s.x1 || s.y0 >= s.y1) {
      m.seleccion.reset();
      m.mascara_seleccion.reset();
    }
  }
  seleccion::sincronizar_overlay_seleccion(m);

  std::vector<model::Id> derivadas;
  for (const Capa& c : m.lienzo.capas)
    if (std::holds_alternative<morvex_core::OrigenCapa::Derivada>(c.origen)) derivadas.push_back(c.id);
  for (const model::Id& id : derivadas) historial::marcar_stale(m, id);
  compose::actualizar(m, compose::cambio::Conocido{std::move(recortado), std::nullopt});
  return true;
}

bool recortar_lienzo_a_seleccion(model::Model& m) {
  if (!m.seleccion) {
    m.estado = t("morvex-no-sel-drag");
    return false;
  }
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  const model::CajaPx s = *m.seleccion;
  const std::uint32_t x0 = std::min(s.x0, W), y0 = std::min(s.y0, H), x1 = std::min(s.x1, W),
                      y1 = std::min(s.y1, H);
  if (x0 >= x1 || y0 >= y1) {
    m.estado = t("morvex-sel-outside-canvas");
    return false;
  }
  if (x0 == 0 && y0 == 0 && s.x1 >= W && s.y1 >= H) {
    m.estado = t("morvex-sel-covers-all");
    return false;
  }
  if (!recortar_lienzo_a(m, x0, y0, x1, y1)) return false;
  seleccion::quitar_seleccion(m);
  m.estado = t_args("morvex-cropped", {{"w", dec(x1 - x0)}, {"h", dec(y1 - y0)}, {"x", dec(x0)}, {"y", dec(y0)}});
  return true;
}

bool recortar_lienzo_a_visible(model::Model& m) {
  if (!m.compuesto) {
    m.estado = t("morvex-no-composite");
    return false;
  }
  const std::uint32_t w = m.compuesto->width(), h = m.compuesto->height();
  const auto px = m.compuesto->pixels();
  if (w == 0 || h == 0 || !largo_ok(px, w, h, 4)) {
    m.estado = t("morvex-empty-canvas-trim");
    return false;
  }
  std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* fila = px.data() + std::size_t{y} * w * 4;
    std::uint32_t a = 0;
    while (a < w && fila[std::size_t{a} * 4 + 3] == 0) ++a;
    if (a == w) continue;
    std::uint32_t b = w;
    while (fila[std::size_t{b - 1} * 4 + 3] == 0) --b;
    x0 = std::min(x0, a);
    x1 = std::max(x1, b);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (x0 >= x1) {
    m.estado = t("morvex-empty-canvas-trim");
    return false;
  }
  if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) {
    m.estado = t("morvex-already-tight");
    return false;
  }
  // The box is measured on the composite; it must also be the canvas's size to cut by it.
  if (w != m.lienzo.ancho || h != m.lienzo.alto || !recortar_lienzo_a(m, x0, y0, x1, y1)) return false;
  m.estado = "recortado a " + dec(x1 - x0) + "×" + dec(y1 - y0) + " (offset " + dec(x0) + "," + dec(y0) + ")";
  return true;
}

Giro preparar_giro(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
                   const model::Imagen& compuesto, bool en_baldosas, bool horario,
                   const std::optional<model::Digest>& mascara_seleccion) {
  const std::uint32_t W = lienzo.ancho, H = lienzo.alto;
  const Rehacer girar = [&](std::span<const morvex_paint::Pieza> piezas, std::uint32_t bpp) {
    return morvex_paint::rotar_piezas_90(piezas, W, H, bpp, horario);
  };
  Giro g;
  g.horario = horario;
  g.ancho = W;
  g.alto = H;
  g.de = compuesto;
  // The turned composite, a permutation of the pixels: the histogram stays.
  g.compuesto = seleccion::compuesto_rehecho_de(compuesto, W, H, H, W, girar);
  g.capas = seleccion::preparar_capas(lienzo, almacen, H, W, en_baldosas, girar);
  if (mascara_seleccion) {
    g.mascara = seleccion::preparar_buffer(almacen, *mascara_seleccion, W, H, 1, H, W, girar);
    g.mascara_de = *mascara_seleccion;
  }
  return g;
}

void aplicar_giro(model::Model& m, Giro&& g) {
  const std::uint32_t W = g.ancho, H = g.alto;
  const bool horario = g.horario;
  model::Imagen girado = std::move(g.compuesto);
  // A turned composite stands for the canvas only while the kept one is the one it was made from.
  if (girado && m.compuesto != g.de) girado = nullptr;
  g.de = nullptr;
  // The old composite's bytes go before the turned layers are stored beside their old selves
  // (the view's frame, which alone holds it then, sees the turned bytes until it draws the new
  // one).
  if (girado) {
    const std::uint32_t gw = girado->width(), gh = girado->height();
    const auto alfa = girado->alpha_type();
    girado = platform::scene::ImageData::replace(std::move(m.compuesto), gw, gh,
                                                 platform::scene::ImageData::take_pixels(std::move(girado)), alfa);
    // The large-block pool would keep that block for a composite of its size, which no step
    // of the turn asks for: resident beside the turned layers.
    platform::sys::large_pool_trim(0);
  }
  const auto histograma = m.histograma;
  soltar_cortes_viejos(m, g.capas, H, W);
  seleccion::escribir_capas(m, std::move(g.capas));
  historial::redimensionar_lienzo(m, H, W);
  std::vector<model::Id> derivadas;
  for (const Capa& c : m.lienzo.capas)
    if (std::holds_alternative<morvex_core::OrigenCapa::Derivada>(c.origen)) derivadas.push_back(c.id);
  for (const model::Id& id : derivadas) historial::marcar_stale(m, id);
  rotar_seleccion(m, horario, W, H, g);
  compose::actualizar(m, compose::cambio::Conocido{std::move(girado), histograma});
  m.estado = std::string("lienzo rotado ") + (horario ? "+90" : "-90") + "° → " + dec(m.lienzo.ancho) + "×" +
             dec(m.lienzo.alto);
}

bool hay_que_rotar(model::Model& m) {
  if (m.lienzo.ancho == 0 || m.lienzo.alto == 0 || m.lienzo.capas.empty()) {
    m.estado = t("morvex-nothing-to-rotate");
    return false;
  }
  return true;
}

bool rotar_lienzo(model::Model& m, bool horario) {
  if (!hay_que_rotar(m)) return false;
  // No second owner of the kept composite is left once the turn is made (the turned one takes its
  // block), but the turn's own, which `aplicar_giro` lets go first.
  Giro g = preparar_giro(m.lienzo, m.almacen, seleccion::compuesto_rehacible(m) ? m.compuesto : nullptr,
                         m.almacen.tamano_lienzo().has_value(), horario, m.mascara_seleccion);
  aplicar_giro(m, std::move(g));
  return true;
}

std::size_t cuantas_se_aplanan_paso_a_paso(const morvex_core::Lienzo& l) {
  const morvex_core::IndiceCapas indice(l);
  return std::size_t(std::ranges::count_if(l.capas, [&](const Capa& c) { return se_aplana(indice, c); }));
}

std::size_t cuantas_se_aplanan(const morvex_core::Lienzo& l) {
  const auto& capas = l.capas;
  const std::size_t n = capas.size();
  const morvex_core::IndiceCapas indice(l);
  std::vector<std::int64_t> padre(n, ops::capas::kSinPadre);
  for (std::size_t i = 0; i < n; ++i)
    if (capas[i].padre)
      if (const Capa* p = indice.capa(*capas[i].padre)) padre[i] = p - capas.data();
  // Whether all the nodes a layer's walk checks (itself and its first 63 ancestors) are visible
  // follows from its parent's while the parent's chain ended before the cut; past it, from the
  // walk itself.
  std::vector<char> vista(n, 0);
  ops::capas::por_padres(
      padre, kPasosVisibles - 1,
      [&](std::size_t y, std::int64_t p) {
        vista[y] = capas[y].visible && (p == ops::capas::kSinPadre || vista[std::size_t(p)]);
      },
      [&](std::size_t y) { vista[y] = visible_en_cadena(indice, capas[y]); });
  std::size_t cuantas = 0;
  for (std::size_t i = 0; i < n; ++i) cuantas += !es_grupo(capas[i]) && vista[i];
  return cuantas;
}

std::uint64_t huella_aplanables(const morvex_core::Lienzo& l) {
  huella_palabras::Huella h(0x452821E638D01377ull ^ l.capas.size());
  for (const Capa& c : l.capas) {
    h.id(c.id);
    if (c.padre) h.id(*c.padre);
    h.palabra(std::uint64_t(c.padre.has_value()) | std::uint64_t(c.visible) << 1 | std::uint64_t(es_grupo(c)) << 2);
  }
  return h.valor() ^ (h.valor() >> 31);
}

std::size_t cuantas_se_aplanan_recordadas(const morvex_core::Lienzo& l) {
  struct Recordada {
    bool valida = false;
    std::uint64_t huella = 0;
    std::size_t cuantas = 0;
  };
  thread_local Recordada r;
  const std::uint64_t h = huella_aplanables(l);
  if (!r.valida || r.huella != h) r = {true, h, cuantas_se_aplanan(l)};
  return r.cuantas;
}

namespace {

// The layers a flatten takes (in stack order), how many, and the highest of them.
struct Aplanables {
  std::vector<bool> aplanada;
  std::size_t n = 0, tope = 0;
};

Aplanables aplanables(const morvex_core::IndiceCapas& por_id, const std::vector<Capa>& capas) {
  Aplanables a{std::vector<bool>(capas.size(), false)};
  for (std::size_t i = 0; i < capas.size(); ++i)
    if (se_aplana(por_id, capas[i])) {
      a.aplanada[i] = true;
      ++a.n;
      a.tope = i;
    }
  return a;
}

// The layers the flatten removes: those it takes, and a group when it held layers and every
// one of them was flattened. Each layer's walk up tells every group id above it (as one id
// names every group that bears it).
std::vector<bool> que_se_borra(const morvex_core::IndiceCapas& por_id, const std::vector<Capa>& capas,
                               const std::vector<bool>& aplanada) {
  struct Contenido {
    bool alguna = false, todas = true;
  };
  std::map<model::Id, Contenido> contenido;
  for (std::size_t i = 0; i < capas.size(); ++i) {
    if (es_grupo(capas[i])) continue;
    por_ancestros(por_id, capas[i], [&](const model::Id& padre) {
      Contenido& k = contenido[padre];
      k.alguna = true;
      k.todas = k.todas && aplanada[i];
    });
  }
  std::vector<bool> borrar = aplanada;
  for (std::size_t g = 0; g < capas.size(); ++g) {
    if (!es_grupo(capas[g])) continue;
    const auto it = contenido.find(capas[g].id);
    borrar[g] = it != contenido.end() && it->second.alguna && it->second.todas;
  }
  return borrar;
}

// The flattened pixels: the kept composite `antes` when there is one, else the canvas composed
// (none, the failure in the status line, when it cannot be).
std::optional<std::vector<std::uint8_t>> pixeles_aplanados(model::Model& m, const model::Imagen& antes) {
  if (antes) return std::vector<std::uint8_t>(antes->pixels().begin(), antes->pixels().end());
  auto img = morvex_render::componer(m.lienzo, m.almacen);
  if (!img) {
    m.estado = t_args("morvex-flatten-failed", {{"err", img.error().depuracion()}});
    return std::nullopt;
  }
  return std::move(img->pixels);
}

// The layers `ids` deleted and `nueva` inserted at `indice`, standing or falling together: a
// refused command puts the canvas and the open step back as they were (the refusal stays in
// the status line).
bool reemplazar_por(model::Model& m, const std::vector<model::Id>& ids, Capa nueva, std::size_t indice) {
  const morvex_core::Lienzo lienzo_antes = m.lienzo;
  const auto abierto_antes = m.pasos.abierto;
  const std::size_t comandos_antes = m.pasos.registro.comandos.size();
  bool aplicado = true;
  if (!ids.empty()) aplicado = historial::eliminar_capas(m, ids);
  aplicado = aplicado && historial::insertar_capa(m, std::move(nueva), indice);
  if (aplicado) return true;
  m.lienzo = lienzo_antes;
  auto& comandos = m.pasos.registro.comandos;
  comandos.erase(comandos.begin() + std::ptrdiff_t(comandos_antes), comandos.end());
  m.pasos.abierto = abierto_antes;
  return false;
}

// The composite after the flatten into layer `id`: when what is left besides it is hidden,
// the canvas composes to it alone, known from the composite before.
void componer_aplanado(model::Model& m, const model::Imagen& antes, const model::Id& id) {
  const morvex_core::IndiceCapas por_id_despues(m.lienzo);
  const bool sola = std::ranges::none_of(
      m.lienzo.capas, [&](const Capa& c) { return c.id != id && visible_en_cadena(por_id_despues, c); });
  if (antes && sola) {
    model::Imagen conocido = compuesto_de_una_capa(antes);
    const auto histograma = conocido == antes ? m.histograma : std::nullopt;
    compose::actualizar(m, compose::cambio::Conocido{std::move(conocido), histograma});
  } else {
    compose::actualizar(m, compose::cambio::Todo{});
  }
}

}  // namespace

bool aplanar_capas_visibles(model::Model& m) {
  const auto& capas = m.lienzo.capas;
  const morvex_core::IndiceCapas por_id(m.lienzo);
  const Aplanables a = aplanables(por_id, capas);
  if (a.n == 0) {
    m.estado = t("morvex-nothing-visible-to-flatten");
    return false;
  }
  if (a.n == 1) {
    m.estado = t("morvex-only-one-visible-layer");
    return false;
  }
  const std::vector<bool> borrar = que_se_borra(por_id, capas, a.aplanada);
  // The canvas as it is composes to the kept composite when that is the CPU's image of it.
  const model::Imagen antes = compose::compuesto_de_cpu_del_lienzo(m) ? m.compuesto : nullptr;
  auto pixeles = pixeles_aplanados(m, antes);
  if (!pixeles) return false;
  std::size_t indice = 0;
  for (std::size_t i = 0; i < a.tope; ++i)
    if (!borrar[i]) ++indice;
  const std::string nombre = t_args("morvex-flattened-of", {{"n", dec(a.n)}});
  Capa nueva = Capa::raster(nombre, m.almacen.insertar(std::move(*pixeles)));
  const model::Id id = nueva.id;
  std::vector<model::Id> ids;
  for (std::size_t i = 0; i < capas.size(); ++i)
    if (borrar[i]) ids.push_back(capas[i].id);
  if (!reemplazar_por(m, ids, std::move(nueva), indice)) return false;
  m.capa_activa = id;
  componer_aplanado(m, antes, id);
  m.estado = "aplanadas " + dec(a.n) + " → '" + nombre + "'";
  return true;
}

}  // namespace morvex::ops::lienzo
