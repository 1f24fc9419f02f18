// The toast stack and cards through mounting, layout and fake clicks, and their pictures.
#include "quandor_widget_toast/view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "golden.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "test_view.hpp"

using namespace quandor_widget_toast;
namespace qc = quandor_compositor;
using prueba::montar;

namespace {

// Card clicks and button clicks carry different payload types, so como<>() tells which of the two
// a click reached.
struct Expires {
  std::uint64_t id;
};
struct Accion {
  int k;
};

Toast toast(std::uint64_t id, std::string title, std::string body, ToastKind kind = ToastKind::Info,
            Toast::Actions actions = {}) {
  Toast t;
  t.id = id;
  t.title = std::move(title);
  t.body = std::move(body);
  t.kind = kind;
  t.actions = std::move(actions);
  return t;
}

// The view is built for the same size it is mounted at, so the placement worked out from w and h
// can be compared with the laid out boxes.
prueba::MountedView stack(const std::vector<Toast>& ts, float w = 1180, float h = 720) {
  return montar(toast_stack_view(ts, w, h, [](std::uint64_t id) { return qc::Message(Expires{id}); }), w, h);
}

// Finds cards by their Alert role. The result is in node order, which for the stack is top to
// bottom.
std::vector<std::size_t> cards(const prueba::MountedView& p) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p.nodes().size(); ++i)
    if (p.nodes()[i].semantics && p.nodes()[i].semantics->role == qc::Role::Alert) out.push_back(i);
  return out;
}

// Nodes are stored flat with a parent ahead of its descendants, and subtree_end is one past the
// last of them. Starting at card + 1 skips the card itself, and leaving out clickable nodes drops
// the button labels.
std::vector<std::string> lineas(const prueba::MountedView& p, std::size_t card) {
  std::vector<std::string> out;
  for (std::size_t i = card + 1; i < p.nodes()[card].subtree_end; ++i)
    if (p.nodes()[i].text && !p.nodes()[i].on_click) out.push_back(p.nodes()[i].text->text);
  return out;
}

// A button is a node with both a text and a click handler. The card has a handler but no text of
// its own, so it doesn't match.
std::vector<std::size_t> buttons(const prueba::MountedView& p) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p.nodes().size(); ++i)
    if (p.nodes()[i].text && p.nodes()[i].on_click) out.push_back(i);
  return out;
}

// Two is the smallest number of actions that makes a card reserve room for a button row.
const Toast::Actions kTwo{{"Deshacer", "edit.undo"}, {"Ver", "view"}};

}  // namespace

