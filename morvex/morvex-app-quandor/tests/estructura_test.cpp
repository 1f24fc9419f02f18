// Layer structure operations and their arms: fill, shadow, merge down, selection to a layer,
// files added as layers, text on a shape, text to outlines and the pixel booleans; where each
// new layer lands, what it holds, the status texts, one undo step per operation and the
// refusals that leave canvas and history alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "morvex_render/componer.hpp"
#include "ops/capas/estructura.hpp"
#include "ops/capas/estructura_mensajes.hpp"
#include "platform/codecs.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::ClaseCapa;
using morvex_core::ModoFusion;
namespace cap = morvex::ops::capas;
namespace arm = morvex::ops::capas::mensajes_estructura;
using vandu_localize::t;
using vandu_localize::t_args;

// The bytes are found through the layer's hash, so pass the layer as it stands now. A copy of the
// layer taken before an operation still names its earlier pixels.
std::vector<std::uint8_t> pixeles(model::Model& m, const Capa& c) { return banco::bytes_de(m, c.hash); }
model::Color pixel(model::Model& m, const Capa& c, std::uint32_t x, std::uint32_t y) {
  return banco::pixel_de(m, c.hash, x, y);
}
using banco::nombres;

// The id must belong to a layer of the canvas, since the optional is dereferenced without a check.
// Tests that expect a layer to be gone compare `lienzo.capa(id)` with nullptr instead.
std::size_t indice(const model::Model& m, const model::Id& id) { return *model::indice_de(m.lienzo, id); }

using banco::Foto;
using banco::foto;
using banco::sin_cambios;

// Binary mode keeps line endings and invalid bytes exactly as given. The stream is a temporary,
// destroyed at the end of the statement, so the file is flushed and closed before the test opens
// it.
void escribir(const std::filesystem::path& ruta, const std::string& bytes) {
  std::ofstream(ruta, std::ios::binary) << bytes;
}

// Four bytes per pixel, with `w` widened first so that the product is computed in size_t.
// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// calling test goes on without the file.
void escribir_png(const std::filesystem::path& ruta, std::uint32_t w, std::uint32_t h, model::Color c) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + std::ptrdiff_t(i));
  auto png = platform::codecs::encode_png(px, w, h);
  ASSERT_TRUE(png.has_value());
  escribir(ruta, std::string(png->begin(), png->end()));
}

// `n` red rectangles side by side on a drawing of w × h.
std::string svg(std::uint32_t w, std::uint32_t h, int n) {
  // Rectangle i covers x from 10·i to 10·i + 8 over the full height, so three of them cover 0..8,
  // 10..18 and 20..28 with gaps of two. The pixel checks in the SVG tests rely on these numbers.
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" +
                  std::to_string(h) + "'>";
  for (int i = 0; i < n; ++i)
    s += "<rect x='" + std::to_string(i * 10) + "' y='0' width='8' height='" + std::to_string(h) + "' fill='#ff0000'/>";
  return s + "</svg>";
}

}  // namespace

