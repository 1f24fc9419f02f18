// PSD import: the reader's layers and groups mapped onto a flat canvas of raster layers.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>

#include "ajustes.hpp"
#include "contenido.hpp"
#include "efectos.hpp"
#include "motivos.hpp"
#include "importar_interno.hpp"
#include "modos.hpp"
#include "morvex_core/objeto.hpp"
#include "morvex_ops/ajustes.hpp"
#include "morvex_render/componer.hpp"
#include "platform/numeric.hpp"
#include "platform/pixmap.hpp"
#include "platform/psd_color.hpp"

namespace foreign_psd {

namespace {

using morvex_core::Capa;
using morvex_core::Lienzo;
using morvex_core::ModoFusion;

std::uint64_t bytes_lienzo(const platform::psd::Document& doc) {
  return std::uint64_t{doc.width} * doc.height * 4;
}

ModoFusion modo_o_normal(std::string_view clave) {
  return modo_de_clave(clave).value_or(ModoFusion::Normal);
}

bool paso(const platform::psd::Group& g) { return g.blend_key == "pass"; }

// The clipping of a dissolved group's layers. Inside the group a clipped layer with no
// unclipped one below it clips to nothing; in the parent's list it would clip to whatever
// lies under the group. A clipped group clips each of its layers instead.
template <typename T>
void recorte_al_disolver(std::vector<T>& hijos, bool grupo_recortado) {
  for (T& h : hijos) {
    if (grupo_recortado) {
      h.clipping = true;
    } else {
      if (!h.clipping) break;
      h.clipping = false;
    }
  }
}

float opacidad_byte(std::uint8_t b) { return static_cast<float>(b) / 255.0f; }
// The rectangle of the pixels that are not fully transparent (empty when none is).
platform::psd::Rect limites_alfa(const std::vector<std::uint8_t>& rgba, std::uint32_t ancho, std::uint32_t alto) {
  std::int64_t x0 = ancho, y0 = alto, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < alto; ++y)
    for (std::uint32_t x = 0; x < ancho; ++x)
      if (rgba[(std::size_t{y} * ancho + x) * 4 + 3] != 0)
        x0 = std::min<std::int64_t>(x0, x), x1 = std::max<std::int64_t>(x1, x + 1), y0 = std::min<std::int64_t>(y0, y),
        y1 = std::max<std::int64_t>(y1, y + 1);
  if (x1 <= x0) return {};
  return {static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y1),
          static_cast<std::int32_t>(x1)};
}

// A layer's opacity with its fill opacity folded in: without effects both scale the same pixels.
float opacidad_con_relleno(std::uint8_t opacidad, std::uint8_t relleno) {
  return opacidad_byte(opacidad) * opacidad_byte(relleno);
}

Digest guardar(Buffers& buffers, std::vector<std::uint8_t> bytes) {
  const Digest h = morvex_core::hash_bytes(bytes);
  buffers.try_emplace(h, std::move(bytes));
  return h;
}

// A clipped layer shows only through its base, so in the file a hidden base hides it; the
// compositor would clip it to the layer below that base instead. Run over a finished list.
void ocultar_sin_base(std::vector<CapaPropagable>& capas) {
  std::optional<bool> base_visible;
  for (CapaPropagable& c : capas) {
    if (c.ajuste) continue;  // never a clipping base in the compositor
    if (!c.clipping) base_visible = c.visible;
    else if (base_visible && !*base_visible) c.visible = false;
  }
}

Capa capa_raster(const CapaPropagable& c, const std::optional<Digest>& mascara) {
  Capa capa = c.ajuste ? Capa::ajuste(c.nombre, *c.ajuste) : Capa::raster(c.nombre, c.hash);
  capa.modo = c.modo;
  capa.opacidad = c.opacidad;
  capa.visible = c.visible;
  capa.mascara = mascara;
  capa.clipping = c.clipping;
  if (c.id) capa.id = *c.id;
  if (c.origen) capa.origen = *c.origen;
  return capa;
}

morvex_core::Id nuevo_id() { return Capa::raster({}, Digest{}).id; }

// The product of masks (the same pixels of each), pixel by pixel: any band of rows comes out as
// the whole canvas would. `out` may be the first factor.
void producto_de_mascaras(std::span<const std::span<const std::uint8_t>> factores, std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    float v = 1.0f;
    for (const auto& f : factores) v *= static_cast<float>(f[i]) / 255.0f;
    out[i] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
  }
}

// A mask's canvas rows as it acts, but for its feather: inverted when flagged, then its density.
// Pixel by pixel, so any band of rows comes out as the whole canvas would.
void mascara_como_actua(const platform::psd::Mask& m, std::span<std::uint8_t> filas) {
  if (m.inverted)
    for (std::uint8_t& v : filas) v = static_cast<std::uint8_t>(255 - v);
  contenido::densidad(filas, m.density);
}

// A filter whose result is transparent farther than its margin from the pixels it reads, run on
// the window around them only: the bytes of a whole-canvas run, at the cost of the layer's size.
std::expected<std::vector<std::uint8_t>, morvex_ops::Error> filtrar_alrededor(const morvex_core::filtro::Filtro& f,
                                                                              std::span<const std::uint8_t> px,
                                                                              std::uint32_t w, std::uint32_t h) {
  const auto margen = f.margen();
  if (!margen) return morvex_ops::aplicar_filtro(f, px, w, h);
  std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (px[(std::uint64_t{y} * w + x) * 4 + 3]) x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y),
                                                 y1 = std::max(y1, y + 1);
  std::vector<std::uint8_t> out(std::uint64_t{w} * h * 4, 0);
  if (x0 >= x1) return out;  // nothing to read: nothing made
  auto crece = [](float m) { return platform::numeric::sat_u32(std::ceil(std::isfinite(m) ? m : 0.0f)) + 1; };
  const std::uint32_t mh = crece(margen->first), mv = crece(margen->second);
  x0 = x0 > mh ? x0 - mh : 0, y0 = y0 > mv ? y0 - mv : 0;
  x1 = std::min<std::uint64_t>(w, std::uint64_t{x1} + mh), y1 = std::min<std::uint64_t>(h, std::uint64_t{y1} + mv);
  const std::uint32_t vw = x1 - x0, vh = y1 - y0;
  std::vector<std::uint8_t> ventana(std::uint64_t{vw} * vh * 4);
  for (std::uint32_t y = 0; y < vh; ++y)
    std::copy_n(px.begin() + static_cast<std::ptrdiff_t>(((std::uint64_t{y0} + y) * w + x0) * 4), std::size_t{vw} * 4,
                ventana.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{y} * vw * 4));
  const auto g = f.transformado({1, 0, 0, 1, -static_cast<float>(x0), -static_cast<float>(y0)});
  auto r = morvex_ops::aplicar_filtro(g, ventana, vw, vh);
  if (!r) return r;
  for (std::uint32_t y = 0; y < vh; ++y)
    std::copy_n(r->begin() + static_cast<std::ptrdiff_t>(std::uint64_t{y} * vw * 4), std::size_t{vw} * 4,
                out.begin() + static_cast<std::ptrdiff_t>(((std::uint64_t{y0} + y) * w + x0) * 4));
  return out;
}

// A gradient's stop colours in the canvas's space, as a solid colour's. A 32-bit document's
// stops stay linear light: the ramp mixes them there and brings the mix through the curve.
void paradas_en_espacio(const platform::psd::Document& doc, platform::psd::Gradient& g) {
  if (doc.depth == 32) return;
  for (platform::psd::ColorStop& s : g.colors) s.color = platform::psd::descriptor_color(doc, s.color);
}

// What a pending fill or vector mask draws, a few rows at a time: the bytes the whole import
// makes of it there.
class Dibujo {
 public:
  Dibujo(const Pendiente& p, std::uint32_t ancho, std::uint32_t alto) : p_(p), ancho_(ancho), alto_(alto) {
    if (p.vectorial) mascara_.emplace(*p.vectorial, ancho, alto);
  }
  std::expected<void, std::string> filas(std::uint32_t fila0, std::span<std::uint8_t> out) const {
    if (p_.relleno) {
      const RellenoPendiente& r = *p_.relleno;
      contenido::dibujar_relleno_filas(r.relleno, r.contorno, ancho_, alto_, r.caja, r.lineal, fila0, out);
      return {};
    }
    if (auto r = mascara_->filas(fila0, out); !r) return r;
    if (p_.vectorial->inverted)
      for (std::uint8_t& v : out) v = static_cast<std::uint8_t>(255 - v);
    contenido::densidad(out, p_.vectorial->density);
    return {};
  }

 private:
  const Pendiente& p_;
  std::uint32_t ancho_, alto_;
  std::optional<contenido::MascaraPorFilas> mascara_;
};

std::expected<void, std::string> dibujar_pendiente(const Pendiente& p, std::uint32_t ancho, std::uint32_t alto,
                                                   std::uint32_t fila0, std::span<std::uint8_t> out) {
  return Dibujo(p, ancho, alto).filas(fila0, out);
}

