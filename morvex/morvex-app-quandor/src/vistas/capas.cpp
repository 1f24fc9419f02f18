#include "vistas/capas.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "msg.hpp"
#include "ops/capas/ancestros.hpp"
#include "platform/fnv.hpp"
#include "platform/numeric.hpp"
#include "quandor_icons/icons.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_module_file_picker/view.hpp"
#include "quandor_widget_slider/slider.hpp"
#include "quandor_widget_text_input/view.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/editores.hpp"

namespace morvex::view::capas {

namespace {

namespace lay = platform::layout;
namespace msg = model::msg;
using morvex_core::Capa;
using morvex_core::ClaseCapa;
using morvex_core::Id;
using morvex_core::ModoFusion;
using morvex_core::OrigenCapa;
using quandor_widget_button::ButtonStyle;

// Parent chains longer than this are cut (a cycle in a damaged document ends here).
constexpr int kPasosAncestros = 64;
constexpr float kSangria = 14.0f;

constexpr std::array<std::string_view, morvex_core::kModosFusion> kEtiquetasModo = {
    "normal",          "multiplicar",       "pantalla",          "superponer",       "aclarar",
    "oscurecer",       "diferencia",        "aditivo",           "subexp-quemado",   "sublineal-quemado",
    "sobreexp-aclarado", "luz-fuerte",      "luz-suave",         "luz-viva",         "luz-lineal",
    "luz-punto",       "mezcla-dura",       "exclusión",         "resta",            "división",
    "hsl-tono",        "hsl-saturación",    "hsl-color",         "hsl-luminosidad",  "color-más-oscuro",
    "color-más-claro", "disolver",
};

platform::scene::Color escena(quandor_theme::Color c) { return {c.r, c.g, c.b, c.a}; }

Message caja(model::Msg m) { return Message(std::move(m)); }

std::string hex2(std::uint8_t v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02X", unsigned(v));
  return b;
}

lay::Style caja_fija(float w, float h) {
  lay::Style s;
  s.size = {lay::Dimension::px(w), lay::Dimension::px(h)};
  s.flex_grow = 0;
  s.flex_shrink = 0;
  s.align_items = lay::AlignItems::center;
  s.justify_content = lay::JustifyContent::center;
  return s;
}

View hueco(float w, float h) { return View::new_().width_px(w).height_px(h).flex_shrink(0); }

// A fixed box with the image inside its padding.
View miniatura(const model::Imagen& img, float w, lay::Sides<lay::Length> relleno) {
  std::vector<View> dentro;
  dentro.push_back(View::new_().flex_grow(1).image(platform::scene::ImageBrush{img}));
  return View::new_().width_px(w).height_px(24).flex_shrink(0).padding(relleno).children(std::move(dentro));
}

lay::Sides<lay::Length> lados(float izq, float der, float arr, float aba) {
  return {lay::Length::px(izq), lay::Length::px(der), lay::Length::px(arr), lay::Length::px(aba)};
}

struct HashId {
  std::size_t operator()(const Id& id) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
  }
};
using MapaPadres = std::unordered_map<Id, std::optional<Id>, HashId>;

// Ids to the first stack index given for each, in one open-addressed array: a build looks up
// every layer's parent, and a node per entry would cost more than the lookups. Each cell keeps
// its id's two words beside the index, so that a probe reads no layer (a layer is far larger
// than a cell: reading one per probe missed the cache at every lookup).
class IndiceIds {
 public:
  explicit IndiceIds(std::size_t n) {
    std::size_t capacidad = 16;
    while (capacidad < 2 * n) capacidad *= 2;
    mascara_ = capacidad - 1;
    celdas_.assign(capacidad, kVacia);
    claves_.reset(new std::uint64_t[2 * capacidad]);  // read only where a cell holds an index
  }
  // Keeps the first index given for an id.
  void poner(const std::vector<Capa>& capas, std::uint32_t i) {
    std::uint64_t a, b;
    palabras(capas[i].id, a, b);
    for (std::size_t c = mezcla(a, b) & mascara_;; c = (c + 1) & mascara_) {
      if (celdas_[c] == kVacia) {
        celdas_[c] = i;
        claves_[2 * c] = a;
        claves_[2 * c + 1] = b;
        return;
      }
      if (claves_[2 * c] == a && claves_[2 * c + 1] == b) return;
    }
  }
  std::optional<std::uint32_t> buscar(const std::vector<Capa>&, const Id& id) const {
    std::uint64_t a, b;
    palabras(id, a, b);
    for (std::size_t c = mezcla(a, b) & mascara_;; c = (c + 1) & mascara_) {
      if (celdas_[c] == kVacia) return std::nullopt;
      if (claves_[2 * c] == a && claves_[2 * c + 1] == b) return celdas_[c];
    }
  }

