// The clipboard, the crops, the masks, the canvas's quarter turns and the flattening, with the
// arms that run them: what each stores, where pixels land, the texts, one undo step per change
// and the refusals that leave canvas and history alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "banco.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "morvex_core/indice.hpp"
#include "morvex_core/recorridos.hpp"
#include "brazos.hpp"
#include "ops/lienzo/lienzo.hpp"
#include "ops/seleccion/mascaras.hpp"
#include "ops/seleccion/portapapeles.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::Carga;
namespace sel = morvex::ops::seleccion;
namespace msg = morvex::model::msg;
using vandu_localize::t;
using vandu_localize::t_args;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(model::Model& m, const model::Digest& h) { return banco::bytes_de(m, h); }
const Capa& capa(const model::Model& m, const model::Id& id) { return *m.lienzo.capa(id); }
model::Color pixel(model::Model& m, const model::Id& id, std::uint32_t x, std::uint32_t y) {
  return banco::pixel_de(m, capa(m, id).hash, x, y);
}
using banco::nombres;

// Every pixel (x, y) opaque with red = x, green = y, so positions can be read back.
Bytes coordenadas(std::uint32_t w, std::uint32_t h) {
  Bytes px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 7, p[3] = 255;
    }
  return px;
}

// The layer's pixels (or mask) replaced as a recorded step of its own, then recomposed.
void poner_pixeles(model::Model& m, const model::Id& id, Bytes px) {
  ASSERT_TRUE(historial::escribir_contenido(m, id, m.almacen.insertar(std::move(px))));
  brazos::cerrar(m);
  compose::actualizar(m, compose::cambio::Todo{});
}
void poner_mascara(model::Model& m, const model::Id& id, Bytes mk) {
  ASSERT_TRUE(historial::poner_mascara(m, id, m.almacen.insertar(std::move(mk))));
  brazos::cerrar(m);
  compose::actualizar(m, compose::cambio::Todo{});
}
void ocultar(model::Model& m, const model::Id& id) {
  ASSERT_TRUE(historial::mandar(m, Carga::Visibilidad{id, false}));
  brazos::cerrar(m);
  compose::actualizar(m, compose::cambio::Todo{});
}

using banco::Foto;
using banco::foto;
using banco::sin_cambios;

// ---- clipboard ----

TEST(Portapapeles, CopiaElRectanguloRecortadoYPegaDentroDelLienzoTrasUnRecorte) {
  banco::Lienzo b(40, 40);
  const auto id = b.raster("fondo", {0, 0, 0, 255});
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  poner_pixeles(m, id, coordenadas(40, 40));
  const std::size_t pasos = m.pasos.pasos.size();

  m.seleccion = model::CajaPx{10, 10, 50, 30};
  banco.enviar(msg::Copiar{});
  ASSERT_TRUE(m.portapapeles);
  EXPECT_EQ(m.portapapeles->ancho, 30u);
  EXPECT_EQ(m.portapapeles->alto, 20u);
  EXPECT_EQ(m.portapapeles->x, 10);
  EXPECT_EQ(m.portapapeles->y, 10);
  EXPECT_EQ(m.estado, t_args("morvex-copied-sel", {{"w", "30"}, {"h", "20"}}));
  EXPECT_EQ(m.pasos.pasos.size(), pasos);  // a copy records nothing

  ASSERT_TRUE(ops::lienzo::recortar_lienzo_a(m, 0, 0, 20, 40));
  brazos::cerrar(m);
  banco.enviar(msg::Pegar{});
  const model::Id pegada = *m.capa_activa;
  EXPECT_EQ(capa(m, pegada).nombre, "pegado (30×20)");
  EXPECT_EQ(m.estado, "pegado 'pegado (30×20)' en (0, 10)");
  // The clip's first column (canvas x = 10) now sits at x = 0; its right 10 columns are gone.
  EXPECT_EQ(pixel(m, pegada, 0, 10), (model::Color{10, 10, 7, 255}));
  EXPECT_EQ(pixel(m, pegada, 19, 29), (model::Color{29, 29, 7, 255}));
  EXPECT_EQ(pixel(m, pegada, 0, 9)[3], 0);
  EXPECT_EQ(pixel(m, pegada, 0, 30)[3], 0);
  EXPECT_EQ(bytes(m, capa(m, pegada).hash).size(), std::size_t{20} * 40 * 4);
}

