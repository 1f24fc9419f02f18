// The layer rows are memos: a frame of the document rail that reuses the kept row subtrees
// equals, node for node, a frame that builds every row afresh, after each edit a user makes
// (rename, reorder, visibility, selection, folding, the rename field, scrolling); rows built in
// place show what the memo rows show; only the rows an edit touches are built again; the
// height the rail reuses equals a fresh measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "msg.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/cache.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_compositor/render/retenido.hpp"
#include "platform/scene_raster.hpp"
#include "vista_datos.hpp"
#include "test_view.hpp"
#include "vistas/capas.hpp"
#include "vistas/docs.hpp"
#include "vistas/medidas.hpp"

namespace {

using namespace morvex;
namespace qc = quandor_compositor;
using qc::View;
using vista_datos::tema;

constexpr float kW = 400, kH = 800;

// Every memo's content built in its place: the declared children give way to the builder's view.
View desplegar(View v) {
  if (v.rare && v.rare->memo) {
    auto b = std::move(v.rare->memo->builder);
    v.rare->memo.reset();
    v.kids.clear();
    if (b) v.kids.push_back((*b)());
    return v;
  }
  for (auto& k : v.kids) k = desplegar(std::move(k));
  return v;
}

View raiz(View v) { return prueba::ventana(std::move(v), kW, kH); }

struct Cuadro {
  qc::Mounted m;
  quandor_layout::ComputedLayout l;
};

// With `construidas`, the keys of the memos whose builders run: a memo's subtree is built, and
// its builder called, only when the kept one cannot serve.
Cuadro montar(View v, qc::memo::MemoRegistry* reg, std::set<std::uint64_t>* construidas = nullptr) {
  std::vector<qc::memo::MemoRecord> memos;
  qc::memo::take_memo_builders(v, memos);
  if (construidas)
    for (auto& r : memos)
      if (r.builder)
        r.builder = qc::share<View()>([b = std::move(r.builder), k = r.key, construidas] {
          construidas->insert(k);
          return (*b)();
        });
  quandor_layout::LayoutTree tree;
  Cuadro c;
  c.m = qc::montaje::mount(tree, std::move(v));
  auto l = tree.compute_with_measure_reciclando(c.m.root, kW, kH, qc::medicion::standard_measure(c.m, prueba::ts()),
                                                std::nullopt);
  EXPECT_TRUE(l.has_value());
  if (l) c.l = std::move(*l);
  if (reg && !memos.empty()) qc::memo::splice_memos(std::move(memos), c.m, c.l, *reg, prueba::ts());
  EXPECT_TRUE(!reg || memos.empty() || !reg->entries.empty());
  return c;
}

// The layer a row's message names, when it names one.
std::optional<model::Id> capa_de(const qc::Message& m) {
  const model::Msg* x = m.como<model::Msg>();
  if (!x) return std::nullopt;
  return std::visit(
      [](const auto& v) -> std::optional<model::Id> {
        if constexpr (requires { v.capa; })
          return v.capa;
        else
          return std::nullopt;
      },
      x->variante());
}

// What a node shows and answers, with its box.
struct Nodo {
  std::string texto, tooltip, etiqueta;
  std::optional<qc::Color> fondo, fondo_hover, color_texto;
  std::optional<std::uint64_t> imagen, enter;
  bool clic = false;
  std::size_t caso = 0;
  std::optional<model::Id> capa;
  std::optional<quandor_layout::Rect> caja;
  bool operator==(const Nodo&) const = default;
};
Nodo nodo(const Cuadro& c, std::size_t i) {
  const auto& n = c.m.nodes[i];
  Nodo d;
  if (n.text) {
    d.texto = n.text->text;
    d.color_texto = n.text->color;
  }
  d.tooltip = n.raro().tooltip.value_or("");
  d.etiqueta = n.semantics && n.semantics->label ? *n.semantics->label : "";
  d.fondo = n.background;
  d.fondo_hover = n.hover_background;
  if (n.raro().image && n.raro().image->image) d.imagen = n.raro().image->image->id();
  if (n.raro().enter) d.enter = n.raro().enter->key;
  d.clic = n.on_click.has_value();
  if (const model::Msg* x = n.on_click.como<model::Msg>()) d.caso = x->variante().index();
  d.capa = capa_de(n.on_click);
  d.caja = c.l.get(n.layout_id);
  return d;
}

std::string clave_de(const model::Id& id) {
  std::string s;
  for (auto b : id) s += std::to_string(int(b)) + ".";
  return s;
}

// Every field of a mounted node as text, apart from its layout id and memo key (a spliced node's
// id is synthetic; a memo's placeholder has the key the built-in-place row lacks): the whole
// text, the message's case and layer, the semantics, each rare slot's value or presence.
std::string firma(const Cuadro& c, std::size_t i) {
  const auto& n = c.m.nodes[i];
  std::ostringstream o;
  auto col = [&](const std::optional<qc::Color>& k) {
    if (k) o << k->r << ',' << k->g << ',' << k->b << ',' << k->a;
    o << ';';
  };
  auto hay = [&](bool b) { o << (b ? '1' : '0'); };
  o << "end " << n.subtree_end << " | ";
  if (const auto r = c.l.get(n.layout_id)) o << r->x << ',' << r->y << ',' << r->w << ',' << r->h;
  o << " | text ";
  if (const auto& t = n.text) {
    o << t->text << '|' << t->family.value_or("-") << '|' << (t->runs ? t->runs->size() : 99) << '|'
      << (t->spans ? t->spans->size() : 99) << '|' << t->font_features << '|' << t->font_variations << '|'
      << t->max_lines.value_or(0) << '|' << t->size << '|' << t->weight << '|' << t->line_height << '|'
      << t->letter_spacing << '|' << t->word_spacing << '|' << t->stretch << '|' << t->italic << t->ellipsis
      << t->underline << t->strikethrough << t->no_wrap << t->break_anywhere << int(t->align) << '|';
    col(t->color);
  }
  o << " | click ";
  hay(n.on_click.has_value());
  if (const model::Msg* x = n.on_click.como<model::Msg>()) o << x->variante().index();
  if (const auto k = capa_de(n.on_click)) o << '@' << clave_de(*k);
  o << " | sem ";
  if (const auto& s = n.semantics) {
    for (auto t : {s->checked, s->pressed, s->expanded, s->disabled, s->read_only, s->required, s->hidden, s->focused})
      o << int(t);
    o << '|' << (s->label ? *s->label : "-") << '|' << (s->description ? *s->description : "-") << '|'
      << (s->value ? *s->value : "-") << '|' << int(s->role);
  }
  o << " | ";
  hay(bool(n.painter));
  hay(bool(n.underlay));
  o << (n.alpha ? *n.alpha : -1) << ' ' << n.radius << ' ';
  col(n.background);
  col(n.hover_background);
  hay(n.over_layer);
  hay(n.clip);
  hay(n.has_layout_builder);
  const qc::ViewRare& r = n.raro();
  o << " | rare " << r.tooltip.value_or("-") << '|';
  if (r.image) o << (r.image->image ? r.image->image->id() : 0) << 'x' << int(r.image->x_extend) << int(r.image->y_extend)
      << int(r.image->quality) << r.image->alpha;
  o << '|' << int(r.image_fit) << '|' << int(r.cursor) << '|';
  if (r.enter)
    o << r.enter->key << ':' << r.enter->duration.secs << '.' << r.enter->duration.nanos << ':'
      << (r.enter->easing == qc::anim::ease_out_cubic) << r.enter->animate_in << r.enter->animate_out
      << r.enter->fade_in << r.enter->ghost_underlay << r.enter->hold_opacity << bool(r.enter->from_transform)
      << bool(r.enter->content_key) << bool(r.enter->exit_transform);
  o << '|';
  for (const bool b :
       {bool(r.gradient), bool(r.mask_image), !r.masks.empty(), bool(r.gpu_painter), bool(r.paint_over),
        bool(r.on_click_at), bool(r.on_click_screen), r.on_right_click.has_value(), bool(r.on_right_click_at),
        bool(r.on_right_click_screen), r.on_middle_click.has_value(), bool(r.draggable), bool(r.draggable_at),
        bool(r.draggable_velocity), bool(r.drag_payload), bool(r.on_drop), r.on_drop_hover.has_value(),
        bool(r.clip_polygon), bool(r.clip_path), r.on_pointer_enter.has_value(), r.on_pointer_leave.has_value(),
        bool(r.on_pointer_move), bool(r.on_wheel), bool(r.on_scroll), bool(r.on_scale), bool(r.on_rotate),
        r.on_double_tap.has_value(), bool(r.on_double_tap_at), r.on_long_press.has_value(),
        bool(r.on_long_press_at), !r.filters.empty(), bool(r.accessible_subtree), bool(r.on_scroll_into_view),
        bool(r.corner_radii), bool(r.shadow), bool(r.border), bool(r.transform), bool(r.translate_frac),
        bool(r.transform_origin), bool(r.backdrop_blur), bool(r.sticky), bool(r.size_anim), bool(r.hero),
        bool(r.ripple), bool(r.drop_hover_fill), bool(r.clip_inset), bool(r.clip_shape), bool(r.clip_rect_inset),
        bool(r.mask_placement), bool(r.blend), r.gradient_absolute, r.double_tap_defers_click})
    hay(b);
  for (const auto& k : {r.drag_key, r.focus_key, r.selectable, r.geometry_id, r.repaint_boundary})
    o << ' ' << (k ? std::to_string(*k) : "-");
  if (r.border) o << " border " << r.border->width;
  if (r.corner_radii) o << " radii " << (*r.corner_radii)[0] << (*r.corner_radii)[3];
  return o.str();
}

// Whole frames: the same nodes in the same order, the same subtrees, boxes and every field.
void iguales(const Cuadro& a, const Cuadro& b, const std::string& paso) {
  ASSERT_EQ(a.m.nodes.size(), b.m.nodes.size()) << paso;
  for (std::size_t i = 0; i < a.m.nodes.size(); ++i) {
    EXPECT_EQ(a.m.nodes[i].subtree_end, b.m.nodes[i].subtree_end) << paso << " node " << i;
    EXPECT_TRUE(nodo(a, i) == nodo(b, i)) << paso << " node " << i << " '" << nodo(a, i).texto << "'";
    EXPECT_EQ(firma(a, i), firma(b, i)) << paso << " node " << i;
  }
}

// What a user sees and reaches: the nodes that draw, say or answer something, in order.
std::vector<Nodo> visibles(const Cuadro& c) {
  std::vector<Nodo> out;
  for (std::size_t i = 0; i < c.m.nodes.size(); ++i) {
    Nodo d = nodo(c, i);
    if (!d.texto.empty() || !d.tooltip.empty() || d.fondo || d.imagen || d.clic) out.push_back(std::move(d));
  }
  return out;
}

// The memo keys of the rows a frame builds (the rail builds only those its scroll area can show).
std::set<std::uint64_t> claves_memo(const View& v) {
  std::set<std::uint64_t> out;
  std::vector<const View*> pila{&v};
  while (!pila.empty()) {
    const View* x = pila.back();
    pila.pop_back();
    if (x->rare && x->rare->memo) out.insert(x->rare->memo->key);
    for (const auto& k : x->kids) pila.push_back(&k);
  }
  return out;
}
// Rows built again: those whose builders ran but for the rows that have come into the scroll
// area's reach (`entradas`), which are built there for the first time. (The address of a kept
// subtree's nodes says nothing: one built again often lands where the one it replaced was.)
std::size_t reconstruidas(const std::set<std::uint64_t>& construidas, const std::set<std::uint64_t>& entradas = {}) {
  return std::size_t(std::ranges::count_if(construidas, [&](std::uint64_t k) { return !entradas.contains(k); }));
}

class CapasMemo : public vista_datos::EnEsPe {};

}  // namespace

