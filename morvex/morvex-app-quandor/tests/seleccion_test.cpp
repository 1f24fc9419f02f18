// The selection operations: its three shapes and their invariants, commits with a mode, lasso,
// wand, invert, feather, grow and shrink, and the rectangle arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "compose.hpp"
#include "lienzo_px.hpp"
#include "ops/pintura/mover_seleccion.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "ops/vectores/bbox_mascara.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
namespace sel = morvex::ops::seleccion;
using banco::modelo_px;
using Bytes = std::vector<std::uint8_t>;
using Rect = model::CajaPx;

class Seleccion : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
};

// A transparent canvas.
model::Model modelo(std::uint32_t w, std::uint32_t h) { return modelo_px(w, h, Bytes(std::size_t{w} * h * 4)); }

Bytes mascara(model::Model& m) { return banco::mascara_seleccion(m); }

Bytes con_rect(std::uint32_t w, std::uint32_t h, Rect r, std::uint8_t v = 255) {
  Bytes b(std::size_t{w} * h);
  for (std::uint32_t y = r.y0; y < r.y1; ++y)
    for (std::uint32_t x = r.x0; x < r.x1; ++x) b[std::size_t{y} * w + x] = v;
  return b;
}

std::uint64_t no_nulos(const Bytes& b) {
  return static_cast<std::uint64_t>(std::count_if(b.begin(), b.end(), [](std::uint8_t v) { return v != 0; }));
}

// Whichever shape the selection has, its fields agree: a mask selection has its box of
// non-zero bytes and an overlay of the canvas size; a rectangle has neither mask nor overlay.
void forma_coherente(model::Model& m) {
  if (m.mascara_seleccion) {
    const auto b = mascara(m);
    ASSERT_EQ(b.size(), std::size_t{m.lienzo.ancho} * m.lienzo.alto);
    EXPECT_EQ(m.seleccion, ops::vectores::bbox_de_mascara(b, m.lienzo.ancho, m.lienzo.alto));
    ASSERT_TRUE(m.overlay_seleccion);
    EXPECT_EQ(m.overlay_seleccion->width(), m.lienzo.ancho);
    EXPECT_EQ(m.overlay_seleccion->height(), m.lienzo.alto);
  } else {
    EXPECT_FALSE(m.overlay_seleccion);
  }
}