// A pending fill or vector mask drawn into the store's tiles a band at a time; its hash.
std::expected<Digest, std::string> volcar_dibujado(const Pendiente& p, std::uint32_t ancho, std::uint32_t alto,
                                                   morvex_tiles::AlmacenEnMemoria& almacen) {
  const Dibujo dibujo(p, ancho, alto);
  auto insercion = almacen.insertar_filas(p.relleno ? 4 : 1);
  if (!insercion) return std::unexpected("el almacén no está preparado para el lienzo");
  // A mask is drawn 32 MiB of rows at a time, many of its bands on several threads at once,
  // and handed to the store a band of rows at a time.
  std::vector<std::uint8_t> trozo;
  std::uint32_t trozo_desde = 0, trozo_filas = 0;
  const std::uint32_t filas_trozo = p.vectorial && ancho > 0
                                        ? std::uint32_t(std::clamp<std::uint64_t>((std::uint64_t{32} << 20) / ancho, 1, alto))
                                        : 0;
  while (insercion->filas() > 0) {
    const std::uint32_t fila = insercion->fila();
    const std::span<std::uint8_t> banda = insercion->banda();
    if (filas_trozo > insercion->filas()) {
      if (fila < trozo_desde || fila + insercion->filas() > trozo_desde + trozo_filas) {
        trozo_desde = fila, trozo_filas = std::min(filas_trozo, alto - fila);
        trozo.resize(std::size_t{trozo_filas} * ancho);
        if (auto r = dibujo.filas(trozo_desde, trozo); !r) return std::unexpected(std::move(r.error()));
      }
      std::copy_n(trozo.begin() + std::ptrdiff_t(std::size_t{fila - trozo_desde} * ancho), banda.size(), banda.begin());
    } else if (auto r = dibujo.filas(fila, banda); !r) {
      return std::unexpected(std::move(r.error()));
    }
    insercion->entregar();
  }
  const auto h = insercion->terminar();
  if (!h) return std::unexpected(p.relleno ? "faltan filas de la capa" : "faltan filas de la máscara");
  return *h;
}

}  // namespace

std::string ImportPsdError::mensaje() const {
  if (const auto* t = std::get_if<Texto>(this)) return "psd inválido: " + t->texto;
  return "el PSD es flat y su imagen compuesta no tiene el tamaño esperado";
}

std::optional<std::span<const std::uint8_t>> VistaBuffers::obtener(const Digest& hash) const {
  const auto it = buffers_->find(hash);
  if (it == buffers_->end()) return std::nullopt;
  return std::span<const std::uint8_t>(it->second);
}

Importacion::Importacion(platform::psd::Document doc) : doc_(std::move(doc)) {
  for (std::size_t i = 0; i < doc_.groups.size(); ++i) {
    const auto& g = doc_.groups[i];
    grupo_por_id_.try_emplace(g.id, i);
    (g.parent ? hijos_[*g.parent] : raiz_).grupos.push_back(g.id);
  }
  for (std::size_t i = 0; i < doc_.layers.size(); ++i) {
    const auto& grupo = doc_.layers[i].group;
    (grupo ? hijos_[*grupo] : raiz_).capas.push_back(i);
  }
}

const Importacion::Hijos& Importacion::hijos(const std::optional<std::uint32_t>& padre) const {
  if (!padre) return raiz_;
  const auto it = hijos_.find(*padre);
  return it == hijos_.end() ? vacio_ : it->second;
}

std::uint64_t Importacion::calcular_orden_grupo(std::uint32_t id) {
  if (const auto it = orden_.find(id); it != orden_.end()) return it->second;
  if (en_curso_[id]) return kOrdenUltimo;
  en_curso_[id] = true;
  std::uint64_t clave = kOrdenUltimo;
  const Hijos& h = hijos(id);
  for (std::size_t i : h.capas) clave = std::min<std::uint64_t>(clave, i);
  for (std::uint32_t g : h.grupos) clave = std::min(clave, calcular_orden_grupo(g));
  en_curso_[id] = false;
  orden_[id] = clave;
  return clave;
}

std::uint64_t Importacion::bytes_ruta(std::uint32_t id) {
  if (const auto it = ruta_.find(id); it != ruta_.end()) return it->second;
  const auto g = grupo_por_id_.find(id);
  if (g == grupo_por_id_.end() || en_ruta_[id]) return 0;  // never reached from the root
  en_ruta_[id] = true;
  const auto& grupo = doc_.groups[g->second];
  const std::uint64_t n = grupo.name.size() + 1 + (grupo.parent ? bytes_ruta(*grupo.parent) : 0);
  en_ruta_[id] = false;
  ruta_[id] = n;
  return n;
}

std::uint64_t Importacion::bytes_nombres() {
  std::uint64_t total = 0;
  for (const auto& l : doc_.layers) total += l.name.size() + (l.group ? bytes_ruta(*l.group) : 0);
  return total;
}

std::vector<NodoPsd> Importacion::construir_subarbol(const std::optional<std::uint32_t>& padre) {
  const Hijos& h = hijos(padre);
  // (key, position among the layers and then the groups): the position breaks ties, so a
  // plain sort is the stable sort by key.
  std::vector<std::pair<std::uint64_t, std::size_t>> claves;
  claves.reserve(h.capas.size() + h.grupos.size());
  for (std::size_t i = 0; i < h.capas.size(); ++i) claves.emplace_back(h.capas[i], i);
  for (std::size_t i = 0; i < h.grupos.size(); ++i) {
    const auto it = orden_.find(h.grupos[i]);
    claves.emplace_back(it == orden_.end() ? kOrdenUltimo : it->second, h.capas.size() + i);
  }
  std::sort(claves.begin(), claves.end());
  std::vector<NodoPsd> out;
  out.reserve(claves.size());
  for (const auto& [orden, k] : claves) {
    if (k < h.capas.size()) {
      out.emplace_back(NodoCapa{h.capas[k]});
    } else {
      const std::uint32_t g = h.grupos[k - h.capas.size()];
      out.emplace_back(NodoGrupo{g, construir_subarbol(g)});
    }
  }
  return out;
}

bool Importacion::motivo_en_el_archivo(const platform::psd::PatternRef& ref) const {
  return std::any_of(doc_.patterns.begin(), doc_.patterns.end(), [&](const auto& p) { return p.id == ref.id; });
}

bool Importacion::recortado(const NodoPsd& nodo) const {
  if (const auto* c = std::get_if<NodoCapa>(&nodo)) return doc_.layers[c->indice].clipped;
  return doc_.groups[grupo_por_id_.at(std::get<NodoGrupo>(nodo).id)].clipped;
}

bool Importacion::se_disuelve(const platform::psd::Group& g, const std::vector<ResumenCapa>& hijos,
                              bool base_de_recorte) const {
  if (paso(g)) return true;
  if (base_de_recorte || !g.effects.empty()) return false;
  // Keys we do not know read as Normal.
  if (modo_o_normal(g.blend_key) != ModoFusion::Normal) return false;
  for (const ResumenCapa& h : hijos)
    if (h.modo != ModoFusion::Normal || h.clipping || h.ajuste) return false;
  return hijos.size() <= 1 || (g.opacity == 255 && !mascara_activa(g.mask) && !g.clipped);
}

std::vector<ResumenCapa> Importacion::resumir(const NodoPsd& nodo, bool base_de_recorte,
                                              std::uint64_t& rasterizados) {
  auto con_efectos = [&](const platform::psd::Layer& capa) -> std::vector<ResumenCapa> {
    const ResumenCapa propia{modo_o_normal(capa.blend_key), capa.clipped};
    if (capa.effects.empty()) return {propia};
    std::vector<ResumenCapa> out;
    bool puesta = false;
    for (const efectos::Plan& p : efectos::planear(capa, base_de_recorte, doc_.width, doc_.height, nullptr)) {
      if (p.motivo && !motivo_en_el_archivo(*p.motivo)) continue;  // named, not drawn
      if (p.lugar == efectos::Plan::Lugar::Encima && !puesta) out.push_back(propia), puesta = true;
      if (p.con_imagen()) out.push_back({ModoFusion::Normal, false});  // the hidden gradient or pattern
      if (p.con_imagen() && p.filtro) out.push_back({ModoFusion::Normal, false});  // and its shape
      out.push_back({p.modo, p.clipping});
    }
    if (!puesta) out.push_back(propia);
    return out;
  };
  if (const auto* c = std::get_if<NodoCapa>(&nodo)) {
    const auto& capa = doc_.layers[c->indice];
    if (capa.adjustment) {
      const std::size_t n = traducir(capa).ops.size();
      return std::vector<ResumenCapa>(n, ResumenCapa{ModoFusion::Normal, capa.clipped, true});
    }
    return con_efectos(capa);
  }
  const auto& ng = std::get<NodoGrupo>(nodo);
  std::vector<ResumenCapa> hijos = resumir_lista(ng.hijos, rasterizados);
  const platform::psd::Group& g = doc_.groups[grupo_por_id_.at(ng.id)];
  if (g.artboard && g.artboard->background) hijos.insert(hijos.begin(), ResumenCapa{});
  if (se_disuelve(g, hijos, base_de_recorte)) {
    recorte_al_disolver(hijos, g.clipped);
    return hijos;
  }
  ++rasterizados;
  return con_efectos(capa_de_grupo(g));
}

platform::psd::Layer Importacion::capa_de_grupo(const platform::psd::Group& g) const {
  platform::psd::Layer l;
  l.name = g.name;
  l.blend_key = g.blend_key;
  l.opacity = g.opacity;
  l.fill_opacity = g.fill_opacity;
  l.clipped = g.clipped;
  l.visible = g.visible;
  l.rect = {0, 0, static_cast<std::int32_t>(doc_.height), static_cast<std::int32_t>(doc_.width)};
  l.effects = g.effects;
  return l;
}