TEST_F(CapasMemo, ElCuadroQueReusaFilasIgualaAlQueLasConstruyeTodas) {
  banco::Lienzo l(16, 16);
  std::vector<model::Id> ids;
  const auto g1 = l.grupo("g1");
  for (int i = 0; i < 12; ++i) ids.push_back(l.raster("capa " + std::to_string(i), {90, 90, 90, 255}, g1));
  const auto g2 = l.grupo("g2");
  for (int i = 12; i < 26; ++i) ids.push_back(l.raster("capa " + std::to_string(i), {255, 128, 0, 255}, g2));
  const auto mascara = l.con_mascara("con máscara", {40, 160, 220, 255}, 128);
  model::Model m = std::move(l).modelo();
  m.sidebar_izquierdo.width = 300;
  m.cajon_docs_abierto = true;

  struct Paso {
    const char* nombre;
    std::function<void(model::Model&)> editar;
    std::size_t max_reconstruidas;  // rows whose content the edit changes
  };
  // The layer one place up the stack.
  const auto subir = [](model::Model& x, const model::Id& id) {
    auto& c = x.lienzo.capas;
    const auto a = std::find_if(c.begin(), c.end(), [&](const auto& k) { return k.id == id; });
    std::iter_swap(a, a + 1);
  };
  const Paso pasos[] = {
      {"primero", [](model::Model&) {}, 1000},
      {"sin cambios", [](model::Model&) {}, 0},
      {"renombrar", [&](model::Model& x) { x.lienzo.capa(ids[3])->nombre = "otro nombre, más largo que el panel entero"; }, 1},
      {"reordenar", [&](model::Model& x) { subir(x, ids[8]); }, 0},
      // Capa 6 takes capa 5's place in the run of rows out of view, which is built again.
      {"reordenar en el borde de la vista", [&](model::Model& x) { subir(x, ids[5]); }, 1},
      {"visibilidad", [&](model::Model& x) { x.lienzo.capa(ids[7])->visible = false; }, 1},
      {"seleccion", [&](model::Model& x) { x.capa_activa = ids[9]; }, 2},
      {"opacidad", [&](model::Model& x) { x.lienzo.capa(mascara)->opacidad = 0.5f; }, 1},
      {"plegar", [&](model::Model& x) { x.grupos_plegados.insert(g2); }, 1},
      {"campo de nombre", [&](model::Model& x) { x.renombrar = model::CampoCapa{ids[2], {}}; }, 0},
      {"desplazar", [](model::Model& x) { x.scroll_docs = 130; }, 0},
      {"desplegar y desplazar", [&](model::Model& x) {
         x.grupos_plegados.clear();
         x.scroll_docs = 260;
       }, 15},  // g2's row and the fourteen it shows again, whose subtrees went with the fold
  };
  qc::memo::MemoRegistry reg, reg_panel;
  std::set<std::uint64_t> construidas;
  for (const auto& p : pasos) {
    p.editar(m);
    View riel = view::docs::sidebar_izquierdo(tema(), m);
    std::set<std::uint64_t> entradas, ahora = claves_memo(riel);
    std::ranges::set_difference(ahora, construidas, std::inserter(entradas, entradas.end()));
    construidas = std::move(ahora);
    std::set<std::uint64_t> hechas;
    const Cuadro con_memo = montar(raiz(std::move(riel)), &reg, &hechas);
    const Cuadro fresco = montar(raiz(desplegar(view::docs::sidebar_izquierdo(tema(), m))), nullptr);
    iguales(con_memo, fresco, p.nombre);
    EXPECT_LE(reconstruidas(hechas, entradas), p.max_reconstruidas) << p.nombre;
    // The rows built in place, their parts as their children, show what the memo rows show,
    // where they show it, also in a window shorter than the panel (a column that could squeeze
    // its rows; the rail's scroll area never does).
    const Cuadro pleno = montar(raiz(view::capas::panel_capas_sin_memos(tema(), m)), nullptr);
    const Cuadro panel = montar(raiz(view::capas::panel_capas(tema(), m)), &reg_panel);
    EXPECT_TRUE(visibles(pleno) == visibles(panel)) << p.nombre;
    // The height the rail reused is the accordion's as measured now, every row built.
    const float w = std::max(m.sidebar_izquierdo.width - 8, 80.0f);
    EXPECT_EQ(view::medidas::docs().alto, qc::medicion::measured_height(desplegar(view::docs::acordeon_documento(tema(), m)), w))
        << p.nombre;
    EXPECT_EQ(view::medidas::docs().alto, view::docs::alto_del_panel_documento(m)) << p.nombre;
  }
  EXPECT_GT(reg.entries.size(), 20u);
}