TEST_F(Seleccion, Lazo) {
  const std::vector<model::PuntoPx> cuadrado{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  struct Fila {
    const char* caso;
    std::vector<model::PuntoPx> vertices;
    bool alt, mayus;
    std::optional<Rect> previa;
    bool resultado;
    std::string estado;
    std::optional<Rect> despues;  // the selection's box afterwards
    std::uint64_t n;              // its non-zero mask bytes (0: no mask)
  };
  const Fila filas[] = {
      {"dos puntos", {{0, 0}, {5, 5}}, false, false, Rect{1, 1, 3, 3}, false, "lazo · trazo muy corto", Rect{1, 1, 3, 3}, 0},
      {"cuadrado: columna 4 dentro, fila 4 fuera", cuadrado, false, false, std::nullopt, true,
       "lazo · 20 px seleccionados", Rect{0, 0, 5, 4}, 20},
      {"restar lo que cubre todo", cuadrado, true, false, Rect{1, 1, 3, 3}, false, "lazo · restó toda la selección",
       std::nullopt, 0},
      {"intersecar sin solape", cuadrado, true, true, Rect{6, 6, 8, 8}, false, "lazo · sin intersección", std::nullopt, 0},
      {"reemplazar fuera del lienzo", {{20, 20}, {30, 20}, {30, 30}}, false, false, Rect{6, 6, 8, 8}, false,
       "lazo · región vacía", Rect{6, 6, 8, 8}, 0},
      {"añadir nada deja la selección previa, como máscara", {{-9, -9}, {-3, -9}, {-3, -3}}, false, true,
       Rect{6, 6, 8, 8}, true, "lazo (+) · 4 px seleccionados", Rect{6, 6, 8, 8}, 4},
      {"añadir", cuadrado, false, true, Rect{6, 6, 8, 8}, true, "lazo (+) · 24 px seleccionados", Rect{0, 0, 8, 8}, 24},
      {"restar una parte", cuadrado, true, false, Rect{0, 0, 8, 2}, true, "lazo (−) · 6 px seleccionados",
       Rect{5, 0, 8, 2}, 6},
      {"intersecar una parte", cuadrado, true, true, Rect{3, 2, 8, 8}, true, "lazo (∩) · 4 px seleccionados",
       Rect{3, 2, 5, 4}, 4},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto m = modelo(8, 8);
    m.seleccion = f.previa;
    m.alt_pulsado = f.alt;
    m.mayus_pulsada = f.mayus;
    m.arrastre_marco = model::ArrastreMarco{};
    EXPECT_EQ(sel::seleccionar_lazo(m, f.vertices), f.resultado);
    EXPECT_EQ(m.estado, f.estado);
    EXPECT_EQ(m.seleccion, f.despues);
    EXPECT_EQ(no_nulos(mascara(m)), f.n);
    EXPECT_EQ(m.mascara_seleccion.has_value(), f.n > 0);
    // Only a commit that set a selection cancels the marquee drag.
    EXPECT_EQ(m.arrastre_marco.has_value(), !f.resultado);
    forma_coherente(m);
  }
}

TEST_F(Seleccion, BytesCombinadosPorModo) {
  struct Fila {
    std::uint8_t modo;
    std::uint8_t byte;
    const char* sufijo;
  };
  const Fila filas[] = {{0, 128, ""}, {1, 255, " (+)"}, {2, 127, " (−)"}, {3, 128, " (∩)"}};
  for (const auto& f : filas) {
    SCOPED_TRACE(int(f.modo));
    auto m = modelo(4, 2);
    m.seleccion = Rect{0, 0, 4, 2};  // current coverage 255 everywhere
    ASSERT_TRUE(sel::fijar_con_modo(m, Bytes(8, 128), f.modo, "prueba"));
    EXPECT_EQ(mascara(m), Bytes(8, f.byte));
    EXPECT_EQ(m.estado, std::string("prueba") + f.sufijo + " · 8 px seleccionados");
    forma_coherente(m);
  }
}

// A new mask of another length than the canvas would be stored as a selection no coverage can
// read: it is refused and nothing changes.
TEST_F(Seleccion, MascaraDeOtraLongitudSeRechaza) {
  for (std::size_t n : {std::size_t{0}, std::size_t{15}, std::size_t{17}}) {
    auto m = modelo(4, 4);
    m.seleccion = Rect{1, 1, 2, 2};
    m.estado = "antes";
    EXPECT_FALSE(sel::fijar_con_modo(m, Bytes(n, 255), 1, "lazo")) << n;
    EXPECT_EQ(m.seleccion, (Rect{1, 1, 2, 2}));
    EXPECT_FALSE(m.mascara_seleccion);
    EXPECT_EQ(m.estado, "antes");
  }
}

TEST_F(Seleccion, OverlayTineDesdeLaMitad) {
  auto m = modelo(4, 1);
  ASSERT_TRUE(sel::fijar_con_modo(m, Bytes{0, 127, 128, 255}, 0, "x"));
  ASSERT_TRUE(m.overlay_seleccion);
  const auto px = m.overlay_seleccion->pixels();
  const Bytes esperado{0, 0, 0, 0, 0, 0, 0, 0, 40, 180, 255, 90, 40, 180, 255, 90};
  EXPECT_EQ(Bytes(px.begin(), px.end()), esperado);
  EXPECT_EQ(m.seleccion, (Rect{1, 0, 4, 1}));
}

TEST_F(Seleccion, CoberturaSinBytesUtilesEsNinguna) {
  struct Fila {
    const char* caso;
    std::optional<Bytes> guardada;  // none: a hash with no bytes in the store
  };
  const Fila filas[] = {{"bytes ausentes", std::nullopt}, {"corta", Bytes(15, 255)}, {"larga", Bytes(17, 255)}};
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto m = modelo(4, 4);
    m.seleccion = Rect{0, 0, 4, 4};
    m.mascara_seleccion = f.guardada ? m.almacen.insertar(*f.guardada) : model::Digest{};
    EXPECT_FALSE(sel::cobertura_seleccion(m));
    sel::sincronizar_overlay_seleccion(m);
    EXPECT_FALSE(m.overlay_seleccion);
    EXPECT_FALSE(sel::invertir_seleccion(m));
    EXPECT_FALSE(sel::expandir_seleccion_mascara(m, 1));
  }
}

TEST_F(Seleccion, CoberturaDeUnRectanguloRecortado) {
  auto m = modelo(4, 3);
  m.seleccion = Rect{2, 1, 9, 9};
  EXPECT_EQ(sel::cobertura_seleccion(m), con_rect(4, 3, Rect{2, 1, 4, 3}));
  m.seleccion = Rect{5, 5, 9, 9};
  EXPECT_EQ(sel::cobertura_seleccion(m), Bytes(12));
}