TEST(ToastStack, ColumnPlacementAndCardHeights) {
  struct Case {
    const char* what;
    std::vector<Toast> toasts;
    float w, h;
    float left, top, height;
    std::vector<float> card_h;
  };
  // The expected numbers follow from the cards. Three cards of 46, 64 and 46 with two gaps make
  // 172, so the top is 720 - 172 - 16 = 532. An empty stack has no gaps and sits at 704. With own
  // actions the cards are 80 and 98 high, 186 with the gap. Twelve cards make 856, more than the
  // window holds, so the top stays at the 16 px margin.
  const Case cases[] = {
      {"three", {toast(1, "", "a"), toast(2, "T", "b"), toast(3, "T", "")}, 1180, 720, 824, 532, 172, {46, 64, 46}},
      {"none", {}, 1180, 720, 824, 704, 0, {}},
      {"narrow window", {toast(1, "", "a")}, 300, 720, 16, 658, 46, {46}},
      {"more than fit", std::vector<Toast>(12, toast(5, "T", "b")), 1180, 720, 824, 16, 12 * 64 + 11 * 8,
       std::vector<float>(12, 64)},
      {"own actions", {toast(1, "", "a", ToastKind::Warning, kTwo), toast(2, "T", "b", ToastKind::Error, kTwo)},
       1180, 720, 824, 704 - 186, 186, {80, 98}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = stack(c.toasts, c.w, c.h);
    ASSERT_GE(p.nodes().size(), 2u);
    // Node 0 is the overlay and node 1 the column, since a parent is stored before its children.
    const auto overlay = *p.caja(0);
    EXPECT_EQ(overlay.w, c.w);
    EXPECT_EQ(overlay.h, c.h);
    EXPECT_FALSE(p.nodes()[0].semantics);
    EXPECT_FALSE(p.nodes()[0].background);
    const auto col = *p.caja(1);
    EXPECT_EQ(col.x, c.left);
    EXPECT_EQ(col.y, c.top);
    EXPECT_EQ(col.w, 340);
    EXPECT_EQ(col.h, c.height);
    const auto cs = cards(p);
    ASSERT_EQ(cs.size(), c.card_h.size());
    // Follows the column down: the next card has to start 8 px below the end of the one before,
    // also where the stack runs out of the window.
    float y = c.top;
    for (std::size_t k = 0; k < cs.size(); ++k) {
      EXPECT_EQ(p.caja(cs[k])->h, c.card_h[k]) << k;
      EXPECT_EQ(p.caja(cs[k])->y, y) << k;
      y += c.card_h[k] + 8;
    }
    EXPECT_TRUE(buttons(p).empty());  // the stack never shows action buttons
  }
}

TEST(ToastStack, SizesThatAreNotNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (auto [w, h] : {std::pair{nan, 720.0f}, std::pair{1180.0f, nan}, std::pair{inf, -inf}}) {
    // The vector lives only until the end of this statement, so the view must not refer back into
    // the toasts it was built from. The empty callback covers the case where cards get an empty
    // message.
    auto v = toast_stack_view(std::vector<Toast>{toast(1, "", "a")}, w, h, {});
    // Mounted at an ordinary size, so the odd values reach only the stack's own arithmetic and not
    // the layout.
    const auto p = montar(std::move(v), 800, 600);
    const auto col = *p.caja(1);
    EXPECT_TRUE(std::isfinite(col.x) && std::isfinite(col.y));
    EXPECT_GE(col.x, 16);
    EXPECT_GE(col.y, 16);
  }
}

TEST(ToastStack, ClickOnACardSendsItsExpiry) {
  // The third toast has actions of its own, yet the stack gives it no buttons, so a click on that
  // card has to send its expiry as well.
  const auto p = stack({toast(11, "", "a"), toast(22, "T", "b"), toast(33, "T", "", ToastKind::Success, kTwo)});
  const auto cs = cards(p);
  ASSERT_EQ(cs.size(), 3u);
  const std::uint64_t ids[] = {11, 22, 33};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto b = *p.caja(cs[k]);
    // The centre, a point 17 px from the left edge and one 323 px from it. They fall on different
    // parts of the card, so a child that swallowed the click would show up.
    for (auto [fx, fy] : {std::pair{0.5f, 0.5f}, std::pair{0.05f, 0.2f}, std::pair{0.95f, 0.9f}}) {
      const auto m = p.click(b.x + b.w * fx, b.y + b.h * fy);
      ASSERT_TRUE(m.como<Expires>()) << k;
      EXPECT_EQ(m.como<Expires>()->id, ids[k]);
    }
  }
  EXPECT_FALSE(p.click(100, 100));  // the overlay itself takes no click
}

