// The fast ways' cache obeys its one rule: dropping it at any point of the editor's message
// tables changes no pixel, histogram, thumbnail, history or status line. Two runs of the same
// messages over twin documents, one that keeps the cache and one that drops it at points a
// seeded generator picks, are compared after every message.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "comun.hpp"
#include "compose.hpp"
#include "morvex_core/capa.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using model::Msg;
namespace msg = model::msg;
using H = model::Herramienta;
using P = model::ParametroSlider;

// The CPU compositor alone, so that the kept composite is one the fast ways may patch.
using banco::SoloCpu;

// Wider than a tile, so that patches cover a part of the composite.
constexpr std::uint32_t W = 300, H_ = 160;

struct Documento {
  model::Id fondo, derivada, velo, forma;
  model::Model m;
};

Documento documento() {
  banco::Lienzo l(W, H_);
  Documento d;
  d.fondo = l.raster("fondo", {40, 120, 200, 255});
  d.derivada = l.derivada("brillo", d.fondo, morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Brillo{0.1f}});
  d.velo = l.raster("velo", {200, 40, 40, 90});
  d.forma = l.vector("forma", {20, 180, 60, 255}, 20, 30, 120, 90);
  d.m = std::move(l).modelo(d.fondo);
  return d;
}

// Presses are in view coordinates with the view the canvas's size.
msg::PincelPresionar pincel(float x, float y) { return {x, y, float(W), float(H_)}; }

std::vector<Msg> tabla(const Documento& d) {
  std::vector<Msg> t = {
      // A stroke, its undo and redo.
      msg::ElegirHerramienta{H::Pincel}, pincel(40, 40), msg::PincelArrastrar{30, 10}, msg::PincelArrastrar{60, 20},
      msg::PincelArrastrar{140, 5}, msg::PincelSoltar{}, msg::Deshacer{}, msg::Rehacer{},
      // A drag of one layer's opacity, then its visibility.
      msg::SeleccionarCapa{d.velo}, msg::CambiarOpacidad{d.velo, -0.1f}, msg::CambiarOpacidad{d.velo, -0.1f},
      msg::CambiarOpacidad{d.velo, 0.05f}, msg::AlternarVisible{d.velo}, msg::AlternarVisible{d.velo},
      // A derived layer's parameter, step by step.
      msg::SeleccionarCapa{d.derivada}, msg::ParametroDerivada{P::de(P::Caso::Brillo), d.derivada, 0.1f},
      msg::ParametroDerivada{P::de(P::Caso::Brillo), d.derivada, 0.05f},
      msg::ParametroDerivada{P::de(P::Caso::Brillo), d.derivada, -0.2f},
      // The mother painted under it: the derived layer made again where the stroke reaches.
      msg::SeleccionarCapa{d.fondo}, pincel(200, 100), msg::PincelArrastrar{-40, 20}, msg::PincelSoltar{},
      // A shape's settings: drawn again over the old and new boxes.
      msg::SeleccionarCapa{d.forma}, msg::AnchoTrazo{3.0f}, msg::AnchoTrazo{2.0f}, msg::RellenoColor{},
      // A free transform's drag, in place from its second step.
      msg::SeleccionarCapa{d.velo}, msg::IniciarTransform{}, msg::TransformPresionar{150, 80, float(W), float(H_)},
      msg::TransformArrastrar{10, 5}, msg::TransformArrastrar{12, -3}, msg::TransformArrastrar{-4, 8},
      msg::TransformSoltar{}, msg::ConfirmarTransform{},
      // Fills, a selection copied to a layer, an insertion.
      msg::SeleccionarCapa{d.fondo}, msg::Balde{250, 20, float(W), float(H_)},
      msg::MarcoPresionar{20, 20, float(W), float(H_)}, msg::MarcoArrastrar{80, 50}, msg::MarcoSoltar{},
      msg::SeleccionACapa{}, msg::Deseleccionar{}, msg::AgregarRectangulo{},
      // History jumps.
      msg::IrAPaso{2}, msg::IrAPaso{6}, msg::Deshacer{}, msg::Deshacer{}, msg::Rehacer{},
      // Whole-canvas changes with a known composite, a merge by areas.
      msg::RotarLienzo{true}, msg::RotarLienzo{false}, msg::CombinarAbajo{d.velo}, msg::RecortarAVisible{},
      msg::AplanarVisibles{}, msg::Deshacer{}, msg::Deshacer{},
  };
  // Then one message of every case.
  for (auto& m : banco::un_mensaje_por_caso()) {
    // Exports write into the working directory both runs share (the second takes the next free
    // name); the PSD and SVG workers would outlive the document.
    if (std::holds_alternative<msg::ExportarImagen>(m) || std::holds_alternative<msg::ExportarPsd>(m) ||
        std::holds_alternative<msg::ExportarSvg>(m))
      continue;
    t.push_back(std::move(m));
  }
  return t;
}