 private:
  static constexpr std::uint32_t kVacia = ~std::uint32_t{0};
  static void palabras(const Id& id, std::uint64_t& a, std::uint64_t& b) noexcept {
    std::memcpy(&a, id.data(), 8);
    std::memcpy(&b, id.data() + 8, 8);
  }
  static std::size_t mezcla(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return std::size_t(h ^ (h >> 31));
  }
  std::size_t mascara_ = 0;
  std::vector<std::uint32_t> celdas_;
  std::unique_ptr<std::uint64_t[]> claves_;
};

// Depth (ancestors that exist) and whether one of them is folded, in one bounded walk.
struct Ancestros {
  int profundidad = 0;
  bool oculta = false;
};
Ancestros ancestros(const Capa& c, const MapaPadres& padres, const std::set<Id>& plegados) {
  Ancestros a;
  std::optional<Id> actual = c.padre;
  for (int paso = 0; actual && paso < kPasosAncestros; ++paso) {
    const auto it = padres.find(*actual);
    if (it == padres.end()) break;
    ++a.profundidad;
    if (plegados.contains(*actual)) a.oculta = true;
    actual = it->second;
  }
  return a;
}

// The class words in the current locale, looked up once for all the rows of a build.
struct Palabras {
  std::string grupo = vandu_localize::t("morvex-group"), ajuste = vandu_localize::t("morvex-adjust"),
              texto = vandu_localize::t("morvex-text"), vector = vandu_localize::t("morvex-vector");
};

std::string palabra_clase(const Capa& c, const Palabras& w) {
  struct Visita {
    const Capa& c;
    const Palabras& w;
    std::string operator()(const ClaseCapa::Grupo&) const { return w.grupo; }
    std::string operator()(const ClaseCapa::Ajuste&) const { return w.ajuste; }
    std::string operator()(const ClaseCapa::Texto&) const { return w.texto; }
    std::string operator()(const ClaseCapa::Vector&) const { return w.vector; }
    std::string operator()(const ClaseCapa::Raster&) const {
      std::string p;
      const morvex_core::Frescura* f = nullptr;
      if (const auto* d = std::get_if<OrigenCapa::Derivada>(&c.origen)) {
        p = d->transformacion.etiqueta();
        f = &d->frescura;
      } else if (const auto* k = std::get_if<OrigenCapa::Compuesta>(&c.origen)) {
        p = k->op.etiqueta() + " ×" + std::to_string(k->madres.size());
        f = &k->frescura;
      } else {
        return "raster";
      }
      if (*f == morvex_core::Frescura::Stale) p += " · stale";
      return p;
    }
  };
  return std::visit(Visita{c, w}, static_cast<const ClaseCapa::variant&>(c.clase));
}

std::string_view marca_clase(const ClaseCapa& k) {
  if (std::holds_alternative<ClaseCapa::Grupo>(k)) return "📁 ";
  if (std::holds_alternative<ClaseCapa::Ajuste>(k)) return "◫ ";
  if (std::holds_alternative<ClaseCapa::Texto>(k)) return "T ";
  if (std::holds_alternative<ClaseCapa::Vector>(k)) return "⬡ ";
  return "";
}

// What a row's texts are made of, taken from its layer: a run of out-of-view rows digests these
// every frame and puts the texts together only when it is built.
struct PiezasTextos {
  std::string nombre, clase;
  std::string_view marca;  // one of marca_clase's literals
  bool clipping = false, mascara = false;
  float opacidad = 1;
  ModoFusion modo = ModoFusion::Normal;
};

PiezasTextos piezas_textos(const Capa& c, const Palabras& w) {
  return {c.nombre, palabra_clase(c, w), marca_clase(c.clase), c.clipping, c.mascara.has_value(), c.opacidad, c.modo};
}

// The same into `p`, whose texts keep their storage.
void piezas_en(const Capa& c, const Palabras& w, PiezasTextos& p) {
  p.nombre.assign(c.nombre);
  p.clase.assign(palabra_clase(c, w));
  p.marca = marca_clase(c.clase);
  p.clipping = c.clipping;
  p.mascara = c.mascara.has_value();
  p.opacidad = c.opacidad;
  p.modo = c.modo;
}

TextosFila armar_textos(const PiezasTextos& p) {
  TextosFila t;
  if (p.clipping) t.nombre += "↳ ";
  t.nombre += p.marca;
  if (p.mascara) t.nombre += "🎭 ";
  t.nombre += p.nombre;
  t.detalles = p.clase;
  if (std::fabs(p.opacidad - 1.0f) > 0.001f) t.detalles += "  ·  α " + platform::numeric::fijo(p.opacidad, 2);
  if (p.modo != ModoFusion::Normal) {
    t.detalles += "  ·  ";
    t.detalles += etiqueta_modo(p.modo);
  }
  return t;
}

TextosFila textos_fila(const Capa& c, const Palabras& w) { return armar_textos(piezas_textos(c, w)); }

// The rename field wears the window's one text-field palette, the picker's query field's.
View campo_renombrar(const quandor_theme::Theme& tema, const model::CampoCapa& r) {
  const Id id = r.first;
  std::vector<View> dentro;
  dentro.push_back(quandor_widget_text_input::text_input_view_full(
      r.second, vandu_localize::t("morvex-new-name"), true, quandor_module_file_picker::query_palette(tema),
      [id](quandor_widget_text_input::TextInputEvent ev) { return caja(msg::RenombrarEntrada{std::move(ev), id}); }));
  return View::new_()
      .height_px(26)
      .flex_grow(1)
      .padding(lados(2, 2, 0, 0))
      .align_items(lay::AlignItems::center)
      .children(std::move(dentro));
}

// Texts and colours every row of one build shares.
struct Comunes {
  std::string tip_plegar, tip_visible;
  std::uint64_t huella = 0;
};

// The memo hashes of the rows never leave the process: FNV-1a serves.
using Huella = platform::hash::Fnv1a;

Comunes comunes(const quandor_theme::Theme& tema) {
  Comunes k{vandu_localize::t("morvex-fold-group"), vandu_localize::t("morvex-toggle-visible"), 0};
  Huella h;
  h.text(k.tip_plegar);
  h.text(k.tip_visible);
  for (int slot : {1, 2, 6, 7, 9, 10}) {
    const auto c = tema.slot(slot);
    for (float v : {c.r, c.g, c.b, c.a}) h.value(std::bit_cast<std::uint32_t>(v));
  }
  k.huella = h.digest();
  return k;
}

// The memo key of a row: the whole id, so rows never share one.
std::uint64_t clave_memo(const Id& id) {
  Huella h;
  h.text("morvex.capas.fila");
  h.bytes(id.data(), id.size());
  return h.digest();
}

View boton_nombre(const quandor_theme::Theme& tema, const DatosFila& d) {
  lay::Style s;
  s.size = {lay::Dimension::percent(100), lay::Dimension::px(26)};
  s.flex_grow = 1;
  s.padding = lados(8, 4, 0, 0);
  s.align_items = lay::AlignItems::center;
  const ButtonStyle estilo{tema.slot(d.activa ? 2 : 1), tema.slot(6), tema.slot(d.visible ? 9 : 10), 4};
  return boton_texto_inicio(d.textos.nombre, std::move(s), estilo, caja(msg::SeleccionarCapa{d.id}))
      .tooltip(d.textos.detalles);
}

// The row's parts, left to right; the rename field, when given, takes the name button's place.
std::vector<View> partes_fila(const quandor_theme::Theme& tema, const Comunes& k, const DatosFila& d,
                              const model::CampoCapa* renombrar) {
  std::vector<View> hijos;
  hijos.reserve(6);
  if (d.profundidad > 0) hijos.push_back(hueco(float(d.profundidad) * kSangria, 26));
  if (d.con_hijos)
    hijos.push_back(boton_glifo(tema, d.plegado ? "▸" : "▾", k.tip_plegar, false, caja(msg::PlegarGrupo{d.id})));
  else
    hijos.push_back(hueco(28, 26));
  if (d.miniatura)
    hijos.push_back(miniatura(d.miniatura, 24, lados(1, 3, 1, 1)));
  else
    hijos.push_back(hueco(24, 24).background(escena(tema.slot(2))));
  if (d.mascara) hijos.push_back(miniatura(d.mascara, 16, lados(0, 3, 1, 1)));
  if (renombrar)
    hijos.push_back(campo_renombrar(tema, *renombrar));
  else
    hijos.push_back(boton_nombre(tema, d));
  hijos.push_back(boton_glifo(tema, d.visible ? "👁\uFE0F" : "—", k.tip_visible, false, caja(msg::AlternarVisible{d.id})));
  return hijos;
}

// A memo's subtree hangs under one root: the parts sit in a plain row that fills the row's
// content box and centres them as the row itself does.
View contenido_fila(std::vector<View> partes) {
  return View::new_()
      .flex_grow(1)
      .flex_shrink(1)
      .min_width(lay::Dimension::px(0))
      .align_self(lay::AlignItems::stretch)
      .align_items(lay::AlignItems::center)
      .children(std::move(partes));
}

constexpr float kAltoFila = 30.0f;

// A row's own box, which its parts fill; a row out of view is this box alone.
View caja_fila(const Id& id) {
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(kAltoFila)
      .padding(lados(2, 2, 1, 1))
      .align_items(lay::AlignItems::center)
      .animated_enter(clave_fila(id), quandor_compositor::Duracion::ms(160));
}

// Above the first row of a scroll area's content stand at most the accordion's heading, the
// panel's padding and the active layer's bar, whose buttons wrap into more lines the narrower
// the rail: this bounds them at any width. The rows within it of the view's top are built.
constexpr float kAntesDeFilas = 900.0f;
// Rows built past the view's bottom, so that a wheel step finds its rows made.
constexpr float kMargenFilas = 3 * kAltoFila;

struct Memo {
  std::uint64_t clave;
  std::shared_ptr<const quandor_theme::Theme> tema;
  std::shared_ptr<const Comunes> comunes;
};

// With a memo, a frame builds, mounts and lays out the row's parts (from the memo's builder)
// only when what the row shows or its size changed; without one they are its children.
View fila(const quandor_theme::Theme& tema, const model::Model& m, const Capa& c, int profundidad, bool con_hijos,
          const Comunes& k, const Palabras& palabras, const std::optional<Memo>& memo) {
  DatosFila d;
  d.id = c.id;
  d.textos = textos_fila(c, palabras);
  d.visible = c.visible;
  d.activa = m.capa_activa == c.id;
  d.con_hijos = con_hijos;
  d.plegado = con_hijos && m.grupos_plegados.contains(c.id);
  d.profundidad = profundidad;
  if (const auto it = m.miniaturas.find(c.hash); it != m.miniaturas.end() && it->second) d.miniatura = it->second;
  if (c.mascara)
    if (const auto it = m.miniaturas_mascara.find(*c.mascara); it != m.miniaturas_mascara.end() && it->second)
      d.mascara = it->second;
  const model::CampoCapa* renombrar = m.renombrar && m.renombrar->first == c.id ? &*m.renombrar : nullptr;

  View v = caja_fila(c.id);
  // The rename field's caret and selection live outside what the hash sees: that row is never
  // memoised.
  if (!memo || renombrar) return std::move(v).children(partes_fila(tema, k, d, renombrar));
  // A memo row declares no children: mounting would drop them, so its parts are built only by
  // the builder, when what the row shows or its size changed. Its placeholder is a leaf, which
  // has no content minimum: a short column would squeeze it below the 30 px its parts (28 high
  // and the padding) hold a built row at, so it does not shrink.
  v = std::move(v).flex_shrink(0);
  const std::uint64_t hash = huella_fila(memo->comunes->huella, d);
  auto constructor = quandor_compositor::share<View()>(
      [t = memo->tema, kc = memo->comunes, d = std::move(d)] { return contenido_fila(partes_fila(*t, *kc, d, nullptr)); });
  return std::move(v).memo(quandor_compositor::MemoNode{std::move(constructor), memo->clave, hash});
}

}  // namespace