// The rows' kept subtrees answer to the theme's colours too: a frame after a colour of the
// rows changed equals one that builds every row in that theme.
TEST_F(CapasMemo, UnColorDelTemaVuelveAConstruirLasFilas) {
  banco::Lienzo l(16, 16);
  for (int i = 0; i < 4; ++i) l.raster("capa " + std::to_string(i), {90, 90, 90, 255});
  model::Model m = std::move(l).modelo();
  quandor_theme::Theme otro = tema();
  for (int slot : {1, 2, 6, 9}) {
    otro.slot(slot).r = 0.5f * otro.slot(slot).r + 0.25f;
    qc::memo::MemoRegistry reg;
    (void)montar(raiz(view::capas::panel_capas(tema(), m)), &reg);
    const Cuadro con_memo = montar(raiz(view::capas::panel_capas(otro, m)), &reg);
    const Cuadro fresco = montar(raiz(desplegar(view::capas::panel_capas(otro, m))), nullptr);
    iguales(con_memo, fresco, "slot " + std::to_string(slot));
  }
}

namespace {

// A window's frames as the redraw takes them: retained mounting, memo subtrees spliced from a
// registry kept across frames, painting through the repaint cache, one typesetter whose shape
// cache lives across frames (each paint marks one).
struct Ventana {
  qc::Typesetter ts;
  quandor_layout::LayoutTree arbol;
  qc::memo::MemoRegistry memos;
  std::optional<qc::retenido::RetainedLayout> retenido;
  std::optional<qc::Mounted> previo;
  std::optional<quandor_layout::ComputedLayout> previo_layout;
  qc::RepaintCache cache;

