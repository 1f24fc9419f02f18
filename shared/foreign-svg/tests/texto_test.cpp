// Text imported with the system's fonts, against rsvg-convert drawing the same file with the same
// fonts: a private fontconfig configuration lists only the Debian font files named here, for this
// process and for rsvg-convert alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "comun.hpp"
#include "importar_interno.hpp"
#include "platform/codecs.hpp"
#include "platform/pixmap.hpp"
#include "platform/testkit/fuentes.hpp"
#include "platform/testkit/proceso.hpp"

namespace {

namespace fs = std::filesystem;

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
using foreign_svg::NodoSvg;
using morvex_core::ComandoPath;
using morvex_core::ParamsVector;

constexpr const char* kFuentes[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
};

// Debian's own rules, as a desktop has them: the metric-compatible aliases, the generic
// families' members, and the default sans-serif for a list that names no generic family.
constexpr const char* kReglas[] = {
    "/etc/fonts/conf.d/30-metric-aliases.conf",
    "/etc/fonts/conf.d/45-latin.conf",
    "/etc/fonts/conf.d/49-sansserif.conf",
    "/etc/fonts/conf.d/60-latin.conf",
};

// The private configuration, made once per process before anything asks fontconfig.
const fs::path& carpeta() {
  static const fs::path dir = platform::testkit::crear_fontconfig_privado(
      "morvex-texto-svg", {std::begin(kFuentes), std::end(kFuentes)},
      {{"sans-serif", "DejaVu Sans"},
       {"serif", "Liberation Serif"},
       {"monospace", "Liberation Mono"},
       {"Times New Roman", "Liberation Serif"}},
      {std::begin(kReglas), std::end(kReglas)});
  return dir;
}

bool hay_rsvg() { return platform::testkit::run({"rsvg-convert", "--version"}) == 0; }

struct Imagen {
  std::uint32_t ancho = 0, alto = 0;
  std::vector<bool> tinta;  // alpha at least half
};

Imagen tinta_de(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
  Imagen im{w, h, std::vector<bool>(std::size_t{w} * h)};
  for (std::size_t i = 0; i < im.tinta.size(); ++i) im.tinta[i] = rgba[i * 4 + 3] >= 128;
  return im;
}

Imagen por_rsvg(const std::string& svg, const std::string& nombre) {
  const fs::path entrada = carpeta() / (nombre + ".svg"), salida = carpeta() / (nombre + ".png");
  std::ofstream(entrada) << svg;
  const int rc = platform::testkit::run({"env", "FONTCONFIG_FILE=" + (carpeta() / "fonts.conf").string(),
                                         "rsvg-convert", "-o", salida.string(), entrada.string()});
  EXPECT_EQ(rc, 0);
  auto png = platform::codecs::decode_file(salida);
  if (!png) {
    ADD_FAILURE() << "rsvg-convert wrote no image for " << nombre;
    return {};
  }
  return tinta_de(png->width, png->height, png->pixels);
}

platform::geometry::BezPath contorno(const ParamsVector& v) {
  platform::geometry::BezPath p;
  for (const ComandoPath& c : v.comandos)
    std::visit(overloaded{[&](const ComandoPath::MoverA& m) { p.move_to({m.x, m.y}); },
                          [&](const ComandoPath::LineaA& l) { p.line_to({l.x, l.y}); },
                          [&](const ComandoPath::CurvaA& q) { p.curve_to({q.x1, q.y1}, {q.x2, q.y2}, {q.x, q.y}); },
                          [&](const ComandoPath::Cerrar&) { p.close_path(); }},
               c);
  return p;
}

// The import's shapes drawn as the editor's vector layers are: fill, then stroke.
Imagen por_importacion(const foreign_svg::SvgImportado& s) {
  namespace px = platform::pixmap;
  auto lienzo = px::Pixmap::try_create(s.ancho, s.alto);
  if (!lienzo) return {};
  for (const ParamsVector& v : s.vectores) {
    const auto p = contorno(v);
    if (v.relleno)
      lienzo->fill_path(p, px::Color::from_rgba8((*v.relleno)[0], (*v.relleno)[1], (*v.relleno)[2], (*v.relleno)[3]),
                        v.regla == morvex_core::ReglaRelleno::ParImpar ? px::FillRule::EvenOdd : px::FillRule::NonZero);
    if (v.trazo && v.ancho_trazo > 0) {
      px::Stroke st;
      st.width = v.ancho_trazo;
      lienzo->stroke_path(p, px::Color::from_rgba8((*v.trazo)[0], (*v.trazo)[1], (*v.trazo)[2], (*v.trazo)[3]), st);
    }
  }
  return tinta_de(s.ancho, s.alto, lienzo->data());
}

struct Caja {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};
Caja caja(const Imagen& im) {
  Caja c{int(im.ancho), int(im.alto), -1, -1};
  for (std::uint32_t y = 0; y < im.alto; ++y)
    for (std::uint32_t x = 0; x < im.ancho; ++x)
      if (im.tinta[std::size_t{y} * im.ancho + x])
        c.x0 = std::min(c.x0, int(x)), c.y0 = std::min(c.y0, int(y)), c.x1 = std::max(c.x1, int(x)),
        c.y1 = std::max(c.y1, int(y));
  return c;
}

double iou(const Imagen& a, const Imagen& b) {
  std::size_t inter = 0, uni = 0;
  for (std::size_t i = 0; i < a.tinta.size(); ++i) {
    inter += a.tinta[i] && b.tinta[i];
    uni += a.tinta[i] || b.tinta[i];
  }
  return uni == 0 ? 0 : double(inter) / double(uni);
}

foreign_svg::SvgImportado con_fuentes(const std::string& svg) {
  carpeta();
  auto r = foreign_svg::importar_svg_con_fuentes_del_sistema(prueba::bytes(svg));
  if (!r) {
    ADD_FAILURE() << r.error().mensaje();
    return {};
  }
  return std::move(*r);
}

std::string doc_320x80(const std::string& cuerpo) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="80">)" + cuerpo + "</svg>";
}