TEST(Portapapeles, LasCopiasRechazadasNoTocanNadaNiElPortapapeles) {
  struct Caso {
    const char* nombre;
    std::optional<model::CajaPx> seleccion;
    bool sin_capa;
    bool transparente;
    std::string estado;
  };
  const std::vector<Caso> casos{
      {"sin selección", std::nullopt, false, false, t("morvex-no-sel-drag")},
      {"sin capa", model::CajaPx{0, 0, 2, 2}, true, false, t("morvex-no-layer-selected")},
      {"fuera del lienzo", model::CajaPx{8, 0, 12, 4}, false, false, t("morvex-sel-outside-canvas")},
      {"transparente", model::CajaPx{0, 0, 2, 2}, false, true, t("morvex-sel-transparent-copy")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Lienzo b(8, 8);
    b.raster("fondo", {1, 2, 3, c.transparente ? std::uint8_t{0} : std::uint8_t{255}});
    model::Model m = std::move(b).modelo();
    m.portapapeles = model::Portapapeles{model::Digest{}, 1, 1, 3, 3};
    if (c.sin_capa) m.capa_activa.reset();
    m.seleccion = c.seleccion;
    const Foto f = foto(m);
    EXPECT_FALSE(ops::seleccion::copiar_seleccion(m));
    EXPECT_EQ(m.estado, c.estado);
    ASSERT_TRUE(m.portapapeles);
    EXPECT_EQ(m.portapapeles->x, 3);
    sin_cambios(m, f);
  }
}

TEST(Portapapeles, DosPegadosDanDosCapasIgualesYCadaUnoEsUnPaso) {
  banco::Lienzo b(8, 8);
  b.raster("fondo", {200, 10, 10, 255});
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  banco.enviar(msg::Pegar{});
  EXPECT_EQ(m.estado, t("morvex-clipboard-empty"));
  m.seleccion = model::CajaPx{2, 2, 5, 4};
  banco.enviar(msg::Copiar{});
  const auto clip = m.portapapeles;
  const std::size_t pasos = m.pasos.pasos.size();
  banco.enviar(msg::Pegar{});
  banco.enviar(msg::Pegar{});
  ASSERT_EQ(m.lienzo.capas.size(), 3u);
  EXPECT_EQ(m.lienzo.capas[1].hash, m.lienzo.capas[2].hash);
  EXPECT_EQ(m.portapapeles->hash, clip->hash);
  EXPECT_EQ(m.pasos.pasos.size(), pasos + 2);
}

TEST(Portapapeles, CortarLimpiaYSiNoPuedeGuardaLaCopiaConElMotivo) {
  banco::Lienzo b(8, 8);
  const auto madre = b.raster("madre", {0, 0, 0, 255});
  const auto hija = b.derivada("inversa", madre);
  banco::Banco banco(std::move(b).modelo(madre));
  model::Model& m = banco.m;
  m.seleccion = model::CajaPx{0, 0, 4, 8};
  const std::size_t pasos = m.pasos.pasos.size();
  banco.enviar(msg::Cortar{});
  EXPECT_EQ(m.estado, t("morvex-sel-cut"));
  EXPECT_EQ(pixel(m, madre, 3, 0)[3], 0);
  EXPECT_EQ(pixel(m, madre, 4, 0)[3], 255);
  EXPECT_EQ(m.pasos.pasos.size(), pasos + 1);

  // A derived layer can be copied but not cleared.
  m.portapapeles.reset();
  m.capa_activa = hija;
  m.seleccion = model::CajaPx{4, 0, 8, 8};
  const Foto f = foto(m);
  banco.enviar(msg::Cortar{});
  EXPECT_EQ(m.estado, t_args("morvex-copied-nocut", {{"motivo", t("morvex-layer-derived")}}));
  ASSERT_TRUE(m.portapapeles);
  EXPECT_EQ(m.portapapeles->ancho, 4u);
  sin_cambios(m, f);
}

TEST(Portapapeles, UnaCopiaDeOtroDocumentoSePegaEnEste) {
  banco::Lienzo a(8, 8);
  a.raster("origen", {9, 90, 200, 255});
  model::Model ma = std::move(a).modelo();
  ma.seleccion = model::CajaPx{1, 1, 3, 3};
  ASSERT_TRUE(ops::seleccion::copiar_seleccion(ma));

  banco::Lienzo b(8, 8);
  b.raster("destino", {0, 0, 0, 255});
  model::Model mb = std::move(b).modelo();
  ASSERT_FALSE(mb.almacen.traer(ma.portapapeles->hash));
  // The clipboard belongs to the editor, not to the document.
  mb.portapapeles = ma.portapapeles;
  mb.portapapeles_pixeles = ma.portapapeles_pixeles;
  ASSERT_TRUE(ops::seleccion::pegar_portapapeles(mb));
  EXPECT_EQ(pixel(mb, *mb.capa_activa, 1, 1), (model::Color{9, 90, 200, 255}));
  EXPECT_EQ(pixel(mb, *mb.capa_activa, 3, 3)[3], 0);
}

// ---- crops ----

TEST(Recorte, ALaSeleccionRegeneraLaDerivadaAlNuevoTamano) {
  banco::Lienzo b(16, 16);
  const auto madre = b.raster("madre", {10, 20, 30, 255});
  const auto hija = b.derivada("inversa", madre);
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  m.seleccion = model::CajaPx{5, 5, 10, 10};
  const std::size_t pasos = m.pasos.pasos.size();
  banco.enviar(msg::RecortarASeleccion{});
  EXPECT_EQ(m.estado, t_args("morvex-cropped", {{"w", "5"}, {"h", "5"}, {"x", "5"}, {"y", "5"}}));
  EXPECT_EQ(m.lienzo.ancho, 5u);
  EXPECT_EQ(m.lienzo.alto, 5u);
  EXPECT_FALSE(m.seleccion);
  EXPECT_EQ(bytes(m, capa(m, hija).hash).size(), std::size_t{5} * 5 * 4);
  EXPECT_EQ(pixel(m, hija, 4, 4), (model::Color{245, 235, 225, 255}));
  EXPECT_EQ(m.pasos.pasos.size(), pasos + 1);

  m.seleccion = model::CajaPx{0, 0, 9, 9};
  const Foto f = foto(m);
  banco.enviar(msg::RecortarASeleccion{});
  EXPECT_EQ(m.estado, t("morvex-sel-covers-all"));
  sin_cambios(m, f);
}

TEST(Recorte, LaSeleccionSeMueveSeEncogeOSeVa) {
  struct Caso {
    model::CajaPx antes;
    std::optional<model::CajaPx> despues;
  };
  const std::vector<Caso> casos{
      {{5, 5, 8, 8}, model::CajaPx{1, 1, 4, 4}},
      {{2, 2, 8, 8}, model::CajaPx{0, 0, 4, 4}},
      {{0, 0, 3, 3}, std::nullopt},
  };
  for (const Caso& c : casos) {
    banco::Lienzo b(12, 12);
    b.raster("fondo", {1, 1, 1, 255});
    model::Model m = std::move(b).modelo();
    m.seleccion = c.antes;
    m.mascara_seleccion = m.almacen.insertar(Bytes(144, 255));
    ASSERT_TRUE(ops::lienzo::recortar_lienzo_a(m, 4, 4, 10, 10));
    EXPECT_EQ(m.seleccion, c.despues);
    EXPECT_EQ(m.mascara_seleccion.has_value(), c.despues.has_value());
    if (m.mascara_seleccion) {
      EXPECT_EQ(bytes(m, *m.mascara_seleccion).size(), 36u);
    }
  }
}

TEST(Recorte, UnRectanguloVacioOFueraDelLienzoNoCambiaNada) {
  const std::vector<std::array<std::uint32_t, 4>> malos{{3, 3, 3, 6}, {0, 0, 9, 4}, {2, 6, 4, 2}, {0, 0, 4, 10}};
  banco::Lienzo b(8, 8);
  b.raster("fondo", {1, 1, 1, 255});
  model::Model m = std::move(b).modelo();
  const Foto f = foto(m);
  for (const auto& r : malos) EXPECT_FALSE(ops::lienzo::recortar_lienzo_a(m, r[0], r[1], r[2], r[3]));
  sin_cambios(m, f);
}

TEST(Recorte, ALoVisibleMideElCompuesto) {
  struct Caso {
    const char* nombre;
    std::optional<std::array<std::uint32_t, 4>> contenido;  // opaque box; none: all transparent
    std::string estado;
    std::uint32_t ancho, alto;
  };
  const std::vector<Caso> casos{
      {"toca los cuatro bordes", std::array<std::uint32_t, 4>{0, 0, 10, 6}, t("morvex-already-tight"), 10, 6},
      {"caja interior", std::array<std::uint32_t, 4>{2, 1, 5, 3}, "recortado a 3×2 (offset 2,1)", 3, 2},
      {"transparente", std::nullopt, t("morvex-empty-canvas-trim"), 10, 6},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Lienzo b(10, 6);
    const auto id = b.raster("fondo", {0, 0, 0, 0});
    banco::Banco banco(std::move(b).modelo());
    model::Model& m = banco.m;
    Bytes px(10 * 6 * 4, 0);
    if (c.contenido)
      for (std::uint32_t y = (*c.contenido)[1]; y < (*c.contenido)[3]; ++y)
        for (std::uint32_t x = (*c.contenido)[0]; x < (*c.contenido)[2]; ++x) px[(y * 10 + x) * 4 + 3] = 255;
    poner_pixeles(m, id, std::move(px));
    banco.enviar(msg::RecortarAVisible{});
    EXPECT_EQ(m.estado, c.estado);
    EXPECT_EQ(m.lienzo.ancho, c.ancho);
    EXPECT_EQ(m.lienzo.alto, c.alto);
  }
  banco::Lienzo b(4, 4);
  b.raster("fondo", {1, 1, 1, 255});
  model::Model m = std::move(b).modelo();
  m.compuesto = nullptr;
  EXPECT_FALSE(ops::lienzo::recortar_lienzo_a_visible(m));
  EXPECT_EQ(m.estado, t("morvex-no-composite"));
}

TEST(Recorte, LaMascaraSigueAlineadaYUnDeshacerDevuelveAmbas) {
  banco::Lienzo b(6, 4);
  const auto id = b.con_mascara("con máscara", {0, 0, 0, 255}, 255);
  model::Model m = std::move(b).modelo();
  poner_pixeles(m, id, coordenadas(6, 4));
  Bytes mk(24);
  for (std::size_t i = 0; i < mk.size(); ++i) mk[i] = std::uint8_t(i * 10);
  poner_mascara(m, id, mk);
  const Capa antes = capa(m, id);
  ASSERT_TRUE(ops::lienzo::recortar_lienzo_a(m, 2, 1, 5, 3));
  brazos::cerrar(m);
  EXPECT_EQ(pixel(m, id, 0, 0), (model::Color{2, 1, 7, 255}));
  const Bytes cortada = bytes(m, *capa(m, id).mascara);
  EXPECT_EQ(cortada, (Bytes{80, 90, 100, 140, 150, 160}));
  ASSERT_TRUE(historial::aplicar_undo(m));
  EXPECT_EQ(m.lienzo.ancho, 6u);
  EXPECT_EQ(capa(m, id).hash, antes.hash);
  EXPECT_EQ(capa(m, id).mascara, antes.mascara);
}

// ---- masks ----

TEST(Mascaras, AgregarQuitarInvertirYAplicar) {
  banco::Lienzo b(100, 50);
  const auto id = b.raster("capa", {50, 60, 70, 255});
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;

  banco.enviar(msg::AgregarMascara{});
  EXPECT_EQ(m.estado, t("morvex-mask-added"));
  const Foto f = foto(m);
  banco.enviar(msg::AgregarMascara{});
  EXPECT_EQ(m.estado, t("morvex-layer-has-mask"));
  sin_cambios(m, f);

  banco.enviar(msg::InvertirMascara{});
  EXPECT_EQ(bytes(m, *capa(m, id).mascara), Bytes(5000, 0));
  EXPECT_EQ(m.compuesto->pixels()[3], 0);

  m.seleccion = model::CajaPx{0, 0, 1000, 1000};
  banco.enviar(msg::MascaraDeSeleccion{});
  EXPECT_EQ(m.estado, t_args("morvex-mask-from-sel", {{"w", "100"}, {"h", "50"}}));
  EXPECT_EQ(bytes(m, *capa(m, id).mascara), Bytes(5000, 255));

  poner_mascara(m, id, Bytes(5000, 128));
  const Capa antes = capa(m, id);
  banco.enviar(msg::AplicarMascara{});
  EXPECT_EQ(m.estado, t("morvex-mask-applied-alpha"));
  EXPECT_EQ(pixel(m, id, 7, 7), (model::Color{50, 60, 70, 128}));
  EXPECT_FALSE(capa(m, id).mascara);
  ASSERT_TRUE(historial::aplicar_undo(m));
  EXPECT_EQ(capa(m, id).hash, antes.hash);
  EXPECT_EQ(capa(m, id).mascara, antes.mascara);

  banco.enviar(msg::QuitarMascara{});
  EXPECT_EQ(m.estado, t("morvex-mask-removed"));
  banco.enviar(msg::QuitarMascara{});
  EXPECT_EQ(m.estado, t("morvex-layer-no-mask"));
}

TEST(Mascaras, LasNegativasDejanTodoComoEstaba) {
  struct Caso {
    const char* nombre;
    bool (*op)(model::Model&);
    bool derivada, sin_capa;
    std::string estado;
  };
  const std::vector<Caso> casos{
      {"aplicar en derivada", sel::aplicar_mascara, true, false, t("morvex-derived-mask-raster-only")},
      {"aplicar sin máscara", sel::aplicar_mascara, false, false, t("morvex-no-mask-to-apply")},
      {"invertir sin máscara", sel::invertir_mascara, false, false, t("morvex-no-mask-to-invert")},
      {"agregar sin capa", sel::agregar_mascara, false, true, t("morvex-no-layer-selected")},
      {"de selección sin selección", sel::agregar_mascara_de_seleccion, false, false, t("morvex-no-sel-drag")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Lienzo b(4, 4);
    const auto madre = b.raster("madre", {1, 2, 3, 255});
    const auto hija = b.derivada("inversa", madre);
    model::Model m = std::move(b).modelo(c.derivada ? hija : madre);
    if (c.derivada) poner_mascara(m, hija, Bytes(16, 9));
    if (c.sin_capa) m.capa_activa.reset();
    const Foto f = foto(m);
    EXPECT_FALSE(c.op(m));
    EXPECT_EQ(m.estado, c.estado);
    sin_cambios(m, f);
  }
}

TEST(Mascaras, ElValorDelPincelSeQuedaEntre0Y255) {
  struct Caso {
    std::uint8_t desde;
    std::int32_t delta;
    std::uint8_t hasta;
  };
  for (const Caso& c : std::vector<Caso>{{200, 300, 255}, {50, -300, 0}, {10, 5, 15}}) {
    banco::Banco banco;
    banco.m.valor_mascara = c.desde;
    banco.enviar(msg::ValorMascara{c.delta});
    EXPECT_EQ(banco.m.valor_mascara, c.hasta);
    EXPECT_EQ(banco.m.estado, t_args("morvex-mask-value", {{"valor", std::to_string(c.hasta)}}));
  }
  banco::Banco banco;
  banco.m.valor_mascara = 77;
  banco.enviar(msg::AlternarEditarMascara{});
  EXPECT_TRUE(banco.m.editando_mascara);
  EXPECT_EQ(banco.m.estado, t_args("morvex-mask-edit", {{"valor", "77"}}));
  banco.enviar(msg::AlternarEditarMascara{});
  EXPECT_EQ(banco.m.estado, "editando contenido");
}

// ---- rotation ----

TEST(Rotacion, UnCuartoDeVueltaYDeRegreso) {
  banco::Lienzo b(3, 2);
  const auto id = b.con_mascara("capa", {0, 0, 0, 255}, 255);
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  poner_pixeles(m, id, coordenadas(3, 2));
  poner_mascara(m, id, Bytes{1, 2, 3, 4, 5, 6});
  const Capa antes = capa(m, id);
  m.seleccion = model::CajaPx{0, 0, 1, 1};

  banco.enviar(msg::RotarLienzo{true});
  EXPECT_EQ(m.estado, "lienzo rotado +90° → 2×3");
  EXPECT_EQ(m.lienzo.ancho, 2u);
  EXPECT_EQ(m.lienzo.alto, 3u);
  EXPECT_EQ(pixel(m, id, 1, 0), (model::Color{0, 0, 7, 255}));  // the old top-left
  EXPECT_EQ(bytes(m, *capa(m, id).mascara), (Bytes{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(m.seleccion, (model::CajaPx{1, 0, 2, 1}));

  banco.enviar(msg::RotarLienzo{false});
  EXPECT_EQ(m.estado, "lienzo rotado -90° → 3×2");
  EXPECT_EQ(capa(m, id).hash, antes.hash);
  EXPECT_EQ(capa(m, id).mascara, antes.mascara);
  EXPECT_EQ(m.seleccion, (model::CajaPx{0, 0, 1, 1}));
}

TEST(Rotacion, CuatroVueltasDevuelvenCadaHash) {
  banco::Lienzo b(5, 3);
  const auto a = b.raster("a", {0, 0, 0, 255});
  b.con_mascara("b", {9, 9, 9, 255}, 40);
  const auto inversa = b.derivada("inversa", a);
  model::Model m = std::move(b).modelo();
  poner_pixeles(m, a, coordenadas(5, 3));
  // The derived layer made again from the pixels just put, so its hash is the one the
  // regeneration after every turn must come back to.
  ASSERT_TRUE(historial::marcar_stale(m, inversa));
  compose::actualizar(m, compose::cambio::Todo{});
  brazos::cerrar(m);
  const auto inicio = m.lienzo.capas;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ops::lienzo::rotar_lienzo(m, true));
    brazos::cerrar(m);
  }
  ASSERT_EQ(m.lienzo.capas.size(), inicio.size());
  for (std::size_t i = 0; i < inicio.size(); ++i) {
    EXPECT_EQ(m.lienzo.capas[i].hash, inicio[i].hash) << i;
    EXPECT_EQ(m.lienzo.capas[i].mascara, inicio[i].mascara) << i;
  }
  m.lienzo.capas.clear();
  EXPECT_FALSE(ops::lienzo::rotar_lienzo(m, true));
  EXPECT_EQ(m.estado, t("morvex-nothing-to-rotate"));
}

// ---- flattening ----

TEST(Aplanar, SoloLasCapasQueSeVenYSuLugar) {
  banco::Lienzo b(4, 4);
  b.raster("A", {255, 0, 0, 255});
  const auto B = b.raster("B", {0, 255, 0, 255});
  b.raster("C", {0, 0, 255, 128});
  const auto D = b.raster("D", {9, 9, 9, 255});
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  ocultar(m, B);
  ocultar(m, D);
  const auto compuesto = Bytes(m.compuesto->pixels().begin(), m.compuesto->pixels().end());
  banco.enviar(msg::AplanarVisibles{});
  const std::string nombre = t_args("morvex-flattened-of", {{"n", "2"}});
  EXPECT_EQ(nombres(m), (std::vector<std::string>{"B", nombre, "D"}));
  EXPECT_EQ(*m.capa_activa, m.lienzo.capas[1].id);
  EXPECT_EQ(m.estado, "aplanadas 2 → '" + nombre + "'");
  EXPECT_EQ(bytes(m, m.lienzo.capas[1].hash), compuesto);
}

TEST(Aplanar, UnGrupoOcultoGuardaSusCapasYUnGrupoAplanadoEntero) {
  banco::Lienzo b(4, 4);
  const auto oculto = b.grupo("oculto");
  b.raster("dentro", {1, 1, 1, 255}, oculto);
  const auto visible = b.grupo("visible");
  b.raster("x", {2, 2, 2, 255}, visible);
  b.raster("y", {3, 3, 3, 255});
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  ocultar(m, oculto);
  banco.enviar(msg::AplanarVisibles{});
  const std::string nombre = t_args("morvex-flattened-of", {{"n", "2"}});
  EXPECT_EQ(nombres(m), (std::vector<std::string>{"oculto", "dentro", nombre}));

  // Now only one layer is shown.
  const Foto f = foto(m);
  banco.enviar(msg::AplanarVisibles{});
  EXPECT_EQ(m.estado, t("morvex-only-one-visible-layer"));
  sin_cambios(m, f);
}

// Nested groups: the inner one goes with its only layer; the outer one keeps a hidden layer and
// stays, as does a group that held no layer at all.
TEST(Aplanar, UnGrupoSeVaSoloConTodoLoQueGuarda) {
  banco::Lienzo b(4, 4);
  const auto externo = b.grupo("externo");
  const auto interno = b.grupo("interno");
  b.grupo("vacio");
  b.raster("a", {1, 1, 1, 255}, interno);
  const auto oculta = b.raster("b", {2, 2, 2, 255}, externo);
  b.raster("c", {3, 3, 3, 255});
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  m.lienzo.capas[1].padre = externo;
  m.pasos.reiniciar(m.lienzo);
  ocultar(m, oculta);
  banco.enviar(msg::AplanarVisibles{});
  const std::string nombre = t_args("morvex-flattened-of", {{"n", "2"}});
  EXPECT_EQ(nombres(m), (std::vector<std::string>{"externo", "vacio", "b", nombre}));
}

// A binary tree of groups as an SVG's `use` fan-out makes: the count the flatten button shows
// looks up each layer's parents without scanning the stack for every one. Four times the layers
// (two levels deeper) then cost some six times the id comparisons (a lookup is a binary search,
// the walk up two steps longer), where a scan per lookup makes it over sixteen.
TEST(Aplanar, LaCuentaDelBotonCreceComoLasCapas) {
  const auto arbol = [](int niveles, bool ocultar_mitad) {
    morvex_core::Lienzo l{64, 64, {}};
    std::uint32_t siguiente = 0;
    const auto id = [&] {
      model::Id i{};
      const std::uint32_t n = ++siguiente;
      std::memcpy(i.data(), &n, sizeof n);
      return i;
    };
    const auto crecer = [&](auto& self, std::optional<model::Id> padre, int nivel) -> void {
      Capa c = nivel == 0 ? Capa::raster("hoja", model::Digest{}) : Capa::grupo("g");
      c.id = id();
      c.padre = padre;
      c.visible = !(ocultar_mitad && nivel == niveles - 1 && siguiente % 2 == 0);
      const model::Id propio = c.id;
      l.capas.push_back(std::move(c));
      if (nivel > 0)
        for (int k = 0; k < 2; ++k) self(self, propio, nivel - 1);
    };
    crecer(crecer, std::nullopt, niveles);
    return l;
  };
  EXPECT_EQ(ops::lienzo::cuantas_se_aplanan(arbol(3, false)), 8u);
  EXPECT_EQ(ops::lienzo::cuantas_se_aplanan(arbol(3, true)), 4u);
  const auto comparaciones = [&](int niveles) {
    const morvex_core::Lienzo l = arbol(niveles, false);
    const std::uint64_t antes = morvex_core::lienzo::comparaciones_de_id();
    EXPECT_EQ(ops::lienzo::cuantas_se_aplanan(l), std::size_t{1} << niveles);
    return morvex_core::lienzo::comparaciones_de_id() - antes;
  };
  const std::uint64_t n = comparaciones(8), n4 = comparaciones(10);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n4, 10 * n) << n << " → " << n4;
}

// The count in one pass over the stack is the count that walks each layer's parents: on a wide
// tree with hidden groups and layers, chains far past the 64-step cut hidden on either side of
// it, a cycle, a layer its own parent, parents that name no layer and a repeated id.
TEST(Aplanar, LaCuentaEnUnaPasadaIgualaAlRecorridoPorAncestros) {
  struct Caso {
    std::string nombre;
    morvex_core::Lienzo lienzo;
  };
  std::vector<Caso> casos;
  const auto capas = [](std::size_t n) {
    morvex_core::Lienzo l{8, 8, {}};
    for (std::size_t i = 0; i < n; ++i)
      l.capas.push_back(i % 3 ? Capa::raster("r" + std::to_string(i), model::Digest{}) : Capa::grupo("g"));
    return l;
  };
  {
    Caso c{"árbol", capas(1023)};
    for (std::size_t i = 1; i < 1023; ++i) c.lienzo.capas[i].padre = c.lienzo.capas[(i - 1) / 2].id;
    for (std::size_t i : {2u, 17u, 300u, 1000u}) c.lienzo.capas[i].visible = false;
    casos.push_back(std::move(c));
  }
  for (const std::size_t oculta : {0u, 10u, 62u, 63u, 64u, 65u, 136u, 137u, 138u, 199u}) {
    // Each layer inside the one below it; one hidden.
    Caso c{"cadena " + std::to_string(oculta), capas(200)};
    for (std::size_t i = 1; i < 200; ++i) c.lienzo.capas[i].padre = c.lienzo.capas[i - 1].id;
    c.lienzo.capas[oculta].visible = false;
    casos.push_back(std::move(c));
  }
  {
    Caso c{"ciclo, propia madre, sin madre, id repetido", capas(40)};
    auto& k = c.lienzo.capas;
    for (std::size_t i = 0; i < 10; ++i) k[i].padre = k[(i + 1) % 10].id;
    k[12].padre = k[3].id;
    k[13].padre = k[13].id;
    k[14].padre = Capa::grupo("fuera").id;
    k[15].padre = k[14].id;
    k[20].id = k[16].id;
    k[16].padre = k[15].id;
    k[20].padre = k[30].id;
    k[21].padre = k[20].id;
    k[22].padre = k[16].id;
    k[14].visible = k[30].visible = false;
    casos.push_back(std::move(c));
    Caso d{"ciclo con una oculta", casos.back().lienzo};
    d.lienzo.capas[7].visible = false;
    casos.push_back(std::move(d));
  }
  for (const Caso& c : casos)
    EXPECT_EQ(ops::lienzo::cuantas_se_aplanan(c.lienzo), ops::lienzo::cuantas_se_aplanan_paso_a_paso(c.lienzo))
        << c.nombre;
}

// The remembered count, asked after every step as the canvas tooth asks at every frame, is the
// count walked afresh: through the editor's edits that change it (hiding a layer and a group,
// their undo and redo, a fold between them, the flatten and its undo) and through a direct change
// of each field the count reads (a stale count would announce the wrong number on the button).
TEST(Aplanar, LaCuentaRecordadaSigueALasEdicionesYAlDeshacer) {
  banco::Lienzo b(16, 16);
  const auto g = b.grupo("g");
  const auto a = b.raster("a", {255, 0, 0, 255}, g);
  const auto c = b.raster("c", {0, 255, 0, 255}, g);
  const auto d = b.raster("d", {0, 0, 255, 255});
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  const auto igual = [&](const std::string& paso) {
    EXPECT_EQ(ops::lienzo::cuantas_se_aplanan_recordadas(m.lienzo), ops::lienzo::cuantas_se_aplanan_paso_a_paso(m.lienzo))
        << paso;
  };
  igual("inicio");
  const std::vector<std::pair<const char*, model::Msg>> pasos = {
      {"ocultar a", msg::AlternarVisible{a}},   {"plegar g", msg::PlegarGrupo{g}},
      {"ocultar g", msg::AlternarVisible{g}},   {"deshacer", msg::Deshacer{}},
      {"deshacer otra", msg::Deshacer{}},       {"rehacer", msg::Rehacer{}},
      {"desplegar g", msg::PlegarGrupo{g}},     {"mostrar a", msg::AlternarVisible{a}},
      {"ocultar d", msg::AlternarVisible{d}},   {"aplanar", msg::AplanarVisibles{}},
      {"deshacer aplanar", msg::Deshacer{}},
  };
  std::size_t distintas = 0, antes = ops::lienzo::cuantas_se_aplanan_paso_a_paso(m.lienzo);
  for (const auto& [nombre, paso] : pasos) {
    banco.enviar(paso);
    igual(nombre);
    const std::size_t ahora = ops::lienzo::cuantas_se_aplanan_paso_a_paso(m.lienzo);
    distintas += ahora != antes;
    antes = ahora;
  }
  EXPECT_GE(distintas, 5u);  // the steps changed the count, so a stale one would show
  // Each field changed where it changes the count: over all shown but `a`, or with `g` hidden too.
  using Cambio = std::function<void(morvex_core::Lienzo&)>;
  struct Caso {
    const char* nombre;
    bool g_oculto;
    Cambio cambio;
  };
  const std::vector<Caso> cambios = {
      {"visible", false, [&](auto& l) { l.capa(d)->visible = false; }},
      {"padre", false, [&](auto& l) { l.capa(c)->padre = a; }},
      {"sin padre", true, [&](auto& l) { l.capa(c)->padre.reset(); }},
      {"id de la madre", true, [&](auto& l) { l.capa(g)->id[0] ^= 1; }},
      {"clase", false, [&](auto& l) { l.capa(d)->clase = Capa::grupo("x").clase; }},
      {"una capa menos", false, [&](auto& l) { l.capas.erase(l.capas.begin() + (l.capa(d) - l.capas.data())); }},
  };
  ASSERT_TRUE(m.lienzo.capa(g) && m.lienzo.capa(a) && m.lienzo.capa(c) && m.lienzo.capa(d));
  for (const Caso& k : cambios) {
    morvex_core::Lienzo l = m.lienzo;
    for (Capa& x : l.capas) x.visible = x.id != a && !(k.g_oculto && x.id == g);
    const std::size_t antes_del_cambio = ops::lienzo::cuantas_se_aplanan_recordadas(l);
    EXPECT_EQ(antes_del_cambio, ops::lienzo::cuantas_se_aplanan_paso_a_paso(l)) << k.nombre;
    k.cambio(l);
    const std::size_t fresca = ops::lienzo::cuantas_se_aplanan_paso_a_paso(l);
    EXPECT_NE(fresca, antes_del_cambio) << k.nombre;
    EXPECT_EQ(ops::lienzo::cuantas_se_aplanan_recordadas(l), fresca) << k.nombre;
  }
}

// A flatten of a `use` fan-out deletes its thousands of layers through the history in one pass:
// its one step holds a deletion for every layer and group, in stack order, and the new layer, and
// those commands replayed one at a time over the canvas before it give the canvas it left; undo
// gives that canvas back and redo the flattened one. Four times the layers (two levels deeper)
// make the deletions of the flatten, its undo and its redo walk about four times the layers,
// where a pass over the stack for every deletion makes it sixteen.
TEST(Aplanar, MilesDeCapasSeBorranEnUnSoloPaso) {
  const auto aplanar = [](int niveles) -> std::uint64_t {
    banco::Lienzo b(4, 4);
    b.raster("hoja", {10, 200, 30, 255});
    banco::Banco banco(std::move(b).modelo());
    model::Model& m = banco.m;
    const model::Digest hoja = m.lienzo.capas[0].hash;
    m.lienzo.capas.clear();
    const auto crecer = [&](auto& self, std::optional<model::Id> padre, int nivel) -> void {
      Capa c = nivel == 0 ? Capa::raster("hoja", hoja) : Capa::grupo("g");
      c.padre = padre;
      const model::Id propio = c.id;
      m.lienzo.capas.push_back(std::move(c));
      if (nivel > 0)
        for (int k = 0; k < 2; ++k) self(self, propio, nivel - 1);
    };
    crecer(crecer, std::nullopt, niveles);
    m.pasos.reiniciar(m.lienzo);
    const morvex_core::Lienzo antes = m.lienzo;
    // Walked by the editor's messages alone, not by the replay that checks them.
    std::uint64_t recorridas = 0;
    const auto enviar = [&](model::Msg msg) {
      const std::uint64_t desde = morvex_core::comando::capas_recorridas_al_borrar();
      banco.enviar(std::move(msg));
      recorridas += morvex_core::comando::capas_recorridas_al_borrar() - desde;
    };
    enviar(msg::AplanarVisibles{});
    EXPECT_EQ(m.lienzo.capas.size(), 1u) << m.estado;
    const auto& comandos = m.pasos.registro.comandos;
    EXPECT_EQ(m.pasos.pasos.size(), 2u);
    EXPECT_EQ(comandos.size(), antes.capas.size() + 1);
    morvex_core::Lienzo uno_a_uno = antes;
    for (std::size_t k = 0; k < comandos.size(); ++k) {
      if (k < antes.capas.size()) {
        const auto* e = std::get_if<Carga::EliminarCapa>(&comandos[k].carga);
        EXPECT_TRUE(e && e->id == antes.capas[k].id) << k;
      }
      EXPECT_TRUE(morvex_core::comando::aplicar(uno_a_uno, comandos[k].carga)) << k;
    }
    EXPECT_TRUE(std::holds_alternative<Carga::InsertarCapa>(comandos.back().carga));
    EXPECT_EQ(uno_a_uno, m.lienzo);
    const morvex_core::Lienzo aplanado = m.lienzo;
    enviar(msg::Deshacer{});
    EXPECT_EQ(m.lienzo, antes);
    enviar(msg::Rehacer{});
    EXPECT_EQ(m.lienzo, aplanado);
    return recorridas;
  };
  const std::uint64_t n = aplanar(8), n4 = aplanar(10);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n4, 8 * n) << n << " → " << n4;
}

// The deletions and the insert of a flatten stand or fall together. The document model refuses
// none of them on a sound canvas; two layers under one id make the second deletion of that id
// refused, and then nothing may be left deleted, recorded or recomposed.
TEST(Aplanar, UnComandoRechazadoDejaElDocumentoYElHistorial) {
  banco::Lienzo b(4, 4);
  b.raster("A", {255, 0, 0, 255});
  b.raster("B", {0, 255, 0, 255});
  b.raster("C", {0, 0, 255, 255});
  banco::Banco banco(std::move(b).modelo());
  model::Model& m = banco.m;
  m.lienzo.capas[1].id = m.lienzo.capas[0].id;
  m.pasos.reiniciar(m.lienzo);
  const auto capas = m.lienzo.capas;
  const auto comandos = m.pasos.registro.comandos.size();
  const auto compuesto = m.compuesto;
  const Foto f = foto(m);
  banco.enviar(msg::AplanarVisibles{});
  sin_cambios(m, f);
  EXPECT_EQ(m.lienzo.capas, capas);
  EXPECT_EQ(m.pasos.registro.comandos.size(), comandos);
  EXPECT_EQ(m.compuesto, compuesto);
  EXPECT_TRUE(m.estado.starts_with("comando rechazado: ")) << m.estado;
  // Undo finds no step of the flatten.
  banco.enviar(msg::Deshacer{});
  EXPECT_EQ(m.lienzo.capas, capas);
}

}  // namespace
