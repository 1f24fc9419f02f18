// Hostile and broken documents are refused with a reason, without being worked through.
#include <fmt/core.h>

#include <sys/resource.h>

#include <functional>

#include "convert.hpp"
#include "hostile_docs.hpp"
#include "svg_test_util.hpp"

namespace {

using namespace svg_test;

std::string billion_laughs() {
  std::string dtd = "<!DOCTYPE svg [\n<!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i)
    dtd += fmt::format("<!ENTITY lol{} \"{}\">\n", i, [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += i == 1 ? "&lol;" : fmt::format("&lol{};", i - 1);
      return s;
    }());
  return "<?xml version=\"1.0\"?>\n" + dtd + "]>\n" + doc("<text>&lol9;</text>");
}

// A descendant selector that can never match makes a naive matcher try every combination
// of ancestors.
std::string catastrophic_selectors() {
  std::string sel = "nothing";
  for (int i = 0; i < 20; ++i) sel += " g";
  std::string css;
  for (int i = 0; i < 50; ++i) css += sel + fmt::format(" rect.c{} {{ fill: red }}\n", i);
  std::string body;
  for (int i = 0; i < 60; ++i) body += "<g>";
  body += R"(<rect class="c0 c1 c2 c3 c4 c5 c6 c7 c8 c9" width="1" height="1"/>)";
  for (int i = 0; i < 60; ++i) body += "</g>";
  return doc("<style>" + css + "</style>" + body);
}


struct Hostile {
  const char* name;
  std::function<std::string()> make;
  const char* reason;  // part of the error's text
  friend void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }
};

class Refused : public testing::TestWithParam<Hostile> {};