std::string_view etiqueta_modo(ModoFusion modo) noexcept {
  const auto i = std::size_t(modo);
  return i < kEtiquetasModo.size() ? kEtiquetasModo[i] : std::string_view("?");
}

namespace {

// One field of a row, by kind. A kind without its overload does not compile: the template
// below takes every other type.
void mezclar(Huella& h, const Id& id) { h.bytes(id.data(), id.size()); }
void mezclar(Huella& h, const TextosFila& t) { h.text(t.nombre).text(t.detalles); }
void mezclar(Huella& h, bool b) { h.value(b); }
void mezclar(Huella& h, int v) { h.value(std::uint64_t(std::uint32_t(v))); }
void mezclar(Huella& h, const model::Imagen& img) { h.value(img ? img->id() : ~std::uint64_t{0}); }
template <class T>
void mezclar(Huella&, const T&) = delete;

template <class... Campos>
std::uint64_t mezclar_campos(std::uint64_t comunes, const Campos&... campos) {
  Huella h;
  h.value(comunes);
  (mezclar(h, campos), ...);
  return h.digest();
}

}  // namespace

std::uint64_t huella_fila(std::uint64_t comunes, const DatosFila& d) {
  // Every field bound by position: a field added to DatosFila stops this line compiling until
  // it is named here and in the call below, so the key cannot miss what the row shows.
  const auto& [id, textos, visible, activa, con_hijos, plegado, profundidad, miniatura, mascara] = d;
  return mezclar_campos(comunes, id, textos, visible, activa, con_hijos, plegado, profundidad, miniatura, mascara);
}

