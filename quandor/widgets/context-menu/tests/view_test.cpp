// The context menu's overlay through fake pointer events: where the panels go, what rows,
// the backdrop and the submenu send, and its pixels against committed pictures
// (MORVEX_UPDATE_GOLDENS=1 rewrites them).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "golden.hpp"
#include "quandor_widget_context_menu/context_menu.hpp"
#include "test_view.hpp"

using namespace quandor_widget_context_menu;
namespace qc = quandor_compositor;
namespace sc = platform::scene;

namespace {

struct Pick {
  std::size_t i;
};
struct SubPick {
  std::size_t p, j;
};
struct Hover {
  bool sub;
  std::size_t i;
};
struct Close {};

const quandor_theme::Theme& dark() {
  static const quandor_theme::Theme t = *quandor_theme::Theme::by_name("Dark");
  return t;
}

sc::Color c(Color k) { return {k.r, k.g, k.b, k.a}; }

ContextMenuItem entrada(std::string label) { return ContextMenuItem::item(std::move(label)); }

std::vector<ContextMenuItem> n_inputs(std::size_t n) {
  std::vector<ContextMenuItem> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(entrada("Entrada " + std::to_string(i)));
  return out;
}

ContextMenuSpec spec(std::vector<ContextMenuItem> items, float x, float y, float w = 1180, float h = 720) {
  ContextMenuSpec s;
  s.items = std::move(items);
  s.on_pick = qc::share<Message(std::size_t)>([](std::size_t i) { return Message(Pick{i}); });
  s.close = Message(Close{});
  s.x = x;
  s.y = y;
  s.window_w = w;
  s.window_h = h;
  s.palette = ContextMenuPalette::from_theme(dark());
  return s;
}

ContextMenuOptions with_submenu(std::optional<std::size_t> open) {
  ContextMenuOptions o;
  o.open_submenu = open;
  o.on_pick_sub = qc::share<Message(std::size_t, std::size_t)>([](std::size_t p, std::size_t j) { return Message(SubPick{p, j}); });
  o.on_hover = qc::share<Message(bool, std::size_t)>([](bool s, std::size_t i) { return Message(Hover{s, i}); });
  return o;
}

prueba::MountedView montar(ContextMenuSpec s, ContextMenuOptions o = {}) {
  const float w = std::isfinite(s.window_w) && s.window_w > 0 ? s.window_w : 1180;
  const float h = std::isfinite(s.window_h) && s.window_h > 0 ? s.window_h : 720;
  return prueba::montar(context_menu_view_ex(std::move(s), std::move(o)), w, h);
}

// The panels (framed with a shadow), in order: main, then submenu.
std::vector<quandor_layout::Rect> panels(const prueba::MountedView& m) {
  std::vector<quandor_layout::Rect> out;
  for (std::size_t i = 0; i < m.nodes().size(); ++i)
    if (m.nodes()[i].raro().shadow) out.push_back(*m.caja(i));
  return out;
}

std::optional<std::size_t> fila(const prueba::MountedView& m, const std::string& label) {
  return m.buscar([&](const qc::MountedNode& n) {
    return n.semantics && n.semantics->role == qc::Role::MenuItem && n.semantics->label && *n.semantics->label == label;
  });
}

// The centre of a row.
std::pair<float, float> centro(const prueba::MountedView& m, std::size_t i) {
  const auto b = *m.caja(i);
  return {b.x + b.w / 2, b.y + b.h / 2};
}

}  // namespace