TEST_P(Refused, WithItsReason) {
  const std::string text = GetParam().make();
  auto t = parse_text(text);
  ASSERT_FALSE(t) << GetParam().name << " was accepted";
  EXPECT_NE(t.error().mensaje().find(GetParam().reason), std::string::npos) << t.error().mensaje();
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, Refused,
    testing::Values(
        Hostile{"entity_expansion", billion_laughs, "el DOCTYPE declara entidades"},
        Hostile{"parameter_entity",
                [] { return "<!DOCTYPE svg [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>" + doc(""); },
                "el DOCTYPE declara entidades"},
        Hostile{"use_bomb", [] { return doc(hostile::use_bomb_body()); }, "los <use> expanden el dibujo a más de 1000000 elementos"},
        Hostile{"use_self", [] { return doc(R"(<g id="a"><use xlink:href="#a"/></g>)"); }, "se contiene a sí mismo"},
        Hostile{"use_cycle",
                [] { return doc(R"(<use id="u1" href="#u2"/><use id="u2" href="#u1"/>)"); },
                "se contiene a sí mismo"},
        Hostile{"size_1e9", [] { return doc("", R"(width="1e9" height="10")"); }, "el documento mide 1000000000 × 10 px"},
        Hostile{"size_view_box", [] { return doc("", R"(viewBox="0 0 40000 10")"); }, "el documento mide 40000 × 10 px"},
        Hostile{"too_many_pixels", [] { return doc("", R"(width="20000" height="20000")"); }, "268435456 píxeles"},
        Hostile{"zero_size", [] { return doc("", R"(width="0" height="10")"); }, "no tiene un tamaño válido"},
        // Positive as a double, nothing as the tree's float.
        Hostile{"size_below_float", [] { return doc("", R"(height="48" viewBox="0 0 32 2e60")"); },
                "no tiene un tamaño válido"},
        Hostile{"size_below_float_tall", [] { return doc("", R"(width="48" viewBox="0 0 2e60 32")"); },
                "no tiene un tamaño válido"},
        Hostile{"nesting_100000", [] { return doc(hostile::nested_groups_body(100000)); }, "anidados a más de 256 niveles"},
        Hostile{"gzip_bomb", hostile::gzip_bomb,
                "descomprimido supera 32 MiB"},
        Hostile{"gzip_truncated", [] { return hostile::gzip(doc("<rect/>")).substr(0, 20); }, "dañado o incompleto"},
        Hostile{"text_over_32_mib", [] {
                  std::string s((32u << 20) + 1, ' ');
                  s.replace(0, 5, "<svg>");
                  return s;
                }, "el documento supera 32 MiB"},
        Hostile{"selectors", catastrophic_selectors, "hojas de estilo son demasiado costosas"},
        Hostile{"many_tiny_elements", [] {
                  std::string s;
                  for (int i = 0; i < 2'100'000; ++i) s += "<g/>";
                  return doc(s);
                }, "más de 1000000 elementos"},
        // What a careless writer leaves in names must not slip through as text.
        Hostile{"undeclared_entity", [] { return doc(R"(<rect width="&w;" height="5"/>)"); },
                "referencia a una entidad no declarada"},
        Hostile{"bare_ampersand", [] { return doc(R"(<filter id="f"><feFlood result="a&b"/></filter>)"); },
                "referencia a una entidad no declarada"},
        Hostile{"nul_character_reference", [] { return doc(R"(<g id="&#0;"/>)"); },
                "referencia a una entidad no declarada"},
        Hostile{"less_than_in_attribute", [] { return doc(R"(<filter id="f"><feFlood result="a<b"/></filter>)"); },
                "«<» dentro de un atributo"},
        Hostile{"quote_in_attribute", [] { return doc(R"(<filter id="f"><feFlood result="a"b"/></filter>)"); },
                "atributo mal formado"},
        Hostile{"repeated_attribute", [] { return doc(R"(<rect width="1" width="2"/>)"); }, "un atributo repetido"},
        Hostile{"not_xml", [] { return std::string("\x89PNG\r\n\x1a\n", 8); }, "byte"},
        Hostile{"mismatched_tags", [] { return std::string("<svg><g></svg>"); }, "etiqueta de cierre"},
        Hostile{"empty", [] { return std::string(); }, "vacío"},
        Hostile{"html_root", [] { return std::string(R"(<html xmlns="http://www.w3.org/1999/xhtml"/>)"); },
                "el elemento raíz no es <svg>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Accepted, DoctypeWithoutEntitiesAndPredefinedReferences) {
  // The public SVG 1.1 DTD is named, never fetched; the predefined entities and character
  // references are decoded.
  const std::string text =
      R"(<?xml version="1.0" standalone="no"?>)"
      R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)" +
      doc(R"(<style>rect[id="a&amp;b"] { fill: #00F }</style>)"
          R"(<rect id="a&amp;b" width="&#53;" height="&#x35;"/><rect id="&lt;&quot;&#xE9;" width="5" height="5"/>)");
  Tree t = parse_ok(text);
  const Path* r = find<Path>(t.root, "a&b");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->bounding_box, (platform::geometry::Rect{0, 0, 5, 5}));
  EXPECT_EQ(std::get<Color>(r->fill->paint), (Color{0, 0, 255}));
  EXPECT_NE(find<Path>(t.root, "<\"\xC3\xA9"), nullptr);
}

TEST(Accepted, GzipCompressedDocument) {
  Tree t = parse_ok(hostile::gzip(doc(R"(<rect id="r" width="5" height="5"/>)", R"(width="30" height="20")")));
  EXPECT_EQ(t.width, 30);
  EXPECT_EQ(t.height, 20);
  EXPECT_NE(find<Path>(t.root, "r"), nullptr);
}

TEST(Accepted, DeepButBoundedNestingAndManyUses) {
  EXPECT_TRUE(parse_text(doc(hostile::nested_groups_body(200))));
  std::string body = R"(<defs><rect id="r" width="1" height="1"/></defs>)";
  for (int i = 0; i < 2000; ++i) body += R"(<use href="#r"/>)";
  Tree t = parse_ok(doc(body));
  EXPECT_EQ(paths(t).size(), 2000u);
}

// The memory bound, with a small limit: one long path instantiated a few times.
TEST(TreeBudget, StopsTheWalkOnceTheTreeWouldBeTooLarge) {
  std::string d = "M0 0";
  for (int i = 0; i < 10000; ++i) d += "l1 1";
  std::string body = R"(<defs><path id="p" stroke="black" d=")" + d + R"("/></defs>)";
  for (int i = 0; i < 4; ++i) body += R"(<use xlink:href="#p"/>)";
  const std::string text = doc(body);
  auto loaded = Document::load(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(build_tree(*loaded, std::size_t{4} << 20));
  auto t = build_tree(*loaded, std::size_t{1} << 20);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().mensaje(), "el dibujo ocuparía más de 1 MiB");
}

}  // namespace

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

// Inputs are resolved by name in constant time: a filter of 100,000 primitives whose inputs
// name no result (but look like the generated names) took half a minute when each one compared
// every earlier result's name (quadratic), and takes about a second now.
TEST(LinearWork, FilterInputsAreFoundWithoutScanningEarlierResults) {
  std::string body = R"(<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="10" height="10">)";
  for (int i = 0; i < 100000; ++i) body += R"(<feOffset in="result00000"/>)";
  body += R"~(</filter><g filter="url(#f)"><rect width="10" height="10"/></g>)~";
  const std::string text = doc(body);
  const double t0 = cpu_seconds();
  Tree t = parse_ok(text);
  const double cpu = cpu_seconds() - t0;
  const auto* g = std::get_if<Group>(&t.root.children.at(0));
  ASSERT_TRUE(g && g->filters.size() == 1);
  const auto& prims = g->filters[0]->primitives;
  ASSERT_EQ(prims.size(), 100000u);
  EXPECT_EQ(std::get<filter::Offset>(prims[0].kind).input, filter::Input{filter::SourceGraphic{}});
  EXPECT_EQ(std::get<filter::Offset>(prims[99999].kind).input, filter::Input{filter::Reference{prims[99998].result}});
  EXPECT_LT(cpu, 8.0);
}