// Our picture over white against another program's (straight alpha, also over white), pixel by
// pixel: the share of pixels whose channels differ by more than 48 levels, and the mean
// difference.
struct Diferencia {
  double sobre_48 = 1, media = 255;
};

Diferencia comparar_con(const foreign_svg::SvgImportado& s, const fs::path& png) {
  namespace px = platform::pixmap;
  auto ref = platform::codecs::decode_file(png);
  auto lienzo = px::Pixmap::try_create(s.ancho, s.alto);
  if (!ref || !lienzo || ref->width != s.ancho || ref->height != s.alto) {
    ADD_FAILURE() << "no picture to compare with " << png;
    return {};
  }
  for (const ParamsVector& v : s.vectores) {
    const auto p = contorno(v);
    if (v.relleno)
      lienzo->fill_path(p, px::Color::from_rgba8((*v.relleno)[0], (*v.relleno)[1], (*v.relleno)[2], (*v.relleno)[3]),
                        v.regla == morvex_core::ReglaRelleno::ParImpar ? px::FillRule::EvenOdd : px::FillRule::NonZero);
    if (v.trazo && v.ancho_trazo > 0) {
      px::Stroke st;
      st.width = v.ancho_trazo;
      lienzo->stroke_path(p, px::Color::from_rgba8((*v.trazo)[0], (*v.trazo)[1], (*v.trazo)[2], (*v.trazo)[3]), st);
    }
  }
  const auto nuestra = lienzo->data();
  std::size_t fuera = 0;
  double suma = 0;
  const std::size_t n = std::size_t{s.ancho} * s.alto;
  for (std::size_t i = 0; i < n; ++i) {
    int peor = 0;
    const int a = nuestra[i * 4 + 3], ra = ref->pixels[i * 4 + 3];
    for (int k = 0; k < 3; ++k) {
      // Premultiplied over white, and straight over white.
      const int c = nuestra[i * 4 + k] + 255 - a;
      const int r = (ref->pixels[i * 4 + k] * ra + 255 * (255 - ra) + 127) / 255;
      const int d = std::abs(c - r);
      peor = std::max(peor, d);
      suma += d;
    }
    fuera += peor > 48;
  }
  return {double(fuera) / double(n), suma / double(n * 3)};
}