TEST(ToastCard, LinesHeightsAndLabels) {
  struct Case {
    Toast t;
    float h;
    std::vector<std::string> lines;
    std::vector<float> line_h;
    std::string label;
  };
  // The fourth toast has one text but two own actions. Its card is 46 + 34 = 80 high, and its
  // lines take the 18 and 16 px form, the second one empty.
  const Case cases[] = {
      {toast(1, "", "Exportado"), 46, {"Exportado"}, {26}, "Exportado"},
      {toast(2, "Error", "No se pudo escribir"), 64, {"Error", "No se pudo escribir"}, {18, 16},
       "Error. No se pudo escribir"},
      {toast(3, "Guardado", ""), 46, {"Guardado"}, {26}, "Guardado"},
      {toast(4, "", "cuerpo", ToastKind::Info, kTwo), 80, {"cuerpo", ""}, {18, 16}, "cuerpo"},
      {toast(5, "T", "cuerpo", ToastKind::Info, kTwo), 98, {"T", "cuerpo"}, {18, 16}, "T. cuerpo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The area is 200 high, so a card that stretched to fill it would fail the height check.
    const auto p = montar(prueba::ventana(single_toast_view(c.t, qc::Message(Expires{c.t.id}), {}), 340, 200), 340, 200);
    const auto cs = cards(p);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(p.caja(cs[0])->h, c.h);
    EXPECT_EQ(p.etiqueta(cs[0]), c.label);
    EXPECT_EQ(lineas(p, cs[0]), c.lines);
    // Counts text nodes and not tree nodes: 0 is the bold first line at full opacity, 1 the
    // smaller and fainter second one. The size check inside the loop fails on an extra line before
    // line_h is indexed too far.
    std::size_t k = 0;
    const auto accent = toast_colors(c.t.kind).accent;
    for (std::size_t i = cs[0] + 1; i < p.nodes()[cs[0]].subtree_end; ++i) {
      const auto& n = p.nodes()[i];
      if (!n.text) continue;
      ASSERT_LT(k, c.line_h.size());
      EXPECT_EQ(p.caja(i)->h, c.line_h[k]);
      EXPECT_EQ(n.text->align, 0);
      EXPECT_FALSE(n.text->no_wrap);  // a longer text wraps (below)
      EXPECT_EQ(n.text->size, k == 0 ? 13.0f : 11.5f);
      EXPECT_EQ(n.text->weight, k == 0 ? 700.0f : 400.0f);
      EXPECT_EQ(n.text->color.a, k == 0 ? 1.0f : 0.78f);
      EXPECT_EQ(n.text->color.r, accent.r);
      ++k;
    }
  }
}

// A text longer than the card's line wraps and the card grows by the lines it takes, in the
// stack too (the column rises by as much): every text shows whole, a long path included.
TEST(ToastCard, ALongTextWrapsAndTheCardGrows) {
  // A path without spaces, far longer than the 278 px text line, so wrapping at spaces alone would
  // not be enough to show it whole.
  const std::string ruta = "/home/usuario/proyectos/fotos/morvex-export-1798141652-con-un-nombre-largo.psd";
  struct Case {
    Toast t;
    std::size_t texto;  // which line holds the long text
    float one_line;    // its height on one line
  };
  // The first two have no title, so the long text takes the 13 px bold line with its 26 px
  // minimum. In the third it is the body under a title, which starts from 16.
  const Case cases[] = {
      {toast(1, "", "\xF0\x9F\x92\xBE PSD \xE2\x86\x92 " + ruta + " (5 capas)", ToastKind::Success), 0, 26},
      {toast(2, "", "export PSD fall\xC3\xB3: no pude leer los p\xC3\xADxeles de la capa 'grupo de fondo con sombra'",
             ToastKind::Error),
       0, 26},
      {toast(3, "Exportado", "el archivo " + ruta + " se escribi\xC3\xB3 entero"), 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t.body);
    // None of these toasts has actions, so the unwrapped height depends only on whether there is a
    // title.
    const float base = c.t.title.empty() ? 46 : 64;
    const float h = estimated_height(c.t);
    EXPECT_GT(h, base);
    // The short second toast shows that the growth of one card moves its neighbour but leaves the
    // neighbour's height alone.
    const auto p = stack({c.t, toast(9, "", "corto")});
    const auto cs = cards(p);
    ASSERT_EQ(cs.size(), 2u);
    const auto card = *p.caja(cs[0]);
    EXPECT_EQ(card.h, h);
    EXPECT_EQ(p.caja(cs[1])->h, 46);
    EXPECT_EQ(p.caja(1)->h, h + 8 + 46);
    // The bottom edge stays 16 px above the window's end, so what the card gains in height is
    // taken from the column's top.
    EXPECT_EQ(p.caja(1)->y, 720 - 16 - (h + 8 + 46));
    std::vector<std::size_t> textos;
    for (std::size_t i = cs[0] + 1; i < p.nodes()[cs[0]].subtree_end; ++i)
      if (p.nodes()[i].text) textos.push_back(i);
    ASSERT_GT(textos.size(), c.texto);
    const auto caja = *p.caja(textos[c.texto]);
    // The line grew by what the card grew, and sits inside the card.
    EXPECT_FLOAT_EQ(caja.h - c.one_line, h - base);
    EXPECT_GE(caja.y, card.y);
    EXPECT_LE(caja.y + caja.h, card.y + card.h);
    EXPECT_LE(caja.x + caja.w, card.x + card.w);
    // The whole text is laid out inside its box: no line past its bottom.
    const float alto = quandor_compositor::medicion::measured_height(
        View::new_().text_aligned(p.nodes()[textos[c.texto]].text->text, p.nodes()[textos[c.texto]].text->size,
                                  {}, 0).font_weight(p.nodes()[textos[c.texto]].text->weight).break_anywhere(true),
        caja.w);
    // Half a pixel is allowed for rounding between the measured height and the laid out box.
    EXPECT_LE(alto, caja.h + 0.5f);
    EXPECT_GT(alto, c.one_line);  // more than one line
  }
}

TEST(ToastCard, NodeDecorationByKind) {
  struct Case {
    ToastKind kind;
    unsigned a[3], s[3], e[3];
    quandor_icons::Icon icon;
  };
  // Only red, green and blue are listed: the accent is opaque, and the gradient's alphas are 250
  // at the start and 245 at the end for all four kinds.
  const Case cases[] = {
      {ToastKind::Info, {180, 220, 250}, {46, 92, 142}, {28, 56, 88}, quandor_icons::Icon::info},
      {ToastKind::Success, {180, 240, 200}, {42, 112, 70}, {28, 72, 44}, quandor_icons::Icon::check},
      {ToastKind::Warning, {250, 220, 160}, {136, 98, 30}, {88, 64, 20}, quandor_icons::Icon::warning},
      {ToastKind::Error, {250, 200, 200}, {150, 48, 48}, {96, 32, 32}, quandor_icons::Icon::error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    const auto col = toast_colors(c.kind);
    EXPECT_EQ(col.accent, quandor_theme::rgba8(c.a[0], c.a[1], c.a[2]));
    EXPECT_EQ(col.gradient_start, quandor_theme::rgba8(c.s[0], c.s[1], c.s[2], 250));
    EXPECT_EQ(col.gradient_end, quandor_theme::rgba8(c.e[0], c.e[1], c.e[2], 245));
    EXPECT_EQ(col.icon, c.icon);
    // With no wrapper around it the card is node 0, and its 100 % width resolves to the 340 given
    // here.
    const auto p = montar(single_toast_view(toast(77, "", "x", c.kind), {}, {}), 340, 46);
    const auto& n = p.nodes()[0];
    EXPECT_EQ(n.radius, 8);
    EXPECT_TRUE(n.clip);
    ASSERT_TRUE(n.raro().gradient);
    EXPECT_FALSE(n.raro().gradient_absolute);
    // The gradient is not absolute, so its end points are fractions of the card's box and it runs
    // from the top left corner to the bottom right one at any size.
    const auto& lin = std::get<platform::scene::Linear>(n.raro().gradient->kind);
    EXPECT_EQ(lin.start.x, 0);
    EXPECT_EQ(lin.end.y, 1);
    ASSERT_EQ(n.raro().gradient->stops.size(), 2u);
    EXPECT_EQ(n.raro().gradient->stops[0].color.g, col.gradient_start.g);
    EXPECT_EQ(n.raro().gradient->stops[1].color.a, col.gradient_end.a);
    ASSERT_TRUE(n.raro().border);
    EXPECT_EQ(n.raro().border->width, 1);
    EXPECT_EQ(n.raro().border->color.a, 0.45f);
    EXPECT_EQ(n.raro().border->color.r, col.accent.r);
    ASSERT_TRUE(n.raro().shadow);
    EXPECT_FLOAT_EQ(n.raro().shadow->color.a, 84 / 255.0f);
    EXPECT_EQ(n.raro().shadow->blur, 18);
    EXPECT_EQ(n.raro().shadow->offset_y, 8);
    ASSERT_TRUE(n.raro().enter);
    // The animation is keyed by the toast's id, not by its place in the stack.
    EXPECT_EQ(n.raro().enter->key, 77u);
    EXPECT_EQ(n.raro().enter->duration, qc::Duracion::ms(160));
    EXPECT_TRUE(n.raro().enter->animate_in);
    EXPECT_TRUE(n.raro().enter->animate_out);
    // The accent bar: 4 wide, the card's full height, at its left edge.
    EXPECT_EQ(p.caja(1)->w, 4);
    EXPECT_EQ(p.caja(1)->h, 46);
    EXPECT_EQ(p.caja(1)->x, 0);
    // The icon box: 26 × 26 after the 10 px gap, the icon view filling it.
    EXPECT_EQ(p.caja(2)->w, 26);
    // 4 px of accent bar plus the 10 px gap.
    EXPECT_EQ(p.caja(2)->x, 14);
    EXPECT_EQ(p.caja(3)->w, 26);
    // The icon is drawn by a painter, not set as text, which also keeps it out of the text lines
    // the other tests collect.
    EXPECT_TRUE(p.nodes()[3].painter);
  }
}

TEST(ToastCard, ActionButtons) {
  // The payload is the button's index, so a click can be traced back to the pair that made the
  // button.
  auto acciones = [](int n) {
    std::vector<std::pair<std::string, qc::Message>> a;
    for (int k = 0; k < n; ++k) a.emplace_back("Acción " + std::to_string(k), qc::Message(Accion{k}));
    return a;
  };
  struct Case {
    int n;
    Toast::Actions own;
    float card_h;  // the toast's own actions decide the height, not the pairs given
    bool row;
  };
  // Height and arrangement have separate causes. In the last case the toast holds two actions but
  // only one pair is passed, so the card is 98 high while its button still sits beside the texts.
  const Case cases[] = {{1, {}, 64, false}, {3, kTwo, 98, true}, {2, kTwo, 98, true}, {0, {}, 64, false},
                        {1, kTwo, 98, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const auto p = montar(prueba::ventana(single_toast_view(toast(9, "T", "b", ToastKind::Info, c.own),
                                                            qc::Message(Expires{9}), acciones(c.n)),
                                          340, 200),
                          340, 200);
    const auto card = *p.caja(cards(p).at(0));
    EXPECT_EQ(card.h, c.card_h);
    const auto bs = buttons(p);
    ASSERT_EQ(bs.size(), std::size_t(c.n));
    // Starts 12 px inside the card's right edge and moves left by a button's width plus 8 at a
    // time, so the widths, which depend on the font, need not be known.
    float right = card.x + card.w - 12;  // the card's right padding
    // Tests before decrementing, so the unsigned index reaches 0 and stops without wrapping.
    for (std::size_t k = bs.size(); k-- > 0;) {
      const auto b = *p.caja(bs[k]);
      EXPECT_EQ(b.h, 26);
      EXPECT_NEAR(b.x + b.w, right, 0.51) << k;  // packed against the right end, 8 apart
      right = b.x - 8;
      if (c.row) {
        // A 26 px button centred in the 34 px row has (34 - 26) / 2 = 4 px above it; on a 98 px
        // card that puts it 68 px down.
        EXPECT_EQ(b.y, card.y + card.h - 34 + 4) << k;  // in the 34 high row under the texts
      } else {
        // Beside the texts the button is centred on the whole card: 19 px down on a 64 px card, 36
        // px down on a 98 px one.
        EXPECT_EQ(b.y, card.y + (card.h - 26) / 2) << k;
      }
      const auto& n = p.nodes()[bs[k]];
      EXPECT_EQ(n.radius, 6);
      EXPECT_FLOAT_EQ(n.background->a, 30 / 255.0f);
      EXPECT_EQ(n.text->size, 11);
      EXPECT_FALSE(n.semantics);
      // The button lies inside the clickable card, so this also shows that the inner handler wins:
      // the message has to hold an Accion and not the card's Expires.
      const auto m = p.click(b.x + b.w / 2, b.y + b.h / 2);
      ASSERT_TRUE(m.como<Accion>());
      EXPECT_EQ(m.como<Accion>()->k, int(k));
    }
  }
}

TEST(ToastCard, Goldens) {
  auto acciones = [](int n) {
    std::vector<std::pair<std::string, qc::Message>> a;
    const char* nombres[] = {"Deshacer", "Ver", "Abrir"};
    for (int k = 0; k < n; ++k) a.emplace_back(nombres[k], qc::Message(Accion{k}));
    return a;
  };
  std::vector<qc::View> kids;
  const ToastKind kinds[] = {ToastKind::Info, ToastKind::Success, ToastKind::Warning, ToastKind::Error};
  const char* titles[] = {"Información", "Exportado", "Aviso", "Error"};
  // Every kind appears once with a single text and once with a title and body. Adding 10 to the
  // second one's id keeps the animation keys different.
  for (int k = 0; k < 4; ++k) {
    kids.push_back(single_toast_view(toast(std::uint64_t(k), "", "Una línea de texto", kinds[k]), {}, {}));
    kids.push_back(single_toast_view(toast(std::uint64_t(10 + k), titles[k], "Con un cuerpo debajo", kinds[k]), {}, {}));
  }
  kids.push_back(single_toast_view(toast(20, "", "Capa eliminada", ToastKind::Info), {}, acciones(1)));
  // Own actions are given along with the three pairs because they make the card reserve the 34 px
  // that the button row takes up.
  kids.push_back(single_toast_view(toast(21, "Conflicto", "El archivo cambió en disco", ToastKind::Warning, kTwo), {},
                                   acciones(3)));
  // The 16 px padding leaves the cards their usual 340. Eight plain cards take 440 px, the two
  // with buttons 46 and 98, the nine gaps 72 and the padding 32: 688 in all, so they fit in the
  // 720 px picture.
  auto col = qc::View::new_()
                 .flex_direction(platform::layout::FlexDirection::column)
                 .width_px(372)
                 .height_px(720)
                 .padding_px(16)
                 .gap_px(8)
                 .background({0.07f, 0.08f, 0.11f, 1})
                 .children(std::move(kids));
  golden::compare(montar(std::move(col), 372, 720).raster({0, 0, 0, 1}), std::filesystem::path(TEST_DATA_DIR) / "cards.png");
}
