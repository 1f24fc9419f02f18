// The accordion's view: headers and bodies, what a click or a drop on a header sends, which
// contents are built, and its pixels against a committed picture (MORVEX_UPDATE_GOLDENS=1).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "golden.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_widget_accordion/accordion.hpp"
#include "test_view.hpp"

using namespace quandor_widget_accordion;
namespace qc = quandor_compositor;
namespace sc = platform::scene;

namespace {

struct Toggle {
  std::size_t i;
};

sc::Color c(Color k) { return {k.r, k.g, k.b, k.a}; }

View cuerpo(std::string t) { return View::new_().height_px(20).text_aligned(t, 12, {1, 1, 1, 1}, 0); }

// Sections titled "S0".."S<n-1>", each counting how often its content is built.
std::vector<Seccion> secciones(std::size_t n, std::shared_ptr<std::vector<int>> built) {
  built->assign(n, 0);
  std::vector<Seccion> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(Seccion::new_("S" + std::to_string(i), [built, i] {
      ++(*built)[i];
      return cuerpo("cuerpo " + std::to_string(i));
    }));
  return out;
}

View accordion(std::vector<Seccion> s, const std::vector<std::size_t>& open) {
  return accordion_view({std::move(s), open, AccordionPalette::default_(), true,
                         [](std::size_t i) { return Message(Toggle{i}); }});
}

// Each child of the column as 'h' (header) or 'b' (body).
std::string shape_of(const View& col) {
  std::string out;
  for (const View& k : col.kids) out += k.semantics && k.semantics->role == qc::Role::Button ? 'h' : 'b';
  return out;
}

}  // namespace

TEST(AccordionView, OpenSetAndContents) {
  struct {
    std::size_t n;
    std::vector<std::size_t> open;
    std::string shape;
  } cases[] = {
      {0, {}, ""},
      {0, {0, 3}, ""},
      {3, {}, "hhh"},
      {3, {2, 9, 2}, "hhhb"},           // past the end and repeated: only section 2
      {3, {1, 0}, "hbhbh"},             // order does not matter
      {4, {3, 3, 3, 0}, "hbhhhb"},
  };
  for (const auto& k : cases) {
    auto built = std::make_shared<std::vector<int>>();
    const View v = accordion(secciones(k.n, built), k.open);
    EXPECT_EQ(shape_of(v), k.shape);
    for (std::size_t i = 0; i < k.n; ++i) {
      const bool open = std::find(k.open.begin(), k.open.end(), i) != k.open.end();
      // Built once when open, never when closed.
      EXPECT_EQ((*built)[i], open ? 1 : 0) << "section " << i;
    }
  }
}

TEST(AccordionView, HeaderParts) {
  const auto p = AccordionPalette::default_();
  auto built = std::make_shared<std::vector<int>>();
  auto s = secciones(4, built);
  s[1].resumen = "3 capas";
  s[2].resumen = "oculto si abierta";
  s[2].insignia = "nuevo";
  s[3].icono = quandor_icons::icon_view(quandor_icons::Icon::layers, p.title_open, 1.6f);
  s[3].accesorio = View::new_().width_px(10).height_px(10);
  s[3].ayuda = "Ayuda";
  const View v = accordion(std::move(s), {0, 2});
  ASSERT_EQ(shape_of(v), "hbhhbh");
  // Arrow, title colour, background and expanded flag of an enabled header, open or closed.
  for (auto [k, open] : {std::pair{0, true}, {2, false}}) {
    const View& h = v.kids[k];
    EXPECT_EQ(h.kids[0].text_spec->text, open ? "\u25BE" : "\u25B8");
    EXPECT_EQ(h.kids[1].text_spec->color, c(open ? p.title_open : p.title_closed));
    EXPECT_EQ(*h.background_v, c(open ? p.header_open : p.header_closed));
    EXPECT_EQ(h.semantics->expanded, open ? qc::Tri::True : qc::Tri::False);
  }
  // With nothing optional: the arrow and the title only.
  EXPECT_EQ(v.kids[0].kids.size(), 2u);
  // Closed with a summary: shown, end-aligned, in the secondary colour.
  const View& closed = v.kids[2];
  ASSERT_EQ(closed.kids.size(), 3u);
  EXPECT_EQ(closed.kids[2].text_spec->text, "3 capas");
  EXPECT_EQ(closed.kids[2].text_spec->align, 2);
  // Open with a badge and a summary: the badge only.
  const View& badge = v.kids[3];
  ASSERT_EQ(badge.kids.size(), 3u);
  EXPECT_EQ(badge.kids[2].text_spec->text, "nuevo");
  EXPECT_EQ(badge.kids[2].text_spec->color, c(p.secondary));
  // Icon box, title, accessory; the tooltip.
  const View& icon = v.kids[5];
  ASSERT_EQ(icon.kids.size(), 4u);
  EXPECT_EQ(icon.kids[1].style.size.width, platform::layout::Dimension::px(18));
  EXPECT_EQ(icon.kids[1].kids.size(), 1u);
  EXPECT_EQ(icon.kids[2].text_spec->text, "S3");
  EXPECT_EQ(icon.kids[3].style.size.width, platform::layout::Dimension::px(10));
  EXPECT_EQ(*icon.rare->tooltip, "Ayuda");
}