std::uint64_t clave_fila(const Id& id) noexcept {
  std::uint64_t k = 0;
  for (std::size_t i = 8; i < 16; ++i) k = (k << 8) | id[i];
  return k;
}

TextosFila fila_capa(const Capa& c) { return textos_fila(c, Palabras{}); }

std::vector<FilaMostrada> filas_mostradas_paso_a_paso(const morvex_core::Lienzo& lienzo, const std::set<Id>& plegados) {
  MapaPadres padres;
  padres.reserve(lienzo.capas.size());
  for (const Capa& c : lienzo.capas) padres.emplace(c.id, c.padre);
  std::vector<FilaMostrada> filas;
  for (std::size_t i = lienzo.capas.size(); i-- > 0;) {
    const Ancestros an = ancestros(lienzo.capas[i], padres, plegados);
    if (!an.oculta) filas.push_back({i, an.profundidad});
  }
  return filas;
}

namespace {

// Each layer's parent as its stack index (kSinPadre: none, or its id names no layer), each id
// naming its first layer.
std::vector<std::int64_t> padres_de(const std::vector<Capa>& capas, const IndiceIds& indice) {
  std::vector<std::int64_t> padre(capas.size(), ops::capas::kSinPadre);
  for (std::size_t i = 0; i < capas.size(); ++i)
    if (capas[i].padre)
      if (const auto p = indice.buscar(capas, *capas[i].padre)) padre[i] = *p;
  return padre;
}

// The rows shown, from the parents `padres_de` gives: a build that has them for its own lookups
// hands them over instead of indexing the stack a second time.
std::vector<FilaMostrada> filas_de_padres(const std::vector<Capa>& capas, const std::vector<std::int64_t>& padre,
                                          const std::set<Id>& plegados) {
  const std::size_t n = capas.size();
  std::vector<char> plegada(n, 0);
  if (!plegados.empty())
    for (std::size_t i = 0; i < n; ++i) plegada[i] = plegados.contains(capas[i].id);
  // A layer's ancestors are its parent and the parent's ancestors: depth and fold follow from the
  // parent's while its chain ended within the cut; past it only the bounded walk tells the fold.
  std::vector<char> oculta(n, 0);
  const std::vector<int> profundidad = ops::capas::por_padres(
      padre, kPasosAncestros,
      [&](std::size_t y, std::int64_t p) {
        if (p != ops::capas::kSinPadre) oculta[y] = plegada[std::size_t(p)] || oculta[std::size_t(p)];
      },
      [&](std::size_t y) {
        int d = 0;
        bool o = false;
        for (std::int64_t a = padre[y]; a != ops::capas::kSinPadre && d < kPasosAncestros; a = padre[std::size_t(a)]) {
          ++d;
          o = o || plegada[std::size_t(a)];
        }
        oculta[y] = o;
      });
  std::vector<FilaMostrada> filas;
  filas.reserve(n);
  for (std::size_t i = n; i-- > 0;)
    if (!oculta[i]) filas.push_back({i, profundidad[i]});
  return filas;
}

}  // namespace

std::vector<FilaMostrada> filas_mostradas(const morvex_core::Lienzo& lienzo, const std::set<Id>& plegados) {
  const auto& capas = lienzo.capas;
  IndiceIds indice(capas.size());
  for (std::size_t i = 0; i < capas.size(); ++i) indice.poner(capas, std::uint32_t(i));
  return filas_de_padres(capas, padres_de(capas, indice), plegados);
}