std::expected<std::vector<std::uint8_t>, std::string> Importacion::plano_mascara(const platform::psd::Mask& m) {
  auto bytes = platform::psd::canvas_mask(doc_, m);
  if (!bytes) return std::unexpected(bytes.error().text);
  mascara_como_actua(m, *bytes);
  contenido::densidad_y_pluma(*bytes, doc_.width, doc_.height, 255, m.feather);
  return std::move(*bytes);
}

std::expected<std::optional<Digest>, std::string> Importacion::guardar_mascara(
    const std::optional<platform::psd::Mask>& m, std::optional<std::size_t> capa) {
  if (!mascara_activa(m)) return std::nullopt;
  // Left in the file unless feathered: a blur needs the rows around each band.
  if (m->deferred && !(m->feather > 0)) return pendiente_mascara(*m, capa);
  auto bytes = plano_mascara(*m);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return guardar(buffers_, std::move(*bytes));
}

std::expected<std::optional<Digest>, std::string> Importacion::guardar_mascara_vectorial(
    const std::optional<platform::psd::VectorMask>& m) {
  if (!mascara_vectorial_activa(m)) return std::nullopt;
  // Drawn as it is stored unless feathered: a blur needs the rows around each band.
  if (por_bandas() && !(m->feather > 0)) return pendiente_vectorial(*m);
  auto bytes = contenido::rasterizar_mascara(*m, doc_.width, doc_.height);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (m->inverted)
    for (std::uint8_t& v : *bytes) v = static_cast<std::uint8_t>(255 - v);
  contenido::densidad_y_pluma(*bytes, doc_.width, doc_.height, m->density, m->feather);
  return guardar(buffers_, std::move(*bytes));
}

std::expected<std::vector<std::uint8_t>, std::string> Importacion::pixeles_capa(platform::psd::Layer& capa) {
  // A stroked or unfilled shape is drawn whole, its outline applied already.
  bool omitido = false;
  auto forma = contenido::dibujar_forma(capa, doc_.width, doc_.height, omitido);
  if (!forma) return std::unexpected(std::move(forma.error()));
  if (omitido) informe_.no_importados.emplace_back("relleno", "trazo de forma de degradado o motivo");
  const auto& st = capa.shape_stroke;
  const bool trazo = st && st->stroke_enabled && st->width > 0 && !capa.has_pixels();
  if (*forma) {
    // Dashes are drawn as a solid stroke.
    if (trazo && st->dashed && !omitido) informe_.no_importados.emplace_back("trazo discontinuo", capa.name);
    capa.vector_mask.reset();
    return std::move(**forma);
  }
  // A stroke the outline does not draw (an inverted or switched-off outline, no fill read).
  if (trazo) informe_.no_importados.emplace_back("trazo de forma", capa.name);
  // A shape whose content does not read, saved without pixels, has nothing to draw.
  if (capa.shape_content && !capa.fill && !capa.has_pixels())
    informe_.no_importados.emplace_back("relleno", "contenido ilegible");
  // A fill or shape layer saved without pixels is its fill, drawn through its masks.
  if (capa.fill && !capa.has_pixels()) {
    auto caja = caja_del_relleno(capa);
    if (!caja) return std::unexpected(std::move(caja.error()));
    if (por_bandas() && contenido::relleno_por_filas(*capa.fill)) {
      // Drawn a band at a time as it is stored: a canvas of one colour is never held whole.
      if (capa.fill->kind == platform::psd::Fill::Kind::Gradient)
        if (const auto a = contenido::aproximacion(capa.fill->gradient))
          informe_.no_importados.emplace_back(std::string(*a), capa.name);
      const bool alineado = capa.fill->kind == platform::psd::Fill::Kind::Gradient && capa.fill->gradient.align;
      relleno_diferido_ = RellenoPendiente{*capa.fill, alineado ? capa.vector_mask : std::nullopt, *caja,
                                           doc_.depth == 32};
      return std::vector<std::uint8_t>{};
    }
    if (auto img = contenido::dibujar_relleno(*capa.fill, capa.vector_mask, doc_.width, doc_.height, *caja,
                                              doc_.depth == 32)) {
      if (capa.fill->kind == platform::psd::Fill::Kind::Gradient)
        if (const auto a = contenido::aproximacion(capa.fill->gradient))
          informe_.no_importados.emplace_back(std::string(*a), capa.name);
      return std::move(*img);
    }
    // A pattern over the whole canvas: the layer's masks, its vector mask among them, cut it.
    if (capa.fill->kind == platform::psd::Fill::Kind::Pattern && capa.fill_pattern)
      if (auto img = motivos::teselar(doc_.patterns, *capa.fill_pattern, doc_.width, doc_.height, capa.rect))
        return std::move(*img);
    const bool motivo = capa.fill->kind == platform::psd::Fill::Kind::Pattern;
    informe_.no_importados.emplace_back("relleno", motivo ? "motivo" : "degradado de ruido");
  }
  // Left in the file (an import by bands): no bytes here, the caller makes it pending.
  if (capa.deferred) return std::vector<std::uint8_t>{};
  auto img = platform::psd::canvas_rgba(doc_, capa);
  if (!img) return std::unexpected(img.error().text);
  return std::move(*img);
}

// A fill layer's bounds are what its masks let show: a gradient aligned with the layer spans
// the user mask's visible pixels when no outline gives them.
std::expected<platform::psd::Rect, std::string> Importacion::caja_del_relleno(const platform::psd::Layer& capa) const {
  const bool alineado = capa.fill->kind == platform::psd::Fill::Kind::Gradient && capa.fill->gradient.align;
  if (!alineado || !mascara_activa(capa.mask) || mascara_vectorial_activa(capa.vector_mask)) return capa.rect;
  auto plano = platform::psd::canvas_mask(doc_, *capa.mask);
  if (!plano) return std::unexpected(plano.error().text);
  mascara_como_actua(*capa.mask, *plano);
  return contenido::caja_visible(*plano, doc_.width, doc_.height).value_or(capa.rect);
}