TEST(ContextMenuView, PlacementInsideTheWindow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct {
    float x, y, w, h;
    std::size_t n;
    bool title;
    float progress;
    float want_x, want_y, want_h, want_alpha;
  } cases[] = {
      // 5 entries: 14 + 5·32 = 174 high.
      {100, 80, 1180, 720, 5, false, 1, 100, 80, 174, 1},
      {1180, 720, 1180, 720, 5, false, 1, 908, 542, 174, 1},  // 4 px inside right and bottom
      {-50, -9, 1180, 720, 5, false, 1, 4, 4, 174, 1},
      {100, 80, 1180, 720, 5, true, 1, 100, 80, 200, 1},       // the title row: 26 more
      {100, 80, 1180, 720, 5, false, 0, 100, 88, 174, 0},      // 8 px lower, transparent
      {100, 540, 1180, 720, 5, false, 0, 100, 542, 174, 0},    // the slide stops at the limit
      {100, 80, 1180, 720, 5, false, 2, 100, 80, 174, 1},
      {100, 80, 1180, 720, 5, false, -1, 100, 88, 174, 0},
      {100, 80, 1180, 720, 5, false, 0.5f, 100, 84, 174, 0.5f},
      {100, 80, 1180, 720, 30, false, 1, 100, 4, 712, 1},      // taller than the window: cut
      {100, 80, 200, 100, 5, false, 1, 4, 4, 92, 1},           // a window narrower than the panel
      {100, 80, nan, nan, 5, false, 1, 4, 4, 174, 1},
      {100, 80, -100, -50, 5, false, 1, 4, 4, 2, 1},          // no room: the frame alone
      {nan, nan, 1180, 720, 5, false, 1, 908, 542, 174, 1},
      {100, 80, 1180, 720, 5, false, nan, 100, 88, 174, 0},
  };
  for (const auto& k : cases) {
    auto s = spec(n_inputs(k.n), k.x, k.y, k.w, k.h);
    if (k.title) s.title = "Capa";
    ContextMenuOptions o;
    o.progress = k.progress;
    const auto m = montar(std::move(s), std::move(o));
    const auto p = panels(m);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].x, k.want_x) << k.x << "," << k.y << " in " << k.w << "×" << k.h << " p " << k.progress;
    EXPECT_EQ(p[0].y, k.want_y) << k.x << "," << k.y << " in " << k.w << "×" << k.h << " p " << k.progress;
    EXPECT_EQ(p[0].w, 268);
    EXPECT_EQ(p[0].h, k.want_h) << k.n;
    EXPECT_FLOAT_EQ(*m.nodes()[0].alpha, k.want_alpha);
  }
}

TEST(ContextMenuView, TitleUpperCasedAboveTheEntries) {
  for (auto [given, shown] : {std::pair{"Capa", "CAPA"}, {"edición", "EDICIÓN"}, {"straße", "STRASSE"}}) {
    auto s = spec(n_inputs(2), 100, 100);
    s.title = given;
    const auto m = montar(std::move(s));
    const auto t = m.buscar([](const qc::MountedNode& n) { return n.text != nullptr; });
    ASSERT_TRUE(t);
    EXPECT_EQ(m.nodes()[*t].text->text, shown);
    EXPECT_FLOAT_EQ(m.nodes()[*t].text->size, 9.5f);
    // The first entry starts below the 26-high title row: 100 + 1 + 6 + 26.
    EXPECT_EQ(m.caja(*fila(m, "Entrada 0"))->y, 133);
  }
}

TEST(ContextMenuView, ClicksAndHover) {
  auto items = n_inputs(4);
  items.insert(items.begin() + 1, ContextMenuItem::separator_());
  items[2].enabled = false;  // "Entrada 1"
  items[3] = submenu(std::move(items[3]), n_inputs(2));
  auto m = montar(spec(std::move(items), 100, 100), with_submenu(std::nullopt));

  // Backdrop: the close message.
  EXPECT_TRUE(m.click(900, 600).como<Close>());
  // A pick reports the entry's index in the list (the separator counts).
  const auto e0 = centro(m, *fila(m, "Entrada 0"));
  ASSERT_TRUE(m.click(e0.first, e0.second).como<Pick>());
  EXPECT_EQ(m.click(e0.first, e0.second).como<Pick>()->i, 0u);
  const auto e3 = centro(m, *fila(m, "Entrada 3"));
  EXPECT_EQ(m.click(e3.first, e3.second).como<Pick>()->i, 4u);
  // The separator and the disabled row send nothing, and do not close the menu either.
  const auto d = centro(m, *fila(m, "Entrada 1"));
  EXPECT_FALSE(m.click(d.first, d.second).has_value());
  EXPECT_FALSE(m.click(200, 100 + 7 + 32 + 4).has_value());
  // Hover: the row's pointer-enter message, with whether it has a submenu; none when disabled.
  const auto& n0 = m.nodes()[*fila(m, "Entrada 0")];
  const auto& n2 = m.nodes()[*fila(m, "Entrada 2")];
  const auto& n1 = m.nodes()[*fila(m, "Entrada 1")];
  ASSERT_TRUE(n0.raro().on_pointer_enter.como<Hover>());
  EXPECT_FALSE(n0.raro().on_pointer_enter.como<Hover>()->sub);
  EXPECT_TRUE(n2.raro().on_pointer_enter.como<Hover>()->sub);
  EXPECT_EQ(n2.raro().on_pointer_enter.como<Hover>()->i, 3u);
  EXPECT_FALSE(n1.raro().on_pointer_enter.has_value());
  EXPECT_FALSE(n1.hover_background.has_value());
  EXPECT_FALSE(n1.background.has_value());
  EXPECT_EQ(n1.semantics->disabled, qc::Tri::True);
  EXPECT_EQ(*n0.hover_background, c(ContextMenuPalette::from_theme(dark()).hover));
}