// The active layer is the middle one of three, which tells "just above the active layer" apart
// from "on top of the stack". Without a chosen colour the fill is the opaque grey 128. The name
// carries only red, green and blue in capitals with leading zeros: {1, 171, 205, 40} gives
// #01ABCD, while the alpha of 40 shows only in the pixels.
TEST(EstructuraCapas, RellenoNombraYPintaElColor) {
  struct Caso { std::optional<model::Color> color; const char* nombre; model::Color px; };
  const Caso casos[] = {
      {std::nullopt, "relleno #808080", {128, 128, 128, 255}},
      {model::Color{255, 0, 16, 255}, "relleno #FF0010", {255, 0, 16, 255}},
      {model::Color{1, 171, 205, 40}, "relleno #01ABCD", {1, 171, 205, 40}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Lienzo b(6, 4);
    b.raster("a", {0, 0, 0, 255});
    const auto activa = b.raster("b", {0, 0, 0, 255});
    b.raster("c", {0, 0, 0, 255});
    model::Model m = std::move(b).modelo(activa);
    m.color = c.color;
    m = arm::agregar_relleno(std::move(m));
    EXPECT_EQ(nombres(m), (std::vector<std::string>{"a", "b", c.nombre, "c"}));
    EXPECT_EQ(model::capa_activa(m)->nombre, c.nombre);
    // (5, 3) is the last pixel of the 6 × 4 canvas, so a fill that stopped short of the far corner
    // would show here.
    EXPECT_EQ(pixel(m, m.lienzo.capas[2], 5, 3), c.px);
    EXPECT_EQ(m.estado, std::string("agregada '") + c.nombre + "'");
    // The arm has already closed its step. That is why the single undo below takes away the new
    // layer and nothing else, back to three.
    EXPECT_FALSE(m.pasos.abierto.has_value());
    ASSERT_TRUE(historial::aplicar_undo(m));
    EXPECT_EQ(m.lienzo.capas.size(), 3u);
  }
}

// The stack starts as fondo 0, g 1, hijo 2, tapa 3. A shadow takes the index of its source and
// pushes the source up by one, and it inherits the source's parent, so the shadow of a child stays
// inside the group. Both cases run on the same model, one after the other.
TEST(EstructuraCapas, SombraDebajoDeLaFuenteEnSuGrupo) {
  banco::Lienzo b(32, 32);
  const auto fondo = b.raster("fondo", {10, 200, 30, 255});
  const auto g = b.grupo("g");
  const auto hijo = b.raster("hijo", {0, 0, 255, 255}, g);
  b.raster("tapa", {0, 0, 0, 0});
  model::Model m = std::move(b).modelo();

  struct Caso { model::Id fuente; std::size_t donde; std::optional<model::Id> padre; };
  // The child sits at 2, and at 3 once the first shadow went in below everything.
  for (const Caso& c : {Caso{fondo, 0, std::nullopt}, Caso{hijo, 3, g}}) {
    // Copied rather than referenced, because inserting the shadow can move the layers of the
    // vector in memory.
    const std::string nombre = m.lienzo.capa(c.fuente)->nombre;
    ASSERT_EQ(indice(m, c.fuente), c.donde);
    SCOPED_TRACE(nombre);
    const std::size_t antes = m.lienzo.capas.size();
    ASSERT_TRUE(cap::agregar_sombra(m, c.fuente));
    ASSERT_EQ(m.lienzo.capas.size(), antes + 1);
    const Capa& sombra = m.lienzo.capas[c.donde];
    EXPECT_EQ(sombra.nombre, t_args("morvex-shadow-of", {{"nombre", nombre}}));
    EXPECT_EQ(sombra.padre, c.padre);
    EXPECT_EQ(indice(m, c.fuente), c.donde + 1);
    EXPECT_EQ(m.lienzo.capa(c.fuente)->padre, c.padre);
    EXPECT_EQ(m.capa_activa, sombra.id);
    EXPECT_EQ(m.estado, "sombra agregada (capa debajo)");
    // An opaque source: nothing where the offset brings no source, the shadow's alpha inside.
    EXPECT_EQ(pixel(m, sombra, 0, 0)[3], 0);
    EXPECT_EQ(pixel(m, sombra, 24, 24), (model::Color{0, 0, 0, 160}));
    // `agregar_sombra` is called directly here and not through an arm, so the test records the
    // step itself before the next case.
    historial::pushear_snapshot(m, std::nullopt);
  }

  // Without pixels of its own: refused with its text, nothing recorded.
  const Foto f = foto(m);
  // A group has no pixels to cast a shadow from. The default id below names no layer of this
  // canvas and must be refused just as quietly, with canvas and history left as they were.
  EXPECT_FALSE(cap::agregar_sombra(m, g));
  EXPECT_EQ(m.estado, t("morvex-shadow-no-buffer"));
  sin_cambios(m, f);
  EXPECT_FALSE(cap::agregar_sombra(m, model::Id{}));
  sin_cambios(m, f);
}

TEST(EstructuraCapas, CombinarAbajo) {
  // (upper visible, upper opacity, upper mode, inside a group): the result is what the two
  // show alone, Normal, opacity 1, outside any group, at the lower layer's place.
  struct Caso { const char* que; bool visible; float opacidad; ModoFusion modo; bool en_grupo; model::Color esperado; };
  // A hidden upper layer adds nothing, so the lower colour {200, 100, 0} survives. In the last row
  // that makes the opacity of 0.3 and the Multiply mode irrelevant as well. An opaque Normal upper
  // layer covers the lower one completely.
  const Caso casos[] = {
      {"oculta", false, 1.0f, ModoFusion::Normal, false, {200, 100, 0, 255}},
      {"opaca", true, 1.0f, ModoFusion::Normal, false, {0, 0, 200, 255}},
      {"en grupo", true, 1.0f, ModoFusion::Normal, true, {0, 0, 200, 255}},
      {"oculta en grupo", false, 0.3f, ModoFusion::Multiplicar, true, {200, 100, 0, 255}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    banco::Lienzo b(8, 8);
    b.raster("base", {9, 9, 9, 255});
    std::optional<model::Id> g;
    // With the group the stack is base 0, g 1, A 2, B 3 and the result lands at 2, but without a
    // parent. Without the group A is at 1 and so is the result.
    if (c.en_grupo) g = b.grupo("g");
    const auto abajo = b.raster("A", {200, 100, 0, 255}, g);
    const auto arriba = b.raster("B", {0, 0, 200, 255}, g);
    model::Model m = std::move(b).modelo();
    {
      Capa* u = m.lienzo.capa(arriba);
      u->visible = c.visible;
      u->opacidad = c.opacidad;
      u->modo = c.modo;
      if (g) {
        // The group's own look must not reach the merged pixels.
        Capa* gg = m.lienzo.capa(*g);
        gg->opacidad = 0.25f;
        gg->modo = ModoFusion::Pantalla;
      }
      // The properties above were written straight into the canvas. Restarting the history from
      // the edited canvas makes this the state that the undo further down goes back to.
      m.pasos.reiniciar(m.lienzo);
    }
    // Taken before the merge, because neither id can be looked up afterwards: the result is a new
    // layer with an id of its own.
    const std::size_t i_abajo = indice(m, abajo);
    const std::size_t total = m.lienzo.capas.size();
    // The message names only the upper layer; the operation finds the lower one itself, directly
    // beneath it in the stack.
    m = arm::combinar_abajo(std::move(m), {arriba});
    ASSERT_EQ(m.lienzo.capas.size(), total - 1);
    // This reference points into the layer vector, so it may be used only until the undo below
    // replaces or shifts the layers.
    const Capa& r = m.lienzo.capas[i_abajo];
    EXPECT_EQ(r.nombre, "A ⊕ B");
    EXPECT_EQ(r.opacidad, 1.0f);
    EXPECT_EQ(r.modo, ModoFusion::Normal);
    EXPECT_FALSE(r.padre.has_value());
    EXPECT_TRUE(std::holds_alternative<ClaseCapa::Raster>(r.clase));
    EXPECT_EQ(pixel(m, r, 3, 3), c.esperado);
    EXPECT_EQ(m.capa_activa, r.id);
    EXPECT_EQ(m.estado, "combinada 'A ⊕ B'");
    EXPECT_EQ(m.lienzo.capa(arriba), nullptr);
    EXPECT_EQ(m.lienzo.capa(abajo), nullptr);
    EXPECT_FALSE(m.pasos.abierto.has_value());
    ASSERT_TRUE(historial::aplicar_undo(m));
    EXPECT_EQ(m.lienzo.capas.size(), total);
    EXPECT_NE(m.lienzo.capa(arriba), nullptr);
  }
}

// After the adjustment goes in at index 1 the stack is base 0, ajuste 1, g 2, hijo 3, sobre 4. One
// layer without pixels is enough for a refusal: the base has them, yet merging the adjustment onto
// it is turned down. The base itself has nothing beneath and gets a different text.
TEST(EstructuraCapas, CombinarRechazaSinBuffers) {
  banco::Lienzo b(8, 8);
  const auto base = b.raster("base", {9, 9, 9, 255});
  const auto g = b.grupo("g");
  b.raster("hijo", {1, 2, 3, 255}, g);
  const auto sobre_grupo = b.raster("sobre", {5, 5, 5, 255});
  model::Model m = std::move(b).modelo();
  Capa aj = Capa::ajuste("ajuste", morvex_core::OpLocal{morvex_core::OpLocal::Invertir{}});
  // The id is copied before the layer is moved into the stack, since `aj` must not be read after
  // the move.
  const auto id_aj = aj.id;
  m.lienzo.capas.insert(m.lienzo.capas.begin() + 1, std::move(aj));
  m.pasos.reiniciar(m.lienzo);

  struct Caso { model::Id id; std::string texto; };
  // The layer above the group has the group's child just below it in the stack, so merge the
  // group itself (over the adjustment) and the adjustment (over the base).
  const Caso casos[] = {
      {g, "combinar · ambas capas deben tener buffer"},
      {id_aj, "combinar · ambas capas deben tener buffer"},
      {base, t("morvex-no-layer-below-merge")},
  };
  (void)sobre_grupo;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    const Foto f = foto(m);
    m = arm::combinar_abajo(std::move(m), {c.id});
    EXPECT_EQ(m.estado, c.texto);
    sin_cambios(m, f);
  }
}

TEST(EstructuraCapas, SeleccionACapa) {
  struct Caso { std::optional<model::CajaPx> sel; bool transparente; std::string estado; const char* nombre; };
  // Boxes are left, top, right, bottom with the far edges excluded, and they are clipped to the 40
  // × 8 canvas. {10, 2, 50, 6} becomes 10..40 by 2..6, hence "30×4". A box starting at x 40 or y 9
  // keeps no pixels and counts as outside.
  const Caso casos[] = {
      {model::CajaPx{10, 2, 50, 6}, false, t_args("morvex-dup-sel", {{"nombre", "copia (30×4)"}}), "copia (30×4)"},
      {model::CajaPx{40, 0, 60, 8}, false, t("morvex-sel-outside-canvas"), nullptr},
      {model::CajaPx{5, 9, 9, 20}, false, t("morvex-sel-outside-canvas"), nullptr},
      {std::nullopt, false, t("morvex-no-sel-drag"), nullptr},
      {model::CajaPx{0, 0, 4, 4}, true, t("morvex-sel-transparent-copy"), nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.estado);
    banco::Lienzo b(40, 8);
    // The transparent variant still has colour bytes of 7, so it is the alpha of 0, and not black
    // pixels, that makes the copy be refused.
    const auto activa = b.raster("a", c.transparente ? model::Color{7, 7, 7, 0} : model::Color{7, 8, 9, 255});
    b.raster("encima", {0, 0, 0, 0});
    model::Model m = std::move(b).modelo(activa);
    m.seleccion = c.sel;
    const Foto f = foto(m);
    m = arm::seleccion_a_capa(std::move(m));
    EXPECT_EQ(m.estado, c.estado);
    if (!c.nombre) {
      sin_cambios(m, f);
      continue;
    }
    ASSERT_EQ(m.lienzo.capas.size(), 3u);
    const Capa& copia = m.lienzo.capas[1];
    EXPECT_EQ(copia.nombre, c.nombre);
    EXPECT_EQ(m.capa_activa, copia.id);
    // The samples sit on both sides of the selection's edges: x 9 and 10, y 1 and 2, y 5 and 6,
    // plus the last column, 39. The copy keeps the canvas size and leaves the pixels in place,
    // with zeros outside the box.
    for (std::uint32_t x : {0u, 9u, 10u, 39u})
      for (std::uint32_t y : {1u, 2u, 5u, 6u}) {
        const bool dentro = x >= 10 && y >= 2 && y < 6;
        const model::Color esperado = dentro ? model::Color{7, 8, 9, 255} : model::Color{0, 0, 0, 0};
        EXPECT_EQ(pixel(m, copia, x, y), esperado) << x << "," << y;
      }
    EXPECT_FALSE(m.pasos.abierto.has_value());
  }
  // No active layer.
  banco::Lienzo b(4, 4);
  b.raster("a", {1, 1, 1, 255});
  model::Model m = std::move(b).modelo();
  // A valid selection is set, so the missing active layer is the only reason left to refuse, and
  // it has its own text.
  m.capa_activa.reset();
  m.seleccion = model::CajaPx{0, 0, 2, 2};
  m = arm::seleccion_a_capa(std::move(m));
  EXPECT_EQ(m.estado, t("morvex-no-layer-selected"));
}

TEST(EstructuraCapas, ArchivoElegidoPorExtension) {
  struct Caso { const char* nombre; bool svg; };
  // Only the last extension counts, in either case of letters, and it must match whole: "svgz" and
  // "sv" do not. ".svg" is a name without an extension, as std::filesystem::path also reads a
  // leading dot.
  const Caso casos[] = {{"DIBUJO.SVG", true}, {"a.svg", true}, {"a.SvG", true}, {"a.svgz", false},
                        {"sin_extension", false}, {"a.sv", false}, {".svg", false}, {"a.png", false}};
  for (const auto& c : casos) EXPECT_EQ(cap::es_svg(c.nombre), c.svg) << c.nombre;

  // The route shows in the outcome: SVG text named svgz or without extension is decoded as a
  // raster image and fails; in capitals it is imported.
  banco::DirTemporal dir;
  banco::Lienzo b(64, 32);
  b.raster("fondo", {255, 255, 255, 255});
  model::Model m = std::move(b).modelo();
  // The three files hold the same drawing, so only the name can change the outcome. The drawing is
  // 64 × 32 like the canvas, which gives the plain status instead of the one that reports another
  // size.
  for (const char* n : {"DIBUJO.SVG", "dibujo.svgz", "dibujo"}) {
    const auto ruta = dir.ruta() / n;
    escribir(ruta, svg(64, 32, 1));
    const bool ok = cap::agregar_capa_desde_archivo(m, ruta);
    if (std::string(n) == "DIBUJO.SVG") {
      EXPECT_TRUE(ok);
      EXPECT_EQ(m.estado, t_args("morvex-svg-added", {{"archivo", n}, {"capas", "1"}}));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(m.estado, t_args("morvex-decode-error", {{"ruta", ruta.string()}})) << n;
    }
  }
}

TEST(EstructuraCapas, SvgSobreLaActivaSinEscalar) {
  banco::DirTemporal dir;
  const auto ruta = dir.ruta() / "tres.svg";
  escribir(ruta, svg(100, 50, 3));
  banco::Lienzo b(512, 320);
  b.raster("a", {0, 0, 0, 0});
  const auto activa = b.raster("b", {0, 0, 0, 0});
  b.raster("c", {0, 0, 0, 0});
  model::Model m = std::move(b).modelo(activa);
  // The active layer is at 1, so the three vector layers fill 2, 3 and 4 in drawing order and "c"
  // moves from 2 to 5. The last one added becomes active. Going through the arm also brings the
  // toast and the closed step checked below.
  m = arm::agregar_desde_archivo(std::move(m), {ruta}, banco::Buzon().handle());
  ASSERT_EQ(m.lienzo.capas.size(), 6u);
  EXPECT_EQ(m.lienzo.capas[5].nombre, "c");
  EXPECT_EQ(m.capa_activa, m.lienzo.capas[4].id);
  EXPECT_EQ(m.estado, t_args("morvex-svg-added-other-size", {{"archivo", "tres.svg"},
                                                             {"capas", "3"},
                                                             {"sw", "100"},
                                                             {"sh", "50"},
                                                             {"w", "512"},
                                                             {"h", "320"}}));
  // Unscaled: the first rectangle spans x 0..8 and y 0..50 of the canvas.
  for (std::size_t i = 2; i <= 4; ++i) EXPECT_TRUE(std::holds_alternative<ClaseCapa::Vector>(m.lienzo.capas[i].clase));
  // Had the drawing been enlarged to the canvas width, a factor of 5.12, the first rectangle would
  // also cover (4, 60). At its own size it ends at y 50. The third rectangle covers x 20..28,
  // hence the sample at 24.
  EXPECT_EQ(pixel(m, m.lienzo.capas[2], 4, 40), (model::Color{255, 0, 0, 255}));
  EXPECT_EQ(pixel(m, m.lienzo.capas[2], 4, 60)[3], 0);
  EXPECT_EQ(pixel(m, m.lienzo.capas[2], 40, 10)[3], 0);
  EXPECT_EQ(pixel(m, m.lienzo.capas[4], 24, 10), (model::Color{255, 0, 0, 255}));
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].kind, quandor_widget_toast::ToastKind::Success);
  EXPECT_EQ(m.toasts[0].body, t_args("morvex-imported", {{"nombre", "tres.svg"}}));
  // One step for all three.
  EXPECT_FALSE(m.pasos.abierto.has_value());
  ASSERT_TRUE(historial::aplicar_undo(m));
  EXPECT_EQ(m.lienzo.capas.size(), 3u);
}