  Cuadro cuadro(View v, platform::scene::Scene& escena) {
    std::vector<qc::memo::MemoRecord> registros;
    qc::memo::take_memo_builders(v, registros);
    auto r = qc::retenido::mount_incremental_reciclando(arbol, std::move(v), std::exchange(retenido, std::nullopt),
                                                        std::exchange(previo, std::nullopt));
    retenido = std::move(r.retained);
    Cuadro c;
    c.m = std::move(r.mounted);
    auto l = arbol.compute_with_measure_reciclando(c.m.root, kW, kH, qc::medicion::standard_measure(c.m, ts),
                                                   std::exchange(previo_layout, std::nullopt));
    EXPECT_TRUE(l.has_value());
    if (l) c.l = std::move(*l);
    if (!registros.empty()) qc::memo::splice_memos(std::move(registros), c.m, c.l, memos, ts);
    escena.reset();
    qc::cache::paint_cached(escena, c.m, c.l, ts, std::nullopt, std::nullopt, cache);
    return c;
  }
  void devolver(Cuadro c) {
    previo = std::move(c.m);
    previo_layout = std::move(c.l);
  }
};

std::vector<std::uint8_t> pixeles(const platform::scene::Scene& s) {
  platform::scene::Rasterizer r;
  auto px = r.render(s, std::uint32_t(kW), std::uint32_t(kH), platform::scene::Color{0, 0, 0, 1});
  EXPECT_TRUE(px.has_value());
  return px ? std::move(*px) : std::vector<std::uint8_t>{};
}

}  // namespace

