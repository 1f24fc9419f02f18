// Values the tree takes from the file: the relative and viewport length units, the CSS
// transform property with transform-origin, mix-blend-mode, context paints through use, and
// filters that reference other filters.
#include <cmath>

#include "svg_test_util.hpp"

namespace {

using namespace svg_test;
using platform::geometry::Affine;

// The width of the rect with id "t", in the document's pixels.
double ancho(std::string_view w, std::string_view raiz = R"(width="200" height="100" viewBox="0 0 100 50")") {
  const std::string cuerpo = std::string(R"~(<g style="font-size: 4px"><rect id="t" height="1" width=")~") +
                             std::string(w) + R"~("/></g>)~";
  Tree t = parse_ok(doc(cuerpo, std::string(raiz) + R"~( style="font-size: 8px")~"));
  const Path* p = find<Path>(t.root, "t");
  if (!p) return -1;
  return p->bounding_box.x1 - p->bounding_box.x0;
}

TEST(Unidades, RelativasYDeLaVentanaInicial) {
  struct Caso {
    const char* w;
    double esperado;  // user units
  };
  // The document is 200 × 100 px; its view box is 100 × 50; the root's font size 8, the group's 4.
  const Caso casos[] = {
      {"2rem", 16}, {"3ch", 6},  {"2em", 8},    {"40Q", 96 / 25.4 * 10},
      {"10vw", 20}, {"10vh", 10}, {"10vmin", 10}, {"10vmax", 20},
      {"10%", 10},  // percentages stay of the view box
  };
  for (const auto& c : casos) EXPECT_NEAR(ancho(c.w), c.esperado, 1e-9) << c.w;
  EXPECT_EQ(ancho("3 vw"), -1) << "a unit apart from its number is no length";
}

const Path& rect_t(const Tree& t) {
  const Path* p = find<Path>(t.root, "t");
  if (!p) {
    static const Path vacio;
    ADD_FAILURE() << "no #t";
    return vacio;
  }
  return *p;
}

void cerca(const Affine& a, const Affine& b, const char* que) {
  EXPECT_NEAR(a.a, b.a, 1e-9) << que;
  EXPECT_NEAR(a.b, b.b, 1e-9) << que;
  EXPECT_NEAR(a.c, b.c, 1e-9) << que;
  EXPECT_NEAR(a.d, b.d, 1e-9) << que;
  EXPECT_NEAR(a.e, b.e, 1e-9) << que;
  EXPECT_NEAR(a.f, b.f, 1e-9) << que;
}

TEST(Transformaciones, PropiedadCssYOrigen) {
  constexpr double kPi = 3.14159265358979323846;
  const Affine giro = Affine::rotate(30 * kPi / 180);
  const auto en = [](double x, double y, Affine t) { return Affine::translate(x, y) * t * Affine::translate(-x, -y); };
  struct Caso {
    const char* que;
    std::string cuerpo;
    Affine esperada;
  };
  const Caso casos[] = {
      {"css over the attribute", R"~(<style>#t{transform: rotate(30deg)}</style><rect id="t" width="4" height="4" transform="scale(9)"/>)~", giro},
      {"style= with units", R"~(<rect id="t" width="4" height="4" style="transform: translate(10px, 4px) rotate(0.5turn)"/>)~",
       Affine::translate(10, 4) * Affine::rotate(kPi)},
      {"css functions of one axis", R"~(<rect id="t" width="4" height="4" style="transform: translateX(3px) scaleY(2) skew(0, 45deg)"/>)~",
       Affine::translate(3, 0) * Affine::scale(1, 2) * Affine{1, 1, 0, 1, 0, 0}},
      {"an unreadable css value leaves the attribute", R"~(<rect id="t" width="4" height="4" style="transform: translate(2em)" transform="scale(2)"/>)~",
       Affine::scale(2)},
      {"none", R"~(<rect id="t" width="4" height="4" style="transform: none" transform="scale(2)"/>)~", Affine{}},
      {"origin of the attribute", R"~(<rect id="t" width="4" height="4" transform="rotate(30)" transform-origin="10 20"/>)~",
       en(10, 20, giro)},
      {"origin keywords and percentages", R"~(<rect id="t" width="4" height="4" style="transform: rotate(30deg); transform-origin: right 25%"/>)~",
       en(100, 25, giro)},
      {"origin center", R"~(<rect id="t" width="4" height="4" transform="rotate(30)" style="transform-origin: center"/>)~",
       en(50, 50, giro)},
      {"origin not inherited", R"~(<g style="transform-origin: 10px 10px"><rect id="t" width="4" height="4" transform="rotate(30)"/></g>)~",
       giro},
  };
  for (const auto& c : casos) cerca(rect_t(parse_ok(doc(c.cuerpo))).transform, c.esperada, c.que);
}