std::string texto_header(const morvex_core::Lienzo& lienzo, const std::string& estado,
                         const std::string& etiqueta_proveedor, float zoom, model::Herramienta herramienta,
                         const std::optional<morvex_core::Color>& color) {
  std::string vista;
  if (!(std::fabs(zoom - 1.0f) < 0.0001f)) vista = " · vista " + platform::numeric::texto(zoom * 100.0f) + "%";
  const std::string tool = " · ⌨ " + std::string(model::etiqueta(herramienta));
  std::string col;
  if (color)
    col = " · 🎨 #" + hex2((*color)[0]) + hex2((*color)[1]) + hex2((*color)[2]) + " α=" + std::to_string((*color)[3]);
  const std::string w = std::to_string(lienzo.ancho), h = std::to_string(lienzo.alto),
                    n = std::to_string(lienzo.capas.size());
  return vandu_localize::t_args("morvex-header", {{"w", w},
                                                  {"h", h},
                                                  {"capas", n},
                                                  {"proveedor", etiqueta_proveedor},
                                                  {"vista", vista},
                                                  {"tool", tool},
                                                  {"color", col},
                                                  {"estado", estado}});
}

View header(const quandor_theme::Theme& tema, const morvex_core::Lienzo& lienzo, const std::string& estado,
            const std::string& etiqueta_proveedor, float zoom, model::Herramienta herramienta,
            const std::optional<morvex_core::Color>& color) {
  std::vector<View> texto;
  texto.push_back(View::new_().text_aligned(texto_header(lienzo, estado, etiqueta_proveedor, zoom, herramienta, color),
                                            12, escena(tema.slot(10)), 0));
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(28)
      .flex_shrink(0)
      .padding(lados(12, 12, 0, 0))
      .align_items(lay::AlignItems::center)
      .background(escena(tema.slot(1)))
      .children(std::move(texto));
}

View boton_glifo(const quandor_theme::Theme& tema, std::string_view glifo, std::string tooltip, bool activo,
                 Message mensaje) {
  const ButtonStyle estilo{tema.slot(activo ? 7 : 1), tema.slot(6), tema.slot(9), 6};
  View b = quandor_widget_button::button_styled(std::string(glifo), caja_fija(28, 28), 1, estilo, std::move(mensaje))
               .tooltip(std::move(tooltip));
  // No font the typesetter reaches has "⎘": the icon set's figure is drawn in its place. The
  // label stays the button's text and name, laid out unseen.
  if (glifo != "\u2398") return b;
  const auto icono = quandor_icons::from_glyph(glifo);
  if (!icono) return b;
  b.text_spec->color.a = 0;
  std::vector<View> figura;
  figura.push_back(View::new_()
                       .position(lay::Position::absolute)
                       .inset({lay::Dimension::px(6), lay::Dimension::px(6), lay::Dimension::px(6), lay::Dimension::px(6)})
                       .children([&] {
                         std::vector<View> k;
                         k.push_back(quandor_icons::icon_view(*icono, estilo.text, 1.6f));
                         return k;
                       }()));
  return std::move(b).children(std::move(figura));
}

View boton_texto_inicio(const std::string& texto, lay::Style layout, const ButtonStyle& estilo, Message mensaje) {
  View b = quandor_widget_button::button_styled(texto, std::move(layout), 0, estilo, std::move(mensaje));
  // A text node draws from the top-left of its box whatever its padding, so the start-aligned
  // label is a child: the padding and the vertical centring then place it.
  std::vector<View> etiqueta;
  etiqueta.push_back(View::new_()
                         .flex_grow(1)
                         .flex_shrink(1)
                         .min_width(lay::Dimension::px(0))
                         .text_aligned(texto, 13, escena(estilo.text), 0)
                         .ellipsis(1));
  b.text_spec.reset();
  return std::move(b).children(std::move(etiqueta));
}

View mini_btn(std::string_view etiqueta, Message mensaje, const ButtonStyle& paleta) {
  lay::Style s = caja_fija(34, 24);
  s.padding = lados(2, 2, 0, 0);
  return quandor_widget_button::button_styled(std::string(etiqueta), std::move(s), 1, paleta, std::move(mensaje));
}

View barra_capa_activa(const quandor_theme::Theme& tema, const Capa& a) {
  const quandor_widget_slider::SliderPalette ps = paleta_slider(tema, 14, 42, 150);
  const Id id = a.id;
  // The slider hands each step's travel; the arm adds it to the opacity the layer has then.
  View slider = quandor_widget_slider::slider_view("α", a.opacidad, 0.0f, 1.0f, ps,
                                                   [id](float d) { return caja(msg::CambiarOpacidad{id, d}); });

  std::vector<View> botones;
  botones.reserve(11);
  const ButtonStyle estilo_modo{tema.slot(2), tema.slot(6), tema.slot(9), 6};
  botones.push_back(quandor_widget_button::button_styled(std::string(etiqueta_modo(a.modo)), caja_fija(78, 28), 1,
                                                         estilo_modo, caja(msg::MezclaSiguiente{id}))
                        .tooltip(vandu_localize::t("morvex-cycle-blend")));
  auto glifo = [&](std::string_view g, std::string_view tip, bool activo, model::Msg m) {
    botones.push_back(boton_glifo(tema, g, vandu_localize::t(tip), activo, caja(std::move(m))));
  };
  glifo("↳", "morvex-clip-to-below", a.clipping, msg::AlternarClipping{id});
  glifo("↑", "morvex-layer-up", false, msg::SubirCapa{id});
  glifo("↓", "morvex-layer-down", false, msg::BajarCapa{id});
  glifo("⎘", "morvex-duplicate", false, msg::DuplicarCapa{id});
  glifo("⊕", "morvex-merge-down", false, msg::CombinarAbajo{id});
  glifo("📁", "morvex-group-layer", false, msg::AgruparCapa{id});
  glifo("◫", "morvex-add-adjustment", false, msg::AgregarAjuste{morvex_core::OpLocal::Invertir{}});
  glifo("⇋", "morvex-flip-h", false, msg::VoltearCapa{true});
  glifo("⇵", "morvex-flip-v", false, msg::VoltearCapa{false});
  glifo("✕", "morvex-delete", false, msg::BorrarCapa{id});

  std::vector<View> hijos;
  hijos.push_back(std::move(slider));
  hijos.push_back(View::new_()
                      .width(lay::Dimension::percent(100))
                      .flex_wrap(lay::FlexWrap::wrap)
                      .gap_px(2)
                      .align_items(lay::AlignItems::center)
                      .children(std::move(botones)));
  return View::new_()
      .width(lay::Dimension::percent(100))
      .flex_direction(lay::FlexDirection::column)
      .padding(lados(2, 2, 2, 4))
      .children(std::move(hijos));
}

