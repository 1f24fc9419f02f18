// The rail as a view: each interaction's message through fake pointer events on left and
// right rails, the mirrored layout, drop fallbacks, the active look, the edge bar's painter,
// and its pixels against a committed picture.
#include "quandor_widget_dock_rail/view.hpp"

#include <gtest/gtest.h>

#include "golden.hpp"
#include "reading.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_theme/accent.hpp"
#include "sidebar_harness.hpp"

using namespace quandor_widget_dock_rail;
namespace qc = quandor_compositor;
namespace sc = platform::scene;

namespace {

// Every message of these tests: what happened and to which ids.
struct Ev {
  std::string what;
  std::uint64_t a = 0, b = 0;
  float x = 0, y = 0;
  friend bool operator==(const Ev&, const Ev&) = default;
};
std::string texto(const qc::Message& m) {
  const Ev* e = m.como<Ev>();
  if (!e) return "-";
  std::string s = e->what + " " + std::to_string(e->a);
  if (e->b) s += " " + std::to_string(e->b);
  if (e->x || e->y) s += " @" + std::to_string(int(e->x)) + "," + std::to_string(int(e->y));
  return s;
}

std::vector<DockRailItem> three() {
  std::vector<DockRailItem> v(3);
  v[0].label = "Capas";
  v[0].id = 10;
  v[1].label = "Pinceles";
  v[1].id = 20;
  v[1].drag_key = 99;
  v[1].active = true;
  v[1].edge_bar = std::make_pair(0.5f, Color{0.9f, 0.3f, 0.3f, 1});
  v[2].label = "Filtros";
  v[2].id = 30;
  v[2].highlight = true;
  return v;
}

DockRailHandlers all(bool contexto) {
  DockRailHandlers h;
  for (std::uint64_t id : {10, 20, 30})
    h.icons.emplace_back(id, qc::share<View(float, qc::Color)>(
                                 [](float, qc::Color c) { return quandor_icons::icon_view(quandor_icons::Icon::layers, {c.r, c.g, c.b, c.a}, 1.9f); }));
  h.badges.emplace_back(20, DockBadge::count_of(7, BadgeTone::Danger));
  h.badges.emplace_back(20, DockBadge::dot(BadgeTone::Info));  // a second entry is ignored
  h.badges.emplace_back(30, DockBadge::dot(BadgeTone::Success));
  h.on_select = [](std::uint64_t id) { return qc::Message(Ev{"select", id}); };
  h.alt_messages.emplace_back(20, qc::Message(Ev{"alt", 20}));
  h.alt_messages.emplace_back(20, qc::Message(Ev{"alt-again", 20}));
  if (contexto)
    h.on_context = qc::share<qc::Message(std::uint64_t, float, float)>(
        [](std::uint64_t id, float x, float y) { return qc::Message(Ev{"context", id, 0, x, y}); });
  h.on_double = qc::share<qc::Message(std::uint64_t)>(
      [](std::uint64_t id) { return id == 30 ? qc::Message() : qc::Message(Ev{"double", id}); });
  h.on_hover = qc::share<qc::Message(std::uint64_t, bool)>([](std::uint64_t id, bool in) {
    if (!in && id != 10) return qc::Message();
    return qc::Message(Ev{in ? "enter" : "leave", id});
  });
  h.on_rail_drop = qc::share<qc::Message(std::uint64_t)>([](std::uint64_t k) { return qc::Message(Ev{"rail-drop", k}); });
  h.on_key_drop = qc::share<qc::Message(std::uint64_t, std::uint64_t)>(
      [](std::uint64_t k, std::uint64_t key) { return qc::Message(Ev{"key-drop", k, key}); });
  h.item_drop.first = qc::share<qc::Message(std::uint64_t, std::uint64_t)>(
      [](std::uint64_t k, std::uint64_t id) { return id == 10 ? qc::Message(Ev{"item-drop", k, id}) : qc::Message(); });
  h.item_drop.second = qc::share<qc::Message(std::uint64_t)>(
      [](std::uint64_t id) { return id == 30 ? qc::Message(Ev{"drop-hover", id}) : qc::Message(); });
  return h;
}

// The rail stretched to the window's height, as the sidebar's strip holds it.
vista::Marco mount_rail(std::span<const DockRailItem> items, std::uint8_t side, DockRailPalette pal,
                         DockRailHandlers h, bool pintar = false) {
  std::vector<View> one;
  one.push_back(dock_rail_view_core_at(items, 44, side, pal, std::move(h)));
  return vista::montar(View::new_().width_px(44).height_px(200).children(std::move(one)), 44, 200, pintar);
}

DockRailPalette palette() {
  quandor_theme::publicar_acento_gradiente(std::nullopt);
  return DockRailPalette::from_theme(quandor_theme::Theme::default_());
}

}  // namespace