TEST(Mezcla, DeGruposYFormas) {
  using B = filter::BlendMode;
  Tree t = parse_ok(doc(R"~(<g id="a" style="mix-blend-mode: multiply"><rect width="4" height="4"/></g>)~"
                        R"~(<g id="b" mix-blend-mode="color-dodge"><rect width="4" height="4"/></g>)~"
                        R"~(<rect id="c" width="4" height="4" style="mix-blend-mode: luminosity"/>)~"
                        R"~(<g id="d" style="mix-blend-mode: plus-darker"><rect width="4" height="4"/></g>)~"
                        R"~(<g id="e" style="mix-blend-mode: screen"><g id="f"><rect width="4" height="4"/></g></g>)~"));
  EXPECT_EQ(find<Group>(t.root, "a")->blend_mode, B::Multiply);
  EXPECT_EQ(find<Group>(t.root, "b")->blend_mode, B::ColorDodge);
  // A shape with its own blend mode gets a group that carries it.
  const Group* c = find<Group>(t.root, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->blend_mode, B::Luminosity);
  EXPECT_EQ(find<Group>(t.root, "d")->blend_mode, B::Normal);  // not a mode: ignored
  EXPECT_EQ(find<Group>(t.root, "f")->blend_mode, B::Normal);  // not inherited
}

// context-fill and context-stroke name the paints of the use that instantiates the content,
// also through a use inside it; outside a use they are none.
TEST(Contexto, PinturasDelUse) {
  Tree t = parse_ok(doc(R"~(<defs><g id="s"><rect id="t" width="4" height="4" fill="context-stroke" stroke="context-fill"/></g>)~"
                        R"~(<g id="n"><use href="#s" fill="context-fill" stroke="#00f"/></g></defs>)~"
                        R"~(<use href="#s" fill="#f00" stroke="#0f0"/><use href="#n" fill="#ff0"/><use href="#s" style="color: #123456" fill="currentColor"/>)~"
                        R"~(<rect id="fuera" width="4" height="4" fill="context-fill" stroke="#000"/>)~"));
  const auto ps = paths(t);
  ASSERT_EQ(ps.size(), 4u);
  auto color = [](const std::optional<Fill>& f) { return f ? std::optional(std::get<Color>(f->paint)) : std::nullopt; };
  auto trazo = [](const std::optional<Stroke>& f) { return f ? std::optional(std::get<Color>(f->paint)) : std::nullopt; };
  EXPECT_EQ(color(ps[0]->fill), (Color{0, 255, 0}));
  EXPECT_EQ(trazo(ps[0]->stroke), (Color{255, 0, 0}));
  EXPECT_EQ(color(ps[1]->fill), (Color{0, 0, 255}));  // the inner use's stroke
  EXPECT_EQ(trazo(ps[1]->stroke), (Color{255, 255, 0}));  // its fill, the outer use's
  EXPECT_EQ(trazo(ps[2]->stroke), (Color{0x12, 0x34, 0x56}));  // currentColor at the use
  EXPECT_FALSE(ps[3]->fill);
}

// A filter's href: the attributes it leaves out and, when it has none, the primitives come from
// the filter it names, along the chain; a cycle ends the chain.
TEST(FiltroHref, HeredaRegionUnidadesYPrimitivas) {
  Tree t = parse_ok(doc(
      R"~(<filter id="a" filterUnits="userSpaceOnUse" x="1" y="2" width="50" height="60"><feGaussianBlur stdDeviation="3"/></filter>)~"
      R"~(<filter id="b" xlink:href="#a" width="70"/><filter id="c" href="#b"><feOffset dx="4"/></filter>)~"
      R"~(<filter id="d" href="#e"/><filter id="e" href="#d"><feFlood/></filter>)~"
      R"~(<g id="gb" filter="url(#b)"><rect width="8" height="8"/></g><g id="gc" filter="url(#c)"><rect width="8" height="8"/></g>)~"
      R"~(<g id="gd" filter="url(#d)"><rect width="8" height="8"/></g>)~"));
  const Group* gb = find<Group>(t.root, "gb");
  ASSERT_TRUE(gb && gb->filters.size() == 1);
  const filter::Filter& b = *gb->filters[0];
  EXPECT_EQ(b.rect, (filter::Region{1, 2, 71, 62}));
  ASSERT_EQ(b.primitives.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<filter::GaussianBlur>(b.primitives[0].kind));
  const Group* gc = find<Group>(t.root, "gc");
  ASSERT_TRUE(gc && gc->filters.size() == 1);
  EXPECT_EQ(gc->filters[0]->rect, (filter::Region{1, 2, 71, 62}));  // two links down
  ASSERT_EQ(gc->filters[0]->primitives.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<filter::Offset>(gc->filters[0]->primitives[0].kind));  // its own
  const Group* gd = find<Group>(t.root, "gd");
  ASSERT_TRUE(gd && gd->filters.size() == 1);
  ASSERT_EQ(gd->filters[0]->primitives.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<filter::Flood>(gd->filters[0]->primitives[0].kind));
}

}  // namespace