TEST_F(Seleccion, Invertir) {
  {
    auto m = modelo(100, 100);
    m.seleccion = Rect{10, 10, 20, 20};
    ASSERT_TRUE(sel::invertir_seleccion(m));
    EXPECT_EQ(no_nulos(mascara(m)), 9900u);
    EXPECT_EQ(m.seleccion, (Rect{0, 0, 100, 100}));
    EXPECT_EQ(m.estado, "selección invertida · 9900 px");
    forma_coherente(m);
  }
  {
    auto m = modelo(5, 5);
    m.seleccion = Rect{0, 0, 5, 5};
    EXPECT_TRUE(sel::invertir_seleccion(m));
    EXPECT_FALSE(m.seleccion);
    EXPECT_FALSE(m.mascara_seleccion);
    EXPECT_FALSE(m.overlay_seleccion);
    EXPECT_EQ(m.estado, "selección invertida · vacía");
  }
  {
    auto m = modelo(5, 5);
    EXPECT_FALSE(sel::invertir_seleccion(m));
    EXPECT_EQ(m.estado, "no hay selección que invertir");
  }
}

TEST_F(Seleccion, Desvanecer) {
  struct Fila {
    const char* caso;
    std::optional<std::uint8_t> punto;  // one pixel at (5, 5) of 11 × 11; none: no selection
    std::uint32_t radio;
    bool resultado;
    std::string estado;
  };
  const Fila filas[] = {
      {"radio 1", 255, 1, true, "selección desvanecida 1px · 9 px con cobertura"},
      {"radio 0", 255, 0, false, "radio de feather 0 — sin efecto"},
      {"queda vacío", 2, 1, false, "desvanecer · quedó vacío"},
      {"sin selección", std::nullopt, 1, false, "no hay selección que desvanecer"},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto m = modelo(11, 11);
    if (f.punto) {
      ASSERT_TRUE(sel::fijar_con_modo(m, con_rect(11, 11, Rect{5, 5, 6, 6}, *f.punto), 0, "x"));
    }
    const auto antes = mascara(m);
    const auto caja_antes = m.seleccion;
    EXPECT_EQ(sel::desvanecer_seleccion(m, f.radio), f.resultado);
    EXPECT_EQ(m.estado, f.estado);
    if (f.resultado) {
      EXPECT_EQ(mascara(m), con_rect(11, 11, Rect{4, 4, 7, 7}, 28));
      EXPECT_EQ(m.seleccion, (Rect{4, 4, 7, 7}));
    } else {
      EXPECT_EQ(mascara(m), antes);
      EXPECT_EQ(m.seleccion, caja_antes);
    }
    forma_coherente(m);
  }
}