TEST(AccordionView, ClicksAndDisabledSections) {
  const auto p = AccordionPalette::default_();
  auto built = std::make_shared<std::vector<int>>();
  auto s = secciones(3, built);
  s[1].habilitada = false;
  s[2].habilitada = false;
  const View v0 = accordion(std::move(s), {2});
  // Disabled: the disabled colour whether open or closed, the background of its state, its
  // body still shown, no hover, and reported as disabled.
  for (std::size_t k : {1u, 2u}) {
    const View& h = v0.kids[k];
    EXPECT_EQ(h.kids[0].text_spec->color, c(p.title_disabled));
    EXPECT_EQ(h.kids[1].text_spec->color, c(p.title_disabled));
    EXPECT_FALSE(h.hover_background_v.has_value());
    EXPECT_EQ(h.semantics->disabled, qc::Tri::True);
  }
  EXPECT_EQ(*v0.kids[1].background_v, c(p.header_closed));
  EXPECT_EQ(*v0.kids[2].background_v, c(p.header_open));
  EXPECT_EQ((*built)[2], 1);

  auto built2 = std::make_shared<std::vector<int>>();
  auto s2 = secciones(3, built2);
  s2[1].habilitada = false;
  const auto m = prueba::montar(prueba::ventana(accordion(std::move(s2), {0}), 300, 300), 300, 300);
  // Headers are 34 high, the gap 2; section 0's body follows its header.
  const auto h0 = m.buscar([](const qc::MountedNode& n) { return n.semantics && n.semantics->label && *n.semantics->label == "S0"; });
  const auto h2 = m.buscar([](const qc::MountedNode& n) { return n.semantics && n.semantics->label && *n.semantics->label == "S2"; });
  ASSERT_TRUE(h0 && h2);
  EXPECT_EQ(m.caja(*h0)->h, 34);
  const auto y2 = m.caja(*h2)->y + 10;
  struct {
    float y;
    std::optional<std::size_t> want;
  } clicks[] = {{10, 0}, {y2, 2}, {y2 - 36, std::nullopt}};
  for (auto k : clicks) {
    const auto msg = m.click(150, k.y);
    if (!k.want) {
      EXPECT_FALSE(msg.has_value()) << k.y;
      continue;
    }
    ASSERT_TRUE(msg.como<Toggle>()) << k.y;
    EXPECT_EQ(msg.como<Toggle>()->i, *k.want);
  }
}

TEST(AccordionView, DropOnHeaders) {
  auto built = std::make_shared<std::vector<int>>();
  auto s = secciones(3, built);
  // Hover message without a drop handler: nothing at all.
  s[0].al_sobrevolar = Message(Toggle{100});
  s[1].al_soltar = qc::share<Message(std::uint64_t)>([](std::uint64_t key) { return Message(Toggle{key}); });
  s[1].al_sobrevolar = Message(Toggle{101});
  s[2].al_soltar = qc::share<Message(std::uint64_t)>([](std::uint64_t) { return Message(); });
  const View v = accordion(std::move(s), {});
  EXPECT_FALSE(v.kids[0].rare && v.kids[0].rare->on_drop);
  EXPECT_FALSE(v.kids[0].rare && v.kids[0].rare->on_drop_hover.has_value());
  EXPECT_FALSE(v.kids[0].rare && v.kids[0].rare->drop_hover_fill);
  ASSERT_TRUE(v.kids[1].rare && v.kids[1].rare->on_drop);
  EXPECT_EQ((*v.kids[1].rare->on_drop)(42).como<Toggle>()->i, 42u);
  EXPECT_EQ(v.kids[1].rare->on_drop_hover.como<Toggle>()->i, 101u);
  EXPECT_EQ(*v.kids[1].rare->drop_hover_fill, c(AccordionPalette::default_().header_hover));
  // A handler may answer nothing; no hover message was given.
  EXPECT_FALSE((*v.kids[2].rare->on_drop)(7).has_value());
  EXPECT_FALSE(v.kids[2].rare->on_drop_hover.has_value());
}

TEST(AccordionView, Picture) {
  const auto p = AccordionPalette::default_();
  std::vector<Seccion> s;
  s.push_back(Seccion::new_("Capa y fusión", [] {
    std::vector<View> filas;
    for (const char* t : {"Opacidad 80 %", "Modo: Multiplicar"})
      filas.push_back(View::new_().height_px(20).text_aligned(t, 12, {0.84f, 0.87f, 0.91f, 1}, 0));
    return View::new_().flex_direction(platform::layout::FlexDirection::column).children(std::move(filas));
  }));
  s.back().icono = quandor_icons::icon_view(quandor_icons::Icon::layers, p.title_open, 1.6f);
  s.back().insignia = "2";
  s.push_back(Seccion::new_("Filtros", [] { return cuerpo("nunca construido"); }));
  s.back().resumen = "3 activos";
  s.push_back(Seccion::new_("Máscara (sin capa)", [] { return cuerpo(""); }));
  s.back().habilitada = false;
  s.push_back(Seccion::new_("Historial", [] { return cuerpo("Pincel · Rellenar"); }));
  s.back().resumen = "no se ve abierta";
  View v = accordion(std::move(s), {0, 3});
  const auto m = prueba::montar(View::new_().width_px(280).height_px(240).padding_px(8).children([&] {
    std::vector<View> one;
    one.push_back(std::move(v));
    return one;
  }()), 280, 240);
  golden::compare(m.raster({0.05f, 0.06f, 0.08f, 1}), std::filesystem::path(TEST_DATA_DIR) / "accordion.png");
}
