// Every message, and every gesture as a sequence, with an adjustment layer active: an
// adjustment layer names no buffer, so an arm that copied its hash into a layer with pixels
// (or derived from it) would break every later composition and export.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "compose.hpp"
#include "morvex_core/capa.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using model::Msg;
namespace msg = model::msg;
using morvex_core::ClaseCapa;

constexpr model::Color kRojo{200, 30, 30, 255};

// A raster, a vector and a text layer under an adjustment layer, which is active, with a
// selection over the middle of the canvas.
struct Documento {
  model::Id ajuste;
  banco::Banco b;
  Documento() : Documento(banco::Lienzo()) {}

 private:
  explicit Documento(banco::Lienzo l) : ajuste(armar(l)), b(std::move(l).modelo(ajuste)) {
    b.m.seleccion = model::CajaPx{1, 1, 6, 6};
  }
  static model::Id armar(banco::Lienzo& l) {
    l.raster("fondo", kRojo);
    l.vector("forma", {20, 90, 200, 255}, 2, 2, 6, 6);
    l.texto("texto", "hola");
    return l.ajuste("ajuste · brillo", morvex_core::OpLocal::Brillo{0.2f});
  }
};

// The default message of a case with payloads that reach the arm's work: the adjustment
// layer's id, a press inside the canvas, a drag that moves, amounts that change something.
Msg con_carga(Msg m, const model::Id& ajuste) {
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (requires { x.capa = ajuste; }) x.capa = ajuste;
        if constexpr (requires { x.x; x.y; x.w; x.h; }) {
          x.x = 3.5f;
          x.y = 3.5f;
          x.w = 8;
          x.h = 8;
        }
        if constexpr (requires { x.dx; x.dy; }) {
          x.dx = 2;
          x.dy = 1;
        }
        if constexpr (requires { x.delta = 1; }) x.delta = 1;
        if constexpr (std::is_same_v<T, msg::ComandoMenu>) x.id = "edit.duplicar";
        if constexpr (std::is_same_v<T, msg::AgregarDesdeArchivo>) x.ruta = TEST_DATA_DIR "/rgba.png";
        if constexpr (std::is_same_v<T, msg::ExpandirSeleccion>) x.pixeles = 1;
        if constexpr (std::is_same_v<T, msg::DesvanecerSeleccion>) x.radio = 2;
        if constexpr (std::is_same_v<T, msg::ParametroDerivada>) x.cantidad = 0.1f;
        if constexpr (std::is_same_v<T, msg::TextoTecla> || std::is_same_v<T, msg::RenombrarTecla>)
          x.tecla = {std::string("a"), std::string("a"), {}};
      },
      m.variante());
  return m;
}

// What must hold after any message: each layer with pixels (and each mask) names a buffer
// the store holds, the next composition succeeds, and so does a PNG export.
void se_puede_componer_y_exportar(banco::Banco& b) {
  for (const auto& c : b.m.lienzo.capas) {
    const bool con_pixeles = std::holds_alternative<ClaseCapa::Raster>(c.clase) ||
                             std::holds_alternative<ClaseCapa::Texto>(c.clase) ||
                             std::holds_alternative<ClaseCapa::Vector>(c.clase);
    if (con_pixeles) {
      EXPECT_TRUE(b.m.almacen.traer(c.hash).has_value()) << "capa " << c.nombre;
    }
    if (c.mascara) {
      EXPECT_TRUE(b.m.almacen.traer(*c.mascara).has_value()) << "máscara de " << c.nombre;
    }
  }
  b.m.compuesto.reset();
  banco::pasada_en_cpu(b.m);
  EXPECT_TRUE(b.m.compuesto != nullptr) << b.m.estado;
  EXPECT_NE(b.m.estado.rfind("error", 0), 0u) << b.m.estado;
  b.enviar(msg::ExportarImagen{0, 0});
  auto lista = b.buzon.sacar_cuando(
      [](const Msg& x) { return std::holds_alternative<msg::ExportacionLista>(x.variante()); }, std::chrono::seconds(30));
  ASSERT_TRUE(lista) << "the export's worker did not answer";
  b.enviar(std::move(*lista));
  EXPECT_EQ(b.m.estado.rfind("exportado", 0), 0u) << b.m.estado;
}