TEST(ContextMenuView, Submenus) {
  struct {
    std::optional<std::size_t> open;
    bool callback;
    float x;
    bool title;
    std::optional<float> want_x;  // none: no submenu
    float want_y;
  } cases[] = {
      // Entry 3 has the submenu, after two rows and a separator: 7 + 64 + 9 below the top.
      {3, true, 100, false, 362, 100 + 80},
      {3, true, 100, true, 362, 100 + 106},
      {3, true, 800, false, 538, 180},  // 800 + 534 > 1180: to the left
      {3, false, 100, false, std::nullopt, 0},
      {0, true, 100, false, std::nullopt, 0},   // no submenu entries
      {9, true, 100, false, std::nullopt, 0},   // past the end
      {std::nullopt, true, 100, false, std::nullopt, 0},
  };
  for (const auto& k : cases) {
    auto items = n_inputs(4);
    items.insert(items.begin() + 2, ContextMenuItem::separator_());
    items[3] = submenu(std::move(items[3]), n_inputs(3));
    auto s = spec(std::move(items), k.x, 100);
    if (k.title) s.title = "T";
    auto o = with_submenu(k.open);
    if (!k.callback) o.on_pick_sub = nullptr;
    const auto m = montar(std::move(s), std::move(o));
    const auto p = panels(m);
    if (!k.want_x) {
      EXPECT_EQ(p.size(), 1u) << k.open.value_or(99);
      continue;
    }
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].x, *k.want_x);
    EXPECT_EQ(p[1].y, k.want_y);
    EXPECT_EQ(p[1].h, 14 + 3 * 32);
    // A submenu row sends (parent, index) and has no hover message.
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < m.nodes().size(); ++i)
      if (m.nodes()[i].semantics && m.nodes()[i].semantics->label && *m.nodes()[i].semantics->label == "Entrada 1") last = i;
    ASSERT_TRUE(last);
    const auto at = centro(m, *last);
    const auto msg = m.click(at.first, at.second);
    ASSERT_TRUE(msg.como<SubPick>());
    EXPECT_EQ(msg.como<SubPick>()->p, 3u);
    EXPECT_EQ(msg.como<SubPick>()->j, 1u);
    EXPECT_FALSE(m.nodes()[*last].raro().on_pointer_enter.has_value());
  }
  // Near the bottom the submenu is kept inside: 720 − 110 − 4.
  auto items = n_inputs(4);
  items[3] = submenu(std::move(items[3]), n_inputs(3));
  const auto m = montar(spec(std::move(items), 100, 700), with_submenu(3));
  EXPECT_EQ(panels(m)[1].y, 606);
}

TEST(ContextMenuView, RowContents) {
  const auto p = ContextMenuPalette::from_theme(dark());
  auto items = std::vector<ContextMenuItem>{entrada("Plano").with_shortcut("Ctrl+P"), entrada("Marca"),
                                            entrada("Sin marca"), entrada("Peligro").with_shortcut("Supr"),
                                            entrada("Apagado").with_shortcut("Ctrl+O"), entrada("Icono"),
                                            submenu(entrada("Más").with_shortcut("Ctrl+M"), n_inputs(1))};
  items[1].checked = 1;
  items[2].checked = 0;
  items[2].icon = "\u2398";  // ignored on a check entry
  items[3].danger = true;
  items[4].enabled = false;
  items[4].danger = true;
  items[4].icon = "A";
  items[5].icon = "\u2398";
  auto s = spec(std::move(items), 100, 100);
  s.highlighted = 0;
  const View v = context_menu_view_ex(std::move(s), {});
  const auto& rows = v.kids[0].kids[0].kids;
  ASSERT_EQ(rows.size(), 7u);
  auto trailing = [](const View& r) { return r.kids.size() > 3 ? r.kids[3].text_spec->text : std::string("-"); };
  auto label = [](const View& r) { return r.kids[2].text_spec->color; };
  auto slot_text = [](const View& r) { return r.kids[1].kids.empty() || !r.kids[1].kids[0].text_spec ? std::string() : r.kids[1].kids[0].text_spec->text; };
  // Highlighted: the lit bar, the highlight colours.
  EXPECT_EQ(*rows[0].kids[0].background_v, c(p.accent));
  EXPECT_EQ(*rows[0].background_v, c(p.highlight));
  EXPECT_EQ(label(rows[0]), c(p.highlight_text));
  EXPECT_EQ(rows[0].kids[3].text_spec->color, c(p.highlight_text));
  EXPECT_EQ(trailing(rows[0]), "Ctrl+P");
  // Not highlighted: the bar is there, transparent.
  EXPECT_FALSE(rows[1].kids[0].background_v.has_value());
  EXPECT_EQ(rows[1].kids[0].style.size.width, platform::layout::Dimension::px(3));
  // Checked: the check mark in the accent colour (it names the check icon or is drawn as text).
  const bool icon_check = !rows[1].kids[1].kids.empty() && rows[1].kids[1].kids[0].kids.size() == 1;
  EXPECT_TRUE(icon_check || slot_text(rows[1]) == "\u2713");
  EXPECT_EQ(trailing(rows[1]), "-");
  // Unchecked: an empty slot, the icon text ignored.
  EXPECT_TRUE(rows[2].kids[1].kids.empty());
  // Danger: the danger label, the shortcut colour kept.
  EXPECT_EQ(label(rows[3]), c(p.danger_text));
  EXPECT_EQ(rows[3].kids[3].text_spec->color, c(p.shortcut_text));
  // Disabled: everything in the disabled colour, even when marked dangerous.
  EXPECT_EQ(label(rows[4]), c(p.disabled_text));
  EXPECT_EQ(rows[4].kids[3].text_spec->color, c(p.disabled_text));
  EXPECT_EQ(slot_text(rows[4]), "A");
  EXPECT_EQ(rows[4].kids[1].kids[0].text_spec->color, c(p.disabled_text));
  EXPECT_FALSE(rows[4].on_click_msg.has_value());
  // A glyph that names an icon: the icon in a 15 × 15 box.
  ASSERT_EQ(rows[5].kids[1].kids.size(), 1u);
  EXPECT_EQ(rows[5].kids[1].kids[0].style.size.width, platform::layout::Dimension::px(15));
  EXPECT_TRUE(rows[5].kids[1].kids[0].kids[0].painter);
  // Submenu and shortcut: only "›".
  EXPECT_EQ(trailing(rows[6]), "\u203A");
}

