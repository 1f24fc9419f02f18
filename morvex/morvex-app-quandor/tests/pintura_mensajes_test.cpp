// The painting tools' messages through `update`: gestures kept between press, drag and
// release, one undo step per stroke, the settings and their texts.
#include <gtest/gtest.h>

#include "banco.hpp"
#include "historial.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;

constexpr std::uint32_t W = 10, H = 3;
constexpr float VW = W, VH = H;  // a view of the canvas's own size: view pixels are image pixels

// Every pixel starts with alpha 0, so any paint shows up in the alpha channel, which is what
// `fila` reads.
banco::Banco banco_transparente() {
  banco::Lienzo l(W, H);
  l.raster("a", {0, 0, 0, 0});
  return banco::Banco(std::move(l).modelo());
}

// Returns a copy, so pixels taken before a stroke can still be compared after later messages. It
// comes back empty if the store has no bytes for the active layer's hash. `fila` indexes the
// result unchecked, so it needs a layer whose pixels are there.
std::vector<std::uint8_t> pixeles(model::Model& m) {
  auto s = m.almacen.traer(model::capa_activa(m)->hash);
  return s ? std::vector<std::uint8_t>(s->begin(), s->end()) : std::vector<std::uint8_t>{};
}

// The painted columns of row 1, as a string of '#' and '.'.
std::string fila(model::Model& m) {
  const auto b = pixeles(m);
  std::string r;
  // Four bytes per pixel with alpha last: column 3 of row 1 is byte (10 + 3) * 4 + 3 = 55.
  for (std::uint32_t x = 0; x < W; ++x) r += b[(W + x) * 4 + 3] ? '#' : '.';
  return r;
}

// The half pixel aims at the centre of the pixel: `en(6, 1)` presses at (6.5, 1.5), which maps to
// pixel (6, 1). Drags add to that position, so whole deltas land on centres too.
msg::PincelPresionar en(float x, float y) { return {x + 0.5f, y + 0.5f, VW, VH}; }

// Shift joins the press to the last painted point, so it needs an earlier stroke. With one at
// column 1, a press at column 6 fills 1 to 6; without one there is no start, and the press paints
// a single dot.
TEST(PinturaMensajes, MayusPintaSegmentoSoloTrasUnTrazo) {
  struct Fila {
    const char* caso;
    bool trazo_previo, mayus;
    const char* pintado;
  };
  const Fila filas[] = {
      {"mayús tras un trazo: segmento", true, true, ".######..."},
      {"mayús sin trazo previo: punto", false, true, "......#..."},
      {"sin mayús tras un trazo: punto", true, false, ".#....#..."},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = banco_transparente();
    // Radius 0 stamps one pixel, so the row string shows exactly which columns the stroke reached.
    b.m.radio_pincel = 0;
    b.m.herramienta = model::Herramienta::Pincel;
    if (f.trazo_previo) b.correr({en(1, 1), msg::PincelSoltar{}});
    b.correr({msg::MayusPulsada{f.mayus}, en(6, 1), msg::PincelSoltar{}});
    EXPECT_EQ(fila(b.m), f.pintado);
    EXPECT_EQ(b.m.ultimo_punto, (model::PuntoPx{6, 1}));
  }
}

// The pointer keeps moving while the mapping is undefined, although nothing is painted. Press at
// 1.5, drag 3 to 4.5 unseen, drag 2 to 6.5: the next segment runs from the last painted column, 1,
// to column 6, so no gap is left.
TEST(PinturaMensajes, ArrastreSinMapeoNoPintaYElSiguienteSigueDelUltimoPunto) {
  auto b = banco_transparente();
  b.m.radio_pincel = 0;
  b.enviar(en(1, 1));
  b.m.zoom = 0;  // no scale: the mapping is undefined
  b.enviar(msg::PincelArrastrar{3, 0});
  EXPECT_EQ(fila(b.m), ".#........");
  b.m.zoom = 1;
  b.enviar(msg::PincelArrastrar{2, 0});
  EXPECT_EQ(fila(b.m), ".######...");
}