TEST(EstructuraCapas, RasterAjustadoConOSinNota) {
  banco::DirTemporal dir;
  struct Caso { const char* nombre; std::uint32_t w, h; std::string nota; model::Color centro; };
  // The image is fitted into the canvas with its proportions kept. 64 × 32 shrinks by 4 and fills
  // 16 × 8 exactly; 8 × 16 shrinks by 2 to 4 × 8 in the middle, so the centre is painted. The note
  // gives the canvas size as the target, even when bands remain, and is left out when the sizes
  // already agree.
  const Caso casos[] = {
      {"igual.png", 16, 8, "", {0, 128, 255, 255}},
      {"grande.png", 64, 32, " (ajustada 64×32 → 16×8)", {0, 128, 255, 255}},
      {"alta.png", 8, 16, " (ajustada 8×16 → 16×8)", {0, 128, 255, 255}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    escribir_png(dir.ruta() / c.nombre, c.w, c.h, {0, 128, 255, 255});
    banco::Lienzo b(16, 8);
    const auto activa = b.raster("a", {0, 0, 0, 0});
    b.raster("b", {0, 0, 0, 0});
    model::Model m = std::move(b).modelo(activa);
    ASSERT_TRUE(cap::agregar_capa_desde_archivo(m, dir.ruta() / c.nombre));
    EXPECT_EQ(nombres(m), (std::vector<std::string>{"a", c.nombre, "b"}));
    EXPECT_EQ(m.capa_activa, m.lienzo.capas[1].id);
    EXPECT_EQ(m.estado, std::string("agregada capa '") + c.nombre + "'" + c.nota);
    EXPECT_EQ(pixel(m, m.lienzo.capas[1], 8, 4), c.centro);
  }
  // A tall image fitted into a wide canvas leaves transparent bands at the sides.
  banco::Lienzo b(16, 8);
  b.raster("a", {0, 0, 0, 0});
  model::Model m = std::move(b).modelo();
  // Reads the file written by the last case of the loop, so `dir` has to outlive the loop and that
  // case has to stay in the table.
  ASSERT_TRUE(cap::agregar_capa_desde_archivo(m, dir.ruta() / "alta.png"));
  EXPECT_EQ(pixel(m, *model::capa_activa(m), 0, 4)[3], 0);
}

TEST(EstructuraCapas, ArchivosQueFallanDejanSuTextoYUnError) {
  banco::DirTemporal dir;
  // The two bytes are not valid UTF-8. The file itself is a good image and must load; only the
  // layer's name cannot be taken from it and becomes "imagen".
  const std::string raro = std::string("foto\xff\xfe") + ".png";
  escribir_png(dir.ruta() / raro, 4, 4, {1, 2, 3, 255});
  // The PNG signature is right and the rest is not, so the failure comes from decoding and not
  // from recognising the format.
  escribir(dir.ruta() / "roto.png", "\x89PNG\r\n\x1a\n no es una imagen");
  escribir(dir.ruta() / std::string("roto\xff.png"), "nada");
  // Opening a named pipe for reading normally blocks until someone writes to it. The import has to
  // report an error here instead of hanging the test.
  ASSERT_EQ(::mkfifo((dir.ruta() / "tubo.png").c_str(), 0600), 0);
  escribir(dir.ruta() / "vacio.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'></svg>");
  escribir(dir.ruta() / "malo.svg", "<svg");

  struct Caso { std::string nombre; bool ok; std::string estado; std::string toast; };
  const std::string d = dir.ruta().string() + "/";
  // Three SVG and PNG failures have distinct texts: not decodable, parsed but without shapes, and
  // not parsable. Where a path with an invalid byte is shown, that byte appears as U+FFFD, so the
  // status remains valid UTF-8.
  const Caso casos[] = {
      {raro, true, "agregada capa 'imagen'", t_args("morvex-imported", {{"nombre", "imagen"}})},
      {"roto.png", false, t_args("morvex-decode-error", {{"ruta", d + "roto.png"}}), ""},
      {"tubo.png", false, t_args("morvex-decode-error", {{"ruta", d + "tubo.png"}}), ""},
      {std::string("roto\xff.png"), false, t_args("morvex-decode-error", {{"ruta", d + "roto\uFFFD.png"}}), ""},
      {"no_existe.png", false, t_args("morvex-decode-error", {{"ruta", d + "no_existe.png"}}), ""},
      {"vacio.svg", false, t_args("morvex-svg-empty", {{"archivo", d + "vacio.svg"}}), ""},
      {"malo.svg", false, t_args("morvex-svg-import-failed", {{"archivo", d + "malo.svg"}}), ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.estado);
    banco::Lienzo b(4, 4);
    b.raster("a", {0, 0, 0, 0});
    banco::Banco banco(std::move(b).modelo());
    const Foto f = foto(banco.m);
    // Sent as a message, so the whole path runs and ends in one toast. On failure the toast
    // repeats the status text; on success it has its own.
    banco.enviar(model::msg::AgregarDesdeArchivo{dir.ruta() / c.nombre});
    model::Model& m = banco.m;
    EXPECT_EQ(m.estado, c.estado);
    ASSERT_EQ(m.toasts.size(), 1u);
    const auto& toast = m.toasts[0];
    EXPECT_EQ(toast.kind, c.ok ? quandor_widget_toast::ToastKind::Success : quandor_widget_toast::ToastKind::Error);
    EXPECT_EQ(toast.body, c.ok ? c.toast : c.estado);
    // The counter stands one past the id just handed out, so the next toast gets a fresh one.
    EXPECT_EQ(m.siguiente_toast, toast.id + 1);
    if (c.ok) {
      EXPECT_EQ(m.lienzo.capas.size(), 2u);
      EXPECT_FALSE(m.pasos.abierto.has_value());
    } else {
      sin_cambios(m, f);
    }
  }
}

// Live keeps both sources, hides them and adds the result on top, going from five layers to six.
// Baked removes both and leaves the result at the lower one's index, 3, going from five to four,
// with no link back to them.
TEST(EstructuraCapas, BooleanoVivoYHorneado) {
  // Five layers; the boolean of index 4 (upper) with 3 (lower).
  auto hacer = [](bool vivo) {
    banco::Lienzo b(8, 8);
    b.raster("0", {1, 1, 1, 255});
    b.raster("1", {2, 2, 2, 255});
    b.raster("2", {3, 3, 3, 255});
    b.raster("abajo", {200, 0, 0, 255});
    b.raster("arriba", {0, 0, 200, 255});
    model::Model m = std::move(b).modelo();
    m.booleana_viva = vivo;
    return m;
  };
  {
    model::Model m = hacer(true);
    // Ids are taken before the operation, because afterwards the indices may name other layers or
    // none.
    const auto arriba = m.lienzo.capas[4].id, abajo = m.lienzo.capas[3].id;
    m = arm::booleano(std::move(m), 0);
    ASSERT_EQ(m.lienzo.capas.size(), 6u);
    const Capa& r = m.lienzo.capas[5];
    EXPECT_EQ(r.nombre, "abajo ∪ arriba (vivo)");
    EXPECT_EQ(m.estado, t_args("morvex-boolean-live", {{"nombre", "abajo ∪ arriba (vivo)"}}));
    auto* o = std::get_if<morvex_core::OrigenCapa::Compuesta>(&r.origen);
    ASSERT_NE(o, nullptr);
    // The lower layer comes first among the mothers, in the same order as in the name. The order
    // matters for the difference, which reads lower minus upper.
    EXPECT_EQ(o->madres, (std::vector<model::Id>{abajo, arriba}));
    EXPECT_EQ(m.capa_activa, r.id);
    EXPECT_FALSE(m.lienzo.capa(arriba)->visible);
    EXPECT_FALSE(m.lienzo.capa(abajo)->visible);
    // Where both sources cover a pixel, the union shows the upper one's colour.
    EXPECT_EQ(pixel(m, r, 2, 2), (model::Color{0, 0, 200, 255}));
    // One undo restores both and removes the result.
    ASSERT_TRUE(historial::aplicar_undo(m));
    EXPECT_EQ(m.lienzo.capas.size(), 5u);
    EXPECT_TRUE(m.lienzo.capa(arriba)->visible);
    EXPECT_TRUE(m.lienzo.capa(abajo)->visible);
  }
  struct Caso { std::uint8_t op; const char* nombre; };
  // The operation codes are 0 for union, 1 for intersection and 2 for difference.
  for (const Caso& c : {Caso{0, "abajo ∪ arriba"}, Caso{1, "abajo ∩ arriba"}, Caso{2, "abajo − arriba"}}) {
    SCOPED_TRACE(c.nombre);
    model::Model m = hacer(false);
    const auto arriba = m.lienzo.capas[4].id, abajo = m.lienzo.capas[3].id;
    m = arm::booleano(std::move(m), c.op);
    ASSERT_EQ(m.lienzo.capas.size(), 4u);
    EXPECT_EQ(m.lienzo.capas[3].nombre, c.nombre);
    EXPECT_TRUE(std::holds_alternative<morvex_core::OrigenCapa::Propia>(m.lienzo.capas[3].origen));
    EXPECT_EQ(m.capa_activa, m.lienzo.capas[3].id);
    EXPECT_EQ(m.lienzo.capa(arriba), nullptr);
    EXPECT_EQ(m.lienzo.capa(abajo), nullptr);
    EXPECT_EQ(m.estado, t_args("morvex-boolean", {{"nombre", c.nombre}}));
  }
}

TEST(EstructuraCapas, BooleanoRechazos) {
  struct Caso { bool vivo; bool sobre_grupo; std::string estado; };
  // With "fondo" active there is nothing beneath; with "encima" active the layer beneath is a
  // group without pixels. Live and baked word each refusal differently, which makes four texts.
  const Caso casos[] = {
      {true, false, t("morvex-bool-live-no-layer")},
      {false, false, t("morvex-bool-no-layer-below")},
      {true, true, "booleano vivo · ambas capas deben tener buffer"},
      {false, true, "booleano · ambas capas deben tener buffer"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.estado);
    banco::Lienzo b(4, 4);
    const auto fondo = b.raster("fondo", {1, 1, 1, 255});
    b.grupo("g");
    const auto encima = b.raster("encima", {2, 2, 2, 255});
    model::Model m = std::move(b).modelo(c.sobre_grupo ? encima : fondo);
    m.booleana_viva = c.vivo;
    const Foto f = foto(m);
    m = arm::booleano(std::move(m), 1);
    EXPECT_EQ(m.estado, c.estado);
    sin_cambios(m, f);
  }
}

TEST(EstructuraCapas, AlternarBooleanoVivo) {
  banco::Lienzo b(2, 2);
  b.raster("a", {0, 0, 0, 255});
  model::Model m = std::move(b).modelo();
  // The starting value is read, not assumed, so the test holds for either default. The status
  // describes the mode after the switch.
  const bool antes = m.booleana_viva;
  m = arm::alternar_booleano_vivo(std::move(m));
  EXPECT_EQ(m.booleana_viva, !antes);
  EXPECT_EQ(m.estado, t(!antes ? "morvex-bool-live-msg" : "morvex-bool-baked-msg"));
  m = arm::alternar_booleano_vivo(std::move(m));
  EXPECT_EQ(m.booleana_viva, antes);
  EXPECT_EQ(m.estado, t(antes ? "morvex-bool-live-msg" : "morvex-bool-baked-msg"));
}

TEST(EstructuraCapas, TextoSobreLaFormaDeAbajo) {
  // (text layer index, what lies below) → status.
  banco::Lienzo b(200, 100);
  // The stack is t0, forma, t, r, t2 from the bottom up. Only "t" is a text with a vector shape
  // directly beneath; t0 has nothing below it and t2 has a raster.
  const auto texto_abajo = b.texto("t0", "abc", 20);
  const auto forma = b.vector("forma", {0, 0, 0, 255}, 10, 10, 190, 90);
  const auto texto = b.texto("t", "Hola", 20);
  const auto raster = b.raster("r", {0, 0, 0, 0});
  const auto texto_sobre_raster = b.texto("t2", "x", 20);
  model::Model m = std::move(b).modelo();
  struct Caso { model::Id id; std::string estado; };
  // Whether the active layer is a text is decided before what lies below matters: "forma" does
  // have a text beneath it and is still told to pick a text.
  const Caso fallos[] = {
      {texto_abajo, t("morvex-textpath-no-shape")},
      {raster, t("morvex-textpath-pick-text")},
      {forma, t("morvex-textpath-pick-text")},
      {texto_sobre_raster, t("morvex-textpath-not-vector")},
  };
  for (const auto& c : fallos) {
    SCOPED_TRACE(c.estado);
    m.capa_activa = c.id;
    // Taken after the active layer is set, so that choosing it does not count as a change. The
    // refusals share one model, which must reach the successful case below unaltered.
    const Foto f = foto(m);
    m = arm::texto_sobre_forma(std::move(m));
    EXPECT_EQ(m.estado, c.estado);
    sin_cambios(m, f);
  }
  m.capa_activa = texto;
  const std::size_t n = m.lienzo.capas.size();
  m = arm::texto_sobre_forma(std::move(m));
  EXPECT_EQ(m.estado, t("morvex-textpath-created"));
  ASSERT_EQ(m.lienzo.capas.size(), n + 1);
  const Capa* nueva = model::capa_activa(m);
  ASSERT_NE(nueva, nullptr);
  EXPECT_EQ(nueva->nombre, t("morvex-textpath"));
  auto* v = std::get_if<ClaseCapa::Vector>(&nueva->clase);
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(v->params.comandos.empty());
  EXPECT_EQ(v->params.relleno, (model::Color{0, 0, 0, 255}));
  // The result goes directly above the text at index 3, pushing the raster up. The source text
  // stays in the stack and remains a text.
  EXPECT_EQ(indice(m, nueva->id), indice(m, texto) + 1);
  EXPECT_TRUE(std::holds_alternative<ClaseCapa::Texto>(m.lienzo.capa(texto)->clase));
  EXPECT_FALSE(m.pasos.abierto.has_value());
}

TEST(EstructuraCapas, TextoAVectorYSusDerivadas) {
  banco::Lienzo b(120, 60);
  b.raster("fondo", {255, 255, 255, 255});
  const auto texto = b.texto("titulo", "Hi", 30);
  const auto derivada = b.derivada("blur", texto);
  model::Model m = std::move(b).modelo(texto);
  // Gives the text a colour and a position of its own, so the checks can tell whether both carry
  // over to the outlines. The history is then restarted from this canvas.
  m.lienzo.capa(texto)->clase = ClaseCapa{ClaseCapa::Texto{morvex_core::ParamsTexto{"Hi", 30, {200, 0, 0, 255}, 20, 10}}};
  m.pasos.reiniciar(m.lienzo);
  const auto hash_derivada = m.lienzo.capa(derivada)->hash;

  m = arm::texto_a_vector(std::move(m));
  EXPECT_EQ(m.estado, t("morvex-text-converted"));
  const Capa* c = m.lienzo.capa(texto);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nombre, "titulo");
  // The conversion happens in place: id, name and index stay, which keeps the derived layer
  // attached to its mother.
  EXPECT_EQ(indice(m, texto), 1u);
  auto* v = std::get_if<ClaseCapa::Vector>(&c->clase);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->params.relleno, (model::Color{200, 0, 0, 255}));
  // Outlines moved to the text's position: nothing left of x 20 or above y 10.
  const auto px = pixeles(m, *c);
  std::size_t tinta = 0;
  for (std::uint32_t y = 0; y < 60; ++y)
    for (std::uint32_t x = 0; x < 120; ++x) {
      // Rows are 120 pixels of four bytes with alpha last: (19, 9) is at (9·120 + 19)·4 + 3 =
      // 4399. The limits of 19 and 9 leave one pixel of tolerance before the text's position at
      // 20, 10.
      const std::uint8_t a = px[(std::size_t{y} * 120 + x) * 4 + 3];
      if (x < 19 || y < 9) {
        EXPECT_EQ(a, 0) << x << "," << y;
      }
      tinta += a > 0;
    }
  // Without this count an empty layer would pass the transparency checks above.
  EXPECT_GT(tinta, 0u);
  // The derived layer followed its mother's new pixels, and is what a fresh regeneration gives.
  const auto nueva_derivada = m.lienzo.capa(derivada)->hash;
  EXPECT_NE(nueva_derivada, hash_derivada);
  EXPECT_EQ(*model::frescura_de(m.lienzo.capa(derivada)->origen), morvex_core::Frescura::Fresca);
  // Marking the layer stale makes the full update compute it again. The same hash afterwards shows
  // that the conversion had already left it up to date.
  historial::marcar_stale(m, derivada);
  compose::actualizar(m, compose::cambio::Todo{});
  EXPECT_EQ(m.lienzo.capa(derivada)->hash, nueva_derivada);

  // Not a text layer: refused.
  const Foto f = foto(m);
  // The layer is a vector since the first call, so repeating the operation is refused and changes
  // nothing.
  m = arm::texto_a_vector(std::move(m));
  EXPECT_EQ(m.estado, t("morvex-curves-pick-text"));
  sin_cambios(m, f);
}