namespace {

// An out-of-view row: its box alone, which still names its layer to assistive tools and
// selects it when pressed.
View fila_fuera(const Id& id, const TextosFila& t) {
  return caja_fila(id)
      .flex_shrink(0)
      .role(quandor_compositor::Role::Button)
      .aria_label(t.nombre)
      .aria_description(t.detalles)
      .on_click(caja(msg::SeleccionarCapa{id}));
}

// Out-of-view rows go in runs of at most this many, aligned on the list's multiples of it so
// that a scroll changes only the runs at the view's edges.
constexpr std::size_t kFilasTramo = 64;
// Out-of-view rows that stand alone at most on either side of the rows built.
constexpr std::size_t kFilasSueltas = 2 * kFilasTramo;

struct FueraDeVista {
  Id id;
  PiezasTextos piezas;
};

// A digest taken 64 bits at a step: the runs digest every out-of-view row's id and texts each
// frame, where a byte at a step cost as much as building the rows shown.
class HuellaPalabras {
 public:
  void palabra(std::uint64_t w) noexcept { h_ = std::rotl(h_ ^ (w * 0x9E3779B97F4A7C15ull), 29) * 0xBF58476D1CE4E5B9ull; }
  // The length first, so that consecutive texts cannot trade bytes; the tail padded with zeros.
  void texto(std::string_view t) noexcept {
    palabra(t.size());
    std::size_t i = 0;
    for (; i + 8 <= t.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, t.data() + i, 8);
      palabra(w);
    }
    if (i < t.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, t.data() + i, t.size() - i);
      palabra(w);
    }
  }
  void id(const Id& x) noexcept { texto(std::string_view(reinterpret_cast<const char*>(x.data()), x.size())); }
  std::uint64_t digest() const noexcept { return h_ ^ (h_ >> 32); }

 private:
  std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

// The memo hash of a run of out-of-view rows, taken row by row: each row's id and what its texts
// are made of, then the number of rows.
class HuellaTramo {
 public:
  HuellaTramo() { h_.texto("morvex.capas.tramo"); }
  void fila(const Id& id, const PiezasTextos& p) noexcept {
    h_.id(id);
    h_.texto(p.nombre);
    h_.texto(p.clase);
    h_.texto(p.marca);
    h_.palabra(std::uint64_t(p.clipping) | std::uint64_t(p.mascara) << 1 | std::uint64_t(p.modo) << 8 |
               std::uint64_t(std::bit_cast<std::uint32_t>(p.opacidad)) << 32);
  }
  std::uint64_t digest(std::size_t filas) const noexcept {
    HuellaPalabras h = h_;
    h.palabra(filas);
    return h.digest();
  }

 private:
  HuellaPalabras h_;
};

using FilasTramo = std::shared_ptr<const std::vector<FueraDeVista>>;

// Runs of out-of-view rows as the last builds gathered them, by key: a run whose rows hash the
// same again shares those rows instead of copying every row's texts once more (the rows are
// what the hash digests, so they are the ones this build would gather). A build keeps what the
// one before it met, so the rail's measure and its view, each building the panel, keep theirs.
struct TramoGuardado {
  std::uint64_t hash = 0;
  FilasTramo filas;
  std::uint64_t construccion = 0;
};
struct TramosGuardados {
  std::unordered_map<std::uint64_t, TramoGuardado> por_clave;
  std::uint64_t construccion = 0;
};
TramosGuardados& tramos_guardados() {
  thread_local TramosGuardados t;
  return t;
}

// A run of out-of-view rows as one memo: a frame whose run shows the same rows reuses their
// boxes as mounted and laid out before, instead of building, mounting and laying out each. The
// rows fill the run's box exactly, so clipping to it changes no pixel and lets the paint's
// culling and the pointer's hit test pass a run out of view without visiting its rows.
View tramo_fuera(FilasTramo filas, std::uint64_t clave, std::uint64_t hash) {
  const float alto = float(filas->size()) * kAltoFila;
  auto constructor = quandor_compositor::share<View()>([f = std::move(filas)] {
    std::vector<View> hijos;
    hijos.reserve(f->size());
    for (const FueraDeVista& x : *f) hijos.push_back(fila_fuera(x.id, armar_textos(x.piezas)));
    return View::new_()
        .width(lay::Dimension::percent(100))
        .flex_direction(lay::FlexDirection::column)
        .children(std::move(hijos));
  });
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(alto)
      .flex_shrink(0)
      .clip(true)
      .memo(quandor_compositor::MemoNode{std::move(constructor), clave, hash});
}

// A run's box as a measure lays it out: the memo's content is never built there, so the box
// carries neither its rows nor their digest.
View tramo_para_medir(std::size_t filas, std::uint64_t clave) {
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(float(filas) * kAltoFila)
      .flex_shrink(0)
      .clip(true)
      .memo(quandor_compositor::MemoNode{nullptr, clave, 0});
}