TEST(PinturaMensajes, UnTrazoEsUnPasoYDosTrazosDos) {
  auto b = banco_transparente();
  b.m.radio_pincel = 0;
  const auto antes = pixeles(b.m);
  b.enviar(en(0, 1));
  // Ten half-pixel drags go from 0.5 to 5.5, so the stroke ends on column 5. Some of them stay
  // within the same column, and the stroke must still be one undo step.
  for (int i = 0; i < 10; ++i) b.enviar(msg::PincelArrastrar{0.5f, 0});
  b.enviar(msg::PincelSoltar{});
  const auto primero = pixeles(b.m);
  EXPECT_EQ(fila(b.m), "######....");
  // A second press and release makes its own step: the first undo takes away column 8 alone, the
  // second the whole dragged stroke.
  b.correr({en(8, 1), msg::PincelSoltar{}});
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(pixeles(b.m), primero);
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(pixeles(b.m), antes);
}

// A stroke's samples but its last are reached by no step: the store lets them go at the
// release, and undo and redo still give the pixels before and after the stroke.
TEST(PinturaMensajes, AlSoltarElTrazoSoloQuedanSusExtremos) {
  auto b = banco_transparente();
  b.m.radio_pincel = 0;
  const auto antes = pixeles(b.m);
  const model::Digest inicial = model::capa_activa(b.m)->hash;
  b.enviar(en(0, 1));
  // One hash after the press and one after each of the eight drags. Each drag paints a new column,
  // so the nine contents differ.
  std::vector<model::Digest> muestras = {model::capa_activa(b.m)->hash};
  for (int i = 0; i < 8; ++i) {
    b.enviar(msg::PincelArrastrar{1, 0});
    muestras.push_back(model::capa_activa(b.m)->hash);
  }
  b.enviar(msg::PincelSoltar{});
  const auto despues = pixeles(b.m);
  ASSERT_EQ(fila(b.m), "#########.");
  const model::Digest final = model::capa_activa(b.m)->hash;
  // The release must not change the pixels, so the last sample is the stroke's end. The loop below
  // relies on this when it leaves that sample out.
  ASSERT_EQ(final, muestras.back());
  // The store may hold content as a tile form or as a whole buffer, so a hash counts as gone when
  // neither lookup finds it.
  const auto conocido = [&](const model::Digest& h) {
    return b.m.almacen.mosaico(h) != nullptr || b.m.almacen.obtener(h).has_value();
  };
  EXPECT_TRUE(conocido(inicial));
  EXPECT_TRUE(conocido(final));
  for (std::size_t i = 0; i + 1 < muestras.size(); ++i) EXPECT_FALSE(conocido(muestras[i])) << "sample " << i;
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(pixeles(b.m), antes);
  ASSERT_TRUE(historial::aplicar_redo(b.m));
  EXPECT_EQ(pixeles(b.m), despues);
}

TEST(PinturaMensajes, BorradorBorra) {
  banco::Lienzo l(W, H);
  l.raster("a", {9, 9, 9, 255});
  banco::Banco b(std::move(l).modelo());
  b.m.radio_pincel = 0;
  b.m.herramienta = model::Herramienta::Borrador;
  b.correr({en(3, 1), msg::PincelSoltar{}});
  EXPECT_EQ(fila(b.m), "###.######");
}