void iguales(banco::Banco& a, banco::Banco& b, const std::string& donde) {
  EXPECT_EQ(a.m.estado, b.m.estado) << donde;
  EXPECT_TRUE(banco::bytes_de(a.m.compuesto) == banco::bytes_de(b.m.compuesto)) << donde;
  EXPECT_EQ(a.m.histograma, b.m.histograma) << donde;
  EXPECT_EQ(a.m.pasos.pasos.size(), b.m.pasos.pasos.size()) << donde;
  EXPECT_EQ(a.m.pasos.cursor, b.m.pasos.cursor) << donde;
  ASSERT_EQ(a.m.lienzo.capas.size(), b.m.lienzo.capas.size()) << donde;
  EXPECT_EQ(a.m.lienzo.ancho, b.m.lienzo.ancho) << donde;
  EXPECT_EQ(a.m.lienzo.alto, b.m.lienzo.alto) << donde;
  for (std::size_t i = 0; i < a.m.lienzo.capas.size(); ++i) {
    EXPECT_EQ(a.m.lienzo.capas[i].hash, b.m.lienzo.capas[i].hash) << donde << ", layer " << i;
    EXPECT_EQ(a.m.lienzo.capas[i].mascara, b.m.lienzo.capas[i].mascara) << donde << ", layer " << i;
  }
  // A stroke's thumbnails wait for its release on the fast way (the full pass makes them at
  // every step): they are compared between strokes.
  if (a.m.trazo || a.m.mover_seleccion) return;
  for (const auto* par : {&a.m.miniaturas, &a.m.miniaturas_mascara}) {
    const auto& otro = par == &a.m.miniaturas ? b.m.miniaturas : b.m.miniaturas_mascara;
    ASSERT_EQ(par->size(), otro.size()) << donde;
    for (const auto& [hash, img] : *par) {
      ASSERT_TRUE(otro.contains(hash)) << donde;
      EXPECT_TRUE(banco::bytes_de(img) == banco::bytes_de(otro.at(hash))) << donde;
    }
  }
}

TEST(Cache, DejarloCaerNoCambiaNingunPixel) {
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
  const SoloCpu cpu;
  for (const std::uint32_t semilla : {1u, 7u, 2024u}) {
    Documento d = documento();
    const std::vector<Msg> mensajes = tabla(d);
    banco::Banco guarda(banco::gemelo(d.m));
    banco::Banco suelta(banco::gemelo(d.m));
    std::mt19937 azar(semilla);
    std::size_t caidas = 0;
    for (std::size_t i = 0; i < mensajes.size(); ++i) {
      // About one point in three, before or after the message.
      if (azar() % 3 == 0) suelta.m.cache = {}, ++caidas;
      guarda.enviar(mensajes[i]);
      suelta.enviar(mensajes[i]);
      if (azar() % 5 == 0) suelta.m.cache = {}, ++caidas;
      guarda.drenar();
      suelta.drenar();
      iguales(guarda, suelta, "seed " + std::to_string(semilla) + ", message " + std::to_string(i) + " (case " +
                                  std::to_string(mensajes[i].index()) + ")");
      if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(caidas, mensajes.size() / 4);
  }
}

}  // namespace
