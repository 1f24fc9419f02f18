#include "ops/capas/estructura.hpp"

#include <array>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "carga.hpp"
#include "composicion_en_hilo.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "morvex_core/formas.hpp"
#include "morvex_ops/ajustes.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "morvex_ops/texto_contornos.hpp"
#include "morvex_paint/geometria.hpp"
#include "morvex_paint/pintura.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "ops/vectores/vectores.hpp"
#include "platform/encoding.hpp"
#include "platform/font.hpp"
#include "platform/unicode.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::capas {

using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::ClaseCapa;
using morvex_core::Color;
using morvex_core::OpBooleano;
using morvex_core::OpCompuesta;
using morvex_core::ParamsTexto;
using morvex_core::ParamsVector;
using vandu_localize::t;
using vandu_localize::t_args;

namespace {

constexpr Color kGris{128, 128, 128, 255};

// Raster, text and vector layers hold pixels of their own; groups and adjustments do not.
bool tiene_buffer(const Capa& c) {
  return std::holds_alternative<ClaseCapa::Raster>(c.clase) || std::holds_alternative<ClaseCapa::Texto>(c.clase) ||
         std::holds_alternative<ClaseCapa::Vector>(c.clase);
}

const ParamsTexto* params_texto(const Capa& c) {
  auto* t = std::get_if<ClaseCapa::Texto>(&c.clase);
  return t ? &t->params : nullptr;
}

std::uint32_t palabra(const Color& c) {
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
}

// The layer's pixels when the store has a buffer of the canvas's size for it.
std::optional<std::span<const std::uint8_t>> pixeles_de(model::Model& m, const Capa& c) {
  auto px = m.almacen.traer(c.hash);
  if (!px || px->size() != std::size_t{m.lienzo.ancho} * m.lienzo.alto * 4) return std::nullopt;
  return px;
}

// Active (when the history took it), then recomposed: the order every adding operation follows.
void activar_y_recomponer(model::Model& m, const model::Id& id) {
  if (m.lienzo.capa(id)) m.capa_activa = id;
  compose::actualizar(m, compose::cambio::Todo{});
}

std::string mostrada(const std::filesystem::path& ruta) { return platform::unicode::from_utf8_lossy(ruta.native()); }

std::string dec(std::uint64_t v) { return std::to_string(v); }

// Whether merging layers i − 1 and i leaves the composite as it was wherever both are fully
// clear, where the merged layer is clear too: both at the top level, where the merged layer
// goes; one of them visible and not dissolving, so the composite went through a clear blend
// there, and another one changes no bit of it; and when a clipped layer above still clips to
// what they leave, one of them, visible and not clipped, was that base (clear there, as the
// merged layer is).
bool combinacion_local(const morvex_core::Lienzo& l, std::size_t i) {
  const Capa& a = l.capas[i - 1];
  const Capa& b = l.capas[i];
  if (a.padre || b.padre) return false;
  const auto mezcla = [](const Capa& c) { return c.visible && c.modo != morvex_core::ModoFusion::Disolver; };
  if (!mezcla(a) && !mezcla(b)) return false;
  const bool base_propia = (a.visible && !a.clipping) || (b.visible && !b.clipping);
  for (std::size_t j = i + 1; j < l.capas.size(); ++j) {
    const Capa& c = l.capas[j];
    if (c.padre || !c.visible) continue;
    if (c.clipping) {
      if (!base_propia) return false;
      continue;
    }
    if (!std::holds_alternative<ClaseCapa::Ajuste>(c.clase)) break;  // the next base
  }
  return true;
}

bool agregar_svg(model::Model& m, const std::filesystem::path& ruta) {
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  std::uint32_t sw = 0, sh = 0;
  std::vector<std::string> avisos;
  exportar::FiltrosSvgFuera filtros;
  auto capas = carga::capas_de_svg(ruta, m.almacen, W, H, sw, sh, &avisos, &filtros);
  const std::string archivo = mostrada(ruta);
  if (!capas) {
    m.estado = t_args("morvex-svg-import-failed", {{"archivo", archivo}});
    return false;
  }
  if (capas->empty()) {
    m.estado = t_args("morvex-svg-empty", {{"archivo", archivo}});
    return false;
  }
  std::size_t indice = m.lienzo.capas.size();
  if (m.capa_activa)
    if (auto i = model::indice_de(m.lienzo, *m.capa_activa)) indice = *i + 1;
  const std::size_t n = capas->size();
  std::optional<model::Id> ultima;
  for (Capa& c : *capas) {
    const model::Id id = c.id;
    if (!historial::insertar_capa(m, std::move(c), indice++)) break;
    ultima = id;
  }
  m.capa_activa = ultima;
  m.filtros_svg.merge(filtros);
  compose::actualizar(m, compose::cambio::Todo{});
  const std::string etiqueta = nombre_de_archivo(ruta, "svg");
  if (sw != W || sh != H)
    m.estado = t_args("morvex-svg-added-other-size", {{"archivo", etiqueta},
                                                      {"capas", dec(n)},
                                                      {"sw", dec(sw)},
                                                      {"sh", dec(sh)},
                                                      {"w", dec(W)},
                                                      {"h", dec(H)}});
  else
    m.estado = t_args("morvex-svg-added", {{"archivo", etiqueta}, {"capas", dec(n)}});
  // What the file held that was not drawn, as opening it says so.
  for (const auto& a : avisos) m.estado += " · " + a;
  return true;
}

bool agregar_raster(model::Model& m, const std::filesystem::path& ruta) {
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  auto img = carga::cargar_png(ruta);
  if (!img) {
    m.estado = t_args("morvex-decode-error", {{"ruta", mostrada(ruta)}});
    return false;
  }
  auto ajustada = carga::ajustar_a_lienzo(img->pixeles, img->ancho, img->alto, W, H);
  if (!ajustada) {
    m.estado = t_args("morvex-resize-error",
                      {{"w", dec(img->ancho)}, {"h", dec(img->alto)}, {"dw", dec(W)}, {"dh", dec(H)}});
    return false;
  }
  img->pixeles = {};  // the fitted copy is all that is kept
  Capa capa = Capa::raster(nombre_de_archivo(ruta, "imagen"), m.almacen.insertar(std::move(*ajustada)));
  const model::Id id = capa.id;
  const std::string nombre = capa.nombre;
  if (historial::insertar_encima_de_la_seleccionada(m, std::move(capa))) m.capa_activa = id;
  compose::actualizar(m, compose::cambio::Todo{});
  std::string nota;
  if (img->ancho != W || img->alto != H)
    nota = " (ajustada " + dec(img->ancho) + "×" + dec(img->alto) + " → " + dec(W) + "×" + dec(H) + ")";
  m.estado = "agregada capa '" + nombre + "'" + nota;
  return true;
}

}  // namespace

