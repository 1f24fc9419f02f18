// Free transform, flip and centring through the handler: the box and the handles, the drags,
// applying and cancelling, the steps they leave, and an open transform ending before any
// other message that changes the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "lienzo_px.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "morvex_paint/bandas.hpp"
#include "ops/vectores/transform.hpp"
#include "ops/vectores/vectores.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using model::FaseTransform;
using morvex_core::ClaseCapa;
using morvex_core::ComandoPath;
using vandu_localize::t;
namespace vec = morvex::ops::vectores;
namespace msg = model::msg;

std::vector<std::uint8_t> pixeles_de_capa(model::Model& m, std::size_t capa = 0) {
  auto s = m.almacen.traer(m.lienzo.capas[capa].hash);
  return s ? std::vector<std::uint8_t>(s->begin(), s->end()) : std::vector<std::uint8_t>{};
}

// Transparent except the box (x0, y0)–(x1, y1), painted with a colour that changes every pixel,
// so that a blur, a shift or a mirror all show.
std::vector<std::uint8_t> dibujo(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0,
                                 std::uint32_t x1, std::uint32_t y1) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      auto* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = std::uint8_t(x * 37 + y * 11);
      p[1] = std::uint8_t(x * 5 + y * 53);
      p[2] = std::uint8_t((x ^ y) * 29);
      p[3] = 255;
    }
  return px;
}

// Messages are made, never copied: a copy of `Msg` costs this file a minute of compiling.
using Fabrica = model::Msg (*)();

std::size_t pasos(const model::Model& m) { return m.pasos.pasos.size(); }

// At zoom 1 with a view the canvas's size, view pixels are image pixels.
msg::TransformPresionar presion(const model::Model& m, float x, float y) {
  return {x, y, float(m.lienzo.ancho), float(m.lienzo.alto)};
}

}  // namespace

