// Brush, eraser, bucket and gradient on the active layer: the target rules, the clip, the commit
// through the history and the status texts.
#include <gtest/gtest.h>

#include <variant>

#include "compose.hpp"
#include "brazos.hpp"
#include "morvex_paint/mascara.hpp"
#include "ops/historia/mensajes.hpp"

#include "morvex_paint/pintura.hpp"
#include "ops/pintura/pintura.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::Lienzo;
using morvex_core::TransformacionPixel;
namespace pt = morvex::ops::pintura;

using Bytes = std::vector<std::uint8_t>;

// Repeats one RGBA colour over the buffer. The product starts from `std::size_t`, so it is not
// computed in 32 bits.
Bytes lleno(std::uint32_t w, std::uint32_t h, model::Color c) {
  Bytes b(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < b.size(); i += 4) std::copy(c.begin(), c.end(), b.begin() + i);
  return b;
}

// One raster layer of its own on the given pixels, active.
model::Model modelo_px(std::uint32_t w, std::uint32_t h, Bytes px) {
  morvex_tiles::AlmacenEnMemoria almacen;
  Lienzo l;
  l.ancho = w;
  l.alto = h;
  // The length of `px` is not compared with the canvas size here; the short buffer case of
  // `SinCambioOSinBufferNoRegistraNada` depends on that.
  l.apilar(Capa::raster("base", almacen.insertar(std::move(px))));
  // The id has to be read before `l` is moved into the model on the next line.
  auto activa = l.capas.back().id;
  return model::modelo_inicial(std::move(l), std::move(almacen), activa, "", model::DocAbierto{});
}
model::Model modelo(std::uint32_t w, std::uint32_t h, model::Color c = {0, 0, 0, 0}) {
  return modelo_px(w, h, lleno(w, h, c));
}

// A derived (inverted) layer above the base; it becomes active.
void con_derivada(model::Model& m) {
  const TransformacionPixel inv{TransformacionPixel::Local{morvex_core::OpLocal::Invertir{}}};
  auto d = Capa::derivada("inv", m.lienzo.capas[0].id, inv, m.lienzo.capas[0].hash);
  // Take the id before `d` is moved into the canvas.
  m.capa_activa = d.id;
  m.lienzo.apilar(std::move(d));
  morvex::compose::actualizar(m, compose::cambio::Todo{});
  // A new history starting from the finished canvas, so that `registrados` counts just what the
  // test does afterwards and undo cannot go back past the set-up.
  m.pasos = morvex_core::Pasos::nuevo(m.lienzo, 64);
}

// Masks the active layer, so a test that wants a masked derived layer calls `con_derivada` first.
// The mask is put in place directly, not through a command, hence the new history at the end.
void con_mascara(model::Model& m, std::uint8_t valor) {
  auto& c = *model::capa_activa(m);
  // A mask has one byte per pixel, not four, all set to `valor`.
  c.mascara = m.almacen.insertar(Bytes(std::size_t{m.lienzo.ancho} * m.lienzo.alto, valor));
  m.pasos = morvex_core::Pasos::nuevo(m.lienzo, 64);
}

Bytes bytes(model::Model& m, const model::Digest& h) {
  auto s = m.almacen.traer(h);
  return s ? Bytes(s->begin(), s->end()) : Bytes{};
}
Bytes pixeles(model::Model& m) { return bytes(m, model::capa_activa(m)->hash); }
// Dereferences the mask without a check, so the active layer must have one.
Bytes mascara(model::Model& m) { return bytes(m, *model::capa_activa(m)->mascara); }
// Counts recorded commands, not undo steps: a stroke on a layer with a derived one above it
// records more than one command.
std::size_t registrados(const model::Model& m) { return m.pasos.registro.comandos.size(); }

// No bounds check. With w = 10, pixel (5, 4) starts at byte (4 * 10 + 5) * 4 = 180.
model::Color px(const Bytes& b, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * w + x) * 4;
  return {b[i], b[i + 1], b[i + 2], b[i + 3]};
}