std::string nombre_de_archivo(const std::filesystem::path& ruta, const char* sustituto) {
  const std::string nombre = ruta.filename().native();
  if (nombre.empty() || !platform::encoding::valid_utf8(nombre)) return sustituto;
  return nombre;
}

bool es_svg(const std::filesystem::path& ruta) {
  const std::string e = ruta.extension().native();
  if (e.size() != 4) return false;
  constexpr std::string_view svg = ".svg";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = e[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != svg[i]) return false;
  }
  return true;
}

bool agregar_capa_relleno(model::Model& m) {
  const Color c = m.color.value_or(kGris);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", unsigned(c[0]), unsigned(c[1]), unsigned(c[2]));
  Capa capa = Capa::raster(std::string("relleno #") + hex,
                           m.almacen.insertar(morvex_paint::buffer_relleno(m.lienzo.ancho, m.lienzo.alto, palabra(c))));
  const model::Id id = capa.id;
  const std::string nombre = capa.nombre;
  historial::insertar_encima_de_la_seleccionada(m, std::move(capa));
  activar_y_recomponer(m, id);
  m.estado = "agregada '" + nombre + "'";
  return true;
}

bool agregar_sombra(model::Model& m, const model::Id& id) {
  auto i = model::indice_de(m.lienzo, id);
  if (!i) return false;
  const Capa& fuente = m.lienzo.capas[*i];
  if (!tiene_buffer(fuente)) {
    m.estado = t("morvex-shadow-no-buffer");
    return false;
  }
  auto px = pixeles_de(m, fuente);
  if (!px) return false;
  auto sombra = morvex_ops::sombra(*px, m.lienzo.ancho, m.lienzo.alto, 8, 8, 8.0f, Color{0, 0, 0, 160});
  Capa capa = Capa::raster(t_args("morvex-shadow-of", {{"nombre", fuente.nombre}}), m.almacen.insertar(std::move(sombra)));
  capa.padre = fuente.padre;
  const model::Id nueva = capa.id;
  historial::mandar(m, Carga::InsertarCapa{std::move(capa), *i});
  if (m.lienzo.capa(nueva)) m.capa_activa = nueva;
  // Composed again only where the shadow is not clear.
  compose::actualizar(m, compose::cambio::Insercion{nueva});
  m.estado = "sombra agregada (capa debajo)";
  return true;
}