// A radius far beyond the canvas (and beyond the signed range) averages the whole canvas
// instead of failing.
TEST_F(Seleccion, DesvanecerConRadioEnorme) {
  auto m = modelo(4, 4);
  m.seleccion = Rect{0, 0, 4, 4};
  ASSERT_TRUE(sel::desvanecer_seleccion(m, 4'000'000'000u));
  EXPECT_EQ(mascara(m), Bytes(16, 255));
  EXPECT_EQ(m.estado, "selección desvanecida 4000000000px · 16 px con cobertura");
}

TEST_F(Seleccion, ExpandirYContraerMascara) {
  struct Fila {
    const char* caso;
    Rect inicial;
    std::int32_t cantidad;
    std::optional<Rect> despues;
    const char* es;
    const char* en;
  };
  const Fila filas[] = {
      {"crece", Rect{4, 4, 5, 5}, 1, Rect{3, 3, 6, 6}, "selección expandida · 9 px", "selection expandida · 9 px"},
      {"cero", Rect{4, 4, 5, 5}, 0, Rect{4, 4, 5, 5}, "selección expandida · 1 px", "selection expandida · 1 px"},
      {"se contrae", Rect{2, 2, 7, 7}, -1, Rect{3, 3, 6, 6}, "selección contraída · 9 px", "selection shrunk · 9 px"},
      {"hasta nada", Rect{2, 2, 5, 5}, -2, std::nullopt, "selección contraída · vacía", "shrunk selection · empty"},
  };
  for (const auto& f : filas) {
    for (const char* loc : {"es-PE", "en-US"}) {
      SCOPED_TRACE(std::string(f.caso) + " " + loc);
      ASSERT_TRUE(vandu_localize::set_locale(loc));
      auto m = modelo(9, 9);
      ASSERT_TRUE(sel::fijar_con_modo(m, con_rect(9, 9, f.inicial), 0, "x"));
      EXPECT_TRUE(sel::expandir_seleccion_mascara(m, f.cantidad));
      EXPECT_EQ(m.seleccion, f.despues);
      EXPECT_EQ(m.estado, std::string(loc) == "es-PE" ? f.es : f.en);
      if (f.despues) {
        EXPECT_EQ(mascara(m), con_rect(9, 9, *f.despues));
      }
      forma_coherente(m);
    }
  }
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
  auto m = modelo(9, 9);
  m.seleccion = Rect{1, 1, 3, 3};
  EXPECT_FALSE(sel::expandir_seleccion_mascara(m, 2));
  EXPECT_EQ(m.seleccion, (Rect{1, 1, 3, 3}));
}

TEST_F(Seleccion, ExpandirRect) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  struct Fila {
    std::array<std::int32_t, 4> r;
    std::int32_t cantidad, w, h;
    std::optional<Rect> esperado;
  };
  const Fila filas[] = {
      {{10, 10, 20, 20}, 5, 25, 25, Rect{5, 5, 25, 25}},
      {{10, 10, 20, 20}, -5, 25, 25, std::nullopt},
      {{10, 10, 20, 20}, -4, 25, 25, Rect{14, 14, 16, 16}},
      {{0, 0, 3, 3}, kMax, 8, 6, Rect{0, 0, 8, 6}},
      {{kMin, kMin, kMax, kMax}, kMin, 8, 6, std::nullopt},
      {{kMin, kMin, kMax, kMax}, 0, 8, 6, Rect{0, 0, 8, 6}},
      {{1, 1, 3, 3}, 1, -4, 6, std::nullopt},
  };
  for (const auto& f : filas)
    EXPECT_EQ(ops::pintura::expandir_rect(f.r[0], f.r[1], f.r[2], f.r[3], f.cantidad, f.w, f.h), f.esperado)
        << f.r[0] << "," << f.r[1] << "," << f.r[2] << "," << f.r[3] << " by " << f.cantidad;
}

TEST_F(Seleccion, CajaDeMascara) {
  struct Fila {
    Bytes b;
    std::uint32_t w, h;
    std::optional<Rect> caja;
    std::uint64_t n;
  };
  const Fila filas[] = {
      {{0, 0, 0, 0, 0, 0}, 3, 2, std::nullopt, 0},
      {{0, 0, 0, 0, 7, 0}, 3, 2, Rect{1, 1, 2, 2}, 1},
      {{9, 0, 0, 0, 0, 1}, 3, 2, Rect{0, 0, 3, 2}, 2},
      {{0, 1, 0, 1, 0, 0}, 3, 2, Rect{0, 0, 2, 2}, 2},
      {{1, 1, 1, 1, 1}, 3, 2, std::nullopt, 0},  // another length
      {{}, 0, 5, std::nullopt, 0},
  };
  for (const auto& f : filas) {
    const auto r = ops::vectores::medir_mascara(f.b, f.w, f.h);
    EXPECT_EQ(r.caja, f.caja);
    EXPECT_EQ(r.n, f.n);
    EXPECT_EQ(ops::vectores::bbox_de_mascara(f.b, f.w, f.h), f.caja);
  }
}

// Two colours side by side, the right half split by a column of the left colour.
Bytes franjas() {
  Bytes b(6 * 2 * 4);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      const bool rojo = x < 2 || x == 4;
      const std::uint8_t px[4] = {std::uint8_t(rojo ? 200 : 20), 20, std::uint8_t(rojo ? 20 : 200), 255};
      std::copy(px, px + 4, b.begin() + (y * 6 + x) * 4);
    }
  return b;
}

TEST_F(Seleccion, Varita) {
  struct Fila {
    const char* caso;
    bool contigua;
    std::uint32_t x, y;
    bool resultado;
    std::string estado;
    std::optional<Rect> caja;
  };
  const Fila filas[] = {
      {"contigua", true, 0, 0, true, "varita · 4 px seleccionados", Rect{0, 0, 2, 2}},
      {"global", false, 0, 1, true, "varita global · 6 px seleccionados", Rect{0, 0, 5, 2}},
      {"fuera a la derecha", true, 6, 0, false, "varita · fuera de la imagen", std::nullopt},
      {"fuera abajo", false, 0, 2, false, "varita · fuera de la imagen", std::nullopt},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto m = modelo_px(6, 2, franjas());
    m.varita_contigua = f.contigua;
    EXPECT_EQ(sel::seleccionar_por_color(m, f.x, f.y), f.resultado);
    EXPECT_EQ(m.estado, f.estado);
    EXPECT_EQ(m.seleccion, f.caja);
    forma_coherente(m);
  }
}

// The wand reads the canvas as it is now, not the composite cached at the last recomposition.
TEST_F(Seleccion, VaritaComponeDeNuevo) {
  auto m = modelo(6, 2);  // transparent and composed
  m.lienzo.capas[0].hash = m.almacen.insertar(franjas());
  ASSERT_TRUE(sel::seleccionar_por_color(m, 5, 0));
  EXPECT_EQ(m.seleccion, (Rect{5, 0, 6, 2}));
}

TEST_F(Seleccion, VaritaConModoDeTeclas) {
  auto m = modelo_px(6, 2, franjas());
  m.seleccion = Rect{0, 0, 6, 1};
  m.alt_pulsado = true;
  ASSERT_TRUE(sel::seleccionar_por_color(m, 0, 0));
  EXPECT_EQ(m.estado, "varita (−) · 4 px seleccionados");
  EXPECT_EQ(m.seleccion, (Rect{2, 0, 6, 1}));
}

}  // namespace
