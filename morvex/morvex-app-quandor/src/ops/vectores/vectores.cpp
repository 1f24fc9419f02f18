/*
 * Creates and edits vector and text layers, and turns the pen's presses and drags into path edits.
 * An edit changes a copy of the layer's parameters, sends it to the history as a class change and,
 * once that is accepted, redraws the pixels from the layer. A vector redraw first tries to patch
 * the stored buffer over the old and new shapes' boxes, and otherwise rasterizes the whole canvas.
 * The model's cache ties the last drawn parameters to their buffer's digest, which is what makes
 * the patch possible. Closing the history step is left to the caller.
 */
#include "ops/vectores/vectores.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <variant>

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_core/formas.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "morvex_ops/recorte_vectorial.hpp"
#include "morvex_paint/bandas.hpp"
#include "texto.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::vectores {

using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::ClaseCapa;
using morvex_core::Color;
using morvex_core::ComandoPath;
using morvex_core::EstiloTrazo;
using morvex_core::ParamsTexto;
using morvex_core::ParamsVector;

namespace {

// Null for a missing layer as well as for another class, so a lookup's result can be passed
// straight in. The pointer reaches into the layer: copy what it points to before sending an edit.
const ParamsVector* params_vector(const Capa* c) {
  if (!c) return nullptr;
  auto* v = std::get_if<ClaseCapa::Vector>(&c->clase);
  return v ? &v->params : nullptr;
}

// Inserts the layer above the active one, in its group, and makes it active.
model::Id insertar(model::Model& m, Capa capa) {
  if (const Capa* activa = model::capa_activa(m)) capa.padre = activa->padre;
  const model::Id id = capa.id;
  // The selection moves only when the history takes the layer, but the id is answered either way,
  // so a caller that goes on editing must look the layer up again.
  if (historial::insertar_encima_de_la_seleccionada(m, std::move(capa))) m.capa_activa = id;
  compose::actualizar(m, compose::cambio::Insercion{id});
  return id;
}

// The new pixels recorded; derived layers follow their mother's edit.
model::Digest reemplazar_pixeles(model::Model& m, const model::Id& id, const model::Digest& antes,
                                 std::vector<std::uint8_t> px) {
  // A small edit of a large layer hashes again only where the pixels changed.
  const model::Digest hash = m.almacen.insertar(std::move(px), antes);
  // Stale marks follow only an accepted write; a refused one leaves the derived layers as they
  // were.
  if (historial::escribir_contenido(m, id, hash)) historial::propagar_stale(m, id);
  // Composed again where the pixels changed: the old and the new drawing's tiles.
  compose::actualizar(m, compose::cambio::Contenidos{});
  return hash;
}

// One edit: the class change, then, when the history took it, the new pixels.
void registrar_vector(model::Model& m, const model::Id& id, ParamsVector params) {
  // The redraw reads its parameters from the layer, so the class change must come first; the other
  // way round the old shape would be drawn.
  if (historial::mandar(m, Carga::CambiarClase{id, ClaseCapa{ClaseCapa::Vector{std::move(params)}}}))
    rerasterizar_vector(m, id);
}

// Snaps to the nearest multiple of the grid: with a grid of 8, 11 becomes 8 and 13 becomes 16. No
// grid, or one of zero or less, leaves the value alone.
float ajustar(float v, std::optional<float> rejilla) {
  if (rejilla && *rejilla > 0) return std::round(v / *rejilla) * *rejilla;
  return v;
}

// The point a command ends on, which is where the next one starts; a close has none.
std::optional<std::array<float, 2>> fin_de(const ComandoPath& c) {
  if (auto* a = std::get_if<ComandoPath::MoverA>(&c)) return std::array{a->x, a->y};
  if (auto* a = std::get_if<ComandoPath::LineaA>(&c)) return std::array{a->x, a->y};
  if (auto* a = std::get_if<ComandoPath::CurvaA>(&c)) return std::array{a->x, a->y};
  return std::nullopt;
}

// Squared, so it is compared with a squared radius and needs no root.
float dist2(float ax, float ay, float bx, float by) {
  const float dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

// The vector layer nearest below the active one, skipping layers of other classes.
std::optional<std::size_t> vector_debajo(const model::Model& m, std::size_t activa) {
  // The test comes before the decrement, so the unsigned index never wraps: from 3 it visits 2, 1
  // and 0, and from 0 nothing.
  for (std::size_t i = activa; i-- > 0;)
    if (params_vector(&m.lienzo.capas[i])) return i;
  return std::nullopt;
}

// The checks clip and combine share: the active vector layer and the one below, or the reason.
struct Pareja {
  // Copies rather than pointers, since the class change and the deletion that follow alter the
  // very layers these come from.
  model::Id arriba, abajo;
  ParamsVector p_arriba, p_abajo;
};
// `sin_debajo` is the message key shown when no vector layer lies below, so each operation gives
// its own reason. An active id no longer on the canvas ends without a message.
std::optional<Pareja> pareja(model::Model& m, const char* sin_debajo) {
  if (!m.capa_activa) {
    m.estado = vandu_localize::t("morvex-no-layer-selected");
    return std::nullopt;
  }
  auto i = model::indice_de(m.lienzo, *m.capa_activa);
  if (!i) return std::nullopt;
  const ParamsVector* arriba = params_vector(&m.lienzo.capas[*i]);
  if (!arriba) {
    m.estado = vandu_localize::t("morvex-layer-not-vector");
    return std::nullopt;
  }
  auto j = vector_debajo(m, *i);
  if (!j) {
    m.estado = vandu_localize::t(sin_debajo);
    return std::nullopt;
  }
  return Pareja{m.lienzo.capas[*i].id, m.lienzo.capas[*j].id, *arriba, *params_vector(&m.lienzo.capas[*j])};
}

// The upper layer keeps its id and takes the result. The lower one is removed only after the
// history has accepted that result, so a refusal leaves both layers in place.
bool sustituir_pareja(model::Model& m, const Pareja& p, ParamsVector resultado, const char* verbo) {
  if (!historial::mandar(m, Carga::CambiarClase{p.arriba, ClaseCapa{ClaseCapa::Vector{std::move(resultado)}}}))
    return false;
  historial::mandar(m, Carga::EliminarCapa{p.abajo});
  rerasterizar_vector(m, p.arriba);
  m.estado = std::string("2 capas vectoriales ") + verbo;
  return true;
}

}  // namespace

model::Id agregar_capa_vector(model::Model& m, ParamsVector params, std::string nombre) {
  auto px = morvex_ops::rasterizar_vector(params, m.lienzo.ancho, m.lienzo.alto);
  // Widened before multiplying, as 40000 × 40000 × 4 does not fit in 32 bits. A raster of any
  // other length is stored but not remembered, so no later redraw tries to patch it.
  const bool entero = px.size() == std::size_t{m.lienzo.ancho} * m.lienzo.alto * 4 && !px.empty();
  const model::Digest hash = m.almacen.insertar(std::move(px));
  // The cache takes its copy here, before the next line moves the parameters into the layer.
  if (entero) m.cache.raster_vector = model::Model::Cache::RasterVector{hash, m.lienzo.ancho, m.lienzo.alto, params};
  return insertar(m, Capa::vector(std::move(nombre), hash, std::move(params)));
}

model::Id agregar_capa_texto(model::Model& m, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  // The click is held inside the canvas: at a width of 800, x = 900 becomes 799. A zero side gives
  // 0, because W - 1 would wrap.
  ParamsTexto params{"Texto", 48.0f, m.color.value_or(kTintaPorDefecto), std::min(x, W ? W - 1 : 0),
                     std::min(y, H ? H - 1 : 0)};
  const model::Digest hash = m.almacen.insertar(texto::rasterizar_texto(params, W, H));
  return insertar(m, Capa::texto("texto", hash, std::move(params)));
}

namespace {

// The canvas's blocks of this side where a redrawn shape's pixels changed are stored and
// composed again; the same side the composition's comparison uses.
constexpr std::uint32_t kLadoBloque = 64;

// Writes the shape drawn in `d` (clear outside its box) over the box `u` of the canvas-sized
// straight-alpha `bytes`, block by block, and answers the blocks whose bytes changed, each row
// of blocks joined into runs. Only those blocks are written: the rest already held the drawing.
std::vector<morvex_tiles::Ventana> escribir_bloques_distintos(const morvex_ops::DibujoEnCaja& d,
                                                              std::span<std::uint8_t> bytes,
                                                              const morvex_core::CajaPx& u, std::uint32_t W,
                                                              std::uint32_t H) {
  const morvex_core::CajaPx& c = d.caja;
  // A shape that draws nothing has an empty box; every row of `u` is then cleared, which wipes the
  // old drawing.
  const bool con_dibujo = c.x1 > c.x0 && c.y1 > c.y0;
  const std::size_t fila_u = std::size_t{u.x1 - u.x0} * 4, fila = std::size_t{W} * 4;
  const std::size_t fila_c = std::size_t{c.x1 - c.x0} * 4;
  // Rows of blocks on several threads, each into its own list, joined in order; each band
  // converts one row of blocks at a time into a buffer of its own.
  const std::uint32_t primera = u.y0 / kLadoBloque, filas_bloques = (u.y1 - 1) / kLadoBloque + 1 - primera;
  // Blocks are aligned to the canvas, not to the box: y from 70 to 200 touches block rows 1 to 3,
  // so three lists. `u` must not be empty, or u.y1 - 1 could wrap.
  std::vector<std::vector<morvex_tiles::Ventana>> por_fila(filas_bloques);
  auto hacer = [&](std::uint64_t desde, std::uint64_t hasta) {
    std::vector<std::uint8_t> nuevo(fila_u * kLadoBloque);
    for (std::uint64_t f = desde; f < hasta; ++f) {
      auto& out = por_fila[f];
      // Only the first and last rows of blocks are cut by the box: y from 70 to 200 is handled as
      // 70–128, 128–192 and 192–200.
      const std::uint32_t by = std::max(u.y0, std::uint32_t((primera + f) * kLadoBloque));
      const std::uint32_t by1 = std::min(u.y1, (by / kLadoBloque + 1) * kLadoBloque);
      for (std::uint32_t y = by; y < by1; ++y) {
        std::uint8_t* n = nuevo.data() + std::size_t{y - by} * fila_u;
        if (!con_dibujo || y < c.y0 || y >= c.y1) {
          std::memset(n, 0, fila_u);
          continue;
        }
        // Clear, drawing, clear: the three parts fill the whole row, so nothing remains from the
        // previous row of blocks. With `u` from x = 10 to 50 and the drawing from 20 to 40 they
        // take 40, 80 and 40 bytes.
        const std::size_t izq = std::size_t{c.x0 - u.x0} * 4;
        std::memset(n, 0, izq);
        morvex_ops::despremultiplicar(
            std::span(d.premultiplicado).subspan(std::size_t{y - c.y0} * fila_c, fila_c), {n + izq, fila_c});
        std::memset(n + izq + fila_c, 0, fila_u - izq - fila_c);
      }
      std::optional<morvex_tiles::Ventana> run;
      // Steps to the next canvas block edge, so x from 10 to 150 is compared as 10–64, 64–128 and
      // 128–150.
      for (std::uint32_t bx = u.x0; bx < u.x1; bx = (bx / kLadoBloque + 1) * kLadoBloque) {
        const std::uint32_t bx1 = std::min(u.x1, (bx / kLadoBloque + 1) * kLadoBloque);
        const std::size_t largo = std::size_t{bx1 - bx} * 4;
        auto nuevo_en = [&](std::uint32_t y) { return nuevo.data() + std::size_t{y - by} * fila_u + std::size_t{bx - u.x0} * 4; };
        auto viejo_en = [&](std::uint32_t y) { return bytes.data() + std::size_t{y} * fila + std::size_t{bx} * 4; };
        bool distinto = false;
        for (std::uint32_t y = by; y < by1 && !distinto; ++y) distinto = std::memcmp(nuevo_en(y), viejo_en(y), largo) != 0;
        if (!distinto) continue;
        // Bands write different canvas rows and different lists, so the threads need no lock.
        for (std::uint32_t y = by; y < by1; ++y) std::memcpy(viejo_en(y), nuevo_en(y), largo);
        // An unchanged block breaks the run: changes in 0–64, 64–128 and 192–256 give the windows
        // 0–128 and 192–256.
        if (run && run->x1 == bx) {
          run->x1 = bx1;
        } else {
          if (run) out.push_back(*run);
          run = morvex_tiles::Ventana{bx, by, bx1, by1, W, H};
        }
      }
      if (run) out.push_back(*run);
    }
  };
  morvex_paint::en_bandas(filas_bloques, std::uint64_t{u.x1 - u.x0} * (u.y1 - u.y0), hacer);
  std::vector<morvex_tiles::Ventana> out;
  for (auto& f : por_fila) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// Draws the layer's shape again over the old and the new shape's boxes only, when its buffer is
// known to be the drawing of the old one (outside both boxes both drawings are clear), and
// stores and composes only the blocks whose pixels changed. False, with nothing done, when that
// cannot be done here.
bool redibujar_en_cajas(model::Model& m, const Capa& c, const ParamsVector& p) {
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  const auto& previo = m.cache.raster_vector;
  // The digest proves that the layer's buffer is the drawing of the remembered parameters. After
  // another vector layer was drawn, or the canvas changed size, the old box would say nothing
  // about these bytes.
  if (!previo || previo->hash != c.hash || previo->ancho != W || previo->alto != H) return false;
  const morvex_core::CajaPx antes = morvex_ops::caja_vector(previo->params, W, H);
  bool hecho = false;
  // Copied because `c` refers to the layer that the history write below changes.
  const model::Id id = c.id;
  // Drawn only once the store takes the edit; a drawing that cannot be made leaves the bytes.
  const auto hash = m.almacen.editar_en_sitio(c.hash, std::nullopt, [&](std::span<std::uint8_t> bytes) {
    const auto dibujo = morvex_ops::dibujar_en_caja(p, W, H);
    if (!dibujo) return std::vector<morvex_tiles::Ventana>{};
    hecho = true;
    // Both boxes are needed: the old one so the previous drawing is erased where the shape has
    // left, the new one so the shape appears.
    const morvex_core::CajaPx u = antes.unida(dibujo->caja);
    // Two empty boxes still count as done, since the buffer is already right. They must stop here,
    // as the block arithmetic needs a box with rows.
    if (u.vacia()) return std::vector<morvex_tiles::Ventana>{};
    return escribir_bloques_distintos(*dibujo, bytes, u, W, H);
  });
  // Either the store did not take the edit or the shape could not be drawn in a box; the caller
  // then rasterizes the whole canvas.
  if (!hash || !hecho) return false;
  if (historial::escribir_contenido(m, id, *hash)) historial::propagar_stale(m, id);
  compose::actualizar(m, compose::cambio::Contenidos{});
  // Without this the next edit would find a digest that no longer matches and would lose the short
  // way.
  m.cache.raster_vector = model::Model::Cache::RasterVector{*hash, W, H, p};
  return true;
}

}  // namespace

void rerasterizar_vector(model::Model& m, const model::Id& capa) {
  const Capa* c = model::capa_por_id(m, capa);
  const ParamsVector* p = params_vector(c);
  if (!p) return;
  // A copy, because the history writes to the layer that `p` points into while the drawing still
  // needs the parameters.
  const ParamsVector params = *p;
  if (redibujar_en_cajas(m, *c, params)) return;
  auto px = morvex_ops::rasterizar_vector(params, m.lienzo.ancho, m.lienzo.alto);
  const bool entero = px.size() == std::size_t{m.lienzo.ancho} * m.lienzo.alto * 4 && !px.empty();
  // `c` is read again here, which relies on a false answer above having left the layer untouched.
  const model::Digest hash = reemplazar_pixeles(m, capa, c->hash, std::move(px));
  if (entero) m.cache.raster_vector = model::Model::Cache::RasterVector{hash, m.lienzo.ancho, m.lienzo.alto, params};
}

// Text is rasterized over the whole canvas on each edit; there is no patching by boxes as for
// vectors. Other classes are left alone.
void rerasterizar_texto(model::Model& m, const model::Id& capa) {
  const Capa* c = model::capa_por_id(m, capa);
  auto* t = c ? std::get_if<ClaseCapa::Texto>(&c->clase) : nullptr;
  if (!t) return;
  reemplazar_pixeles(m, capa, c->hash, texto::rasterizar_texto(t->params, m.lienzo.ancho, m.lienzo.alto));
}

void editar_params_vector(model::Model& m, const model::Id& capa, const EdicionVector& edicion) {
  const ParamsVector* p = params_vector(model::capa_por_id(m, capa));
  if (!p) return;
  // The edit works on a copy, so the layer itself changes only through the history.
  ParamsVector nuevo = *p;
  edicion(nuevo);
  registrar_vector(m, capa, std::move(nuevo));
}

void editar_vector_seleccionado(model::Model& m, const EdicionVector& edicion) {
  if (m.capa_activa) editar_params_vector(m, *m.capa_activa, edicion);
}

// The edit receives the optional style itself, so it can create one on a layer that has none.
void editar_estilo_trazo(model::Model& m, const EdicionTrazo& edicion) {
  editar_vector_seleccionado(m, [&](ParamsVector& p) { edicion(p.estilo); });
}

void editar_params_texto(model::Model& m, const model::Id& capa, const EdicionTexto& edicion) {
  const Capa* c = model::capa_por_id(m, capa);
  auto* t = c ? std::get_if<ClaseCapa::Texto>(&c->clase) : nullptr;
  if (!t) return;
  ParamsTexto nuevo = t->params;
  edicion(nuevo);
  if (historial::mandar(m, Carga::CambiarClase{capa, ClaseCapa{ClaseCapa::Texto{std::move(nuevo)}}}))
    rerasterizar_texto(m, capa);
}

namespace edicion {

EdicionVector relleno(Color color) {
  // A pattern would be drawn instead of the colour chosen: it goes.
  return [color](ParamsVector& p) {
    p.relleno = color;
    p.motivo.reset();
  };
}
EdicionVector sin_relleno() {
  return [](ParamsVector& p) {
    p.relleno.reset();
    p.motivo.reset();
  };
}
// A stroke gradient or pattern is drawn instead of the stroke colour: a colour chosen, or no
// stroke, replaces them.
EdicionVector trazo(Color color) {
  return [color](ParamsVector& p) {
    p.trazo = color;
    p.gradiente_trazo.reset();
    p.motivo_trazo.reset();
    // A colour on a stroke of width 0 would not show, so anything under 1 becomes 2; a width of 1
    // or more is kept.
    if (p.ancho_trazo < 1.0f) p.ancho_trazo = 2.0f;
  };
}
EdicionVector sin_trazo() {
  return [](ParamsVector& p) {
    p.trazo.reset();
    p.gradiente_trazo.reset();
    p.motivo_trazo.reset();
  };
}
EdicionVector ancho_trazo(float delta) {
  // Held between 0 and 200: 199 plus 5 gives 200, and 1 minus 3 gives 0.
  return [delta](ParamsVector& p) { p.ancho_trazo = std::min(200.0f, std::max(0.0f, p.ancho_trazo + delta)); };
}
EdicionVector gradiente_lineal(Color a) {
  return [a](ParamsVector& p) {
    const auto [x0, y0, x1, y1] = bbox_path(p);
    const float yc = (y0 + y1) / 2;
    // Runs left to right through the middle of the anchors' box and fades to the same colour at
    // alpha 0. A box from (10, 20) to (110, 60) gives (10, 40) to (110, 40).
    p.gradiente = morvex_core::Gradiente::lineal(x0, yc, x1, yc, a, Color{a[0], a[1], a[2], 0});
  };
}
EdicionVector gradiente_radial(Color a) {
  return [a](ParamsVector& p) {
    const auto [x0, y0, x1, y1] = bbox_path(p);
    // Half the diagonal, so the circle reaches the box's corners: a 30 × 40 box gives 25. The
    // smallest box, 1 × 1, would give about 0.7 and is raised to 1.
    const float radio = std::max(1.0f, std::hypot(x1 - x0, y1 - y0) / 2);
    p.gradiente = morvex_core::Gradiente::radial((x0 + x1) / 2, (y0 + y1) / 2, radio, a, Color{a[0], a[1], a[2], 0});
  };
}
EdicionVector sin_gradiente() {
  return [](ParamsVector& p) { p.gradiente.reset(); };
}
EdicionTrazo ciclo_extremo() {
  return [](std::optional<EstiloTrazo>& e) {
    using morvex_core::CapTrazo;
    // With no style yet, the first press already lands on Redondo instead of storing a default
    // that would need a second press.
    if (!e) {
      e = EstiloTrazo{CapTrazo::Redondo, morvex_core::JoinTrazo::Inglete, {}};
      return;
    }
    // Steps through the values 0, 1, 2 and back to 0; a kind added to the enum is not reached
    // until the 3 changes with it.
    e->cap = CapTrazo((std::uint8_t(e->cap) + 1) % 3);
  };
}
EdicionTrazo ciclo_union() {
  return [](std::optional<EstiloTrazo>& e) {
    using morvex_core::JoinTrazo;
    if (!e) {
      e = EstiloTrazo{morvex_core::CapTrazo::Plano, JoinTrazo::Redondo, {}};
      return;
    }
    e->join = JoinTrazo((std::uint8_t(e->join) + 1) % 3);
  };
}
EdicionTrazo ciclo_guiones() {
  return [](std::optional<EstiloTrazo>& e) {
    if (!e) e = EstiloTrazo{};
    // A switch with two states: an empty list becomes 12 and 7, and any other list is emptied, so
    // a different dash pattern does not come back on the next press.
    if (e->guiones.empty())
      e->guiones = {12.0f, 7.0f};
    else
      e->guiones.clear();
  };
}
EdicionTexto texto(std::string contenido) {
  // Copied out rather than moved, so the edit can be run more than once.
  return [c = std::move(contenido)](ParamsTexto& p) { p.texto = c; };
}
EdicionTexto tamano(float delta) {
  // Held between 4 and 512: 48 minus 50 gives 4.
  return [delta](ParamsTexto& p) { p.tamano = std::min(512.0f, std::max(4.0f, p.tamano + delta)); };
}

}  // namespace edicion

// Switches command `i` between a curve and a line with the same end point. Going to a line drops
// both handles, so switching back does not restore them.
void alternar_esquina(ParamsVector& p, std::size_t i) {
  if (i >= p.comandos.size()) return;
  ComandoPath& c = p.comandos[i];
  if (auto* curva = std::get_if<ComandoPath::CurvaA>(&c)) {
    // The new command is built in full before the assignment destroys the one `curva` points into.
    c = ComandoPath::LineaA{curva->x, curva->y};
    return;
  }
  auto* linea = std::get_if<ComandoPath::LineaA>(&c);
  if (!linea || i == 0) return;
  auto previo = fin_de(p.comandos[i - 1]);
  if (!previo) return;  // after a close the line starts nowhere drawn
  const float dx = linea->x - (*previo)[0], dy = linea->y - (*previo)[1];
  // Handles at one and two thirds keep the drawn path straight until one is dragged: from (0, 0)
  // to (30, 60) they are (10, 20) and (20, 40).
  c = ComandoPath::CurvaA{(*previo)[0] + dx / 3, (*previo)[1] + dy / 3, (*previo)[0] + 2 * dx / 3,
                          (*previo)[1] + 2 * dy / 3, linea->x, linea->y};
}

double escala_vista(const model::Model& m, float w, float h) {
  const double W = m.lienzo.ancho, H = m.lienzo.alto;
  // The smaller ratio fits the whole canvas in the view: 800 × 400 in a 400 × 400 view gives 0.5,
  // and a zoom of 2 makes it 1.
  double menor = std::min(double(w) / W, double(h) / H);
  if (std::isnan(menor)) menor = double(w) / W;
  return double(m.zoom) * menor;
}

// View point to image point, undoing the centring, the pan and the scale, then snapping in image
// pixels. For 800 × 400 in a 400 × 400 view at zoom 1 without pan, s = 0.5 and the origin is (0,
// 100), so (200, 150) becomes (400, 100). The scale must be positive; points off the canvas are
// not clamped.
std::array<float, 2> punto_imagen(const model::Model& m, float x, float y, float w, float h) {
  const double s = escala_vista(m, w, h);
  const double ox = double(m.pan.first) + (double(w) - double(m.lienzo.ancho) * s) / 2;
  const double oy = double(m.pan.second) + (double(h) - double(m.lienzo.alto) * s) / 2;
  return {ajustar(float((double(x) - ox) / s), m.rejilla), ajustar(float((double(y) - oy) / s), m.rejilla)};
}

// True when the press edited a path, false when it was refused or only took hold of a handle or
// node for pluma_arrastrar. A handle is tried first, then a node, then the nearest segment; a
// press near none of them appends a vertex.
bool pluma_press(model::Model& m, float x, float y, float w, float h) {
  // Kept because a drag brings only distances, and pluma_arrastrar needs the view's size to scale
  // them.
  m.pluma_vista = model::PuntoVista{w, h};
  const double s = escala_vista(m, w, h);
  // Written as !(s > 0) so that a NaN scale is refused too.
  if (!(h > 0) || !(w > 0) || m.lienzo.ancho == 0 || m.lienzo.alto == 0 || !(s > 0)) return false;
  const auto [px, py] = punto_imagen(m, x, y, w, h);

  // A pen layer deleted (or turned into another class) since ends that path.
  if (m.capa_pluma && !params_vector(model::capa_por_id(m, m.capa_pluma))) m.capa_pluma.reset();
  // The path being drawn wins over the active layer, so selecting another layer does not redirect
  // the pen.
  std::optional<model::Id> objetivo = m.capa_pluma;
  if (!objetivo && params_vector(model::capa_activa(m))) objetivo = m.capa_activa;

  if (!objetivo) {
    ParamsVector nuevo;
    nuevo.relleno = m.color.value_or(kRellenoPorDefecto);
    nuevo.regla = morvex_core::ReglaRelleno::NoCero;
    const model::Id id = agregar_capa_vector(m, std::move(nuevo), "path");
    m.capa_pluma = id;
    // Looked up again because the history may not have taken the new layer.
    if (const ParamsVector* p = params_vector(model::capa_por_id(m, id))) {
      ParamsVector editado = *p;
      morvex_core::agregar_vertice(editado, px, py);
      registrar_vector(m, id, std::move(editado));
    }
    m.pluma_nodo.reset();
    return true;
  }

  ParamsVector p = *params_vector(model::capa_por_id(m, objetivo));
  // Nine view pixels at any zoom: at s = 0.5 the reach is 18 image pixels, and `r2` is 324.
  const double r = 9.0 / std::max(s, 0.000001);
  const float r2 = float(r * r);

  std::optional<morvex_core::PuntoControl> asa;
  float mejor = std::numeric_limits<float>::infinity();
  for (const auto& c : morvex_core::puntos_control(p)) {
    const float d = dist2(c.x, c.y, px, py);
    // On equal distances the later handle wins, as <= lets it replace the earlier one.
    if (d <= r2 && d <= mejor) mejor = d, asa = c;
  }
  if (asa) {
    m.capa_pluma = objetivo;
    // 1 stands for the curve's first control point, 0 for its second. The pointer's position is
    // stored, not the handle's, and the drag puts the handle there.
    m.pluma_asa = model::PlumaAsa{asa->indice, std::uint8_t(asa->primero ? 1 : 0), {px, py}};
    return false;
  }

  std::optional<morvex_core::PuntoAncla> ancla;
  mejor = std::numeric_limits<float>::infinity();
  for (const auto& a : morvex_core::puntos_ancla(p)) {
    const float d = dist2(a.x, a.y, px, py);
    if (d <= r2 && d <= mejor) mejor = d, ancla = a;
  }
  if (ancla) {
    m.capa_pluma = objetivo;
    // With both keys down, alt wins and the vertex is removed.
    if (m.alt_pulsado) {
      morvex_core::eliminar_vertice(p, ancla->indice);
    } else if (m.mayus_pulsada) {
      alternar_esquina(p, ancla->indice);
    } else {
      m.pluma_nodo = model::PlumaNodo{ancla->indice, {px, py}};
      return false;
    }
  } else if (auto seg = morvex_core::segmento_mas_cercano(p, px, py); seg && seg->distancia <= r) {
    morvex_core::insertar_vertice_en_segmento(p, seg->indice, seg->t);
    m.capa_pluma = objetivo;
  } else {
    // The pen adopts the active layer, so the next presses extend the same path.
    if (!m.capa_pluma) m.capa_pluma = objetivo;
    morvex_core::agregar_vertice(p, px, py);
  }
  registrar_vector(m, *objetivo, std::move(p));
  // Adding or removing a vertex can shift the indices, so a remembered node could name another
  // command.
  m.pluma_nodo.reset();
  return true;
}

void pluma_arrastrar(model::Model& m, float dx, float dy) {
  if (!m.capa_pluma) return;
  const ParamsVector* actual = params_vector(model::capa_por_id(m, m.capa_pluma));
  if (!actual) return;
  double c = 1.0;
  if (m.pluma_vista && (*m.pluma_vista)[0] > 0 && (*m.pluma_vista)[1] > 0 && m.lienzo.ancho && m.lienzo.alto)
    c = std::max(escala_vista(m, (*m.pluma_vista)[0], (*m.pluma_vista)[1]), 0.000001);
  // View distance to image distance: at c = 0.5 a move of 3 becomes 6.
  const float ddx = float(dx / c), ddy = float(dy / c);
  ParamsVector p = *actual;

  if (m.pluma_asa) {
    auto& asa = *m.pluma_asa;
    // The unsnapped position is accumulated and only the result is snapped, or small moves would
    // be lost: from 20 with a grid of 10, steps of 2 give 22, 24, 26 and the handle jumps to 30 at
    // the third.
    asa.puntero[0] += ddx;
    asa.puntero[1] += ddy;
    const float qx = ajustar(asa.puntero[0], m.rejilla), qy = ajustar(asa.puntero[1], m.rejilla);
    if (asa.indice < p.comandos.size())
      if (auto* curva = std::get_if<ComandoPath::CurvaA>(&p.comandos[asa.indice])) {
        if (asa.asa == 1)
          curva->x1 = qx, curva->y1 = qy;
        else
          curva->x2 = qx, curva->y2 = qy;
      }
  } else if (m.pluma_nodo) {
    auto& nodo = *m.pluma_nodo;
    nodo.puntero[0] += ddx;
    nodo.puntero[1] += ddy;
    const float qx = ajustar(nodo.puntero[0], m.rejilla), qy = ajustar(nodo.puntero[1], m.rejilla);
    if (nodo.indice < p.comandos.size()) {
      ComandoPath& cmd = p.comandos[nodo.indice];
      if (auto fin = fin_de(cmd)) {
        // Measured from the node's present place to the snapped one, so the handles move exactly
        // as far as the node does.
        const float mx = qx - (*fin)[0], my = qy - (*fin)[1];
        std::visit(
            [&](auto& k) {
              using K = std::decay_t<decltype(k)>;
              // The second control point belongs to this end of the curve and travels with it; the
              // first belongs to the previous node and stays.
              if constexpr (std::is_same_v<K, ComandoPath::CurvaA>) k.x2 += mx, k.y2 += my;
              if constexpr (!std::is_same_v<K, ComandoPath::Cerrar>) k.x = qx, k.y = qy;
            },
            static_cast<ComandoPath::variant&>(cmd));
        // The node's outgoing handle follows it.
        if (nodo.indice + 1 < p.comandos.size())
          if (auto* sig = std::get_if<ComandoPath::CurvaA>(&p.comandos[nodo.indice + 1])) sig->x1 += mx, sig->y1 += my;
      }
    }
  } else {
    // No handle or node is held, so no edit is recorded.
    return;
  }
  registrar_vector(m, *m.capa_pluma, std::move(p));
}

void pluma_cerrar(model::Model& m) {
  // Emptied before the lookup, so the path ends even if its layer is gone, and the next press
  // falls back on the active layer.
  std::optional<model::Id> capa = std::exchange(m.capa_pluma, std::nullopt);
  if (const ParamsVector* p = params_vector(model::capa_por_id(m, capa))) {
    ParamsVector cerrado = *p;
    morvex_core::cerrar_path(cerrado);
    registrar_vector(m, *capa, std::move(cerrado));
  }
  m.pluma_nodo.reset();
}

bool clip_vectores_seleccion(model::Model& m, std::uint8_t operacion) {
  auto par = pareja(m, "morvex-no-vector-below-clip");
  if (!par) return false;
  // 1 intersects and any other value subtracts. The result is computed from copies, so the canvas
  // changes only in sustituir_pareja.
  ParamsVector r = morvex_ops::clip_vectorial(par->p_arriba, par->p_abajo, operacion == 1);
  return sustituir_pareja(m, *par, std::move(r), operacion == 1 ? "intersecadas" : "restadas");
}

bool combinar_vectores_seleccion(model::Model& m, std::uint8_t operacion) {
  auto par = pareja(m, "morvex-no-vector-below-merge");
  if (!par) return false;
  // 1 excludes and any other value unites; the upper layer's parameters go first.
  ParamsVector r = morvex_core::combinar_con(par->p_arriba, par->p_abajo, operacion == 1);
  return sustituir_pareja(m, *par, std::move(r), operacion == 1 ? "excluidas" : "unidas");
}

// The box of the anchors alone: handles and the bulge of a curve beyond its end points are not
// counted.
std::array<float, 4> bbox_path(const ParamsVector& p) {
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  bool alguno = false;
  for (const auto& a : morvex_core::puntos_ancla(p)) {
    alguno = true;
    // Each coordinate is judged by itself, so a point with a NaN x still contributes its y.
    if (!std::isnan(a.x)) x0 = std::min(x0, a.x), x1 = std::max(x1, a.x);
    if (!std::isnan(a.y)) y0 = std::min(y0, a.y), y1 = std::max(y1, a.y);
  }
  if (!alguno) return {0, 0, 1, 1};
  if (x0 > x1) x0 = 0, x1 = 1;  // every x was NaN
  if (y0 > y1) y0 = 0, y1 = 1;
  // Each side is at least 1, so a gradient's ends never coincide: a level line from (10, 50) to
  // (90, 50) gives {10, 50, 90, 51}.
  if (x1 - x0 < 1.0f) x1 = x0 + 1;
  if (y1 - y0 < 1.0f) y1 = y0 + 1;
  return {x0, y0, x1, y1};
}

}  // namespace morvex::ops::vectores