// Which ids are some layer's parent, marked at each id's first layer.
std::vector<char> madres_de(const std::vector<std::int64_t>& padre) {
  std::vector<char> madre(padre.size(), 0);
  for (const std::int64_t p : padre)
    if (p != ops::capas::kSinPadre) madre[std::size_t(p)] = 1;
  return madre;
}

struct FilasEnVista {
  std::size_t primera, ultima, sueltas_desde, sueltas_hasta;
};

FilasEnVista filas_en_vista(const std::vector<Capa>& capas, const std::vector<FilaMostrada>& filas,
                            const std::optional<Franja>& franja) {
  // With a franja, the rows that may meet it, whatever stands above them, are built and the
  // rest keep only their box (which keeps its entrance's key: a row that scrolls into view is
  // not animated in as a new one).
  FilasEnVista v{0, filas.size(), 0, filas.size()};
  if (!franja) return v;
  const float desde = franja->desde - kAntesDeFilas - kAltoFila;
  const float hasta = franja->hasta + kMargenFilas;
  const auto fila_en = [&](float y) {
    if (!(y > 0)) return std::size_t{0};
    return std::min(filas.size(), std::size_t(std::ceil(double(y) / kAltoFila)));
  };
  const auto abre_tramo = [&](std::size_t r) {
    const Id& id = capas[filas[r].indice].id;
    return id[id.size() - 1] % kFilasTramo == 0;
  };
  // The rows built, [primera, ultima): those whose top lies in [desde, hasta). The out-of-view
  // rows next to them, up to where a run would start anyway, stand alone instead of in runs:
  // a step of the view then changes no run until its edge passes such a row, where otherwise
  // the runs at both edges would change, and be built and laid out again, at every step.
  v.primera = fila_en(desde);
  v.ultima = std::max(v.primera, fila_en(hasta));
  v.sueltas_desde = v.primera;
  v.sueltas_hasta = v.ultima;
  for (std::size_t k = 0; v.sueltas_desde > 0 && v.sueltas_desde < filas.size() && !abre_tramo(v.sueltas_desde) &&
                          k < kFilasSueltas;
       ++k)
    --v.sueltas_desde;
  for (std::size_t k = 0; v.sueltas_hasta < filas.size() && !abre_tramo(v.sueltas_hasta) && k < kFilasSueltas; ++k)
    ++v.sueltas_hasta;
  return v;
}

// The out-of-view rows gathered into runs, each a memo whose rows a later build shares while
// the run's digest stays.
struct Tramo {
  const std::vector<Capa>& capas;
  const std::vector<FilaMostrada>& filas;
  const Palabras& palabras;
  std::unordered_set<std::uint64_t>& claves;
  std::vector<View>& hijos;
  bool con_memos, medir;

  Tramo(const std::vector<Capa>& c, const std::vector<FilaMostrada>& f, const Palabras& p,
        std::unordered_set<std::uint64_t>& k, std::vector<View>& h, bool memos, bool solo_medir)
      : capas(c), filas(f), palabras(p), claves(k), hijos(h), con_memos(memos), medir(solo_medir) {}

  // The run being gathered: its first row in `filas`, its length and its hash so far.
  std::size_t desde = 0, n = 0;
  HuellaTramo huella;
  PiezasTextos piezas;
  TramosGuardados& guardados = tramos_guardados();
  const std::uint64_t construccion = ++guardados.construccion;

  PiezasTextos piezas_de(std::size_t r) const { return piezas_textos(capas[filas[r].indice], palabras); }

  // Row r joins the run. A run ends where a row's id says so (about one row in kFilasTramo),
  // not at fixed row numbers: folding a group, or adding or removing a layer, shifts the rows
  // below it and leaves their runs, and so their memos, as they were.
  void fila(std::size_t r) {
    const Capa& c = capas[filas[r].indice];
    if (n > 0 && (c.id[c.id.size() - 1] % kFilasTramo == 0 || n >= 4 * kFilasTramo)) cerrar();
    if (n++ == 0) desde = r;
    if (!medir) {
      piezas_en(c, palabras, piezas);
      huella.fila(c.id, piezas);
    }
  }

  void cerrar() {
    if (n == 0) return;
    const std::size_t desde_fila = desde, filas_tramo = n;
    n = 0;
    const std::uint64_t hash = huella.digest(filas_tramo);
    huella = HuellaTramo{};
    Huella h;
    h.text("morvex.capas.tramo");
    mezclar(h, capas[filas[desde_fila].indice].id);
    if (const std::uint64_t clave = h.digest(); con_memos && claves.insert(clave).second) {
      if (medir) {
        hijos.push_back(tramo_para_medir(filas_tramo, clave));
        return;
      }
      TramoGuardado& g = guardados.por_clave[clave];
      if (!g.filas || g.hash != hash) {
        auto f = std::make_shared<std::vector<FueraDeVista>>();
        f->reserve(filas_tramo);
        for (std::size_t r = desde_fila; r < desde_fila + filas_tramo; ++r)
          f->push_back({capas[filas[r].indice].id, piezas_de(r)});
        g.filas = std::move(f);
        g.hash = hash;
      }
      g.construccion = construccion;
      hijos.push_back(tramo_fuera(g.filas, clave, hash));
    } else {
      for (std::size_t r = desde_fila; r < desde_fila + filas_tramo; ++r)
        hijos.push_back(fila_fuera(capas[filas[r].indice].id, armar_textos(piezas_de(r))));
    }
  }
};