namespace {

// What a merge composes: the layer and the one below alone (outside their groups).
morvex_core::Lienzo par_de(const morvex_core::Lienzo& l, std::size_t i) {
  morvex_core::Lienzo par;
  par.ancho = l.ancho;
  par.alto = l.alto;
  for (const Capa* c : {&l.capas[i - 1], &l.capas[i]}) {
    Capa copia = *c;
    copia.padre.reset();
    par.apilar(std::move(copia));
  }
  return par;
}

struct ParCompuesto {
  std::vector<std::uint8_t> pixeles;
  // The tiles where either layer shows, when they are under half the canvas.
  std::optional<std::vector<morvex_core::CajaPx>> areas;
};

std::expected<ParCompuesto, morvex_render::Error> componer_par(const morvex_core::Lienzo& par,
                                                                const morvex_tiles::AlmacenEnMemoria& almacen) {
  // Outside the tiles where either layer shows, the pair composes to nothing: only those are
  // composed, and, when the merge changes nothing elsewhere, only those of the composite.
  const std::array<model::Digest, 2> buffers{par.capas[0].hash, par.capas[1].hash};
  auto areas = morvex_render::areas_no_claras(par, almacen, buffers);
  // Over most of the canvas a plain pass costs no more than the areas.
  if (areas) {
    std::uint64_t pixeles = 0;
    for (const auto& a : *areas) pixeles += std::uint64_t{a.x1 - a.x0} * (a.y1 - a.y0);
    if (2 * pixeles > std::uint64_t{par.ancho} * par.alto) areas.reset();
  }
  std::expected<platform::codecs::RgbaImage, morvex_render::Error> img =
      platform::codecs::RgbaImage{par.ancho, par.alto, {}};
  if (areas) {
    img->pixels.assign(std::size_t{par.ancho} * par.alto * 4, 0);
    for (const auto& a : *areas)
      if (auto hecho = morvex_render::componer_area(par, almacen, a, *img); !hecho) {
        img = std::unexpected(std::move(hecho.error()));
        break;
      }
  } else {
    img = morvex_render::componer(par, almacen);
  }
  if (!img) return std::unexpected(std::move(img.error()));
  return ParCompuesto{std::move(img->pixels), std::move(areas)};
}

// The merged layer `hash` in the place of layer `id` and the one below, which it was composed
// from (the canvas as it was then), active, and the composite made again.
bool poner_combinada(model::Model& m, const model::Id& id, const model::Digest& hash,
                     std::optional<std::vector<morvex_core::CajaPx>> areas) {
  const auto i = model::indice_de(m.lienzo, id);
  if (!i || *i == 0) return false;
  const Capa& arriba = m.lienzo.capas[*i];
  const Capa& abajo = m.lienzo.capas[*i - 1];
  const bool local = areas && combinacion_local(m.lienzo, *i);
  const compose::Partida partida = compose::partida(m);
  const model::Id id_arriba = arriba.id, id_abajo = abajo.id;
  const std::size_t capas_antes = m.lienzo.capas.size();
  Capa capa = Capa::raster(abajo.nombre + " ⊕ " + arriba.nombre, hash);
  const model::Id nueva = capa.id;
  const std::string nombre = capa.nombre;
  historial::mandar(m, Carga::EliminarCapa{id_arriba});
  historial::mandar(m, Carga::EliminarCapa{id_abajo});
  historial::mandar(m, Carga::InsertarCapa{std::move(capa), *i - 1});
  if (m.lienzo.capa(nueva)) m.capa_activa = nueva;
  // The areas hold for the canvas with the two layers replaced by the new one, as asked.
  if (local && m.lienzo.capas.size() + 1 == capas_antes && m.lienzo.capas[*i - 1].id == nueva)
    compose::actualizar(m, compose::cambio::Areas{partida, std::move(*areas)});
  else
    compose::actualizar(m, compose::cambio::Todo{});
  m.estado = "combinada '" + nombre + "'";
  return true;
}

std::string fallo_de_combinar(const morvex_render::Error& e) {
  return t_args("morvex-merge-failed", {{"err", e.depuracion()}});
}

// The pair's pixels composed and stored on a worker, from a store of their two buffers; the
// merge enters the document as they land.
bool combinar_en_hilo(model::Model& m, const model::Id& id, morvex_core::Lienzo par) {
  if (std::uint64_t{par.ancho} * par.alto * par.capas.size() < composicion_en_hilo::kPixelesEnHilo) return false;
  auto almacen = std::make_shared<morvex_tiles::AlmacenEnMemoria>();
  almacen->preparar(m.lienzo, {});
  for (const Capa& c : par.capas)
    if (!almacen->adoptar(m.almacen, c.hash))
      if (const auto b = m.almacen.obtener(c.hash)) (void)almacen->insertar(std::vector<std::uint8_t>(b->begin(), b->end()));
  auto pixeles = [id, par = std::make_shared<const morvex_core::Lienzo>(std::move(par)), almacen,
                  hilos = m.hilos_pintura]() -> composicion_en_hilo::Edicion {
    auto hecho = componer_par(*par, *almacen);
    if (!hecho)
      return [e = fallo_de_combinar(hecho.error())](model::Model& m) {
        m.estado = e;
        return false;
      };
    // Hashed and cut into tiles here: the window's thread only files them.
    auto listo = std::make_shared<morvex_tiles::AlmacenEnMemoria::Preparado>(
        morvex_tiles::AlmacenEnMemoria::preparar_insercion(std::move(hecho->pixeles), par->ancho, par->alto, 4, hilos));
    return [id, listo, areas = std::move(hecho->areas)](model::Model& m) {
      return poner_combinada(m, id, m.almacen.insertar(std::move(*listo)), areas);
    };
  };
  return composicion_en_hilo::lanzar_edicion(m, std::move(pixeles),
                                             [id](model::Model& m) { return combinar_capa_abajo(m, id); });
}

}  // namespace