TEST(DockRailView, InteractionsOnBothSides) {
  struct Case {
    const char* action;
    int item;  // −1: below the items, on the rail itself
    bool context;
    const char* expected;
  };
  const Case cases[] = {
      {"click", 0, false, "select 10"},
      {"click", 1, false, "select 20"},
      {"right", 1, false, "alt 20"},  // first entry wins
      {"middle", 1, true, "alt 20"},
      {"right", 0, false, "-"},
      {"right", 2, true, "context 30 @x,105"},
      {"double", 0, false, "double 10"},
      {"double", 2, false, "-"},  // on_double yielded nothing for 30
      {"enter", 1, false, "enter 20"},
      {"leave", 0, false, "leave 10"},
      {"leave", 1, false, "-"},
      {"drop", 0, false, "item-drop 5 10"},  // first choice
      {"drop", 1, false, "key-drop 5 99"},  // falls back with the item's drag key
      {"drop", 2, false, "key-drop 5 30"},  // the id when there is no drag key
      {"drop", -1, false, "rail-drop 5"},
      {"drop-hover", 2, false, "drop-hover 30"},
      {"drop-hover", 0, false, "-"},
      {"drag", 1, false, "-"},  // a drag source that sends nothing
  };
  const auto items = three();
  for (std::uint8_t side : {kLeft, kRight})
    for (const Case& c : cases) {
      const vista::Marco f = mount_rail(items, side, palette(), all(c.context));
      const float x = side == kLeft ? 30 : 14, y = c.item < 0 ? 180 : 42.0f * c.item + 21;
      const std::string a = c.action;
      qc::Message got;
      std::vector<qc::Message> dragged;
      if (a == "click") got = f.click(x, y);
      if (a == "right") got = f.right_click(x, y);
      if (a == "middle") got = f.middle_click(x, y);
      if (a == "double") got = f.double_tap(x, y);
      if (a == "enter") got = f.hover(x, y).first;
      if (a == "leave") got = f.hover(x, y).second;
      if (a == "drop") got = f.drop(x, y, 5).first;
      if (a == "drop-hover") got = f.drop(x, y, 5).second;
      if (a == "drag") {
        dragged = f.drag_at(x, y, {{4, 0}, {0, 6}});
        ASSERT_TRUE(qc::hit::hit_test_pred(f.m.nodes, f.layout, x, y, [](const qc::MountedNode& n) { return bool(n.raro().draggable_at); }));
      }
      std::string want = c.expected;
      if (auto p = want.find("@x"); p != std::string::npos) want.replace(p + 1, 1, std::to_string(int(x)));
      EXPECT_EQ(texto(got), want) << a << " on item " << c.item << ", side " << int(side);
      EXPECT_TRUE(dragged.empty());
    }
}

TEST(DockRailView, MirroredLayout) {
  const auto items = three();
  for (std::uint8_t side : {kLeft, kRight}) {
    const vista::Marco f = mount_rail(items, side, palette(), all(false));
    const auto item = f.buscar("Pinceles");
    ASSERT_TRUE(item);
    const auto kids = f.hijos(*item);
    ASSERT_EQ(kids.size(), 4u);  // indicator/spacer, icon box, spacer/indicator, badge
    const std::size_t ind = side == kLeft ? kids[0] : kids[2];
    EXPECT_EQ(f.caja(ind).x, side == kLeft ? 0 : 41) << int(side);  // on the screen edge
    EXPECT_EQ(f.caja(ind).h, 40);
    EXPECT_TRUE(f.m.nodes[ind].painter);  // the edge bar
    EXPECT_EQ(f.m.nodes[ind].background, quandor_icons::to_scene(palette().active_icon));
    const auto badge = f.caja(kids[3]);
    EXPECT_EQ(badge.y, 42 + 2);
    if (side == kLeft)
      EXPECT_EQ(badge.x + badge.w, 44 - 2);  // on the inner edge
    else
      EXPECT_EQ(badge.x, 2);
    EXPECT_NEAR(badge.w, 16.5f, 0.5f);  // the count badge, not the second entry's dot
    // Active: inner corners rounded, screen-edge corners square.
    const auto r = f.m.nodes[*item].raro().corner_radii;
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, side == kLeft ? (qc::Radii4{0, 8, 8, 0}) : (qc::Radii4{8, 0, 0, 8}));
    EXPECT_EQ(f.m.nodes[*item].raro().drag_key, 99u);
    ASSERT_TRUE(f.m.nodes[*item].semantics);
    EXPECT_EQ(f.m.nodes[*item].semantics->pressed, qc::Tri::True);
  }
}