// The sequence on a fresh document, then the check; again after undoing and redoing it.
void correr(const std::vector<Msg>& secuencia) {
  Documento d;
  for (const auto& m : secuencia) d.b.enviar(con_carga(m, d.ajuste));
  d.b.drenar();
  se_puede_componer_y_exportar(d.b);
  d.b.enviar(msg::Deshacer{});
  se_puede_componer_y_exportar(d.b);
  d.b.enviar(msg::Rehacer{});
  se_puede_componer_y_exportar(d.b);
}

class AjusteActivo : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
  void TearDown() override { (void)vandu_localize::set_locale("es-PE"); }
};

}  // namespace

TEST_F(AjusteActivo, CadaMensajeDejaComponerYExportar) {
  for (const auto& m : banco::un_mensaje_por_caso()) {
    // Workers of these two would outlive the document; their files say nothing of the layers.
    if (std::holds_alternative<msg::ExportarPsd>(m) || std::holds_alternative<msg::ExportarSvg>(m)) continue;
    SCOPED_TRACE("caso " + std::to_string(m.index()));
    correr({m});
  }
}

TEST_F(AjusteActivo, CadaGestoDejaComponerYExportar) {
  using H = model::Herramienta;
  const std::vector<std::vector<Msg>> gestos = {
      {msg::MarcoPresionar{}, msg::MarcoArrastrar{}, msg::MarcoSoltar{}},
      {msg::LazoPresionar{}, msg::LazoArrastrar{}, msg::LazoArrastrar{}, msg::LazoSoltar{}},
      {msg::LazoPoligonalVertice{}, msg::LazoPoligonalVertice{}, msg::LazoPoligonalVertice{},
       msg::LazoPoligonalCerrar{}},
      {msg::ElegirHerramienta{H::Pincel}, msg::PincelPresionar{}, msg::PincelArrastrar{}, msg::PincelSoltar{}},
      {msg::ElegirHerramienta{H::Borrador}, msg::PincelPresionar{}, msg::PincelArrastrar{}, msg::PincelSoltar{}},
      {msg::AlternarEditarMascara{}, msg::PincelPresionar{}, msg::PincelArrastrar{}, msg::PincelSoltar{}},
      {msg::AltPulsado{true}, msg::ClonPresionar{}, msg::AltPulsado{false}, msg::ClonPresionar{},
       msg::ClonArrastrar{}, msg::ClonSoltar{}},
      {msg::ElegirHerramienta{H::Sanar}, msg::AltPulsado{true}, msg::ClonPresionar{}, msg::AltPulsado{false},
       msg::ClonPresionar{}, msg::ClonArrastrar{}, msg::ClonSoltar{}},
      {msg::DegradePresionar{}, msg::DegradeArrastrar{}, msg::DegradeSoltar{}},
      {msg::PlumaPresionar{}, msg::PlumaArrastrar{}, msg::PlumaSoltar{}, msg::PlumaPresionar{}, msg::PlumaCerrar{}},
      {msg::IniciarTransform{}, msg::TransformPresionar{}, msg::TransformArrastrar{}, msg::TransformSoltar{},
       msg::ConfirmarTransform{}},
      {msg::CurvaPresionar{}, msg::CurvaArrastrar{}, msg::CurvaSoltar{}, msg::CurvaReset{}},
      {msg::TextoClic{}, msg::TextoTecla{}, msg::TextoListo{}},
      {msg::EmpezarRenombrar{}, msg::RenombrarTecla{}, msg::ConfirmarRenombrar{}},
      {msg::Copiar{}, msg::Pegar{}},
      {msg::Cortar{}, msg::Pegar{}},
      {msg::AgregarMascara{}, msg::InvertirMascara{}, msg::AplicarMascara{}},
      {msg::MascaraDeSeleccion{}, msg::QuitarMascara{}},
      {msg::AlternarBooleanoVivo{}, msg::BooleanoUnion{}},
      {msg::AgregarAjuste{morvex_core::OpLocal::Invertir{}}, msg::AgregarDerivada{morvex_core::OpLocal::Invertir{}}},
  };
  for (std::size_t i = 0; i < gestos.size(); ++i) {
    SCOPED_TRACE("gesto " + std::to_string(i));
    correr(gestos[i]);
  }
}