TEST(ContextMenuView, LabelsDoNotShiftWhenHighlighted) {
  float x[2];
  for (int h = 0; h < 2; ++h) {
    auto s = spec(n_inputs(3), 100, 100);
    s.highlighted = h ? 1 : kNoHighlight;
    const auto m = montar(std::move(s));
    const auto r = *fila(m, "Entrada 1");
    x[h] = m.caja(r + 3)->x;  // bar, slot (empty), label
  }
  EXPECT_EQ(x[0], x[1]);
}

TEST(ContextMenuView, SeparatorIsNineHighWhateverItsLabel) {
  auto sep = ContextMenuItem::separator_();
  sep.label = "no se muestra";
  sep.enabled = true;
  std::vector<ContextMenuItem> items{entrada("A"), sep, entrada("B")};
  const auto m = montar(spec(std::move(items), 100, 100));
  EXPECT_EQ(m.caja(*fila(m, "B"))->y - m.caja(*fila(m, "A"))->y, 32 + 9);
  EXPECT_FALSE(fila(m, "no se muestra").has_value());
}

TEST(ContextMenuViewDeathTest, DummyPickStopsTheProgram) {
  EXPECT_EXIT((*dummy_pick())(0), testing::ExitedWithCode(101), "submenu item usa on_pick_sub, no on_pick");
}

namespace {

std::vector<ContextMenuItem> sample() {
  std::vector<ContextMenuItem> items;
  items.push_back(entrada("Duplicar capa").with_shortcut("Ctrl+J"));
  items.back().icon = "\u2398";
  items.push_back(entrada("Mostrar cuadrícula"));
  items.back().checked = 1;
  items.push_back(entrada("Ajustar a guías"));
  items.back().checked = 0;
  items.push_back(ContextMenuItem::separator_());
  items.push_back(submenu(entrada("Modo de fusión"), {entrada("Normal"), entrada("Multiplicar"), entrada("Pantalla")}));
  items.push_back(entrada("Combinar hacia abajo").with_shortcut("Ctrl+E"));
  items.back().enabled = false;
  items.push_back(ContextMenuItem::separator_());
  items.push_back(entrada("Eliminar capa").with_shortcut("Supr"));
  items.back().danger = true;
  return items;
}

}  // namespace

TEST(ContextMenuView, Pictures) {
  struct {
    float x;
    const char* file;
  } cases[] = {{24, "menu_right.png"}, {340, "menu_left.png"}};
  for (auto k : cases) {
    auto s = spec(sample(), k.x, 20, 640, 360);
    s.title = "Capa";
    s.highlighted = 0;
    const auto m = prueba::montar(context_menu_view_ex(std::move(s), with_submenu(4)), 640, 360);
    golden::compare(m.raster({0.16f, 0.2f, 0.26f, 1}), std::filesystem::path(TEST_DATA_DIR) / k.file);
  }
}