// The window's frames, with every cache kept across them (engine nodes, row subtrees, repaint
// recordings, shaped texts), equal node for node and pixel for pixel frames built, laid out,
// shaped and painted afresh, after each edit; a frame that changes nothing shapes no text again,
// also with more rows' texts than two generations of the shape cache hold.
TEST_F(CapasMemo, ElCuadroConTodasLasCachesIgualaAlCuadroFresco) {
  (void)prueba::ts();  // the private font configuration, before the typesetters below
  banco::Lienzo l(16, 16);
  std::vector<model::Id> ids;
  model::Id g1 = l.grupo("g1");
  for (int i = 0; i < 700; ++i) {
    if (i % 100 == 50) g1 = l.grupo("g" + std::to_string(i));
    ids.push_back(l.raster("capa " + std::to_string(i), {90, 90, 90, 255}, i % 2 ? std::optional(g1) : std::nullopt));
  }
  model::Model m = std::move(l).modelo();
  m.sidebar_izquierdo.width = 300;
  m.cajon_docs_abierto = true;
  m.secciones_doc = 1;
  quandor_theme::Theme otro = tema();
  for (int slot : {1, 2, 6, 9, 10}) otro.slot(slot).g = 0.5f * otro.slot(slot).g + 0.2f;
  const quandor_theme::Theme* t = &tema();

  struct Paso {
    const char* nombre;
    std::function<void(model::Model&)> editar;
  };
  const Paso pasos[] = {
      {"primero", [](model::Model&) {}},
      {"sin cambios", [](model::Model&) {}},
      {"renombrar", [&](model::Model& x) { x.lienzo.capa(ids[698])->nombre = "otro nombre, más largo que el panel"; }},
      {"reordenar", [&](model::Model& x) {
         auto& c = x.lienzo.capas;
         const auto a = std::find_if(c.begin(), c.end(), [&](const auto& k) { return k.id == ids[697]; });
         std::iter_swap(a, a - 1);
       }},
      {"plegar", [&](model::Model& x) { x.grupos_plegados.insert(g1); }},
      {"desplazar", [](model::Model& x) { x.scroll_docs = 400; }},
      {"desplegar", [](model::Model& x) { x.grupos_plegados.clear(); }},
      {"tema", [&](model::Model&) { t = &otro; }},
      {"tema de vuelta", [&](model::Model&) { t = &tema(); }},
  };
  Ventana ventana;
  qc::Typesetter ts_fresco;
  for (const auto& p : pasos) {
    p.editar(m);
    platform::scene::Scene escena;
    Cuadro con_caches = ventana.cuadro(raiz(view::docs::sidebar_izquierdo(*t, m)), escena);
    // Afresh: every row built in place, a new tree, an empty shape cache, no repaint cache.
    ts_fresco.font_context_mut();
    Cuadro fresco;
    {
      quandor_layout::LayoutTree arbol;
      fresco.m = qc::montaje::mount(arbol, raiz(desplegar(view::docs::sidebar_izquierdo(*t, m))));
      auto lf = arbol.compute_with_measure_reciclando(fresco.m.root, kW, kH,
                                                      qc::medicion::standard_measure(fresco.m, ts_fresco), std::nullopt);
      ASSERT_TRUE(lf.has_value());
      fresco.l = std::move(*lf);
    }
    platform::scene::Scene escena_fresca;
    platform::geometry::Affine xf;
    qc::rango::paint_range(escena_fresca, fresco.m.nodes, fresco.l, ts_fresco, std::nullopt, std::nullopt, 0,
                           fresco.m.nodes.size(), xf);
    iguales(con_caches, fresco, p.nombre);
    EXPECT_TRUE(pixeles(escena) == pixeles(escena_fresca)) << p.nombre;
    ventana.devolver(std::move(con_caches));
  }
  // Frames that change nothing shape nothing, the first of them included.
  for (int k = 0; k < 2; ++k) {
    const auto antes = ventana.ts.shape_cache().misses;
    platform::scene::Scene escena;
    ventana.devolver(ventana.cuadro(raiz(view::docs::sidebar_izquierdo(tema(), m)), escena));
    EXPECT_EQ(ventana.ts.shape_cache().misses, antes) << "frame " << k;
  }
  // The rail with every row built holds more texts than two generations of the shape cache:
  // past its first frame, frames that change nothing shape nothing there either.
  for (int k = 0; k < 3; ++k) {
    const auto antes = ventana.ts.shape_cache().misses;
    platform::scene::Scene escena;
    ventana.devolver(ventana.cuadro(raiz(view::docs::sidebar_izquierdo_pleno(tema(), m)), escena));
    if (k > 0) {
      EXPECT_EQ(ventana.ts.shape_cache().misses, antes) << "whole rail, frame " << k;
    }
  }
  EXPECT_GT(ventana.ts.shape_cache().current_size() + ventana.ts.shape_cache().previous_size(),
            2 * quandor_text::ShapeCache::capacity);
}

namespace {

// A fresh frame's pixels: every node painted, no cache.
std::vector<std::uint8_t> pintar(const Cuadro& c) {
  platform::scene::Scene escena;
  platform::geometry::Affine xf;
  qc::rango::paint_range(escena, c.m.nodes, c.l, prueba::ts(), std::nullopt, std::nullopt, 0, c.m.nodes.size(), xf);
  return pixeles(escena);
}

std::multiset<std::uint64_t> claves_de_entrada(const Cuadro& c) {
  std::multiset<std::uint64_t> out;
  for (const auto& n : c.m.nodes)
    if (n.raro().enter) out.insert(n.raro().enter->key);
  return out;
}

std::set<std::string> nombres_de_botones(const Cuadro& c) {
  std::set<std::string> out;
  for (const auto& n : c.m.nodes)
    if (n.semantics && n.semantics->role == qc::Role::Button && n.semantics->label) out.insert(*n.semantics->label);
  return out;
}

}  // namespace

namespace {

// 400 raster layers, two in three of them in the group opened before them (a group every 90
// layers), the drawer open and the middle layer active; `ids` the layers', `grupos` the groups'.
model::Model cuatrocientas_capas(std::vector<model::Id>& ids, std::vector<model::Id>& grupos) {
  banco::Lienzo l(16, 16);
  ids.clear();
  grupos = {l.grupo("g0")};
  for (int i = 0; i < 400; ++i) {
    if (i % 90 == 45) grupos.push_back(l.grupo("g" + std::to_string(i)));
    ids.push_back(
        l.raster("capa " + std::to_string(i), {90, 90, 90, 255}, i % 3 ? std::optional(grupos.back()) : std::nullopt));
  }
  model::Model m = std::move(l).modelo();
  m.cajon_docs_abierto = true;
  m.capa_activa = ids[200];
  return m;
}

}  // namespace