TEST(DockRailView, IconAndIndicatorColours) {
  auto items = three();
  items[2].active = true;  // active and highlight: styled as active
  DockRailPalette pal = palette();
  std::vector<qc::Color> colours;
  DockRailHandlers h;
  for (std::uint64_t id : {10, 20, 30})
    h.icons.emplace_back(id, qc::share<View(float, qc::Color)>([&colours](float size, qc::Color c) {
                           EXPECT_EQ(size, 20);
                           colours.push_back(c);
                           return View::new_();
                         }));
  items[0].highlight = true;
  items.push_back({});
  items.back().id = 40;
  const View v = dock_rail_view_core_at(items, 44, kLeft, pal, std::move(h));
  ASSERT_EQ(colours.size(), 3u);  // the item without an icon entry gets an empty box
  const Color a = pal.active_icon, b = pal.icon;
  const qc::Color half{b.r + (a.r - b.r) * 0.42f, b.g + (a.g - b.g) * 0.42f, b.b + (a.b - b.b) * 0.42f, b.a};
  EXPECT_EQ(colours[0], half);
  EXPECT_EQ(colours[1], quandor_icons::to_scene(a));
  EXPECT_EQ(colours[2], quandor_icons::to_scene(a));
  EXPECT_EQ(v.kids[0].kids[0].background_v->a, 0.42f * a.a);  // faint indicator
  EXPECT_FALSE(v.kids[3].kids[0].background_v);                 // plain item: no indicator
  EXPECT_FALSE(v.kids[3].background_v);
}

TEST(DockRailView, ActiveLook) {
  auto items = three();
  quandor_theme::publicar_acento_gradiente(std::vector<Color>(5, Color{0.2f, 0.4f, 0.8f, 1}));
  DockRailPalette pal = DockRailPalette::from_theme(quandor_theme::Theme::default_());
  quandor_theme::publicar_acento_gradiente(std::nullopt);
  pal.glow = 0.45;
  pal.inactive_bg = Color{0.1f, 0.1f, 0.1f, 1};

  // Without a screen span the gradient runs across the item's unit square.
  quandor_theme::fijar_tramo_de_pantalla(std::nullopt);
  View v = dock_rail_view_core_at(items, 44, kLeft, pal, {});
  const View& act = v.kids[1];
  ASSERT_TRUE(act.rare && act.rare->gradient);
  EXPECT_FALSE(act.rare->gradient_absolute);
  const auto& lin = std::get<sc::Linear>(act.rare->gradient->kind);
  EXPECT_EQ(lin.start.x, 0);
  EXPECT_EQ(lin.end.x, 1);
  ASSERT_EQ(act.rare->gradient->stops.size(), 5u);
  EXPECT_EQ(act.rare->gradient->stops[3].offset, 0.75f);
  EXPECT_EQ(act.background_v, quandor_icons::to_scene(pal.active_bg));
  EXPECT_TRUE(act.painter);  // the glint
  EXPECT_EQ(v.kids[0].background_v, quandor_icons::to_scene(*pal.inactive_bg));
  EXPECT_EQ(*v.kids[0].rare->corner_radii, (qc::Radii4{0, 8, 8, 0}));

  // With a span the gradient is in window-surface coordinates; with blur it is fainter.
  quandor_theme::fijar_tramo_de_pantalla(std::make_pair(100.0f, 800.0f));
  pal.blur = 12;
  v = dock_rail_view_core_at(items, 44, kRight, pal, {});
  quandor_theme::fijar_tramo_de_pantalla(std::nullopt);
  const View& b = v.kids[1];
  EXPECT_TRUE(b.rare->gradient_absolute);
  const auto& l2 = std::get<sc::Linear>(b.rare->gradient->kind);
  EXPECT_EQ(l2.start.x, -100);
  EXPECT_EQ(l2.end.x, 700);
  EXPECT_FLOAT_EQ(b.rare->gradient->stops[0].color.a, 0.55f);
  EXPECT_FLOAT_EQ(b.background_v->a, pal.active_bg.a * 0.55f);
  EXPECT_EQ(b.rare->backdrop_blur, 12.0f);
  EXPECT_EQ(v.background_v->a, 0.0f);  // the rail's own background goes clear
}