// Each pair says whether a stamp is mirrored in x and in y. The unmirrored stamp comes first in
// every list, and mode 3 adds both mirrors and their combination. Modes above 3 fall back to the
// plain stamp instead of failing.
TEST(Pintura, EjesSimetria) {
  using L = std::vector<std::pair<bool, bool>>;
  const std::pair<std::uint8_t, L> filas[] = {
      {0, {{false, false}}},
      {1, {{false, false}, {true, false}}},
      {2, {{false, false}, {false, true}}},
      {3, {{false, false}, {true, false}, {false, true}, {true, true}}},
      {4, {{false, false}}},
      {255, {{false, false}}},
  };
  for (const auto& [modo, lista] : filas) EXPECT_EQ(pt::ejes_simetria(modo), lista) << int(modo);
}

TEST(Pintura, SimetriaCuatroEsquinasEnUnCambio) {
  auto m = modelo(10, 10);
  m.color = model::Color{255, 0, 0, 255};
  // The arguments after the model are x, y, radius, erase, hardness and symmetry mode. On a width
  // of 10 the mirror of column 0 is 9 - 0 = 9, and rows work alike, so one dab reaches all four
  // corners while the history gets a single command.
  ASSERT_TRUE(pt::pincel_punto_en_capa(m, 0, 0, 0, false, 1.0f, 3));
  EXPECT_EQ(registrados(m), 1u);
  ASSERT_TRUE(std::holds_alternative<Carga::ReemplazarContenido>(m.pasos.registro.comandos[0].carga));
  const auto b = pixeles(m);
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) {
      const bool esquina = (x == 0 || x == 9) && (y == 0 || y == 9);
      EXPECT_EQ(px(b, 10, x, y), (esquina ? model::Color{255, 0, 0, 255} : model::Color{0, 0, 0, 0})) << x << "," << y;
    }
}