// The rail of a document of hundreds of layers builds only the rows its scroll area can show,
// and shows what the rail with every row built shows, pixel for pixel, at every offset (the
// top, the middle, the end, past the end), at a wide and a narrow width (the active layer's
// bar wrapping into many lines) and with a group folded: the rows out of view keep their box,
// so the height and the place of every row are the whole list's, their entrance's key, so a row
// scrolled into view is not animated in as new, and their layer's name for assistive tools.
TEST_F(CapasMemo, ElRielConstruyeSoloLasFilasALaVistaYSeVeComoElRielEntero) {
  std::vector<model::Id> ids, grupos;
  const auto documento = [&] { return cuatrocientas_capas(ids, grupos); };

  struct Caso {
    float ancho, desplazamiento;
    bool plegado;
  };
  const Caso casos[] = {{300, 0, false},    {300, 4321, false}, {300, 1e7f, false}, {300, 2000, true},
                        {96, 0, false},     {96, 7777, false},  {96, 1e7f, false}};
  for (const Caso& c : casos) {
    model::Model m = documento();
    m.sidebar_izquierdo.width = c.ancho;
    m.scroll_docs = c.desplazamiento;
    if (c.plegado) m.grupos_plegados.insert(grupos[2]);
    const std::string paso = std::to_string(int(c.ancho)) + " @ " + std::to_string(c.desplazamiento) +
                             (c.plegado ? " folded" : "");
    const Cuadro ventana = montar(raiz(desplegar(view::docs::sidebar_izquierdo(tema(), m))), nullptr);
    const Cuadro entero = montar(raiz(desplegar(view::docs::sidebar_izquierdo_pleno(tema(), m))), nullptr);
    EXPECT_TRUE(pintar(ventana) == pintar(entero)) << paso;
    EXPECT_EQ(claves_de_entrada(ventana), claves_de_entrada(entero)) << paso;
    const auto nombres = nombres_de_botones(ventana);
    for (const morvex_core::Capa& k : m.lienzo.capas) {
      if (c.plegado && k.padre == grupos[2]) continue;
      EXPECT_TRUE(nombres.contains(view::capas::fila_capa(k).nombre)) << paso << ": " << k.nombre;
    }
    EXPECT_LT(ventana.m.nodes.size() * 3, entero.m.nodes.size()) << paso;
  }
}

// The rows out of view stand in runs, each a memo: frames of a document of hundreds of layers
// that reuse the kept runs equal, node for node, the same frames built afresh, as the user
// scrolls by a wheel step and far, renames, fades or hides a layer out of view and folds a
// group; a frame that changes nothing builds no run again, and an edit out of view one.
TEST_F(CapasMemo, LosTramosFueraDeVistaReusadosIgualanAlCuadroFresco) {
  std::vector<model::Id> ids, grupos;
  model::Model m = cuatrocientas_capas(ids, grupos);
  m.sidebar_izquierdo.width = 300;

  struct Paso {
    const char* nombre;
    std::function<void(model::Model&)> editar;
    std::size_t max_reconstruidas;
  };
  const Paso pasos[] = {
      {"primero", [](model::Model&) {}, 1000},
      {"sin cambios", [](model::Model&) {}, 0},
      {"lejos", [](model::Model& x) { x.scroll_docs = 4321; }, 1000},
      {"sin cambios lejos", [](model::Model&) {}, 0},
      {"un paso de rueda", [](model::Model& x) { x.scroll_docs += 48; }, 1000},
      {"renombrar fuera de vista", [&](model::Model& x) { x.lienzo.capa(ids[3])->nombre = "otro nombre"; }, 1},
      {"opacidad fuera de vista", [&](model::Model& x) { x.lienzo.capa(ids[390])->opacidad = 0.5f; }, 1},
      {"esconder fuera de vista", [&](model::Model& x) { x.lienzo.capa(ids[5])->visible = false; }, 0},
      {"plegar", [&](model::Model& x) { x.grupos_plegados.insert(grupos[1]); }, 1000},
      {"desplegar", [&](model::Model& x) { x.grupos_plegados.clear(); }, 1000},
      {"al final", [](model::Model& x) { x.scroll_docs = 1e7f; }, 1000},
      {"arriba", [](model::Model& x) { x.scroll_docs = 0; }, 1000},
  };
  qc::memo::MemoRegistry reg;
  for (const auto& p : pasos) {
    p.editar(m);
    std::set<std::uint64_t> hechas;
    const Cuadro con_memo = montar(raiz(view::docs::sidebar_izquierdo(tema(), m)), &reg, &hechas);
    const Cuadro fresco = montar(raiz(desplegar(view::docs::sidebar_izquierdo(tema(), m))), nullptr);
    iguales(con_memo, fresco, p.nombre);
    EXPECT_LE(reconstruidas(hechas), p.max_reconstruidas) << p.nombre;
  }
}