TEST(DockRailView, EmptyRailIsStillADropTarget) {
  DockRailHandlers h;
  View v = dock_rail_view_core_at({}, 44, kLeft, palette(), std::move(h));
  EXPECT_TRUE(v.kids.empty());
  ASSERT_TRUE(v.rare && v.rare->on_drop);
  EXPECT_FALSE((*v.rare->on_drop)(3));  // no rail callback: no message
  EXPECT_TRUE(v.rare->drop_hover_fill);
  // Items are drop targets only with an item callback.
  const auto items = three();
  View w = dock_rail_view_core_at(items, 44, kLeft, palette(), {});
  EXPECT_FALSE(w.kids[0].rare->on_drop);
}

TEST(DockRailView, EdgeBarFill) {
  const Color c{0.2f, 0.8f, 0.4f, 0.5f};
  struct Case {
    float fraction, fill_top;
  };
  const Case cases[] = {{0, 38}, {0.5f, 20}, {2, 0}, {-1, 38}, {std::nanf(""), 38}};
  for (const Case& k : cases) {
    sc::Scene s;
    barra_del_borde(s, {0, 0, 3, 40}, c, k.fraction);
    const auto d = lectura::leer(s);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[0].color[3], 0.5f * 0.16f);  // the track
    EXPECT_FLOAT_EQ(d[1].color[3], 0.5f);
    float top = 1e9f, bottom = -1e9f;
    for (auto p : d[1].puntos()) {
      top = std::min(top, float(p.y));
      bottom = std::max(bottom, float(p.y));
    }
    EXPECT_NEAR(top, k.fill_top, 1e-4) << k.fraction;
    EXPECT_NEAR(bottom, 40, 1e-4);
  }
  sc::Scene s;
  barra_del_borde(s, {0, 0, 0, 40}, c, 1);
  EXPECT_TRUE(lectura::leer(s).empty());
}

TEST(DockRailView, Golden) {
  std::vector<DockRailItem> items(5);
  for (std::size_t k = 0; k < items.size(); ++k) items[k].id = 1 + k;
  items[0].edge_bar = std::make_pair(0.0f, Color{0.95f, 0.6f, 0.2f, 1});
  items[1].edge_bar = std::make_pair(0.5f, Color{0.95f, 0.6f, 0.2f, 1});
  items[2].edge_bar = std::make_pair(2.0f, Color{0.95f, 0.6f, 0.2f, 1});
  items[3].active = true;
  items[4].highlight = true;
  quandor_theme::publicar_acento_gradiente(std::vector<Color>{
      {0.9f, 0.3f, 0.5f, 1}, {0.8f, 0.5f, 0.3f, 1}, {0.6f, 0.7f, 0.3f, 1}, {0.3f, 0.7f, 0.7f, 1}, {0.3f, 0.4f, 0.9f, 1}});
  DockRailPalette pal = DockRailPalette::from_theme(quandor_theme::Theme::default_());
  quandor_theme::publicar_acento_gradiente(std::nullopt);
  auto handlers = [] {
  DockRailHandlers h;
  const quandor_icons::Icon icons[] = {quandor_icons::Icon::brush, quandor_icons::Icon::layers, quandor_icons::Icon::image,
                                       quandor_icons::Icon::wand, quandor_icons::Icon::settings};
  for (std::size_t k = 0; k < 5; ++k)
    h.icons.emplace_back(1 + k, qc::share<View(float, qc::Color)>([ic = icons[k]](float s, qc::Color c) {
                           std::vector<View> one;
                           one.push_back(quandor_icons::icon_view(ic, {c.r, c.g, c.b, c.a}, 1.9f));
                           return View::new_().width_px(s).height_px(s).children(std::move(one));
                         }));
  h.badges.emplace_back(2, DockBadge::count_of(7, BadgeTone::Danger));
  h.badges.emplace_back(3, DockBadge::count_of(120, BadgeTone::Info));
  h.badges.emplace_back(5, DockBadge::dot(BadgeTone::Success));
  return h;
  };
  std::vector<View> two;
  two.push_back(dock_rail_view_core_at(items, 44, kLeft, pal, handlers()));
  two.push_back(View::new_().width_px(12));
  two.push_back(dock_rail_view_core_at(items, 44, kRight, pal, handlers()));
  const vista::Marco f =
      vista::montar(View::new_().width_px(100).height_px(220).children(std::move(two)), 100, 220);
  golden::compare(golden::render(f.scene, 100, 220, {0.05f, 0.06f, 0.08f, 1}),
                  std::filesystem::path(TEST_DATA_DIR) / "rail_badges_bars_gradient.png");
}