TEST(TextoConFuentes, ComoRsvg) {
  if (!hay_rsvg()) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
  struct Caso {
    const char* nombre;
    std::string cuerpo;
  };
  const std::vector<Caso> casos = {
      {"simple", R"(<text x="10" y="50" font-family="DejaVu Sans" font-size="28">Hamburgefonstiv</text>)"},
      {"negrita", R"(<text x="10" y="50" font-family="Liberation Sans" font-size="30" font-weight="bold">Negrita 700</text>)"},
      {"cursiva", R"(<text x="10" y="50" font-family="Liberation Sans" font-size="30" font-style="italic">Cursiva ágil</text>)"},
      {"generica_serif", R"(<text x="10" y="50" font-family="No Such Face, serif" font-size="30">Serif por defecto</text>)"},
      {"generica_mono", R"(<text x="10" y="50" style="font-family: monospace; font-size: 26px">mono_space()</text>)"},
      {"lista_de_familias", R"(<text x="10" y="50" font-family="'Missing One', 'Liberation Sans', serif" font-size="30">Lista</text>)"},
      {"anclaje_medio", R"(<text x="160" y="50" text-anchor="middle" font-family="DejaVu Sans" font-size="28">centrado</text>)"},
      {"anclaje_final", R"(<text x="310" y="50" text-anchor="end" font-family="DejaVu Sans" font-size="28">al final</text>)"},
      {"tspan_dx_dy", R"(<text x="10" y="50" font-family="DejaVu Sans" font-size="24">ab<tspan dx="12" dy="-10" font-weight="bold">cd</tspan>ef</text>)"},
      {"tspan_x_y", R"(<text font-family="Liberation Sans" font-size="22"><tspan x="10" y="30">primera</tspan><tspan x="150" y="65">segunda</tspan></text>)"},
      {"espaciado", R"(<text x="10" y="50" font-family="DejaVu Sans" font-size="24" letter-spacing="4">espaciado</text>)"},
      {"preservar", R"(<text x="10" y="50" font-family="DejaVu Sans" font-size="24" xml:space="preserve">a    b  c</text>)"},
      {"espacios", "<text x=\"10\" y=\"50\" font-family=\"DejaVu Sans\" font-size=\"24\">\n   uno\n\t  dos   </text>"},
      {"trazo", R"(<text x="10" y="60" font-family="DejaVu Sans" font-size="48" font-weight="bold" fill="none" stroke="#000" stroke-width="2">Trazo</text>)"},
      {"transformado", R"~(<text transform="translate(20 10) rotate(8) scale(1.2)" x="0" y="40" font-family="Liberation Serif" font-size="26">girado</text>)~"},
      {"tamano_relativo", R"(<g font-size="20"><text x="10" y="50" font-family="DejaVu Sans">a<tspan font-size="150%">b</tspan><tspan font-size="0.5em">c</tspan></text></g>)"},
      // Families the machine lacks, set where fontconfig's rules set them.
      {"arial", R"(<text x="10" y="50" font-family="Arial" font-size="30">Arial Hamburg</text>)"},
      {"arial_serif", R"(<text x="10" y="50" font-family="Arial, serif" font-size="30">Arial Hamburg</text>)"},
      {"helvetica", R"(<text x="10" y="50" font-family="Helvetica, Arial, sans-serif" font-size="30">Helvetica 123</text>)"},
      {"noto_sans", R"(<text x="10" y="50" font-family="'Noto Sans'" font-size="30">Noto Sans ágil</text>)"},
      {"desconocida", R"(<text x="10" y="50" font-family="Zzyzx Grotesk" font-size="30">Desconocida</text>)"},
      {"sin_familia", R"(<text x="10" y="50" font-size="30">Sin familia</text>)"},
      // A tref stands for the text it names, in its own style.
      {"tref", R"(<defs><text id="r">refe<tspan>rido</tspan></text></defs><text x="10" y="50" font-family="DejaVu Sans")"
               R"( font-size="26">a <tref xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="#r" font-weight="bold"/> b</text>)"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string svg = doc_320x80(c.cuerpo);
    const auto importado = con_fuentes(svg);
    const Imagen nuestra = por_importacion(importado), oraculo = por_rsvg(svg, c.nombre);
    const Diferencia d = comparar_con(importado, carpeta() / (std::string(c.nombre) + ".png"));
    std::printf("%-18s sobre 48: %.4f  media: %.3f\n", c.nombre, d.sobre_48, d.media);
    ASSERT_EQ(nuestra.tinta.size(), oraculo.tinta.size());
    const double parecido = iou(nuestra, oraculo);
    EXPECT_GE(parecido, 0.95);
    const Caja a = caja(nuestra), b = caja(oraculo);
    EXPECT_GE(a.x1, a.x0) << "nothing drawn";
    EXPECT_LE(std::abs(a.x0 - b.x0), 1) << a.x0 << " vs " << b.x0;
    EXPECT_LE(std::abs(a.y0 - b.y0), 1) << a.y0 << " vs " << b.y0;
    EXPECT_LE(std::abs(a.x1 - b.x1), 1) << a.x1 << " vs " << b.x1;
    EXPECT_LE(std::abs(a.y1 - b.y1), 1) << a.y1 << " vs " << b.y1;
  }
}

// A family the machine lacks is named in the report with the family it was set in; one the
// machine has, a generic family, or a list whose later family is present, is not.
TEST(TextoConFuentes, FuentesSustituidasEnElInforme) {
  if (!std::filesystem::exists(kFuentes[7])) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  const auto s = con_fuentes(doc_320x80(
      R"(<text x="1" y="20" font-family="Arial">a</text><text x="1" y="40" font-family="Helvetica, sans-serif">b</text>)"
      R"(<text x="1" y="60" font-family="Zzyzx">c</text><text font-family="arial">d</text>)"
      R"(<text font-family="DejaVu Sans">e</text><text font-family="serif">f</text>)"
      R"(<text font-family="Missing One, Liberation Sans">g</text><text>h</text>)"));
  // What fc-match answers through the same configuration (a bare dash would start the size).
  auto fc_match = [](const std::string& lista) {
    platform::testkit::Child c({"fc-match", "-f", "%{family[0]}", lista});
    std::vector<std::string> lineas;
    EXPECT_EQ(c.finish(&lineas), 0);
    return lineas.empty() ? std::string() : lineas[0];
  };
  EXPECT_EQ(fc_match("Arial"), "Liberation Sans");
  EXPECT_EQ(s.fuentes_sustituidas,
            (std::vector<std::string>{"Arial → " + fc_match("Arial"), "Helvetica → " + fc_match("Helvetica,sans\\-serif"),
                                      "Zzyzx → " + fc_match("Zzyzx")}));
  EXPECT_TRUE(s.texto_sin_dibujar.empty());
}

// What the layout does not follow is named, each once; what it follows is not.
TEST(TextoConFuentes, LoQueNoSeDibujaSeNombra) {
  const auto s = con_fuentes(doc_320x80(
      R"(<path id="p" d="M10 50H300"/><text font-family="DejaVu Sans" writing-mode="tb">ab</text>)"
      R"(<text font-family="DejaVu Sans" style="dominant-baseline: middle">c<textPath href="#p">d</textPath></text>)"
      R"(<text font-family="DejaVu Sans"><textPath href="#nada">d</textPath></text>)"
      R"(<text font-family="DejaVu Sans" writing-mode="lr" alignment-baseline="baseline">e<title>t</title></text>)"
      R"(<text font-family="DejaVu Sans">e<tspan alignment-baseline="middle">f</tspan></text>)"
      R"(<text font-family="DejaVu Sans" writing-mode="tb">f<tref href="#p"/></text>)"
      R"(<text font-family="DejaVu Sans">g<tspan writing-mode="tb">h</tspan></text>)"
      R"(<text font-family="DejaVu Sans" writing-mode="tb" text-decoration="underline">i</text>)"
      R"(<text font-family="DejaVu Sans" text-decoration="underline">j</text>)"));
  EXPECT_EQ(s.texto_sin_dibujar,
            (std::vector<std::string>{"textPath", "alignment-baseline", "writing-mode", "text-decoration"}));
}

// Text laid out to the letter, against Chromium's pictures of the same files with the same
// fonts, unhinted (tests/data/texto/referencias.py wrote both).
TEST(TextoConFuentes, MaquetacionComoChromium) {
  struct Caso {
    const char* nombre;
    double sobre_48 = 0.01, media = 2.0;
  };
  // Plain glyphs differ by 0.05 % and 0.6 levels (the two rasterisers' edges). Chromium skips
  // the ink of descenders under an underline; glyphs turned along curves put their edges on
  // other pixels than ours.
  for (const Caso& c : {Caso{"llano"}, Caso{"listas"}, Caso{"giro"}, Caso{"espaciado"}, Caso{"sin_ligaduras"}, Caso{"decoracion"},
                        Caso{"desplazamiento"}, Caso{"longitud"}, Caso{"linea_base"}, Caso{"trayecto", 0.03, 4.5},
                        Caso{"vertical"}}) {
    SCOPED_TRACE(c.nombre);
    const fs::path base = fs::path(TEST_DATA_DIR) / "texto" / c.nombre;
    std::ifstream f(base.string() + ".svg", std::ios::binary);
    const std::string svg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(svg.empty());
    const Diferencia d = comparar_con(con_fuentes(svg), base.string() + ".png");
    std::printf("%-16s sobre 48: %.4f  media: %.3f\n", c.nombre, d.sobre_48, d.media);
    EXPECT_LE(d.sobre_48, c.sobre_48);
    EXPECT_LE(d.media, c.media);
  }
}

// The shape of the result: one group per text, named by its id or "texto", with the text's
// opacity, holding one shape per span with that span's paint; the plain import drops it.
TEST(TextoConFuentes, GrupoDelTexto) {
  const std::string svg = doc_320x80(
      R"(<text x="10" y="40" font-family="DejaVu Sans" opacity="0.5" fill="#ff0000">ab<tspan fill="#0000ff" stroke="#00ff00" stroke-width="2">cd</tspan></text>)"
      R"(<text id="titulo" x="10" y="70" font-family="DejaVu Sans">x</text><text x="1" y="1"> </text>)");
  const auto s = con_fuentes(svg);
  ASSERT_EQ(s.nodos.size(), 2u);
  const auto& g = std::get<NodoSvg::Grupo>(s.nodos[0]);
  EXPECT_EQ(g.nombre, "texto");
  EXPECT_EQ(g.opacidad, 0.5f);
  ASSERT_EQ(g.hijos.size(), 2u);
  const auto& rojo = std::get<NodoSvg::Path>(g.hijos[0]).params;
  const auto& azul = std::get<NodoSvg::Path>(g.hijos[1]).params;
  EXPECT_EQ(rojo.relleno, (morvex_core::Color{255, 0, 0, 255}));
  EXPECT_FALSE(rojo.trazo);
  EXPECT_EQ(azul.relleno, (morvex_core::Color{0, 0, 255, 255}));
  EXPECT_EQ(azul.trazo, (morvex_core::Color{0, 255, 0, 255}));
  EXPECT_EQ(azul.ancho_trazo, 2.0f);
  EXPECT_EQ(std::get<NodoSvg::Grupo>(s.nodos[1]).nombre, "titulo");
  EXPECT_EQ(s.vectores.size(), 3u);

  const auto sin = prueba::importar(svg);
  EXPECT_TRUE(sin.nodos.empty());
  EXPECT_TRUE(sin.vectores.empty());
}

// The fonts are loaded once whoever asks first; imports on several threads take turns on them
// and agree with one on its own.
TEST(TextoConFuentes, VariosHilos) {
  carpeta();
  const std::string svg =
      doc_320x80(R"(<text x="10" y="40" font-family="DejaVu Sans, sans-serif" font-size="20">hilos 1234</text>)");
  std::vector<std::optional<foreign_svg::SvgImportado>> res(4);
  {
    std::vector<std::jthread> hilos;
    for (auto& r : res)
      hilos.emplace_back([&r, &svg] {
        if (auto x = foreign_svg::importar_svg_con_fuentes_del_sistema(prueba::bytes(svg))) r = std::move(*x);
      });
  }
  const auto solo = con_fuentes(svg);
  ASSERT_FALSE(solo.vectores.empty());
  for (const auto& r : res) {
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, solo);
  }
}

// Hostile text stays within the import's bounds: refused with a reason, or bounded.
TEST(TextoConFuentes, TextoHostil) {
  carpeta();
  auto importar = [](const std::string& svg) { return foreign_svg::importar_svg_con_fuentes_del_sistema(prueba::bytes(svg)); };
  // Thousands of tspans: within the elements an import may draw, one shape each.
  std::string muchos;
  for (int i = 0; i < 3000; ++i) muchos += "<tspan>" + std::string(1, char('a' + i % 26)) + "</tspan>";
  auto r = importar(doc_320x80(R"(<text x="0" y="40" font-family="DejaVu Sans" font-size="4">)" + muchos + "</text>"));
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_EQ(r->vectores.size(), 3000u);
  // More tspans than that are refused as too many elements.
  std::string demasiados;
  for (std::uint64_t i = 0; i <= foreign_svg::kMaxElementosSvg; ++i) demasiados += "<tspan>a</tspan>";
  r = importar(doc_320x80("<text>" + demasiados + "</text>"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().mensaje().find("elementos"), std::string::npos) << r.error().mensaje();
  // A very long string: refused by the characters text may have.
  r = importar(doc_320x80(R"(<text font-family="DejaVu Sans">)" + std::string(300'000, 'W') + "</text>"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().mensaje().find("caracteres de texto"), std::string::npos) << r.error().mensaje();
  // A huge size draws glyphs the size of the largest font size allowed, and the painted area
  // is bounded by the canvas.
  r = importar(doc_320x80(R"(<text x="0" y="40" font-family="DejaVu Sans" font-size="1e30">WWWW</text>)"));
  if (r) {
    for (const auto& v : r->vectores)
      for (const auto& c : v.comandos) {
        if (const auto* m = std::get_if<ComandoPath::MoverA>(&c)) {
          EXPECT_TRUE(std::isfinite(m->x) && std::isfinite(m->y));
        }
      }
  } else {
    EXPECT_NE(r.error().mensaje().find("píxeles"), std::string::npos) << r.error().mensaje();
  }
}

}  // namespace