TEST(Transform, LaCajaEsLaDeLosPixelesNoTransparentes) {
  struct Caso {
    const char* nombre;
    std::vector<std::uint8_t> px;
    std::array<double, 4> caja;
    std::array<double, 2> centro;
  };
  const Caso casos[] = {
      {"columnas 10..19, filas 5..9", dibujo(32, 16, 10, 5, 20, 10), {10, 5, 20, 10}, {15, 7.5}},
      {"un solo pixel en la esquina", dibujo(32, 16, 31, 15, 32, 16), {31, 15, 32, 16}, {31.5, 15.5}},
      {"transparente", std::vector<std::uint8_t>(32 * 16 * 4, 0), {0, 0, 32, 16}, {16, 8}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b(banco::modelo_px(32, 16, c.px));
    const auto antes = pasos(b.m);
    b.enviar(msg::IniciarTransform{});
    const auto& e = b.m.transformacion;
    EXPECT_EQ(e.fase, FaseTransform::Abierta);
    EXPECT_EQ(e.caja, c.caja);
    EXPECT_EQ(e.centro, c.centro);
    EXPECT_EQ(e.hash_inicial, b.m.lienzo.capas[0].hash);
    EXPECT_EQ(b.m.estado, t("morvex-transform-help"));
    EXPECT_EQ(pasos(b.m), antes);
    EXPECT_FALSE(b.m.pasos.abierto);
    // A second start while open changes nothing.
    b.m.estado.clear();
    b.enviar(msg::IniciarTransform{});
    EXPECT_TRUE(b.m.estado.empty());
  }
}

TEST(Transform, SoloSobreCapasPropias) {
  banco::Lienzo l(16, 16);
  const auto madre = l.raster("madre", {200, 10, 10, 255});
  const auto derivada = l.derivada("inv", madre);
  {
    banco::Banco b(std::move(l).modelo(derivada));
    b.enviar(msg::IniciarTransform{});
    EXPECT_FALSE(b.m.transformacion.abierta());
    EXPECT_EQ(b.m.estado, t("morvex-derived-use-raster-mother"));
    b.enviar(msg::VoltearCapa{true});
    EXPECT_EQ(b.m.estado, t("morvex-derived-use-raster-mother"));
    b.m.capa_activa.reset();
    b.enviar(msg::IniciarTransform{});
    EXPECT_FALSE(b.m.transformacion.abierta());
    EXPECT_EQ(b.m.estado, t("morvex-no-layer-selected"));
  }
}

TEST(Transform, PresionAgarraLaRotacionLaAsaMasCercanaOMueve) {
  struct Caso {
    const char* nombre;
    std::array<std::uint32_t, 4> caja;
    double escala_y;  // −1: mirrored, so the rotation handle lies over the box
    float x, y;
    FaseTransform fase;
    std::array<double, 2> inicio;
  };
  // Box (20, 30)–(60, 70) on 100 × 100: corners at (20, 30) … (60, 70), rotation at (40, 4).
  const Caso casos[] = {
      {"11 px de la esquina la agarra", {20, 30, 60, 70}, 1, 9, 30, FaseTransform::Escalar, {-20, -20}},
      {"13 px fuera de la caja, nada", {20, 30, 60, 70}, 1, 7, 30, FaseTransform::Abierta, {0, 0}},
      {"13 px dentro de la caja, mueve", {20, 30, 60, 70}, 1, 29.2f, 39.2f, FaseTransform::Mover, {0, 0}},
      {"asa de rotacion", {20, 30, 60, 70}, 1, 40, 6, FaseTransform::Rotar, {0, 0}},
      {"asa central derecha", {20, 30, 60, 70}, 1, 63, 52, FaseTransform::Escalar, {20, 0}},
      {"empate: la primera en orden", {10, 10, 14, 14}, 1, 11, 10, FaseTransform::Escalar, {-2, -2}},
      // Centre (40, 50), hx 4, hy 15: mirrored, the rotation handle is at (40, 39), the
      // middle-right handle at (44, 50); the point is 5.85 px from both.
      {"la rotacion gana a un asa a su alcance", {36, 35, 44, 65}, -1, 42, 44.5f, FaseTransform::Rotar, {0, 0}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b(banco::modelo_px(100, 100, dibujo(100, 100, c.caja[0], c.caja[1], c.caja[2], c.caja[3])));
    b.enviar(msg::IniciarTransform{});
    b.m.transformacion.escala[1] = c.escala_y;
    b.enviar(presion(b.m, c.x, c.y));
    const auto& e = b.m.transformacion;
    EXPECT_EQ(e.fase, c.fase);
    if (c.fase == FaseTransform::Escalar) {
      EXPECT_EQ(e.inicio, c.inicio);
    }
    if (c.fase == FaseTransform::Mover) {
      EXPECT_EQ(e.punto, (std::array<double, 2>{c.x, c.y}));
    }
    if (c.fase != FaseTransform::Abierta) {
      EXPECT_EQ(e.unidad, 1.0);
    }
    b.enviar(msg::TransformSoltar{});
    EXPECT_EQ(b.m.transformacion.fase, FaseTransform::Abierta);
  }
}

TEST(Transform, ArrastresMuevenEscalanYRotan) {
  struct Caso {
    const char* nombre;
    float px, py, dx, dy;
    std::array<double, 2> traslacion, escala;
    double angulo;
  };
  // Box (20, 30)–(60, 70), centre (40, 50), rotation handle at (40, 4).
  const Caso casos[] = {
      {"mover", 40, 50, 5, -3, {5, -3}, {1, 1}, 0},
      {"asa central derecha al doble", 60, 50, 20, 7, {0, 0}, {2, 1}, 0},
      {"asa central derecha pasando el centro", 60, 50, -40, 0, {0, 0}, {-1, 1}, 0},
      {"esquina: ambos ejes", 60, 70, -10, -30, {0, 0}, {0.5, -0.5}, 0},
      {"un cuarto de vuelta", 40, 4, 46, 46, {0, 0}, {1, 1}, std::numbers::pi / 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b(banco::modelo_px(100, 100, dibujo(100, 100, 20, 30, 60, 70)));
    const auto antes = pixeles_de_capa(b.m);
    b.enviar(msg::IniciarTransform{});
    b.enviar(presion(b.m, c.px, c.py));
    // Two steps: the second adds to the first, both resample the untransformed pixels.
    b.enviar(msg::TransformArrastrar{c.dx / 2, c.dy / 2});
    b.enviar(msg::TransformArrastrar{c.dx / 2, c.dy / 2});
    const auto& e = b.m.transformacion;
    EXPECT_NEAR(e.traslacion[0], c.traslacion[0], 1e-9);
    EXPECT_NEAR(e.traslacion[1], c.traslacion[1], 1e-9);
    EXPECT_NEAR(e.escala[0], c.escala[0], 1e-9);
    EXPECT_NEAR(e.escala[1], c.escala[1], 1e-9);
    EXPECT_NEAR(e.angulo, c.angulo, 1e-9);
    EXPECT_NE(pixeles_de_capa(b.m), antes);
    // The step stays open until the transform is applied.
    EXPECT_TRUE(b.m.pasos.abierto);
    b.enviar(msg::TransformSoltar{});
    EXPECT_EQ(b.m.transformacion.fase, FaseTransform::Abierta);
  }
}

TEST(Transform, PasadoElCentroEspejaLaCapa) {
  banco::Banco b(banco::modelo_px(100, 100, dibujo(100, 100, 20, 30, 60, 70)));
  const auto antes = pixeles_de_capa(b.m);
  b.enviar(msg::IniciarTransform{});
  b.enviar(presion(b.m, 60, 50));
  b.enviar(msg::TransformArrastrar{-40, 0});
  // Inside the box, column x now shows what column 79 − x showed (mirror about x = 40).
  const auto px = pixeles_de_capa(b.m);
  for (std::size_t y : {30u, 50u, 69u})
    for (std::size_t x : {20u, 33u, 59u})
      for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(px[(y * 100 + x) * 4 + k], antes[(y * 100 + (79 - x)) * 4 + k]) << x << "," << y;
}

TEST(Transform, IdaYVueltaNoDifumina) {
  banco::Banco b(banco::modelo_px(64, 48, dibujo(64, 48, 10, 8, 40, 30)));
  const auto antes = pixeles_de_capa(b.m);
  const auto hash = b.m.lienzo.capas[0].hash;
  b.enviar(msg::IniciarTransform{});
  b.enviar(presion(b.m, 20, 20));
  for (int i = 0; i < 10; ++i) b.enviar(msg::TransformArrastrar{1.5f, -0.5f});
  EXPECT_NE(pixeles_de_capa(b.m), antes);
  for (int i = 0; i < 10; ++i) b.enviar(msg::TransformArrastrar{-1.5f, 0.5f});
  EXPECT_EQ(pixeles_de_capa(b.m), antes);
  EXPECT_EQ(b.m.lienzo.capas[0].hash, hash);
}

TEST(Transform, AplicarYCancelarCierranSuPaso) {
  struct Caso {
    const char* nombre;
    bool arrastrar, volver, confirmar;
    std::string estado;
    std::size_t pasos_nuevos;
    bool pixeles_iniciales;
  };
  const Caso casos[] = {
      {"aplicar sin arrastre", false, false, true, t("morvex-transform-no-changes"), 0, true},
      {"aplicar tras volver al inicio", true, true, true, t("morvex-transform-no-changes"), 1, true},
      {"aplicar un movimiento", true, false, true, t("morvex-transform-applied"), 1, false},
      {"cancelar sin arrastre", false, false, false, t("morvex-transform-cancelled"), 0, true},
      {"cancelar un movimiento", true, false, false, t("morvex-transform-cancelled"), 1, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b(banco::modelo_px(40, 40, dibujo(40, 40, 5, 5, 20, 20)));
    const auto antes = pixeles_de_capa(b.m);
    const auto n = pasos(b.m);
    b.enviar(msg::IniciarTransform{});
    if (c.arrastrar) {
      b.enviar(presion(b.m, 10, 10));
      b.enviar(msg::TransformArrastrar{4, 3});
      if (c.volver) b.enviar(msg::TransformArrastrar{-4, -3});
      b.enviar(msg::TransformSoltar{});
    }
    if (c.confirmar) b.enviar(msg::ConfirmarTransform{});
    else b.enviar(msg::CancelarTransform{});
    EXPECT_FALSE(b.m.transformacion.abierta());
    EXPECT_EQ(b.m.estado, c.estado);
    EXPECT_EQ(pasos(b.m), n + c.pasos_nuevos);
    EXPECT_FALSE(b.m.pasos.abierto);
    EXPECT_EQ(pixeles_de_capa(b.m) == antes, c.pixeles_iniciales);
    // Once closed, neither answers again.
    model::Model m = std::move(b.m);
    EXPECT_FALSE(vec::confirmar_transform(m));
    EXPECT_FALSE(vec::cancelar_transform(m));
  }
}

TEST(Transform, UnVectorRotadoGuardaSuPathYSeRasterizaDeNuevo) {
  banco::Lienzo l(64, 64);
  const auto id = l.vector("rect", {30, 140, 220, 255}, 10, 10, 30, 20);
  banco::Banco b(std::move(l).modelo(id));
  const model::Digest hash_antes = b.m.lienzo.capas[0].hash;
  const auto path_antes = std::get<ClaseCapa::Vector>(b.m.lienzo.capas[0].clase).params;
  b.enviar(msg::IniciarTransform{});
  ASSERT_EQ(b.m.transformacion.centro, (std::array<double, 2>{20, 15}));
  // Rotation handle at (20, −16), 31 px above the pivot (20, 15): a quarter turn clockwise.
  b.enviar(presion(b.m, 20, -16));
  ASSERT_EQ(b.m.transformacion.fase, FaseTransform::Rotar);
  b.enviar(msg::TransformArrastrar{31, 31});
  b.enviar(msg::TransformSoltar{});
  b.enviar(msg::ConfirmarTransform{});
  EXPECT_EQ(b.m.estado, t("morvex-transform-applied"));
  EXPECT_FALSE(b.m.pasos.abierto);

  const auto& capa = b.m.lienzo.capas[0];
  const auto& p = std::get<ClaseCapa::Vector>(capa.clase).params;
  // (10, 10) is (−10, −5) from the pivot; a quarter turn takes it to (5, −10).
  const auto& primero = std::get<ComandoPath::MoverA>(p.comandos[0]);
  EXPECT_NEAR(primero.x, 25, 1e-4);
  EXPECT_NEAR(primero.y, 5, 1e-4);
  EXPECT_TRUE(std::holds_alternative<ComandoPath::Cerrar>(p.comandos.back()));
  EXPECT_EQ(pixeles_de_capa(b.m), morvex_ops::rasterizar_vector(p, 64, 64));

  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(b.m.lienzo.capas[0].hash, hash_antes);
  EXPECT_EQ(std::get<ClaseCapa::Vector>(b.m.lienzo.capas[0].clase).params, path_antes);
}

TEST(Transform, AlinearCentraLosAnclajes) {
  struct Caso {
    bool horizontal, vertical;
    std::array<float, 4> caja;
  };
  // Anchors 10..30 × 5..15 on 100 × 60.
  const Caso casos[] = {
      {true, false, {40, 5, 60, 15}},
      {false, true, {10, 25, 30, 35}},
      {true, true, {40, 25, 60, 35}},
      {false, false, {10, 5, 30, 15}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.horizontal) + std::to_string(c.vertical));
    banco::Lienzo l(100, 60);
    const auto id = l.vector("rect", {30, 140, 220, 255}, 10, 5, 30, 15);
    banco::Banco b(std::move(l).modelo(id));
    b.enviar(msg::AlinearCentro{c.horizontal, c.vertical});
    const auto& p = std::get<ClaseCapa::Vector>(b.m.lienzo.capas[0].clase).params;
    EXPECT_EQ(vec::bbox_path(p), c.caja);
    EXPECT_EQ(pixeles_de_capa(b.m), morvex_ops::rasterizar_vector(p, 100, 60));
    EXPECT_FALSE(b.m.pasos.abierto);
  }
}

TEST(Transform, VoltearPorPixelesEnteros) {
  // 3 × 2, pixel (x, y) = (x, y, 10x + y, 255).
  std::vector<std::uint8_t> px;
  for (std::uint8_t y = 0; y < 2; ++y)
    for (std::uint8_t x = 0; x < 3; ++x) px.insert(px.end(), {x, y, std::uint8_t(10 * x + y), 255});
  auto en = [](const std::vector<std::uint8_t>& b, std::size_t x, std::size_t y) {
    return std::array{b[(y * 3 + x) * 4], b[(y * 3 + x) * 4 + 1], b[(y * 3 + x) * 4 + 2]};
  };
  const auto h = vec::voltear_buffer(px, 3, 2, true), v = vec::voltear_buffer(px, 3, 2, false);
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 0; x < 3; ++x) {
      EXPECT_EQ(en(h, x, y), en(px, 2 - x, y));
      EXPECT_EQ(en(v, x, y), en(px, x, 1 - y));
    }
  px.pop_back();
  EXPECT_TRUE(vec::voltear_buffer(px, 3, 2, true).empty());
}

// A canvas large enough to be flipped in bands gives the bytes of a flip in one pass.
TEST(Transform, VoltearEnBandasComoEnUnaPasada) {
  constexpr std::uint32_t W = 613, H = 451;
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  std::uint32_t s = 88172645u;
  for (auto& b : px) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    b = static_cast<std::uint8_t>(s);
  }
  for (const bool horizontal : {true, false}) {
    const auto bandas = vec::voltear_buffer(px, W, H, horizontal);
    const morvex_paint::HilosEnBandas una_pasada(1);
    EXPECT_EQ(bandas, vec::voltear_buffer(px, W, H, horizontal)) << horizontal;
  }
}

TEST(Transform, VoltearLaCapaActiva) {
  std::vector<std::uint8_t> simetrica = dibujo(6, 4, 0, 0, 6, 4);
  for (std::size_t y = 0; y < 4; ++y)
    for (std::size_t x = 0; x < 3; ++x)
      std::copy_n(&simetrica[(y * 6 + x) * 4], 4, &simetrica[(y * 6 + 5 - x) * 4]);
  std::vector<std::uint8_t> corta = dibujo(6, 4, 0, 0, 6, 4);
  corta.resize(corta.size() - 4);
  struct Caso {
    const char* nombre;
    std::uint32_t w, h;
    std::vector<std::uint8_t> px;
    bool horizontal;
    bool cambia;
    std::string estado;
  };
  const Caso casos[] = {
      {"horizontal", 6, 4, dibujo(6, 4, 0, 0, 6, 4), true, true, "capa volteada ↔"},
      {"vertical", 6, 4, dibujo(6, 4, 0, 0, 6, 4), false, true, "capa volteada ↕"},
      {"un pixel de ancho", 1, 4, dibujo(1, 4, 0, 0, 1, 4), true, false, t("morvex-symmetric-no-change")},
      {"simetrica", 6, 4, simetrica, true, false, t("morvex-symmetric-no-change")},
      {"buffer corto", 6, 4, corta, true, false, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b(banco::modelo_px(c.w, c.h, c.px));
    const auto n = pasos(b.m);
    b.m.estado.clear();
    b.enviar(msg::VoltearCapa{c.horizontal});
    EXPECT_EQ(b.m.estado, c.estado);
    EXPECT_EQ(pasos(b.m), n + (c.cambia ? 1 : 0));
    EXPECT_FALSE(b.m.pasos.abierto);
    if (c.cambia) {
      EXPECT_EQ(pixeles_de_capa(b.m), vec::voltear_buffer(c.px, c.w, c.h, c.horizontal));
    } else {
      EXPECT_EQ(pixeles_de_capa(b.m), c.px);
    }
  }
}

// With a transform open after a drag, another command first ends it as Esc does: the layer
// is what the command alone makes of the untransformed layer, and one undo afterwards never
// brings the transformed pixels back.
TEST(Transform, OtroComandoTerminaLaTransformacionAbierta) {
  auto preparar = [] {
    auto m = banco::modelo_px(40, 30, dibujo(40, 30, 4, 4, 30, 20));
    m.seleccion = model::CajaPx{2, 3, 22, 18};
    m.color = model::Color{250, 20, 20, 255};
    return m;
  };
  const std::vector<std::pair<const char*, Fabrica>> casos = {
      {"recortar a la seleccion", [] -> model::Msg { return msg::RecortarASeleccion{}; }},
      {"rotar el lienzo", [] -> model::Msg { return msg::RotarLienzo{true}; }},
      {"rellenar la seleccion", [] -> model::Msg { return msg::RellenarSeleccion{}; }},
      {"limpiar la seleccion", [] -> model::Msg { return msg::LimpiarSeleccion{}; }},
      {"voltear", [] -> model::Msg { return msg::VoltearCapa{true}; }},
      {"deshacer", [] -> model::Msg { return msg::Deshacer{}; }},
      {"rehacer", [] -> model::Msg { return msg::Rehacer{}; }},
      {"ir a un paso", [] -> model::Msg { return msg::IrAPaso{0}; }},
      {"cambiar de documento", [] -> model::Msg { return msg::CambiarDocumento{0}; }},
  };
  for (const auto& [nombre, comando] : casos) {
    SCOPED_TRACE(nombre);
    banco::Banco solo(preparar());
    solo.enviar(comando());

    banco::Banco b(preparar());
    const auto inicial = pixeles_de_capa(b.m);
    b.enviar(msg::IniciarTransform{});
    b.enviar(presion(b.m, 10, 10));
    b.enviar(msg::TransformArrastrar{7, 5});
    ASSERT_NE(pixeles_de_capa(b.m), inicial);
    b.enviar(comando());
    EXPECT_FALSE(b.m.transformacion.abierta());
    EXPECT_EQ(b.m.lienzo.ancho, solo.m.lienzo.ancho);
    EXPECT_EQ(b.m.lienzo.alto, solo.m.lienzo.alto);
    EXPECT_EQ(pixeles_de_capa(b.m), pixeles_de_capa(solo.m));
    // A late drag or cancel writes nothing over the result.
    b.enviar(msg::TransformArrastrar{3, 3});
    b.enviar(msg::CancelarTransform{});
    EXPECT_EQ(pixeles_de_capa(b.m), pixeles_de_capa(solo.m));

    historial::aplicar_undo(b.m);
    historial::aplicar_undo(solo.m);
    EXPECT_EQ(pixeles_de_capa(b.m), pixeles_de_capa(solo.m));
    if (historial::aplicar_undo(b.m)) {
      EXPECT_EQ(pixeles_de_capa(b.m), inicial);
    }
  }
}

TEST(Transform, LosMensajesDeInterfazNoLaTerminan) {
  const std::vector<std::pair<const char*, Fabrica>> casos = {
      {"zoom", [] -> model::Msg { return msg::ZoomCursor{}; }},
      {"herramienta", [] -> model::Msg { return msg::ElegirHerramienta{}; }},
      {"soltar", [] -> model::Msg { return msg::TransformSoltar{}; }},
      {"animar", [] -> model::Msg { return msg::Animar{}; }},
  };
  for (const auto& [nombre, mensaje] : casos) {
    SCOPED_TRACE(nombre);
    banco::Banco b(banco::modelo_px(40, 30, dibujo(40, 30, 4, 4, 30, 20)));
    b.enviar(msg::IniciarTransform{});
    b.enviar(presion(b.m, 10, 10));
    b.enviar(msg::TransformArrastrar{7, 5});
    const auto movida = pixeles_de_capa(b.m);
    b.enviar(mensaje());
    EXPECT_TRUE(b.m.transformacion.abierta());
    EXPECT_EQ(pixeles_de_capa(b.m), movida);
  }
  EXPECT_FALSE(model::convive_con_transform_caso(model::indice_caso<msg::Deshacer>));
  EXPECT_FALSE(model::convive_con_transform_caso(model::indice_caso<msg::ComandoMenu>));
  EXPECT_TRUE(model::convive_con_transform_caso(model::indice_caso<msg::CancelarTransform>));
}

namespace {

// A half-transparent uniform layer under a drawn one, the drawn one active: the composite shows
// both, and the drawn layer's box of non-zero bytes is the drawing's.
model::Model dos_capas(std::uint32_t w, std::uint32_t h, std::array<std::uint32_t, 4> r) {
  morvex_tiles::AlmacenEnMemoria almacen;
  morvex_core::Lienzo l;
  l.ancho = w;
  l.alto = h;
  l.apilar(morvex_core::Capa::raster("fondo", almacen.insertar(banco::lleno(w, h, {30, 90, 200, 128}))));
  auto px = dibujo(w, h, r[0], r[1], r[2], r[3]);
  // Colour under zero alpha still counts: the sampler mixes straight channels.
  if (r[2] > r[0] + 2 && r[3] > r[1]) px[(std::size_t{r[1]} * w + r[0] + 1) * 4 + 3] = 0;
  l.apilar(morvex_core::Capa::raster("dibujo", almacen.insertar(std::move(px))));
  auto activa = l.capas.back().id;
  auto m = model::modelo_inicial(std::move(l), std::move(almacen), activa, "", model::DocAbierto{});
  compose::actualizar(m, compose::cambio::Todo{});
  m.pasos = morvex_core::Pasos::nuevo(m.lienzo, 64);
  return m;
}

void iguales(model::Model& a, model::Model& b) {
  EXPECT_EQ(a.lienzo, b.lienzo);
  const auto& ca = a.lienzo.capas.back();
  EXPECT_TRUE(banco::bytes_de(a, ca.hash) == banco::bytes_de(b, b.lienzo.capas.back().hash)) << "layers differ";
  EXPECT_TRUE(banco::bytes_de(a.compuesto) == banco::bytes_de(b.compuesto)) << "composites differ";
  EXPECT_EQ(a.pasos.pasos.size(), b.pasos.pasos.size());
  EXPECT_EQ(a.pasos.abierto, b.pasos.abierto);
  EXPECT_EQ(a.pasos.ultima_clave, b.pasos.ultima_clave);
}

}  // namespace

// Drag steps redone in place give what the plain full pass gives: the layer's bytes and hash,
// the composite and the history after every step, then applied, undone and redone. Moves,
// scales and turns, a drawing pushed partly off the canvas and back, sizes that do not fall on
// tiles (large enough to be kept with their trees, and one too small to be), on one thread and
// on all.
TEST(Transform, ArrastreEnSitioComoElPasoEntero) {
  struct Caso {
    const char* nombre;
    std::uint32_t w, h;
    std::array<std::uint32_t, 4> dibujo;
    float px, py;
    std::vector<std::array<float, 2>> pasos;
  };
  const Caso casos[] = {
      {"mover", 613, 449, {80, 60, 400, 300}, 240, 180, {{7.5f, -3.25f}, {7.5f, -3.25f}, {0.3f, 11}, {-40, 20}}},
      {"mover fuera y volver", 613, 449, {0, 0, 300, 449}, 120, 200, {{-60, 0}, {-35.5f, 7}, {80, -30}, {15.5f, 23}}},
      {"escalar el asa derecha", 613, 449, {80, 60, 400, 300}, 400, 180, {{-13.3f, 0}, {-60, 0}, {250, 0}, {-500, 0}}},
      {"escalar una esquina", 613, 449, {3, 5, 600, 440}, 600, 440, {{-20.5f, -9}, {30, 25}, {-400, -300}}},
      {"rotar", 613, 449, {80, 60, 400, 300}, 240, 34, {{30, 20}, {60, 40}, {-10, 90}, {-200, 5}}},
      {"lienzo pequeño", 97, 61, {3, 5, 90, 58}, 90, 58, {{-20.5f, -9}, {30, 25}, {-100, -60}}},
      {"un pixel", 613, 449, {50, 20, 51, 21}, 50.5f, 20.5f, {{3.25f, 1}, {-60, 0}, {1000, 1000}}},
  };
  for (const auto& c : casos)
    for (const unsigned hilos : {1u, 0u}) {
      SCOPED_TRACE(std::string(c.nombre) + (hilos ? " un hilo" : " todos los hilos"));
      std::optional<morvex_paint::HilosEnBandas> tope;
      if (hilos) tope.emplace(hilos);
      banco::Banco en_sitio(dos_capas(c.w, c.h, c.dibujo));
      banco::Banco entero(banco::gemelo(en_sitio.m));
      entero.m.caminos_rapidos = false;
      ASSERT_TRUE(en_sitio.m.caminos_rapidos);
      for (auto* b : {&en_sitio, &entero}) {
        b->enviar(msg::IniciarTransform{});
        b->enviar(presion(b->m, c.px, c.py));
      }
      ASSERT_NE(en_sitio.m.transformacion.fase, FaseTransform::Abierta);
      iguales(en_sitio.m, entero.m);
      for (std::size_t i = 0; i < c.pasos.size(); ++i) {
        SCOPED_TRACE("paso " + std::to_string(i));
        for (auto* b : {&en_sitio, &entero}) b->enviar(msg::TransformArrastrar{c.pasos[i][0], c.pasos[i][1]});
        iguales(en_sitio.m, entero.m);
      }
      for (auto* b : {&en_sitio, &entero}) {
        b->enviar(msg::TransformSoltar{});
        b->enviar(msg::ConfirmarTransform{});
      }
      iguales(en_sitio.m, entero.m);
      ASSERT_TRUE(historial::aplicar_undo(en_sitio.m));
      ASSERT_TRUE(historial::aplicar_undo(entero.m));
      iguales(en_sitio.m, entero.m);
      ASSERT_TRUE(historial::aplicar_redo(en_sitio.m));
      ASSERT_TRUE(historial::aplicar_redo(entero.m));
      iguales(en_sitio.m, entero.m);
    }
}