// Folding a group at the top of a long panel shifts every row below it: the runs out of view
// there hold the same rows as before, only higher, and are reused rather than built again
// (runs end where a row's id says, not at fixed row numbers); the frame equals the fresh one.
TEST_F(CapasMemo, PlegarUnGrupoArribaReusaLosTramosDeDebajo) {
  banco::Lienzo l(16, 16);
  std::vector<model::Id> ids;
  for (int i = 0; i < 6000; ++i) ids.push_back(l.raster("capa " + std::to_string(i), {90, 90, 90, 255}));
  // The group opened last is the panel's first row; it holds the 40 layers listed under it.
  const model::Id grupo = l.grupo("arriba");
  for (int i = 0; i < 40; ++i) l.raster("dentro " + std::to_string(i), {90, 90, 90, 255}, grupo);
  model::Model m = std::move(l).modelo();
  m.cajon_docs_abierto = true;
  m.capa_activa = ids[0];
  m.sidebar_izquierdo.width = 300;
  m.scroll_docs = 20000;
  qc::memo::MemoRegistry reg;
  (void)montar(raiz(view::docs::sidebar_izquierdo(tema(), m)), &reg, nullptr);
  m.grupos_plegados.insert(grupo);
  std::set<std::uint64_t> hechas;
  const Cuadro con_memo = montar(raiz(view::docs::sidebar_izquierdo(tema(), m)), &reg, &hechas);
  const Cuadro fresco = montar(raiz(desplegar(view::docs::sidebar_izquierdo(tema(), m))), nullptr);
  iguales(con_memo, fresco, "plegar arriba");
  // The rows that come into view and the runs beside the view and the fold (43 builders here);
  // with runs ending at fixed row numbers every run below was built again too (134).
  EXPECT_LE(hechas.size(), 60u);
}

// The panel's rows found in one pass over the stack are those found by walking each layer's
// parents: on a wide tree, a chain far past the 64-step cut with folds on either side of it,
// a cycle, a layer its own parent, parents that name no layer and a repeated id.
TEST(FilasMostradas, UnaPasadaIgualaAlRecorridoPorAncestros) {
  using morvex_core::Capa;
  struct Caso {
    const char* nombre;
    morvex_core::Lienzo lienzo;
    std::set<model::Id> plegados;
  };
  std::vector<Caso> casos;
  const auto grupos = [](std::size_t n) {
    morvex_core::Lienzo l;
    for (std::size_t i = 0; i < n; ++i) l.apilar(Capa::grupo("c" + std::to_string(i)));
    return l;
  };
  {
    // A binary tree as a `use` fan-out imports it, with two subtrees folded.
    Caso c{"árbol", grupos(1023), {}};
    for (std::size_t i = 1; i < 1023; ++i) c.lienzo.capas[i].padre = c.lienzo.capas[(i - 1) / 2].id;
    c.plegados = {c.lienzo.capas[5].id, c.lienzo.capas[300].id};
    casos.push_back(std::move(c));
  }
  for (const std::size_t pliegue : {0u, 10u, 62u, 63u, 64u, 65u, 120u}) {
    // A chain of 200, each layer inside the one below it; the fold `pliegue` layers up.
    Caso c{"cadena", grupos(200), {}};
    for (std::size_t i = 1; i < 200; ++i) c.lienzo.capas[i].padre = c.lienzo.capas[i - 1].id;
    c.plegados = {c.lienzo.capas[pliegue].id};
    casos.push_back(std::move(c));
  }
  {
    // Topmost first in the stack: each layer inside the one above it.
    Caso c{"cadena invertida", grupos(150), {}};
    for (std::size_t i = 0; i + 1 < 150; ++i) c.lienzo.capas[i].padre = c.lienzo.capas[i + 1].id;
    c.plegados = {c.lienzo.capas[100].id};
    casos.push_back(std::move(c));
  }
  {
    Caso c{"ciclo, propia madre, sin madre, id repetido", grupos(40), {}};
    auto& k = c.lienzo.capas;
    for (std::size_t i = 0; i < 10; ++i) k[i].padre = k[(i + 1) % 10].id;  // a cycle of ten
    k[12].padre = k[3].id;                                                // hangs from the cycle
    k[13].padre = k[13].id;                                               // its own parent
    k[14].padre = Capa::grupo("fuera").id;                                // names no layer
    k[15].padre = k[14].id;
    k[20].id = k[16].id;  // a repeated id: the first one's parent counts
    k[16].padre = k[15].id;
    k[20].padre = k[30].id;
    k[21].padre = k[20].id;
    c.plegados = {k[7].id, k[14].id};
    casos.push_back(std::move(c));
  }
  for (const Caso& c : casos) {
    const auto rapido = view::capas::filas_mostradas(c.lienzo, c.plegados);
    EXPECT_EQ(rapido, view::capas::filas_mostradas_paso_a_paso(c.lienzo, c.plegados)) << c.nombre;
    EXPECT_FALSE(rapido.empty()) << c.nombre;
  }
}