bool combinar_capa_abajo(model::Model& m, const model::Id& id) {
  auto i = model::indice_de(m.lienzo, id);
  if (!i) return false;
  if (*i == 0) {
    m.estado = t("morvex-no-layer-below-merge");
    return false;
  }
  // A group's copy without its children would compose to the wrong pixels, and deleting it
  // would orphan them; an adjustment alone has nothing to merge.
  if (!tiene_buffer(m.lienzo.capas[*i]) || !tiene_buffer(m.lienzo.capas[*i - 1])) {
    m.estado = "combinar · ambas capas deben tener buffer";
    return false;
  }
  morvex_core::Lienzo par = par_de(m.lienzo, *i);
  // Under way: the step is closed as it lands.
  if (combinar_en_hilo(m, id, par)) return false;
  auto hecho = componer_par(par, m.almacen);
  if (!hecho) {
    m.estado = fallo_de_combinar(hecho.error());
    return false;
  }
  return poner_combinada(m, id, m.almacen.insertar(std::move(hecho->pixeles)), std::move(hecho->areas));
}

bool duplicar_seleccion_a_capa(model::Model& m) {
  const auto r = seleccion::rect_en_lienzo(m);
  if (!r) return false;
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  const std::uint32_t x0 = r->x0, y0 = r->y0, x1 = r->x1, y1 = r->y1;
  const Capa* activa = model::capa_activa(m);
  if (!activa) return false;
  auto px = pixeles_de(m, *activa);
  if (!px) return false;
  auto recorte = morvex_paint::extraer_rect_a_buffer(*px, W, H, x0, y0, x1, y1);
  if (!recorte.visible || recorte.pixeles.empty()) {
    m.estado = t("morvex-sel-transparent-copy");
    return false;
  }
  Capa capa = Capa::raster("copia (" + dec(x1 - x0) + "×" + dec(y1 - y0) + ")",
                           m.almacen.insertar(std::move(recorte.pixeles)));
  const model::Id nueva = capa.id;
  const std::string nombre = capa.nombre;
  historial::insertar_encima_de(m, std::move(capa), activa->id);
  if (m.lienzo.capa(nueva)) m.capa_activa = nueva;
  // Composed again only where the copy is not clear.
  compose::actualizar(m, compose::cambio::Insercion{nueva});
  m.estado = t_args("morvex-dup-sel", {{"nombre", nombre}});
  return true;
}

bool agregar_capa_desde_archivo(model::Model& m, const std::filesystem::path& ruta) {
  return es_svg(ruta) ? agregar_svg(m, ruta) : agregar_raster(m, ruta);
}