// On the centre column of an odd width the mirror lands on the same disc: a translucent colour
// is laid twice, exactly as two stamps of the engine lay it.
TEST(Pintura, SimetriaSobreElEjeEstampaDosVeces) {
  // Width 9 has a true centre column: the mirror of 4 is 8 - 4 = 4.
  auto m = modelo(9, 5);
  m.color = model::Color{255, 0, 0, 128};
  ASSERT_TRUE(pt::pincel_punto_en_capa(m, 4, 2, 1, false, 1.0f, 1));
  auto esperado = lleno(9, 5, {0, 0, 0, 0});
  // The colour word has red in its low byte and alpha in its high byte, so 0x800000FF is the same
  // red at alpha 128 as `m.color`.
  for (int i = 0; i < 2; ++i)
    morvex_paint::estampar_disco(esperado, 9, 5, 4, 2, 1, 0x80'00'00'FFu, false, 1.0f, std::nullopt);
  EXPECT_EQ(pixeles(m), esperado);
  // Makes sure the comparison means something: the second stamp has to raise the alpha above a
  // single stamp's 128, or one stamp and two would look the same.
  EXPECT_GT(px(esperado, 9, 4, 2)[3], 128);
}

// The segment 0 to 2 is mirrored to 9 to 7. Were just one end mirrored, the line would cross the
// middle columns, which must stay empty.
TEST(Pintura, SegmentoEspejaAmbosExtremos) {
  auto m = modelo(10, 4);
  m.color = model::Color{0, 255, 0, 255};
  ASSERT_TRUE(pt::pincel_segmento_en_capa(m, 0, 0, 2, 0, 0, false, 1.0f, 1));
  const auto b = pixeles(m);
  for (std::uint32_t x = 0; x < 10; ++x)
    EXPECT_EQ(px(b, 10, x, 0)[3], (x <= 2 || x >= 7) ? 255 : 0) << x;
  EXPECT_EQ(registrados(m), 1u);
}

TEST(Pintura, RecorteDeLaSeleccion) {
  auto m = modelo(10, 10);
  m.seleccion = model::CajaPx{5, 5, 10, 10};
  const auto antes = pixeles(m);
  // A dab at (1, 1) with radius 2 reaches column 3 at most, short of the selection's start at 5.
  // With nothing painted the call returns false and records no command.
  EXPECT_FALSE(pt::pincel_punto_en_capa(m, 1, 1, 2, false, 1.0f, 0));
  EXPECT_EQ(registrados(m), 0u);
  EXPECT_EQ(pixeles(m), antes);
  // A dab across the edge paints only inside.
  ASSERT_TRUE(pt::pincel_punto_en_capa(m, 5, 5, 1, false, 1.0f, 0));
  const auto b = pixeles(m);
  EXPECT_EQ(px(b, 10, 4, 5)[3], 0);
  EXPECT_EQ(px(b, 10, 5, 4)[3], 0);
  // No colour was set on this model, so the brush paints with the default opaque grey.
  EXPECT_EQ(px(b, 10, 5, 5), (model::Color{128, 128, 128, 255}));
  EXPECT_EQ(px(b, 10, 6, 5), (model::Color{128, 128, 128, 255}));
}

// Which buffer a dab lands on, or why it lands on none.
TEST(Pintura, ReglasDelObjetivo) {
  enum class Va { Pixeles, Mascara, Rechazo };
  struct Fila {
    const char* caso;
    bool editando, mascara, derivada;
    Va va;
  };
  const Fila filas[] = {
      {"pixeles de una capa propia", false, false, false, Va::Pixeles},
      {"editando sin máscara: pixeles", true, false, false, Va::Pixeles},
      {"con máscara sin editarla: pixeles", false, true, false, Va::Pixeles},
      {"editando la máscara", true, true, false, Va::Mascara},
      {"máscara de una derivada", true, true, true, Va::Mascara},
      {"pixeles de una derivada", false, true, true, Va::Rechazo},
      {"derivada sin máscara, editando", true, false, true, Va::Rechazo},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto m = modelo(6, 6);
    // The order matters: `con_derivada` makes the derived layer active and `con_mascara` masks the
    // active one. Swapped, the mask would end up on the base.
    if (f.derivada) con_derivada(m);
    if (f.mascara) con_mascara(m, 0);
    m.editando_mascara = f.editando;
    m.estado = "antes";
    // Differs from the mask's initial 0, so a write to the mask is always visible.
    m.valor_mascara = 200;
    const auto px_antes = pixeles(m);
    const auto masc_antes = f.mascara ? mascara(m) : Bytes{};
    const bool r = pt::pincel_punto_en_capa(m, 2, 2, 0, false, 1.0f, 0);
    EXPECT_EQ(r, f.va != Va::Rechazo);
    // Checked both ways: the refusal text must appear when the dab is refused and must not appear
    // otherwise.
    EXPECT_EQ(m.estado == vandu_localize::t("morvex-layer-derived"), f.va == Va::Rechazo);
    EXPECT_EQ(pixeles(m) != px_antes, f.va == Va::Pixeles);
    if (f.mascara) {
      const auto masc = mascara(m);
      EXPECT_EQ(masc != masc_antes, f.va == Va::Mascara);
      if (f.va == Va::Mascara) {
        // One byte per pixel, so (2, 2) on a width of 6 is byte 14.
        EXPECT_EQ(masc[2 * 6 + 2], 200);
      }
    }
    if (f.va == Va::Rechazo) {
      EXPECT_EQ(registrados(m), 0u);
    }
    // A mask change records the mask alone: nothing downstream goes stale.
    if (f.va == Va::Mascara) {
      ASSERT_EQ(registrados(m), 1u);
      EXPECT_TRUE(std::holds_alternative<Carga::PonerMascara>(m.pasos.registro.comandos[0].carga));
    }
  }
}

// Painting the mother makes the derived layer above stale, and the recomposition regenerates it.
TEST(Pintura, PixelesPropaganStaleHaciaLaDerivada) {
  auto m = modelo(4, 4, model::Color{0, 0, 0, 255});
  con_derivada(m);
  // `con_derivada` left the derived layer active, where painting pixels is refused; the stroke has
  // to go to the mother.
  m.capa_activa = m.lienzo.capas[0].id;
  m.color = model::Color{255, 255, 255, 255};
  ASSERT_TRUE(pt::pincel_punto_en_capa(m, 1, 1, 0, false, 1.0f, 0));
  // Besides the stroke's own command there is at least one more, from bringing the derived layer
  // up to date. The stroke's command comes first and carries the mother's new hash.
  ASSERT_GT(registrados(m), 1u);
  const auto& cmd = std::get<Carga::ReemplazarContenido>(m.pasos.registro.comandos[0].carga);
  EXPECT_EQ(cmd.hash, m.lienzo.capas[0].hash);
  const auto inv = bytes(m, m.lienzo.capas[1].hash);
  // The painted white pixel is inverted to black and an untouched black one to white. Alpha stays
  // at 255, so the inversion leaves it alone.
  EXPECT_EQ(px(inv, 4, 1, 1), (model::Color{0, 0, 0, 255}));
  EXPECT_EQ(px(inv, 4, 0, 0), (model::Color{255, 255, 255, 255}));
}

TEST(Pintura, SinCambioOSinBufferNoRegistraNada) {
  struct Fila {
    const char* caso;
    int montaje;  // 0 erase on transparent, 1 short buffer, 2 no active layer, 3 active id of no layer
  };
  for (const Fila f : {Fila{"borrar lo transparente", 0}, Fila{"buffer corto", 1}, Fila{"sin capa activa", 2},
                       Fila{"id sin capa", 3}}) {
    SCOPED_TRACE(f.caso);
    // 4 * 4 * 4 - 4 = 60 bytes: one pixel less than a 4 by 4 layer needs. Painting must refuse it
    // rather than write past its end.
    auto m = f.montaje == 1 ? modelo_px(4, 4, Bytes(4 * 4 * 4 - 4, 9)) : modelo(4, 4);
    if (f.montaje == 2) m.capa_activa.reset();
    // The id of a group that is created here and not added to the canvas, so looking it up finds
    // no layer.
    if (f.montaje == 3) m.capa_activa = Capa::grupo("x").id;
    m.estado = "antes";
    EXPECT_FALSE(pt::pincel_punto_en_capa(m, 1, 1, 1, f.montaje == 0, 1.0f, 0));
    EXPECT_FALSE(pt::pincel_segmento_en_capa(m, 0, 0, 3, 3, 1, f.montaje == 0, 1.0f, 3));
    // Left out of the erase case: a gradient lays colour, so on a transparent layer it would
    // succeed.
    if (f.montaje != 0) {
      EXPECT_FALSE(pt::rellenar_gradiente_en_capa(m, 0, 0, 4, 4));
    }
    EXPECT_EQ(registrados(m), 0u);
    // These refusals are silent: the earlier status stays. The bucket differs, as it reports a
    // missing active layer.
    EXPECT_EQ(m.estado, "antes");
  }
}

// Each refused fill leaves a text that tells the reason and records nothing. The canvas is 8 by 8,
// so coordinate 8 is the first one outside, and the seed (0, 0) is on the canvas but outside the
// selection that starts at (2, 2).
TEST(Pintura, Balde) {
  enum class Montaje { Ninguno, MismoColor, SemillaFueraDeSeleccion, FueraDelLienzo, SinCapa, Derivada };
  struct Fila {
    const char* caso;
    Montaje montaje;
    std::uint32_t x, y;
    const char* estado;  // a message id
  };
  const Fila filas[] = {
      {"su propio color", Montaje::MismoColor, 1, 1, "morvex-bucket-nothing"},
      {"semilla fuera de la selección", Montaje::SemillaFueraDeSeleccion, 0, 0, "morvex-bucket-nothing"},
      {"fuera del lienzo (x)", Montaje::Ninguno, 8, 0, "morvex-bucket-outside-canvas"},
      {"fuera del lienzo (y)", Montaje::Ninguno, 0, 8, "morvex-bucket-outside-canvas"},
      {"sin capa activa", Montaje::SinCapa, 1, 1, "morvex-no-layer-selected"},
      {"derivada", Montaje::Derivada, 1, 1, "morvex-layer-derived"},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    // The layer is filled with the default grey, the colour the bucket uses when none is chosen,
    // so filling it would change nothing.
    auto m = modelo(8, 8, f.montaje == Montaje::MismoColor ? model::Color{128, 128, 128, 255} : model::Color{0, 0, 0, 0});
    if (f.montaje == Montaje::SemillaFueraDeSeleccion) m.seleccion = model::CajaPx{2, 2, 6, 6};
    if (f.montaje == Montaje::SinCapa) m.capa_activa.reset();
    if (f.montaje == Montaje::Derivada) con_derivada(m);
    EXPECT_FALSE(pt::rellenar_flood_en_capa(m, f.x, f.y));
    EXPECT_EQ(m.estado, vandu_localize::t(f.estado));
    EXPECT_EQ(registrados(m), 0u);
  }
}

TEST(Pintura, BaldeGrisPorDefectoYSuTexto) {
  auto m = modelo(8, 8);
  ASSERT_TRUE(pt::rellenar_flood_en_capa(m, 3, 4));
  EXPECT_EQ(m.estado, "balde @ (3, 4) #808080");
  EXPECT_EQ(pixeles(m), lleno(8, 8, {128, 128, 128, 255}));
  ASSERT_EQ(registrados(m), 1u);
  m.color = model::Color{40, 180, 255, 90};
  // The box's far edges are exclusive: it holds just (0, 0) and (1, 0), so (2, 0) and (0, 1) keep
  // the grey of the first fill although they touch the seed's area and have its colour.
  m.seleccion = model::CajaPx{0, 0, 2, 1};
  ASSERT_TRUE(pt::rellenar_flood_en_capa(m, 0, 0));
  // The text leaves out the alpha: 40, 180, 255 is written #28B4FF whatever the fourth channel is.
  EXPECT_EQ(m.estado, "balde @ (0, 0) #28B4FF");
  const auto b = pixeles(m);
  EXPECT_EQ(px(b, 8, 1, 0), (model::Color{40, 180, 255, 90}));  // replaced, not blended
  EXPECT_EQ(px(b, 8, 2, 0), (model::Color{128, 128, 128, 255}));
  EXPECT_EQ(px(b, 8, 0, 1), (model::Color{128, 128, 128, 255}));
}

// Seed, neighbour, then a pixel of the seed's colour reachable only through the neighbour.
TEST(Pintura, BaldeToleranciaFija) {
  struct Fila {
    const char* caso;
    model::Color vecino;
    bool pasa;
  };
  const Fila filas[] = {
      {"suma 32", {108, 108, 108, 108}, true},
      {"suma 33", {109, 108, 108, 108}, false},
      {"suma 32 hacia abajo", {92, 92, 92, 92}, true},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    Bytes b = lleno(3, 1, {100, 100, 100, 100});
    std::copy(f.vecino.begin(), f.vecino.end(), b.begin() + 4);
    auto m = modelo_px(3, 1, b);
    m.color = model::Color{1, 2, 3, 255};
    ASSERT_TRUE(pt::rellenar_flood_en_capa(m, 0, 0));
    const auto r = pixeles(m);
    const model::Color relleno{1, 2, 3, 255};
    EXPECT_EQ(px(r, 3, 0, 0), relleno);
    EXPECT_EQ(px(r, 3, 1, 0), f.pasa ? relleno : f.vecino);
    // When the neighbour blocks the way, the third pixel keeps its value even though it matches
    // the seed exactly: the fill spreads through connected pixels and does not replace a colour
    // everywhere.
    EXPECT_EQ(px(r, 3, 2, 0), (f.pasa ? relleno : model::Color{100, 100, 100, 100}));
  }
}

TEST(Pintura, BaldeEnLaMascara) {
  auto m = modelo(4, 4);
  con_derivada(m);  // the origin is not checked on a mask
  con_mascara(m, 0);
  m.editando_mascara = true;
  m.valor_mascara = 77;
  ASSERT_TRUE(pt::rellenar_flood_en_capa(m, 2, 1));
  EXPECT_EQ(m.estado, vandu_localize::t_args("morvex-mask-bucket", {{"x", "2"}, {"y", "1"}, {"valor", "77"}}));
  EXPECT_EQ(mascara(m), Bytes(16, 77));
  ASSERT_EQ(registrados(m), 1u);
  EXPECT_TRUE(std::holds_alternative<Carga::PonerMascara>(m.pasos.registro.comandos[0].carga));
  // The same fill again finds the mask already at 77, so it returns false with the mask's own text
  // and the command count stays at 1.
  EXPECT_FALSE(pt::rellenar_flood_en_capa(m, 2, 1));
  EXPECT_EQ(m.estado, vandu_localize::t("morvex-bucket-mask-nothing"));
  EXPECT_EQ(registrados(m), 1u);
}

// The alpha is 128 * (1 - t), with t taken at the pixel's centre and clamped. From 2 to 6, column
// 2 has t = 0.5 / 4 = 0.125 and alpha 112, and column 5 has t = 0.875 and alpha 16. From 5 to 6,
// column 2 lies before the start, so t is 0 and the colour is full. Equal points give no direction
// and fill the whole clip.
TEST(Pintura, Degradado) {
  struct Fila {
    const char* caso;
    float x0, y0, x1, y1;
    std::uint8_t alfa_izq, alfa_der;  // at the clip's first and last column
  };
  const Fila filas[] = {
      {"puntos iguales: todo el recorte", 3, 1, 3, 1, 128, 128},
      {"de izquierda a derecha", 2, 0, 6, 0, 112, 16},
      {"detrás del inicio: color pleno", 5, 0, 6, 0, 128, 64},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto m = modelo(8, 2);
    m.color = model::Color{10, 20, 30, 128};
    // Covers columns 2 to 5; the checks on columns 1 and 6 look at the pixels just outside it.
    m.seleccion = model::CajaPx{2, 0, 6, 2};
    ASSERT_TRUE(pt::rellenar_gradiente_en_capa(m, f.x0, f.y0, f.x1, f.y1));
    const auto b = pixeles(m);
    for (std::uint32_t y = 0; y < 2; ++y) {
      EXPECT_EQ(px(b, 8, 1, y)[3], 0);
      EXPECT_EQ(px(b, 8, 6, y)[3], 0);
      EXPECT_EQ(px(b, 8, 2, y), (model::Color{10, 20, 30, f.alfa_izq}));
      EXPECT_EQ(px(b, 8, 5, y)[3], f.alfa_der);
    }
    EXPECT_EQ(registrados(m), 1u);
  }
}

TEST(Pintura, DegradadoEnLaMascara) {
  auto m = modelo(4, 1);
  con_mascara(m, 0);
  m.editando_mascara = true;
  m.valor_mascara = 200;
  // Start and end coincide, so the mask gets its full value throughout. The layer's own pixels
  // must not change.
  ASSERT_TRUE(pt::rellenar_gradiente_en_capa(m, 0, 0, 0, 0));
  EXPECT_EQ(mascara(m), Bytes(4, 200));
  EXPECT_EQ(pixeles(m), lleno(4, 1, {0, 0, 0, 0}));
}

// Fills and gradients in a row on buffers the store keeps whole with their trees (a layer's
// pixels and a mask of a megabyte or more), so that the later ones edit the stored buffer itself:
// after each step the target's bytes are the routines' on a plain copy, and its hash is the one a
// fresh store gives those bytes. Undo and redo then walk back and forth over the same bytes.
TEST(Pintura, BaldesYDegradadosEnElAlmacenComoSobreUnaCopia) {
  enum class Paso { Balde, Degradado };
  struct Accion {
    Paso paso;
    float x0, y0, x1, y1;  // the seed in x0, y0 for a fill
    std::optional<model::CajaPx> sel;
    model::Color color;
  };
  const Accion acciones[] = {
      {Paso::Balde, 3, 3, 0, 0, std::nullopt, {200, 10, 10, 255}},
      {Paso::Balde, 150, 150, 0, 0, model::CajaPx{120, 110, 262, 263}, {10, 200, 10, 255}},
      {Paso::Degradado, 7, 9, 500, 410, std::nullopt, {10, 10, 200, 140}},
      {Paso::Balde, 300, 5, 0, 0, std::nullopt, {90, 90, 90, 90}},
      {Paso::Degradado, 0, 0, 40, 0, model::CajaPx{30, 300, 333, 480}, {250, 250, 0, 255}},
      {Paso::Balde, 300, 5, 0, 0, std::nullopt, {90, 90, 90, 90}},  // nothing left to change
  };
  for (const bool en_mascara : {false, true}) {
    SCOPED_TRACE(en_mascara ? "máscara" : "píxeles");
    // Sized to land just above a megabyte (1,048,576 bytes) for the buffer being painted: 523 *
    // 517 * 4 = 1,081,564 for pixels and 1031 * 1029 = 1,060,899 for the mask. Smaller sizes could
    // leave the in-place path untested.
    const std::uint32_t w = en_mascara ? 1031 : 523, h = en_mascara ? 1029 : 517;
    Bytes px_iniciales = lleno(w, h, {20, 30, 40, 255});
    // A square from 100 to 299 whose red is 160 instead of 20. The difference of 140 is over the
    // tolerance of 32, so its border stops the fills and they have a shape to follow. The mask
    // below gets a like square, 200 against 10.
    for (std::uint32_t y = 100; y < 300; ++y)
      for (std::uint32_t x = 100; x < 300; ++x) px_iniciales[(std::size_t{y} * w + x) * 4] = 160;
    auto m = modelo_px(w, h, px_iniciales);
    if (en_mascara) {
      Bytes mk(std::size_t{w} * h, 10);
      for (std::uint32_t y = 100; y < 300; ++y)
        for (std::uint32_t x = 100; x < 300; ++x) mk[std::size_t{y} * w + x] = 200;
      model::capa_activa(m)->mascara = m.almacen.insertar(std::move(mk));
      m.pasos = morvex_core::Pasos::nuevo(m.lienzo, 64);
      m.editando_mascara = true;
    }
    compose::actualizar(m, compose::cambio::Todo{});
    Bytes esperado = en_mascara ? mascara(m) : pixeles(m);
    // The target's bytes after each step that changed something, starting with the initial state;
    // the undo and redo loops compare against this list.
    std::vector<Bytes> historia{esperado};
    std::size_t en_sitio = 0;
    for (std::size_t i = 0; i < std::size(acciones); ++i) {
      const auto& a = acciones[i];
      SCOPED_TRACE(i);
      m.seleccion = a.sel;
      m.color = a.color;
      // The mask value is the red channel of the action's colour, so one table of actions serves
      // both runs.
      m.valor_mascara = static_cast<std::uint8_t>(a.color[0]);
      const std::optional<morvex_paint::CajaPx> clip = a.sel;
      // Packs the colour as the engine takes it, red in the low byte: {200, 10, 10, 255} becomes
      // 0xFF0A0AC8.
      const std::uint32_t palabra = std::uint32_t{a.color[0]} | std::uint32_t{a.color[1]} << 8 |
                                    std::uint32_t{a.color[2]} << 16 | std::uint32_t{a.color[3]} << 24;
      const auto x = static_cast<std::uint32_t>(a.x0), y = static_cast<std::uint32_t>(a.y0);
      // The routine runs on a plain copy first. For a fill, an empty result means that nothing
      // changed, and the layer operation must then return false as well; a gradient is taken as a
      // change each time.
      Bytes nuevo = esperado;
      bool cambia = true;
      if (a.paso == Paso::Balde)
        cambia = en_mascara ? morvex_paint::flood_fill_mascara_en_sitio(nuevo, w, h, x, y, m.valor_mascara, 32, clip)
                                  .has_value()
                            : morvex_paint::flood_fill_en_sitio(nuevo, w, h, x, y, palabra, 32, clip).has_value();
      else if (en_mascara)
        morvex_paint::rellenar_gradiente_mascara_en_sitio(nuevo, w, h, a.x0, a.y0, a.x1, a.y1, m.valor_mascara, clip);
      else
        morvex_paint::rellenar_gradiente_en_sitio(nuevo, w, h, a.x0, a.y0, a.x1, a.y1, palabra, clip);
      // Read before the operation, which replaces the layer's hash; it is needed afterwards to ask
      // whether the old buffer is still there.
      const model::Digest antes = en_mascara ? *model::capa_activa(m)->mascara : model::capa_activa(m)->hash;
      const bool hecho = a.paso == Paso::Balde ? pt::rellenar_flood_en_capa(m, x, y)
                                               : pt::rellenar_gradiente_en_capa(m, a.x0, a.y0, a.x1, a.y1);
      ASSERT_EQ(hecho, cambia);
      // A step without a change records nothing, so it must not add a state to `historia`, or the
      // undo count would be off by one.
      if (!hecho) continue;
      brazos::cerrar(m);
      // The old buffer no longer held whole: the step edited it where it was stored.
      if (!m.almacen.obtener(antes)) ++en_sitio;
      esperado = std::move(nuevo);
      historia.push_back(esperado);
      const model::Digest hash = en_mascara ? *model::capa_activa(m)->mascara : model::capa_activa(m)->hash;
      morvex_tiles::AlmacenEnMemoria otro;
      EXPECT_EQ(hash, otro.insertar(esperado));
      ASSERT_EQ(en_mascara ? mascara(m) : pixeles(m), esperado);
    }
    // Copying on each step would give the same bytes, so this count is what proves that edits in
    // place really took place.
    EXPECT_GE(en_sitio, 3u);
    // The last state is the current one, so the walk starts one before it: with six states, k runs
    // from 4 down to 0, one undo for each.
    for (std::size_t k = historia.size() - 1; k-- > 0;) {
      m = morvex::ops::historia::mensajes::deshacer(std::move(m));
      ASSERT_EQ(en_mascara ? mascara(m) : pixeles(m), historia[k]) << k;
    }
    // Everything is undone at this point, so the first redo must give state 1.
    for (std::size_t k = 1; k < historia.size(); ++k) {
      m = morvex::ops::historia::mensajes::rehacer(std::move(m));
      ASSERT_EQ(en_mascara ? mascara(m) : pixeles(m), historia[k]) << k;
    }
  }
}

// Two upper-case hex digits per channel, padded with a zero (10 becomes 0A), and the alpha is
// dropped. With no colour chosen the label is a word, while the bucket's status text writes that
// same default as #808080.
TEST(Pintura, EtiquetaColorActivo) {
  const std::pair<std::optional<model::Color>, const char*> filas[] = {
      {model::Color{40, 180, 255, 90}, "#28B4FF"},
      {model::Color{0, 0, 0, 0}, "#000000"},
      {model::Color{255, 10, 171, 255}, "#FF0AAB"},
      {std::nullopt, "gris"},
  };
  for (const auto& [c, texto] : filas) EXPECT_EQ(pt::etiqueta_color_activo(c), texto);
}

}  // namespace