// Both messages carry a change, not a value, and the result is clamped: 3 + 100 stops at 64, and
// 0.8 + 0.5 at 1. The radius text gives the diameter, 2r + 1, so radius 5 reads 11 px and radius 0
// reads 1 px.
TEST(PinturaMensajes, AjustesDelPincel) {
  struct Fila {
    const char* caso;
    std::int32_t radio0, delta_radio;
    float dureza0, delta_dureza;
    std::int32_t radio;
    float dureza;
    const char* radio_texto;
    const char* dureza_texto;
  };
  const Fila filas[] = {
      {"por debajo de 0", 3, -100, 0.8f, 0.5f, 0, 1.0f, "radio pincel 1 px", "dureza pincel 100%"},
      {"por encima del tope", 3, 100, 0.5f, -0.25f, 64, 0.25f, "radio pincel 129 px", "dureza pincel 25%"},
      {"dentro", 3, 2, 0.3f, -1.0f, 5, 0.0f, "radio pincel 11 px", "dureza pincel 0%"},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = banco_transparente();
    b.m.radio_pincel = f.radio0;
    b.m.dureza_pincel = f.dureza0;
    b.enviar(msg::RadioPincel{f.delta_radio});
    EXPECT_EQ(b.m.radio_pincel, f.radio);
    EXPECT_EQ(b.m.estado, f.radio_texto);
    b.enviar(msg::DurezaPincel{f.delta_dureza});
    EXPECT_FLOAT_EQ(b.m.dureza_pincel, f.dureza);
    EXPECT_EQ(b.m.estado, f.dureza_texto);
  }
}

// The mode starts at 0 and wraps after 3, so four messages bring it back to no symmetry.
TEST(PinturaMensajes, CicloDeSimetria) {
  auto b = banco_transparente();
  const std::pair<std::uint8_t, const char*> pasos[] = {{1, "↔"}, {2, "↕"}, {3, "✛"}, {0, "✕"}};
  for (const auto& [modo, glifo] : pasos) {
    b.enviar(msg::CicloSimetria{});
    EXPECT_EQ(b.m.simetria, modo);
    EXPECT_EQ(b.m.estado, vandu_localize::t_args("morvex-symmetry", {{"cual", glifo}}));
  }
}

TEST(PinturaMensajes, BaldeYDegradado) {
  auto b = banco_transparente();
  // A view of width 0 gives no mapping to image pixels, so the fill is refused with a status text.
  b.enviar(msg::Balde{0, 0, 0, VH});
  EXPECT_EQ(b.m.estado, vandu_localize::t("morvex-bucket-outside"));
  // Left of the canvas floors to column 0.
  b.enviar(msg::Balde{-5, 1.5f, VW, VH});
  EXPECT_EQ(b.m.estado, "balde @ (0, 1) #808080");
  EXPECT_EQ(fila(b.m), "##########");

  auto g = banco_transparente();
  g.m.color = model::Color{0, 0, 255, 255};
  // The two drags add up to a gradient from x = 0 to x = 10. The layer stays untouched until the
  // release, which also ends the gesture.
  g.correr({msg::DegradePresionar{0, 1, VW, VH}, msg::DegradeArrastrar{5, 0}, msg::DegradeArrastrar{5, 0}});
  EXPECT_EQ(fila(g.m), "..........");
  g.enviar(msg::DegradeSoltar{});
  EXPECT_FALSE(g.m.degradado);
  const auto px = pixeles(g.m);
  // Columns are sampled at their centres: column 0 gives 0.5 / 10 = 0.05 and 255 * 0.95 = 242.25,
  // stored as 242. Column 9 gives 12.75, stored as 13, so the alpha is rounded, not cut.
  EXPECT_EQ(px[(W + 0) * 4 + 3], 242);  // t = 0.05
  EXPECT_EQ(px[(W + 9) * 4 + 3], 13);   // t = 0.95
}

TEST(PinturaMensajes, Cuentagotas) {
  banco::Lienzo l(W, H);
  l.raster("a", {40, 180, 255, 255});
  banco::Banco b(std::move(l).modelo());
  b.enviar(msg::Cuentagotas{2, 1, VW, VH});
  EXPECT_EQ(b.m.color, (model::Color{40, 180, 255, 255}));
  EXPECT_EQ(b.m.estado, vandu_localize::t_args("morvex-color", {{"hex", "28B4FF"}, {"alpha", "255"}}));
  // Unlike the bucket, the eyedropper does not pull a point left of the canvas to column 0: it
  // reports it as outside and keeps the colour already picked.
  b.enviar(msg::Cuentagotas{-3, 1, VW, VH});
  EXPECT_EQ(b.m.estado, vandu_localize::t("morvex-color-outside"));
  EXPECT_EQ(b.m.color, (model::Color{40, 180, 255, 255}));
}

}  // namespace