Digest Importacion::pendiente(std::optional<std::size_t> capa) {
  // Random, so that no file can make a buffer whose hash it is.
  static thread_local std::mt19937_64 azar{std::random_device{}()};
  Digest d;
  do {
    for (std::size_t i = 0; i < d.size(); i += 8) {
      const std::uint64_t v = azar();
      for (std::size_t k = 0; k < 8; ++k) d[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
  } while (buffers_.contains(d) || pendientes_.contains(d));
  pendientes_.emplace(d, Pendiente{d, capa, {}, std::nullopt, std::nullopt});
  return d;
}

Digest Importacion::pendiente_mascara(const platform::psd::Mask& m, std::optional<std::size_t> capa) {
  const Digest d = pendiente(capa);
  pendientes_.at(d).mascaras = {m};
  return d;
}

Digest Importacion::pendiente_relleno(RellenoPendiente r, std::size_t capa) {
  const Digest d = pendiente(capa);
  pendientes_.at(d).relleno = std::move(r);
  return d;
}

Digest Importacion::pendiente_vectorial(const platform::psd::VectorMask& m) {
  const Digest d = pendiente(std::nullopt);
  pendientes_.at(d).vectorial = m;
  return d;
}

std::expected<void, std::string> Importacion::materializar_todo(CapaPropagable& c) {
  if (auto m = materializar(c.hash); !m) return m;
  for (Digest& h : c.mascaras)
    if (auto m = materializar(h); !m) return m;
  return {};
}

void Importacion::resolver(Digest& h) const {
  if (const auto it = resueltos_.find(h); it != resueltos_.end()) h = it->second;
}

std::expected<void, std::string> Importacion::materializar(Digest& h) {
  resolver(h);
  const auto it = pendientes_.find(h);
  if (it == pendientes_.end()) return {};
  if (const auto& ms = it->second.mascaras; !ms.empty()) {
    std::vector<std::vector<std::uint8_t>> planos;
    for (const platform::psd::Mask& m : ms) {
      auto bytes = plano_mascara(m);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      planos.push_back(std::move(*bytes));
    }
    std::vector<std::uint8_t> bytes = std::move(planos.front());
    if (planos.size() > 1) {
      std::vector<std::span<const std::uint8_t>> factores(planos.begin(), planos.end());
      producto_de_mascaras(factores, bytes);
    }
    pendientes_.erase(it);
    const Digest antes = h;
    h = guardar(buffers_, std::move(bytes));
    resueltos_.emplace(antes, h);  // a group's mask acts on each of its layers
    return {};
  }
  if (it->second.relleno || it->second.vectorial) {
    const Pendiente& p = it->second;
    std::vector<std::uint8_t> bytes(p.relleno ? bytes_lienzo(doc_) : std::uint64_t{doc_.width} * doc_.height);
    if (auto r = dibujar_pendiente(p, doc_.width, doc_.height, 0, bytes); !r) return r;
    pendientes_.erase(it);
    const Digest antes = h;
    h = guardar(buffers_, std::move(bytes));
    resueltos_.emplace(antes, h);
    return {};
  }
  std::vector<std::uint8_t> bytes(bytes_lienzo(doc_));
  auto filas = it->second.capa ? platform::psd::CanvasRows::of_layer(doc_, doc_.layers[*it->second.capa])
                               : platform::psd::CanvasRows::of_merged(doc_);
  if (!filas) return std::unexpected(filas.error().text);
  if (auto r = filas->next(bytes); !r) return std::unexpected(r.error().text);
  pendientes_.erase(it);
  const Digest antes = h;
  h = guardar(buffers_, std::move(bytes));
  resueltos_.emplace(antes, h);
  return {};
}

std::vector<Pendiente> Importacion::pendientes(
    const std::unordered_set<Digest, morvex_tiles::HashDigest>& usados) const {
  std::vector<Pendiente> out;
  for (const auto& [d, p] : pendientes_)
    if (usados.contains(d)) out.push_back(p);
  // In file order, whatever the map's: the merged image, then the layers bottom first, then
  // the masks (layers' and adjustments' alike, by their layer where it is known).
  const auto clave = [](const Pendiente& p) {
    return std::tuple(p.es_mascara(), p.capa.value_or(0) + p.capa.has_value(), p.provisional);
  };
  std::sort(out.begin(), out.end(), [&](const Pendiente& a, const Pendiente& b) { return clave(a) < clave(b); });
  return out;
}

std::expected<std::optional<Digest>, std::string> Importacion::mascara_de(CapaPropagable& c) {
  if (c.mascaras.empty()) return std::nullopt;
  if (c.mascaras.size() == 1) return c.mascaras[0];
  for (Digest& h : c.mascaras) resolver(h);
  // Masks all left in the file (each alone, not yet a product) make a product left there too,
  // made band by band from theirs.
  std::vector<platform::psd::Mask> en_archivo;
  for (const Digest& h : c.mascaras) {
    const auto it = pendientes_.find(h);
    if (it == pendientes_.end() || it->second.mascaras.size() != 1) break;
    en_archivo.push_back(it->second.mascaras.front());
  }
  if (en_archivo.size() == c.mascaras.size()) {
    const Digest d = pendiente(std::nullopt);
    pendientes_.at(d).mascaras = std::move(en_archivo);
    return d;
  }
  for (Digest& h : c.mascaras)
    if (auto m = materializar(h); !m) return std::unexpected(std::move(m.error()));
  std::vector<std::span<const std::uint8_t>> factores;
  for (const Digest& h : c.mascaras) factores.emplace_back(buffers_.at(h));
  std::vector<std::uint8_t> producto(factores[0].size());
  producto_de_mascaras(factores, producto);
  return guardar(buffers_, std::move(producto));
}

std::expected<std::vector<CapaPropagable>, std::string> Importacion::procesar_nodo(const NodoPsd& nodo,
                                                                                   bool base_de_recorte) {
  if (const auto* c = std::get_if<NodoCapa>(&nodo)) return procesar_capa(*c, base_de_recorte);
  return procesar_grupo(std::get<NodoGrupo>(nodo), base_de_recorte);
}

std::expected<std::vector<CapaPropagable>, std::string> Importacion::procesar_capa(const NodoCapa& nodo,
                                                                                   bool base_de_recorte) {
  platform::psd::Layer& capa = doc_.layers[nodo.indice];
  if (capa.knockout) informe_.no_importados.emplace_back("vaciado", capa.name);
  nombrar_modo(capa.name, capa.blend_key);
  if (capa.adjustment) return ajuste(capa);
  // The colours its descriptors give are in the document's space, as its pixels are.
  if (capa.fill && capa.fill->kind == platform::psd::Fill::Kind::Solid)
    capa.fill->color = platform::psd::descriptor_color(doc_, capa.fill->color);
  if (capa.shape_stroke) capa.shape_stroke->color = platform::psd::descriptor_color(doc_, capa.shape_stroke->color);
  if (capa.fill && capa.fill->kind == platform::psd::Fill::Kind::Gradient)
    paradas_en_espacio(doc_, capa.fill->gradient);
  const bool con_pixeles = capa.has_pixels();
  auto img = pixeles_capa(capa);
  if (!img) return std::unexpected(std::move(img.error()));
  const std::uint64_t esperado = bytes_lienzo(doc_);
  std::optional<RellenoPendiente> relleno = std::exchange(relleno_diferido_, std::nullopt);
  const bool en_archivo = (capa.deferred || relleno) && img->empty();
  if (!en_archivo && img->size() != esperado)
    return std::unexpected(fmt::format("capa '{}' devolvió {} bytes, esperaba {} (lienzo {}×{})",
                                       capa.name, img->size(), esperado, doc_.width, doc_.height));
  capa.channels = {};  // its canvas image replaces the planes
  // The pixels a writer stores for a fill or shape layer are its content drawn through its
  // outline already, strokes outside it included (and so is a user mask the writer rendered
  // from that outline); a pixel layer's vector mask acts on them.
  if ((capa.fill || capa.shape_content) && con_pixeles) {
    capa.vector_mask.reset();
    if (capa.mask && capa.mask->from_render) capa.mask.reset();
  }
  // A user mask that the writer rendered from the vector mask is that mask again.
  const bool vectorial = mascara_vectorial_activa(capa.vector_mask);
  if (vectorial && capa.mask && capa.mask->from_render) capa.mask.reset();
  auto mascara = guardar_mascara(capa.mask, nodo.indice);
  if (!mascara) return std::unexpected(std::move(mascara.error()));
  capa.mask.reset();
  auto vectorial_h = guardar_mascara_vectorial(capa.vector_mask);
  if (!vectorial_h) return std::unexpected(std::move(vectorial_h.error()));
  capa.vector_mask.reset();
  const Digest h = !en_archivo ? guardar(buffers_, std::move(*img))
                   : relleno    ? pendiente_relleno(std::move(*relleno), nodo.indice)
                                : pendiente(nodo.indice);
  nombrar_relleno_en_la_mezcla(capa.blend_key, capa.fill_opacity, capa.transparency_shapes);
  // What is clipped to a layer shows through its opacity, not its fill, which the layer's
  // opacity here holds as well.
  if (base_de_recorte && !capa.clipped && capa.fill_opacity < 255)
    informe_.no_importados.emplace_back("opacidad de relleno", "de una base de recorte");
  CapaPropagable out{capa.name, h, opacidad_con_relleno(capa.opacity, capa.fill_opacity), capa.visible,
                     modo_o_normal(capa.blend_key),
                     {}, capa.clipped, {}, std::nullopt, std::nullopt};
  if (*mascara) out.mascaras.push_back(**mascara);
  if (*vectorial_h) out.mascaras.push_back(**vectorial_h);
  if (!capa.effects.empty()) return con_efectos(capa, base_de_recorte, std::move(out));
  return std::vector<CapaPropagable>{std::move(out)};
}

std::expected<std::vector<CapaPropagable>, std::string> Importacion::procesar_grupo(const NodoGrupo& ng,
                                                                                    bool base_de_recorte) {
  auto lista = procesar_lista(ng.hijos);
  if (!lista) return lista;
  std::vector<CapaPropagable> hijos = std::move(*lista);
  platform::psd::Group& g = doc_.groups[grupo_por_id_.at(ng.id)];
  if (g.knockout) informe_.no_importados.emplace_back("vaciado", g.name);
  if (!paso(g)) nombrar_modo(g.name, g.blend_key);
  // An artboard is its group over its background; its frame, as the group's mask, bounds both.
  if (g.artboard && g.artboard->background) hijos.insert(hijos.begin(), fondo_de_mesa(*g.artboard));
  std::vector<ResumenCapa> resumen;
  for (const CapaPropagable& c : hijos) resumen.push_back({c.modo, c.clipping, c.ajuste.has_value()});
  if (!se_disuelve(g, resumen, base_de_recorte)) {
    nombrar_relleno_en_la_mezcla(g.blend_key, g.fill_opacity, true);
    if (base_de_recorte && !g.clipped && g.fill_opacity < 255)
      informe_.no_importados.emplace_back("opacidad de relleno", "de una base de recorte");
    auto grupo = rasterizar(g, std::move(hijos));
    if (!grupo || g.effects.empty()) return grupo;
    // A group composed apart is one layer: its effects act on it as on any layer.
    platform::psd::Layer capa = capa_de_grupo(g);
    // Its bounds are what its composite covers, which a gradient or pattern is laid out on.
    capa.rect = limites_alfa(buffers_.at(grupo->front().hash), doc_.width, doc_.height);
    g.effects.clear();
    return con_efectos(capa, base_de_recorte, std::move(grupo->front()));
  }
  // A pass-through group's effects act on its composite, which a dissolved group does not have.
  for (const auto& e : g.effects) informe_.no_importados.emplace_back("efecto", std::string(efectos::nombre(e)));
  g.effects.clear();

  auto mascara = guardar_mascara(g.mask);
  if (!mascara) return std::unexpected(std::move(mascara.error()));
  g.mask.reset();
  recorte_al_disolver(hijos, g.clipped);
  for (CapaPropagable& c : hijos) {
    // The group's fill acts inside the blend of its layers in those modes, not as their opacity.
    if (g.fill_opacity < 255 && efectos::relleno_dentro_de_la_mezcla(c.modo) && !c.ajuste)
      informe_.no_importados.emplace_back("opacidad de relleno", std::string(nombre_informe(c.modo)));
    c.nombre = c.nombre.empty() ? g.name : g.name + "/" + c.nombre;
    c.opacidad = std::clamp(c.opacidad * opacidad_con_relleno(g.opacity, g.fill_opacity), 0.0f, 1.0f);
    c.visible = c.visible && g.visible;
    if (*mascara) c.mascaras.push_back(**mascara);
  }
  return hijos;
}

void Importacion::nombrar_relleno_en_la_mezcla(const std::string& clave, std::uint8_t relleno, bool formas) {
  const ModoFusion modo = modo_o_normal(clave);
  if (efectos::relleno_dentro_de_la_mezcla(modo) && (relleno < 255 || !formas))
    informe_.no_importados.emplace_back("opacidad de relleno", std::string(nombre_informe(modo)));
}

void Importacion::nombrar_modo(const std::string& nombre, const std::string& clave) {
  if (modo_de_clave(clave) || clave == "pass") return;
  // Drawn as Normal, which the file's picture is not.
  informe_.reemplazados_normal.emplace_back(nombre, clave);
  informe_.no_importados.emplace_back("modo de fusión", clave);
}

CapaPropagable Importacion::fondo_de_mesa(const platform::psd::Artboard& a) {
  const std::uint32_t w = doc_.width, h = doc_.height;
  std::vector<std::uint8_t> px(bytes_lienzo(doc_), 0);
  const platform::psd::Rgb c = platform::psd::descriptor_color(doc_, *a.background);
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
  const std::int64_t x0 = std::clamp<std::int64_t>(a.rect.left, 0, w), x1 = std::clamp<std::int64_t>(a.rect.right, 0, w);
  const std::int64_t y0 = std::clamp<std::int64_t>(a.rect.top, 0, h), y1 = std::clamp<std::int64_t>(a.rect.bottom, 0, h);
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) {
      std::uint8_t* p = px.data() + (static_cast<std::uint64_t>(y) * w + static_cast<std::uint64_t>(x)) * 4;
      p[0] = byte(c.r), p[1] = byte(c.g), p[2] = byte(c.b), p[3] = 255;
    }
  return {"fondo", guardar(buffers_, std::move(px)), 1.0f, true, ModoFusion::Normal, {}, false, {}, std::nullopt,
          std::nullopt};
}

std::expected<std::vector<CapaPropagable>, std::string> Importacion::ajuste(platform::psd::Layer& capa) {
  const AjustePsd a = traducir(capa);
  capa.channels = {};  // whatever pixels it stores, the adjustment draws none
  if (a.ops.empty()) {
    informe_.no_importados.emplace_back("ajuste", a.nombre);
    capa.mask.reset();
    return std::vector<CapaPropagable>{};
  }
  auto mascara = guardar_mascara(capa.mask);
  if (!mascara) return std::unexpected(std::move(mascara.error()));
  capa.mask.reset();
  auto vectorial = guardar_mascara_vectorial(capa.vector_mask);
  if (!vectorial) return std::unexpected(std::move(vectorial.error()));
  capa.vector_mask.reset();
  std::vector<CapaPropagable> out;
  for (const morvex_core::OpLocal& op : a.ops) {
    out.push_back({capa.name, Digest{}, opacidad_byte(capa.opacity), capa.visible, ModoFusion::Normal,
                   {}, capa.clipped, op, std::nullopt, std::nullopt});
    if (*mascara) out.back().mascaras.push_back(**mascara);
    if (*vectorial) out.back().mascaras.push_back(**vectorial);
  }
  return out;
}

AjustePsd Importacion::traducir(const platform::psd::Layer& capa) const {
  bool a_solas = capa.opacity == 255 && !capa.clipped && !mascara_activa(capa.mask) &&
                 !mascara_vectorial_activa(capa.vector_mask);
  // A dissolved group's opacity and mask would act on each of the two layers apart.
  for (auto id = capa.group; a_solas && id;) {
    const auto it = grupo_por_id_.find(*id);
    if (it == grupo_por_id_.end()) break;
    const platform::psd::Group& g = doc_.groups[it->second];
    a_solas = g.opacity == 255 && g.fill_opacity == 255 && !mascara_activa(g.mask) && !g.clipped;
    id = g.parent;
  }
  return traducir_ajuste(*capa.adjustment, capa.blend_key, espacio_de(doc_), a_solas);
}

void Importacion::mascaras_en_alfa(CapaPropagable& c) {
  if (c.mascaras.empty()) return;
  auto px = buffers_.at(c.hash);
  std::vector<const std::vector<std::uint8_t>*> ms;
  for (const Digest& m : c.mascaras) ms.push_back(&buffers_.at(m));
  for (std::size_t i = 0; i * 4 + 3 < px.size(); ++i) {
    unsigned a = px[i * 4 + 3];
    for (const auto* m : ms) a = (a * (*m)[i] + 127) / 255;
    px[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  c.mascaras.clear();
  c.hash = guardar(buffers_, std::move(px));
}

std::expected<std::vector<CapaPropagable>, std::string> Importacion::con_efectos(platform::psd::Layer& capa, bool base,
                                                                                CapaPropagable madre) {
  // Their colours are the document's, as its pixels are.
  for (platform::psd::Effect& e : capa.effects) {
    e.color = platform::psd::descriptor_color(doc_, e.color);
    paradas_en_espacio(doc_, e.gradient);
  }
  std::vector<std::string> omitidos;
  const auto planes = efectos::planear(capa, base, doc_.width, doc_.height, &omitidos);
  for (std::string& n : omitidos) informe_.no_importados.emplace_back("efecto", std::move(n));
  capa.effects.clear();
  if (planes.empty()) return std::vector<CapaPropagable>{std::move(madre)};
  // The effects are computed from the layer's pixels, its masks put in.
  if (auto m = materializar_todo(madre); !m) return std::unexpected(std::move(m.error()));
  // Fill opacity leaves the effects whole; the layer's opacity scales them with the layer.
  const float opacidad = opacidad_byte(capa.opacity);
  mascaras_en_alfa(madre);
  madre.id = nuevo_id();
  std::vector<CapaPropagable> out;
  bool puesta = false;
  for (const efectos::Plan& p : planes) {
    if (p.lugar == efectos::Plan::Lugar::Encima && !puesta) out.push_back(madre), puesta = true;
    CapaPropagable e{madre.nombre.empty() ? p.nombre : madre.nombre + " · " + p.nombre, {}, opacidad * p.opacidad,
                     madre.visible, p.modo, {}, p.clipping, std::nullopt, nuevo_id(), std::nullopt};
    const std::string prefijo = madre.nombre.empty() ? std::string() : madre.nombre + " · ";
    if (p.filtro) {
      auto r = p.local ? filtrar_alrededor(*p.filtro, buffers_.at(madre.hash), doc_.width, doc_.height)
                       : morvex_ops::aplicar_filtro(*p.filtro, buffers_.at(madre.hash), doc_.width, doc_.height);
      if (!r) return std::unexpected("efecto '" + p.nombre + "': " + r.error().mensaje());
      e.hash = guardar(buffers_, std::move(*r));
      e.origen = morvex_core::OrigenCapa::Derivada{*madre.id, morvex_core::TransformacionPixel::Filtro{*p.filtro},
                                                   morvex_core::Frescura::Fresca};
    }
    if (p.con_imagen()) {
      // The gradient or pattern on a hidden layer of its own, kept inside the layer (or inside
      // the stroke's shape, itself on a hidden layer) by a compound one.
      std::optional<std::vector<std::uint8_t>> g;
      if (p.degradado) {
        const platform::psd::Fill relleno{platform::psd::Fill::Kind::Gradient, {}, *p.degradado};
        g = contenido::dibujar_relleno(relleno, std::nullopt, doc_.width, doc_.height, capa.rect, doc_.depth == 32);
      } else {
        g = motivos::teselar(doc_.patterns, *p.motivo, doc_.width, doc_.height, capa.rect);
      }
      if (!g) {
        informe_.no_importados.emplace_back("efecto", p.nombre);
        continue;
      }
      if (p.degradado)
        if (const auto a = contenido::aproximacion(*p.degradado))
          informe_.no_importados.emplace_back(std::string(*a), p.nombre);
      std::optional<CapaPropagable> forma;
      if (p.filtro) {
        forma = e;
        forma->nombre = prefijo + "forma del " + p.nombre;
        forma->opacidad = 1, forma->visible = false, forma->modo = ModoFusion::Normal, forma->clipping = false;
        e.id = nuevo_id();
      }
      const Digest dentro = forma ? forma->hash : madre.hash;
      auto bytes = morvex_ops::booleano(*g, buffers_.at(dentro), morvex_core::OpBooleano::Interseccion);
      const std::string de = p.filtro ? " del " : " de la ";
      const std::string que = p.motivo ? "motivo" + de + "superposición"
                                       : "degradado" + de + p.nombre.substr(0, p.nombre.find(" de degradado"));
      CapaPropagable grad{prefijo + que,
                          guardar(buffers_, std::move(*g)), 1.0f, false,
                          ModoFusion::Normal, {}, false, std::nullopt, nuevo_id(), std::nullopt};
      e.hash = guardar(buffers_, std::move(bytes));
      e.origen = morvex_core::OrigenCapa::Compuesta{
          {forma ? *forma->id : *madre.id, *grad.id},
          morvex_core::OpCompuesta::Booleano{morvex_core::OpBooleano::Interseccion}, morvex_core::Frescura::Fresca};
      if (forma) out.push_back(std::move(*forma));
      out.push_back(std::move(grad));
    }
    out.push_back(std::move(e));
  }
  if (!puesta) out.push_back(std::move(madre));
  return out;
}

// A dissolved pass-through group is the one kind of node that leaves several layers behind
// for what is clipped to it; a rasterised group or a layer is one base that the compositor's
// clipping serves.
std::vector<ResumenCapa> Importacion::resumir_lista(const std::vector<NodoPsd>& nodos,
                                                    std::uint64_t& rasterizados) {
  std::vector<ResumenCapa> out;
  bool base_disuelta = false;
  for (std::size_t i = 0; i < nodos.size(); ++i) {
    const bool base = i + 1 < nodos.size() && recortado(nodos[i + 1]);
    std::vector<ResumenCapa> r = resumir(nodos[i], base, rasterizados);
    if (!recortado(nodos[i])) {
      const auto* g = std::get_if<NodoGrupo>(&nodos[i]);
      base_disuelta = base && g && paso(doc_.groups[grupo_por_id_.at(g->id)]);
      if (base_disuelta) ++coberturas_;
    } else if (base_disuelta) {
      for (ResumenCapa& c : r) c.clipping = false;
      coberturas_ += r.size();
    }
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

std::expected<std::vector<CapaPropagable>, std::string> Importacion::procesar_lista(
    const std::vector<NodoPsd>& nodos) {
  std::vector<CapaPropagable> out;
  // The coverage of the dissolved base the following clipped nodes show through, and whether
  // that base is visible at all.
  std::optional<std::pair<std::optional<Digest>, bool>> base_disuelta;
  for (std::size_t i = 0; i < nodos.size(); ++i) {
    const bool base = i + 1 < nodos.size() && recortado(nodos[i + 1]);
    auto lista = procesar_nodo(nodos[i], base);
    if (!lista) return lista;
    if (!recortado(nodos[i])) {
      base_disuelta.reset();
      const auto* g = std::get_if<NodoGrupo>(&nodos[i]);
      if (base && g && paso(doc_.groups[grupo_por_id_.at(g->id)])) {
        // The coverage is read from the group's layers' pixels and masks.
        for (CapaPropagable& c : *lista)
          if (auto m = materializar_todo(c); !m) return std::unexpected(std::move(m.error()));
        const bool alguna = std::any_of(lista->begin(), lista->end(), [](const auto& c) { return c.visible; });
        base_disuelta.emplace(cobertura(*lista), alguna);
      }
    } else if (base_disuelta) {
      for (CapaPropagable& c : *lista) {
        c.clipping = false;
        const auto& [mascara, visible] = *base_disuelta;
        if (mascara) c.mascaras.push_back(*mascara);
        else c.visible = false;  // the group covers nothing
        c.visible = c.visible && visible;
      }
    }
    std::move(lista->begin(), lista->end(), std::back_inserter(out));
  }
  return out;
}

std::optional<Digest> Importacion::cobertura(const std::vector<CapaPropagable>& capas) {
  const std::uint64_t n = std::uint64_t{doc_.width} * doc_.height;
  std::vector<float> u(n, 0.0f);
  bool algo = false;
  for (const CapaPropagable& c : capas) {
    if (c.clipping || !c.visible || c.ajuste) continue;  // an adjustment has no pixels of its own
    const std::vector<std::uint8_t>& px = buffers_.at(c.hash);
    std::vector<const std::vector<std::uint8_t>*> mascaras;
    for (const Digest& m : c.mascaras) mascaras.push_back(&buffers_.at(m));
    for (std::uint64_t i = 0; i < n; ++i) {
      float a = static_cast<float>(px[i * 4 + 3]) / 255.0f * c.opacidad;
      for (const auto* m : mascaras) a *= static_cast<float>((*m)[i]) / 255.0f;
      u[i] = u[i] + a - u[i] * a;
    }
    algo = true;
  }
  if (!algo) return std::nullopt;
  std::vector<std::uint8_t> bytes(n);
  for (std::uint64_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(std::lround(std::clamp(u[i], 0.0f, 1.0f) * 255.0f));
  return guardar(buffers_, std::move(bytes));
}

std::expected<std::vector<CapaPropagable>, std::string> Importacion::rasterizar(
    platform::psd::Group& g, std::vector<CapaPropagable> hijos) {
  ocultar_sin_base(hijos);
  // The group is composed from its layers' pixels and masks.
  Lienzo temporal{doc_.width, doc_.height, {}};
  for (CapaPropagable& c : hijos) {
    if (auto m = materializar_todo(c); !m) return std::unexpected(std::move(m.error()));
    auto mascara = mascara_de(c);
    if (!mascara) return std::unexpected(std::move(mascara.error()));
    temporal.apilar(capa_raster(c, *mascara));
  }
  auto img = morvex_render::componer(temporal, VistaBuffers(buffers_));
  if (!img) return std::unexpected("rasterizar grupo: " + img.error().mensaje());
  // The group's own mask goes into its image's transparency.
  if (mascara_activa(g.mask)) {
    auto m = plano_mascara(*g.mask);
    if (!m) return std::unexpected(std::move(m.error()));
    auto& px = img->pixels;
    for (std::size_t i = 0; i < m->size() && i * 4 + 3 < px.size(); ++i) {
      const unsigned v = (*m)[i];
      px[i * 4 + 3] = static_cast<std::uint8_t>((px[i * 4 + 3] * v + 127) / 255);
    }
  }
  g.mask.reset();
  const Digest h = guardar(buffers_, std::move(img->pixels));
  const ModoFusion modo = modo_o_normal(g.blend_key);
  informe_.rasterizados.emplace_back(g.name, std::string(nombre_informe(modo)));
  return std::vector<CapaPropagable>{
      {g.name, h, std::min(1.0f, opacidad_con_relleno(g.opacity, g.fill_opacity)), g.visible, modo, {}, g.clipped, {},
       std::nullopt, std::nullopt}};
}

std::expected<void, std::string> mascaras_de_grupos(platform::psd::Document& doc) {
  const std::uint32_t w = doc.width, h = doc.height;
  for (platform::psd::Group& g : doc.groups) {
    const bool vectorial = mascara_vectorial_activa(g.vector_mask);
    if (!g.artboard && !vectorial) continue;
    std::optional<std::vector<std::uint8_t>> plano;  // as it acts, on the canvas; none: all shows
    if (mascara_activa(g.mask)) {
      auto p = platform::psd::canvas_mask(doc, *g.mask);
      if (!p) return std::unexpected(p.error().text);
      mascara_como_actua(*g.mask, *p);
      contenido::densidad_y_pluma(*p, w, h, 255, g.mask->feather);
      plano = std::move(*p);
    }
    auto por = [&](const std::vector<std::uint8_t>& f) {
      if (!plano) {
        plano = f;
        return;
      }
      for (std::size_t i = 0; i < f.size(); ++i) (*plano)[i] = static_cast<std::uint8_t>(((*plano)[i] * f[i] + 127) / 255);
    };
    if (vectorial) {
      const platform::psd::VectorMask& vm = *g.vector_mask;
      auto v = contenido::rasterizar_mascara(vm, w, h);
      if (!v) return std::unexpected(std::move(v.error()));
      if (vm.inverted)
        for (std::uint8_t& x : *v) x = static_cast<std::uint8_t>(255 - x);
      contenido::densidad_y_pluma(*v, w, h, vm.density, vm.feather);
      por(*v);
    }
    g.vector_mask.reset();
    if (g.artboard) {
      const platform::psd::Rect& r = g.artboard->rect;
      const auto x0 = std::clamp<std::int64_t>(r.left, 0, w), x1 = std::clamp<std::int64_t>(r.right, 0, w);
      const auto y0 = std::clamp<std::int64_t>(r.top, 0, h), y1 = std::clamp<std::int64_t>(r.bottom, 0, h);
      std::vector<std::uint8_t> marco(std::uint64_t{w} * h, 0);
      for (std::int64_t y = y0; y < y1; ++y)
        std::fill_n(marco.begin() + static_cast<std::ptrdiff_t>(static_cast<std::uint64_t>(y) * w + static_cast<std::uint64_t>(x0)),
                    x1 - x0, std::uint8_t{255});
      por(marco);
    }
    platform::psd::Mask m;
    m.rect = {0, 0, static_cast<std::int32_t>(h), static_cast<std::int32_t>(w)};
    m.plane = std::move(*plano);
    g.mask = std::move(m);
  }
  return {};
}

namespace {

// Vector masks are scan-converted: weighed as the SVG import weighs its shapes, and refused at
// once past the same bound, before any is drawn. Those of layers whose stored pixels carry
// their outline are never drawn. The words for a document past the bound, if it is.
std::optional<std::string> exceso_de_mascaras_vectoriales(const platform::psd::Document& doc) {
  const std::uint64_t tope = platform::pixmap::kMaxScanCostPerDocument;
  std::uint64_t coste = 0;
  auto pesar = [&](const std::optional<platform::psd::VectorMask>& vm) {
    if (mascara_vectorial_activa(vm) && coste <= tope)
      coste += contenido::coste_de_mascara(*vm, doc.height, tope - coste);
  };
  for (const auto& l : doc.layers)
    if (!((l.fill || l.shape_content) && l.has_pixels())) pesar(l.vector_mask);
  for (const auto& g : doc.groups) pesar(g.vector_mask);
  if (coste <= tope) return std::nullopt;
  // Counted no further than past the bound: the figure is where the count stopped.
  return fmt::format("las máscaras vectoriales suman al menos {} filas de bordes, contados sus cruces, y pasan de {}",
                     coste, tope);
}

// A file without layers: its merged image is the one layer (left in the file by a deferred
// read, and checked by it already when it is all the file has).
std::expected<DocumentoPsdImportado, ImportPsdError> importar_sin_capas(platform::psd::Document doc,
                                                                        DocumentoPsdImportado out,
                                                                        std::vector<std::string> avisos,
                                                                        std::uint64_t canvas, bool solo_pesar) {
  if (solo_pesar) return out;  // the reader weighed the merged image already
  if (doc.merged_deferred) {
    if (!platform::psd::has_merged(doc)) return std::unexpected(ImportPsdError::TamanioFlat{});
    Importacion imp(std::move(doc));
    const Digest h = imp.pendiente(std::nullopt);
    out.lienzo.apilar(Capa::raster("composición", h));
    out.pendientes = imp.pendientes({h});
    out.fuente = std::move(imp.doc());
    out.informe.capas = 1;
    out.informe.avisos = std::move(avisos);
    return out;
  }
  if (doc.merged.size() != canvas) return std::unexpected(ImportPsdError::TamanioFlat{});
  const Digest h = guardar(out.buffers, std::move(doc.merged));
  out.lienzo.apilar(Capa::raster("composición", h));
  out.informe.capas = 1;
  out.informe.avisos = std::move(avisos);
  return out;
}

// What the file's records ask of the import's weight before it builds anything: the masks,
// whether one is drawn or feathered, and the images its effects keep.
struct Recuento {
  std::uint64_t mascaras_grupos = 0, mascaras_capas = 0;
  // Rasterising a vector mask or feathering a mask holds one more canvas (a pixmap or a plane
  // of floats) while it runs.
  bool borrador = false;
  // Each effect's layer keeps one more image (a gradient overlay two: the gradient's too);
  // computing one holds a filter's intermediate images, about one per primitive and the source,
  // or the gradient and its product, beside the layer's pixels with its masks put in.
  std::uint64_t imagenes_efectos = 0, borrador_efectos = 0;  // borrador_efectos: 0 without effects
};

Recuento contar(const platform::psd::Document& doc) {
  const auto con_mascara = [](const auto& v) {
    return static_cast<std::uint64_t>(
        std::count_if(v.begin(), v.end(), [](const auto& x) { return mascara_activa(x.mask); }));
  };
  Recuento r;
  r.mascaras_grupos = con_mascara(doc.groups);
  r.mascaras_capas = con_mascara(doc.layers);
  r.borrador = std::any_of(doc.groups.begin(), doc.groups.end(),
                           [](const auto& g) { return mascara_activa(g.mask) && g.mask->feather > 0; });
  for (const auto& l : doc.layers) {
    if (mascara_vectorial_activa(l.vector_mask)) ++r.mascaras_capas, r.borrador = true;
    if (mascara_activa(l.mask) && l.mask->feather > 0) r.borrador = true;
    if (l.effects.empty()) continue;
    for (const efectos::Plan& p : efectos::planear(l, false, doc.width, doc.height, nullptr)) {
      r.imagenes_efectos += p.con_imagen() ? (p.filtro ? 3 : 2) : 1;
      r.borrador_efectos = std::max<std::uint64_t>(r.borrador_efectos, p.filtro ? p.filtro->primitivas.size() + 3 : 3);
    }
  }
  return r;
}

// What the import holds at its fullest (`desborda`: past what 64 bits count).
struct Peso {
  std::uint64_t necesita = 0;
  bool desborda = false;
};

// The merged image and the decoded planes are here already; each layer's planes go once its
// canvas is made, so each layer holds the larger of the two, and one layer both while its
// canvas is made. A rasterised group holds one more image, every mask its canvas (the planes
// are weighed whole: they are small), a layer inside masked groups one more mask (the product
// of its masks), and the names of dissolved layers grow with every group around them.
// An import by bands holds less (the planes and the merged image stay in the file) but is
// weighed as if it held them, so that it refuses what importar_psd refuses, no more.
Peso pesar(Importacion& imp, const Recuento& r, std::uint64_t capas_archivo, std::uint64_t rasterizados,
           std::uint64_t canvas) {
  std::uint64_t necesita = imp.doc().merged_deferred ? canvas : imp.doc().merged.size();
  std::uint64_t ambos = 0, de_mascaras = 0, planos_mascaras = 0;
  bool desborda = false;
  const auto sumar = [&](std::uint64_t& a, std::uint64_t b) { desborda = desborda || __builtin_add_overflow(a, b, &a); };
  for (const auto& l : imp.doc().layers) {
    std::uint64_t planos = l.deferred ? l.deferred->plane_bytes : 0;
    for (const auto& ch : l.channels) sumar(planos, ch.plane.size());
    sumar(necesita, std::max(planos, canvas));
    ambos = std::max(ambos, std::min(planos, canvas));
    if (l.mask) sumar(planos_mascaras, l.mask->plane_bytes());
  }
  for (const auto& g : imp.doc().groups)
    if (g.mask) sumar(planos_mascaras, g.mask->plane_bytes());
  const std::uint64_t fondos = static_cast<std::uint64_t>(std::count_if(
      imp.doc().groups.begin(), imp.doc().groups.end(), [](const auto& g) { return g.artboard && g.artboard->background; }));
  const std::uint64_t imagenes = capas_archivo + rasterizados + fondos;
  const std::uint64_t mascaras = r.mascaras_capas + r.mascaras_grupos + (r.mascaras_grupos ? imagenes : 0) +
                                 imp.mascaras_de_cobertura();
  std::uint64_t de_grupos = 0;
  desborda = desborda || __builtin_mul_overflow(rasterizados, canvas, &de_grupos) ||
             __builtin_mul_overflow(mascaras, canvas / 4, &de_mascaras);
  std::uint64_t de_efectos = 0;
  desborda = desborda || __builtin_mul_overflow(r.imagenes_efectos + r.borrador_efectos, canvas, &de_efectos);
  for (const std::uint64_t b : {ambos, de_grupos, de_mascaras, planos_mascaras, imp.bytes_nombres(),
                                 r.borrador ? canvas : 0, de_efectos})
    sumar(necesita, b);
  if (desborda) necesita = std::numeric_limits<std::uint64_t>::max();
  return {necesita, desborda};
}

// The words for an import past the limit, if it is. Weighed before any pixel is read, a
// merged image left in the file is not known to decode: only what is too much without it is
// refused then, the rest once the file is read. Then a merged image left in the file counts
// as the whole import's does: only where it decodes (checked only when that decides).
std::optional<std::string> excede(Importacion& imp, Peso p, std::uint64_t canvas, const platform::psd::Limits& limites,
                                  bool solo_pesar) {
  if (solo_pesar) {
    const std::uint64_t sin_merged = p.necesita - (!p.desborda && imp.doc().merged_deferred ? canvas : 0);
    if (sin_merged <= limites.max_bytes) return std::nullopt;
  } else {
    if (p.necesita > limites.max_bytes && !p.desborda && imp.doc().merged_deferred &&
        !platform::psd::has_merged(imp.doc()))
      p.necesita -= canvas;
    if (p.necesita <= limites.max_bytes) return std::nullopt;
  }
  return fmt::format("el documento necesita {} bytes en memoria y el límite es {}", p.necesita, limites.max_bytes);
}

// The layers of the canvas, bottom first. Every record left out (adjustments the editor
// cannot redo): the file's own picture, as for a file without layers, else nothing drawn; a
// document needs a layer.
std::expected<std::vector<CapaPropagable>, std::string> capas_importadas(Importacion& imp,
                                                                         const std::vector<NodoPsd>& raiz,
                                                                         std::uint64_t canvas) {
  auto lista = imp.procesar_lista(raiz);
  if (!lista) return std::unexpected(std::move(lista.error()));
  std::vector<CapaPropagable> capas = std::move(*lista);
  ocultar_sin_base(capas);
  if (capas.empty()) {
    std::vector<std::uint8_t> merged = std::move(imp.doc().merged);
    const bool en_archivo = platform::psd::has_merged(imp.doc()) && merged.empty();
    if (!en_archivo && merged.size() != canvas) merged.assign(canvas, 0);
    const Digest h = en_archivo ? imp.pendiente(std::nullopt) : guardar(imp.buffers(), std::move(merged));
    capas.push_back({"composición", h, 1.0f, true, ModoFusion::Normal, {}, false, {}, std::nullopt, std::nullopt});
  }
  return capas;
}

// Each layer stacked on the canvas with its final mask, and the buffers and pending reads
// they name. What was decoded whole on the way (a group's mask, for the product with one of
// its layers' own) is named by its hash in every layer, those before that one too. The layers
// of rasterised groups live on only in their group's image.
std::expected<void, std::string> apilar_capas(Importacion& imp, std::vector<CapaPropagable>& capas,
                                              DocumentoPsdImportado& out) {
  std::vector<std::optional<Digest>> mascara_final;
  for (CapaPropagable& c : capas) {
    const auto m = imp.mascara_de(c);
    if (!m) return std::unexpected(m.error());
    mascara_final.push_back(*m);
  }
  std::unordered_set<Digest, morvex_tiles::HashDigest> usados;
  for (std::size_t i = 0; i < capas.size(); ++i) {
    CapaPropagable& c = capas[i];
    std::optional<Digest>& mascara = mascara_final[i];
    imp.resolver(c.hash);
    if (mascara) imp.resolver(*mascara);
    out.lienzo.apilar(capa_raster(c, mascara));
    usados.insert(c.hash);
    if (mascara) usados.insert(*mascara);
  }
  out.buffers = std::move(imp.buffers());
  std::erase_if(out.buffers, [&](const auto& kv) { return !usados.contains(kv.first); });
  out.pendientes = imp.pendientes(usados);
  if (!out.pendientes.empty()) out.fuente = std::move(imp.doc());
  return {};
}

}  // namespace

// The stages: the vector masks weighed, the groups' masks, a file without layers apart; the
// records counted, the tree of groups built and summed up, the whole import weighed against
// the limit, then the layers made and stacked.
std::expected<DocumentoPsdImportado, ImportPsdError> importar_documento(
    platform::psd::Document doc, const platform::psd::Limits& limites, bool solo_pesar) {
  using Texto = ImportPsdError::Texto;
  if (auto e = exceso_de_mascaras_vectoriales(doc)) return std::unexpected(Texto{std::move(*e)});
  if (auto r = mascaras_de_grupos(doc); !r) return std::unexpected(Texto{std::move(r.error())});
  const std::uint64_t canvas = bytes_lienzo(doc);
  DocumentoPsdImportado out;
  out.lienzo = Lienzo{doc.width, doc.height, {}};
  std::vector<std::string> avisos = doc.notices;
  if (doc.layers.empty()) return importar_sin_capas(std::move(doc), std::move(out), std::move(avisos), canvas, solo_pesar);
  const std::size_t grupos = doc.groups.size();
  const std::uint64_t capas_archivo = doc.layers.size();
  const Recuento recuento = contar(doc);
  Importacion imp(std::move(doc));
  // A merged image that does not decode is not needed where the layers draw the picture.
  if (!imp.doc().merged_unread.empty()) imp.informe().no_importados.emplace_back("imagen compuesta", "");
  for (const auto& g : imp.doc().groups) imp.calcular_orden_grupo(g.id);
  const std::vector<NodoPsd> raiz = imp.construir_subarbol(std::nullopt);
  std::uint64_t rasterizados = 0;
  imp.resumir_lista(raiz, rasterizados);
  const Peso peso = pesar(imp, recuento, capas_archivo, rasterizados, canvas);
  if (auto e = excede(imp, peso, canvas, limites, solo_pesar)) return std::unexpected(Texto{std::move(*e)});
  if (solo_pesar) return out;
  auto capas = capas_importadas(imp, raiz, canvas);
  if (!capas) return std::unexpected(Texto{std::move(capas.error())});
  if (auto r = apilar_capas(imp, *capas, out); !r) return std::unexpected(Texto{std::move(r.error())});
  out.informe = std::move(imp.informe());
  out.informe.capas = out.lienzo.capas.size();
  out.informe.grupos = grupos;
  out.informe.avisos = std::move(avisos);
  return out;
}

namespace {

// The words for an exception met on the way; called inside a catch block.
std::string texto_excepcion() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "no hay memoria para importar el archivo";
  } catch (const std::length_error&) {
    return "no hay memoria para importar el archivo";
  } catch (const std::exception& e) {
    return fmt::format("error interno: {}", e.what());
  } catch (...) {
    return "error interno";
  }
}

// The file weighed from its records and blocks alone, before any of its pixels is decoded:
// what it would make the import hold is refused at once, not after a read of every channel.
std::expected<void, ImportPsdError> pesar_antes(std::span<const std::uint8_t> bytes,
                                                const platform::psd::Limits& limites) {
  auto doc = platform::psd::read(bytes, limites, platform::psd::Pixels::Unchecked);
  if (!doc) return std::unexpected(ImportPsdError(doc.error()));
  if (auto w = importar_documento(std::move(*doc), limites, true); !w) return std::unexpected(w.error());
  return {};
}

}  // namespace

std::expected<DocumentoPsdImportado, ImportPsdError> importar_psd(std::span<const std::uint8_t> bytes,
                                                                  const platform::psd::Limits& limites) {
  try {
    if (auto peso = pesar_antes(bytes, limites); !peso) return std::unexpected(peso.error());
    auto doc = platform::psd::read(bytes, limites);
    if (!doc) return std::unexpected(ImportPsdError(doc.error()));
    return importar_documento(std::move(*doc), limites);
  } catch (...) {
    return std::unexpected(ImportPsdError::Texto{texto_excepcion()});
  }
}

std::expected<DocumentoPsdImportado, ImportPsdError> importar_psd_por_bandas(std::span<const std::uint8_t> bytes,
                                                                             const platform::psd::Limits& limites) {
  try {
    if (auto peso = pesar_antes(bytes, limites); !peso) return std::unexpected(peso.error());
    auto doc = platform::psd::read(bytes, limites, platform::psd::Pixels::Deferred);
    if (!doc) return std::unexpected(ImportPsdError(doc.error()));
    return importar_documento(std::move(*doc), limites);
  } catch (...) {
    return std::unexpected(ImportPsdError::Texto{texto_excepcion()});
  }
}

std::expected<void, ImportPsdError> volcar_pendientes(DocumentoPsdImportado& doc,
                                                      morvex_tiles::AlmacenEnMemoria& almacen) {
  using Texto = ImportPsdError::Texto;
  try {
    const platform::psd::Document& fuente = doc.fuente;
    while (!doc.pendientes.empty()) {
      const Pendiente p = doc.pendientes.front();
      if (p.relleno || p.vectorial) {
        if (auto h = volcar_dibujado(p, doc.lienzo.ancho, doc.lienzo.alto, almacen); !h) {
          return std::unexpected(Texto{std::move(h.error())});
        } else {
          for (Capa& c : doc.lienzo.capas) {
            if (c.hash == p.provisional) c.hash = *h;
            if (c.mascara == p.provisional) c.mascara = *h;
          }
        }
        doc.pendientes.erase(doc.pendientes.begin());
        continue;
      }
      const bool mascara = !p.mascaras.empty();
      // One row source for the pixels, or one for each mask of a product.
      std::vector<platform::psd::CanvasRows> filas;
      if (mascara) {
        for (const platform::psd::Mask& m : p.mascaras) {
          auto f = platform::psd::CanvasRows::of_mask(fuente, m);
          if (!f) return std::unexpected(ImportPsdError(f.error()));
          filas.push_back(std::move(*f));
        }
      } else {
        auto f = p.capa ? platform::psd::CanvasRows::of_layer(fuente, fuente.layers.at(*p.capa))
                        : platform::psd::CanvasRows::of_merged(fuente);
        if (!f) return std::unexpected(ImportPsdError(f.error()));
        filas.push_back(std::move(*f));
      }
      auto insercion = almacen.insertar_filas(mascara ? 1 : 4);
      if (!insercion) return std::unexpected(Texto{"el almacén no está preparado para el lienzo"});
      std::vector<std::vector<std::uint8_t>> otras(filas.size() - 1);  // the band of each further mask
      while (insercion->filas() > 0) {
        const auto banda = insercion->banda();
        if (auto r = filas[0].next(banda); !r) return std::unexpected(ImportPsdError(r.error()));
        if (mascara) mascara_como_actua(p.mascaras[0], banda);
        if (!otras.empty()) {
          std::vector<std::span<const std::uint8_t>> factores{banda};
          for (std::size_t k = 0; k < otras.size(); ++k) {
            otras[k].resize(banda.size());
            if (auto r = filas[k + 1].next(otras[k]); !r) return std::unexpected(ImportPsdError(r.error()));
            mascara_como_actua(p.mascaras[k + 1], otras[k]);
            factores.emplace_back(otras[k]);
          }
          producto_de_mascaras(factores, banda);
        }
        insercion->entregar();
      }
      const auto h = insercion->terminar();
      if (!h) return std::unexpected(Texto{mascara ? "faltan filas de la máscara" : "faltan filas de la capa"});
      for (Capa& c : doc.lienzo.capas) {
        if (c.hash == p.provisional) c.hash = *h;
        if (c.mascara == p.provisional) c.mascara = *h;
      }
      doc.pendientes.erase(doc.pendientes.begin());
    }
    return {};
  } catch (...) {
    return std::unexpected(Texto{texto_excepcion()});
  }
}

std::expected<platform::codecs::RgbaImage, std::string> composite_rgba(
    std::span<const std::uint8_t> bytes, const platform::psd::Limits& limites) {
  try {
    auto doc = platform::psd::read(bytes, limites);
    if (!doc) return std::unexpected(doc.error().text);
    if (doc->merged.size() == bytes_lienzo(*doc))
      return platform::codecs::RgbaImage{doc->width, doc->height, std::move(doc->merged)};
    auto imp = importar_documento(std::move(*doc), limites);
    if (!imp) return std::unexpected(imp.error().mensaje());
    auto img = morvex_render::componer(imp->lienzo, VistaBuffers(imp->buffers));
    if (!img) return std::unexpected("componer composite: " + img.error().mensaje());
    return std::move(*img);
  } catch (...) {
    return std::unexpected(texto_excepcion());
  }
}

}  // namespace foreign_psd