// `medir`: only the panel's height is wanted (see tramo_para_medir).
View panel(const quandor_theme::Theme& tema, const model::Model& m, bool con_memos, std::optional<Franja> franja,
           bool medir = false) {
  const auto& capas = m.lienzo.capas;
  IndiceIds indice(capas.size());
  for (std::size_t i = 0; i < capas.size(); ++i) indice.poner(capas, std::uint32_t(i));
  const std::vector<std::int64_t> padre = padres_de(capas, indice);
  const std::vector<char> madre = madres_de(padre);
  const auto con_hijos = [&](const Id& id) {
    const auto i = indice.buscar(capas, id);
    return i && madre[*i];
  };
  const auto k = std::make_shared<const Comunes>(comunes(tema));
  const auto tema_memo = std::make_shared<const quandor_theme::Theme>(tema);
  const Palabras palabras;
  const std::vector<FilaMostrada> filas = filas_de_padres(capas, padre, m.grupos_plegados);
  // A repeated id (a damaged document) would give two memos one key: its later rows are built plain.
  std::unordered_set<std::uint64_t> claves;
  claves.reserve(std::min(filas.size(), std::size_t(256)));

  std::vector<View> hijos;
  hijos.reserve(std::min(filas.size(), std::size_t(512)) + 1);
  if (const Capa* a = model::capa_activa(m))
    hijos.push_back(barra_capa_activa(tema, *a));
  else
    hijos.push_back(View::new_());
  const FilasEnVista vista = filas_en_vista(capas, filas, franja);
  const std::size_t primera = vista.primera, ultima = vista.ultima, sueltas_desde = vista.sueltas_desde,
                    sueltas_hasta = vista.sueltas_hasta;
  Tramo tramo(capas, filas, palabras, claves, hijos, con_memos, medir);
  for (std::size_t r = 0; r < filas.size(); ++r) {
    const Capa& c = capas[filas[r].indice];
    if (r < sueltas_desde || r >= sueltas_hasta) {
      tramo.fila(r);
      continue;
    }
    tramo.cerrar();
    if (r < primera || r >= ultima) {
      hijos.push_back(fila_fuera(c.id, textos_fila(c, palabras)));
      continue;
    }
    const bool plegable = std::holds_alternative<ClaseCapa::Grupo>(c.clase) && con_hijos(c.id);
    std::optional<Memo> memo;
    if (const std::uint64_t clave = clave_memo(c.id); con_memos && claves.insert(clave).second)
      memo = Memo{clave, tema_memo, k};
    hijos.push_back(fila(tema, m, c, filas[r].profundidad, plegable, *k, palabras, memo));
  }
  tramo.cerrar();
  // Runs no build met since the one before this are let go.
  std::erase_if(tramo.guardados.por_clave,
                [&](const auto& kv) { return kv.second.construccion + 1 < tramo.construccion; });
  return View::new_()
      .width(lay::Dimension::percent(100))
      .flex_direction(lay::FlexDirection::column)
      .padding(lados(2, 2, 2, 4))
      .background(escena(tema.slot(1)))
      .children(std::move(hijos));
}

}  // namespace

View panel_capas(const quandor_theme::Theme& tema, const model::Model& m) { return panel(tema, m, true, std::nullopt); }

View panel_capas(const quandor_theme::Theme& tema, const model::Model& m, Franja franja) {
  return panel(tema, m, true, franja);
}

View panel_capas_para_medir(const quandor_theme::Theme& tema, const model::Model& m) {
  return panel(tema, m, true, Franja{-1e30f, -1e30f}, true);
}

View panel_capas_sin_memos(const quandor_theme::Theme& tema, const model::Model& m) {
  return panel(tema, m, false, std::nullopt);
}

std::vector<BarraHistograma> barras_histograma(const model::Histograma& h, float x, float y, float w, float alto) {
  std::vector<BarraHistograma> barras;
  if (!(w > 0) || !(alto > 0)) return barras;
  std::uint32_t maximo = 0;
  for (const auto& canal : h)
    for (std::uint32_t n : canal) maximo = std::max(maximo, n);
  if (maximo == 0) return barras;
  const float b = w / 256.0f, ancho = std::max(b, 1.0f);
  for (std::uint8_t c = 0; c < 3; ++c)
    for (std::size_t i = 0; i < 256; ++i) {
      const float v = std::min(float(double(h[c][i]) / maximo), 1.0f) * alto;
      if (v > 0) barras.push_back({x + float(i) * b, y + alto - v, x + float(i) * b + ancho, y + alto, c});
    }
  return barras;
}

View vista_histograma(const quandor_theme::Theme& tema, const model::Model& m) {
  static constexpr platform::scene::Color kCanal[3] = {platform::scene::Color::rgba8(220, 60, 60, 180),
                                                       platform::scene::Color::rgba8(60, 200, 80, 180),
                                                       platform::scene::Color::rgba8(80, 120, 230, 180)};
  View v = View::new_().width(lay::Dimension::percent(100)).height_px(72).background(escena(tema.slot(3)));
  if (!m.histograma) return v;
  return std::move(v).paint_with(
      [h = *m.histograma](platform::scene::Scene& s, quandor_text::Typesetter&, quandor_compositor::PaintRect r) {
        for (const auto& b : barras_histograma(h, r.x, r.y, r.w, r.h))
          s.fill(platform::scene::Fill::NonZero, platform::geometry::Affine(), kCanal[b.canal], std::nullopt,
                 platform::geometry::Rect{b.x0, b.y0, b.x1, b.y1});
      });
}

}  // namespace morvex::view::capas