bool texto_sobre_capa_abajo(model::Model& m, const model::Id& id) {
  auto i = model::indice_de(m.lienzo, id);
  if (!i) return false;
  const ParamsTexto* texto = params_texto(m.lienzo.capas[*i]);
  if (!texto) {
    m.estado = t("morvex-textpath-pick-text");
    return false;
  }
  if (*i == 0) {
    m.estado = t("morvex-textpath-no-shape");
    return false;
  }
  auto* forma = std::get_if<ClaseCapa::Vector>(&m.lienzo.capas[*i - 1].clase);
  if (!forma) {
    m.estado = t("morvex-textpath-not-vector");
    return false;
  }
  ParamsVector p = morvex_ops::texto_sobre_path(texto->texto, texto->tamano, platform::font::inter_regular(),
                                                forma->params.comandos);
  p.relleno = texto->color;
  vectores::agregar_capa_vector(m, std::move(p), t("morvex-textpath"));
  m.estado = t("morvex-textpath-created");
  return true;
}

bool convertir_texto_a_vector(model::Model& m, const model::Id& id) {
  const Capa* c = m.lienzo.capa(id);
  const ParamsTexto* texto = c ? params_texto(*c) : nullptr;
  if (!texto) {
    m.estado = t("morvex-curves-pick-text");
    return false;
  }
  ParamsVector p = morvex_ops::texto_a_vector(texto->texto, texto->tamano, platform::font::inter_regular());
  p.relleno = texto->color;
  morvex_core::trasladar(p, float(texto->x), float(texto->y));
  const model::Digest hash = m.almacen.insertar(morvex_ops::rasterizar_vector(p, m.lienzo.ancho, m.lienzo.alto));
  if (historial::mandar(m, Carga::CambiarClase{id, ClaseCapa{ClaseCapa::Vector{std::move(p)}}}) &&
      historial::mandar(m, Carga::ReemplazarContenido{id, hash}))
    // The layers computed from the text must follow its new pixels.
    historial::propagar_stale(m, id);
  compose::actualizar(m, compose::cambio::Todo{});
  m.estado = t("morvex-text-converted");
  return true;
}

bool booleano_segun_perilla(model::Model& m, const model::Id& id, std::uint8_t operacion) {
  static constexpr const char* kSimbolos[] = {"∪", "∩", "−"};
  if (operacion > 2) return false;
  const bool vivo = m.booleana_viva;
  auto i = model::indice_de(m.lienzo, id);
  if (!i) return false;
  if (*i == 0) {
    m.estado = t(vivo ? "morvex-bool-live-no-layer" : "morvex-bool-no-layer-below");
    return false;
  }
  const Capa& arriba = m.lienzo.capas[*i];
  const Capa& abajo = m.lienzo.capas[*i - 1];
  if (!tiene_buffer(arriba) || !tiene_buffer(abajo)) {
    m.estado = vivo ? "booleano vivo · ambas capas deben tener buffer" : "booleano · ambas capas deben tener buffer";
    return false;
  }
  auto a = pixeles_de(m, arriba);
  auto b = pixeles_de(m, abajo);
  if (!a || !b) return false;
  const OpBooleano op = OpBooleano(operacion);
  const model::Digest hash = m.almacen.insertar(morvex_ops::booleano(*a, *b, op));
  const model::Id id_arriba = arriba.id, id_abajo = abajo.id;
  const std::string nombre = abajo.nombre + " " + kSimbolos[operacion] + " " + arriba.nombre + (vivo ? " (vivo)" : "");
  Capa capa = vivo ? Capa::compuesta(nombre, {id_abajo, id_arriba}, OpCompuesta{OpCompuesta::Booleano{op}}, hash)
                   : Capa::raster(nombre, hash);
  const model::Id nueva = capa.id;
  const std::size_t indice = *i;
  if (vivo) {
    historial::mandar(m, Carga::Visibilidad{id_arriba, false});
    historial::mandar(m, Carga::Visibilidad{id_abajo, false});
    historial::mandar(m, Carga::InsertarCapa{std::move(capa), indice + 1});
  } else {
    historial::mandar(m, Carga::EliminarCapa{id_arriba});
    historial::mandar(m, Carga::EliminarCapa{id_abajo});
    historial::mandar(m, Carga::InsertarCapa{std::move(capa), indice - 1});
  }
  activar_y_recomponer(m, nueva);
  m.estado = t_args(vivo ? "morvex-boolean-live" : "morvex-boolean", {{"nombre", nombre}});
  return true;
}

}  // namespace morvex::ops::capas