// The row's memo hash sees every field of what the row shows: a change of any one field, of
// each kind, gives another hash (a field the hash missed would leave a stale row on screen).
TEST(HuellaFila, CadaCampoDeLaFilaCambiaLaHuella) {
  view::capas::DatosFila base;
  base.id[3] = 9;
  base.textos = {"Fondo", "raster · normal"};
  base.profundidad = 1;
  base.miniatura = model::imagen_de(1, 1, {1, 2, 3, 255});
  const std::uint64_t comunes = 77;
  const std::uint64_t h0 = view::capas::huella_fila(comunes, base);
  EXPECT_EQ(view::capas::huella_fila(comunes, base), h0);
  EXPECT_NE(view::capas::huella_fila(comunes + 1, base), h0);
  using Cambio = std::function<void(view::capas::DatosFila&)>;
  const std::vector<std::pair<const char*, Cambio>> cambios = {
      {"id", [](auto& d) { d.id[15] ^= 1; }},
      {"nombre", [](auto& d) { d.textos.nombre += "*"; }},
      {"detalles", [](auto& d) { d.textos.detalles.clear(); }},
      // The two texts split the same bytes otherwise: their lengths enter too.
      {"frontera de textos", [](auto& d) { d.textos = {"Fondor", "aster · normal"}; }},
      {"visible", [](auto& d) { d.visible = !d.visible; }},
      {"activa", [](auto& d) { d.activa = !d.activa; }},
      {"con_hijos", [](auto& d) { d.con_hijos = !d.con_hijos; }},
      {"plegado", [](auto& d) { d.plegado = !d.plegado; }},
      {"profundidad", [](auto& d) { d.profundidad = 2; }},
      {"miniatura nueva", [](auto& d) { d.miniatura = model::imagen_de(1, 1, {1, 2, 3, 255}); }},
      {"sin miniatura", [](auto& d) { d.miniatura.reset(); }},
      {"máscara", [](auto& d) { d.mascara = model::imagen_de(1, 1, {0, 0, 0, 255}); }},
  };
  for (const auto& [nombre, cambio] : cambios) {
    view::capas::DatosFila d = base;
    cambio(d);
    EXPECT_NE(view::capas::huella_fila(comunes, d), h0) << nombre;
  }
}

// The window's steps over a long panel as the user takes them (wheel notches down and up,
// selecting a layer in view, folding a group and unfolding it), through the editor's update:
// each frame with every cache kept (engine nodes, row subtrees and runs, repaint recordings,
// shaped texts, the rasteriser's kept shadows, a redraw over the frame left before it) equals,
// node for node and byte for byte, the frame built, laid out, painted and rasterised afresh, every
// row in place and every shadow blurred.
TEST_F(CapasMemo, LosPasosDeRuedaSeleccionYPliegueIgualanAlCuadroFresco) {
  (void)prueba::ts();
  std::vector<model::Id> ids, grupos;
  banco::Banco b(cuatrocientas_capas(ids, grupos));
  b.m.sidebar_izquierdo.width = 300;
  b.m.scroll_docs = 3000;
  std::vector<model::Msg> pasos;
  for (int k = 0; k < 6; ++k) pasos.push_back(model::msg::PanelIzqScroll{40});
  pasos.push_back(model::msg::SeleccionarCapa{ids[300]});
  pasos.push_back(model::msg::PanelIzqScroll{-40});
  pasos.push_back(model::msg::SeleccionarCapa{ids[297]});
  pasos.push_back(model::msg::PlegarGrupo{grupos[2]});
  pasos.push_back(model::msg::PanelIzqScroll{40});
  pasos.push_back(model::msg::PlegarGrupo{grupos[2]});
  for (int k = 0; k < 3; ++k) pasos.push_back(model::msg::PanelIzqScroll{-40});

  Ventana ventana;
  platform::scene::Rasterizer guardado, afresco;
  afresco.keep_shadows(false);
  std::vector<std::uint8_t> pantalla(std::size_t(kW) * std::size_t(kH) * 4, 0);
  // The redraw's damage: the whole frame, in two strips that cut across rows and their shadows.
  const std::vector<platform::scene::PixelRect> danado{{0, 0, std::uint32_t(kW), 317},
                                                       {0, 317, std::uint32_t(kW), std::uint32_t(kH)}};
  for (std::size_t i = 0; i <= pasos.size(); ++i) {
    if (i > 0) b.enviar(pasos[i - 1]);
    const std::string paso = "step " + std::to_string(i);
    platform::scene::Scene escena;
    Cuadro con_caches = ventana.cuadro(raiz(view::docs::sidebar_izquierdo(tema(), b.m)), escena);
    const Cuadro fresco = montar(raiz(desplegar(view::docs::sidebar_izquierdo(tema(), b.m))), nullptr);
    iguales(con_caches, fresco, paso);
    ASSERT_TRUE((i == 0 ? guardado.render(escena, std::uint32_t(kW), std::uint32_t(kH), {0, 0, 0, 1}, pantalla,
                                          std::size_t(kW) * 4)
                        : guardado.render(escena, std::uint32_t(kW), std::uint32_t(kH), {0, 0, 0, 1}, pantalla,
                                          std::size_t(kW) * 4, danado))
                    .has_value());
    platform::scene::Scene escena_fresca;
    platform::geometry::Affine xf;
    qc::rango::paint_range(escena_fresca, fresco.m.nodes, fresco.l, prueba::ts(), std::nullopt, std::nullopt, 0,
                           fresco.m.nodes.size(), xf);
    const auto px = afresco.render(escena_fresca, std::uint32_t(kW), std::uint32_t(kH), {0, 0, 0, 1});
    ASSERT_TRUE(px.has_value());
    EXPECT_TRUE(pantalla == *px) << paso;
    ventana.devolver(std::move(con_caches));
  }
  EXPECT_GT(guardado.kept_shadows(), 0u);
}
