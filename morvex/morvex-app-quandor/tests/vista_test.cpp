// Zoom, pan, tools, teeth and sections through `update`; every message case once.
#include <gtest/gtest.h>

#include "banco.hpp"
#include "historial.hpp"
#include "brazos.hpp"
#include "viewport.hpp"

namespace {

using namespace morvex;
using model::Diente;
using model::Herramienta;
using model::Msg;
namespace msg = model::msg;
using quandor_compositor::PaintRect;

// Each row runs on its own Banco and checks two rules of ZoomCursor. The zoom is cut to a range of
// 0.05 to 32: 20 × 2 = 40 ends at 32, and 0.06 × 0.5 = 0.03 ends at 0.05. The pan moves only when
// both a rectangle and a composite exist; the last two rows lack one of them, so the zoom still
// doubles but the pan stays at (0, 0).
TEST(Vista, ZoomAcotadoYPanSoloConRectanguloYCompuesto) {
  struct Caso {
    float zoom, factor;
    bool rect, compuesto;
    float zoom_final;
    bool pan_cambia;
  };
  const Caso casos[] = {
      {20, 2, true, true, 32, true},
      {0.06f, 0.5f, true, true, 0.05f, true},
      {1, 2, false, true, 2, false},
      {1, 2, true, false, 2, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.zoom << " x " << c.factor << " rect " << c.rect << " comp " << c.compuesto);
    banco::Banco b;
    b.m.zoom = c.zoom;
    if (!c.compuesto) b.m.compuesto = nullptr;
    std::optional<PaintRect> r;
    if (c.rect) r = PaintRect{0, 0, 400, 300};
    // Off-centre, so a zoom about the pointer has to move the pan.
    b.enviar(msg::ZoomCursor{r, 40, 30, c.factor});
    EXPECT_FLOAT_EQ(b.m.zoom, c.zoom_final);
    EXPECT_EQ(b.m.pan != std::make_pair(0.0f, 0.0f), c.pan_cambia);
  }
}

TEST(Vista, DesplazarYResetear) {
  banco::Banco b;
  // The two moves add up, they do not replace each other: 3 + 1 = 4 and -4 + 1 = -3. This also
  // leaves the pan away from zero, so the reset below has something to undo.
  b.correr({msg::Desplazar{3, -4}, msg::Desplazar{1, 1}});
  EXPECT_EQ(b.m.pan, std::make_pair(4.0f, -3.0f));
  b.m.zoom = 5;
  b.enviar(msg::ResetearVista{});
  EXPECT_EQ(b.m.zoom, 1.0f);
  EXPECT_EQ(b.m.pan, std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(b.m.estado, "vista reseteada");
}

TEST(Vista, HerramientasYDientes) {
  struct Caso {
    const char* nombre;
    std::vector<Msg> mensajes;
    Diente abierto;
    Herramienta herramienta;
    const char* estado;  // null: as start-up left it
  };
  // In the lasso row the second Seleccion closes the tooth and Formas changes the tool, so only a
  // remembered choice can bring Lazo back instead of the default Marco. In the ajustes row both
  // the tool and the status text stay as Formas set them.
  const Caso casos[] = {
      {"un diente dos veces abre y cierra", {msg::ElegirDiente{Diente::Pintura}, msg::ElegirDiente{Diente::Pintura}},
       Diente::Ninguno, Herramienta::Pincel, "pintura · pincel"},
      {"selección fresca: el marco", {msg::ElegirDiente{Diente::Seleccion}}, Diente::Seleccion, Herramienta::Marco,
       "selección · marco"},
      {"recuerda el lazo elegido",
       {msg::ElegirDiente{Diente::Seleccion}, msg::ElegirHerramienta{Herramienta::Lazo},
        msg::ElegirDiente{Diente::Seleccion}, msg::ElegirDiente{Diente::Formas}, msg::ElegirDiente{Diente::Seleccion}},
       Diente::Seleccion, Herramienta::Lazo, "selección · lazo"},
      {"ajustes no cambia la herramienta", {msg::ElegirDiente{Diente::Formas}, msg::ElegirDiente{Diente::Ajustes}},
       Diente::Ajustes, Herramienta::Pluma, "formas · pluma"},
      {"elegir herramienta", {msg::ElegirHerramienta{Herramienta::Degrade}}, Diente::Lienzo, Herramienta::Degrade,
       "herramienta · degradé"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b;
    // Choosing the tooth that is already open closes it, so the expected results below depend on
    // which tooth is open at the start.
    ASSERT_EQ(b.m.diente_abierto, Diente::Lienzo);  // as start-up leaves it
    b.correr(c.mensajes);
    EXPECT_EQ(b.m.diente_abierto, c.abierto);
    EXPECT_EQ(b.m.herramienta, c.herramienta);
    EXPECT_EQ(b.m.estado, c.estado);
  }
  // The chosen tool is remembered under its own tooth, whichever tooth is open.
  banco::Banco b;
  b.enviar(msg::ElegirHerramienta{Herramienta::Clonar});
  EXPECT_EQ(b.m.herramienta_por_diente[2], Herramienta::Clonar);
  EXPECT_EQ(b.m.diente_abierto, Diente::Lienzo);
}

// Sections are kept as one bit mask per tooth, and the message flips the bit of its section
// number. Flipping bit 1 of 10101 gives 10111, then flipping bit 4 gives 00111, so one opening and
// one closing are both covered.
TEST(Vista, AlternarSeccionConservaLasDemas) {
  banco::Banco b;
  const auto i = static_cast<std::size_t>(Diente::Seleccion);
  b.m.secciones_abiertas[i] = 0b10101;
  b.enviar(msg::AlternarSeccion{1, Diente::Seleccion});
  EXPECT_EQ(b.m.secciones_abiertas[i], 0b10111);
  b.enviar(msg::AlternarSeccion{4, Diente::Seleccion});
  EXPECT_EQ(b.m.secciones_abiertas[i], 0b00111);
  // Other teeth and a tooth that is none are left alone.
  const auto antes = b.m.secciones_abiertas;
  // Comparing the whole array with its copy catches a write to the mask of any tooth, not just
  // Seleccion.
  b.enviar(msg::AlternarSeccion{0, Diente::Ninguno});
  EXPECT_EQ(b.m.secciones_abiertas, antes);
}

TEST(Vista, AnimarYToastDesconocido) {
  banco::Banco b;
  b.m.toasts.push_back(quandor_widget_toast::Toast::success(7, "hola", std::chrono::seconds(4)));
  const auto estado = b.m.estado;
  // No toast has id 8, so expiring it must leave toast 7 in the list and the status text
  // unchanged.
  b.correr({msg::Animar{}, msg::ToastExpire{8}});
  // This has to be an ASSERT, because the next line indexes the first toast.
  ASSERT_EQ(b.m.toasts.size(), 1u);
  EXPECT_EQ(b.m.toasts[0].id, 7u);
  EXPECT_EQ(b.m.estado, estado);
}

TEST(Despacho, CadaCasoUnaVezSobreLaDemo) {
  // One Banco serves the whole list, so each message meets the state left by those before it, and
  // the order of the list matters.
  banco::Banco b;
  const auto mensajes = banco::un_mensaje_por_caso();
  // The fixed count must be updated whenever the list of sample messages grows or shrinks.
  ASSERT_EQ(mensajes.size(), 163u);
  for (std::size_t i = 0; i < mensajes.size(); ++i) {
    SCOPED_TRACE(i);
    b.enviar(mensajes[i]);
  }
  b.drenar();
  EXPECT_EQ(b.m.lienzo.ancho, 512u);
}

TEST(Despacho, LaMarcaDeRechazoSeBorraEnCadaUpdate) {
  banco::Banco b;
  b.m.rechazo_en_update = true;
  b.enviar(msg::Animar{});
  EXPECT_FALSE(b.m.rechazo_en_update);
}

TEST(Marco, CerrarSinPasoAbiertoNoAgregaPaso) {
  banco::Banco b;
  const auto pasos = b.m.pasos.pasos.size();
  brazos::cerrar(b.m);
  // The key is built from the first layer, so the start-up canvas must have one. Neither form of
  // the call may record an empty step.
  brazos::cerrar(b.m, brazos::claves::opacidad(b.m.lienzo.capas[0].id));
  EXPECT_EQ(b.m.pasos.pasos.size(), pasos);
}

TEST(Marco, CerrarConLaMismaClaveFunde) {
  banco::Banco b;
  // A copy, not a reference: the insertions below can reallocate the layer vector.
  const auto base = b.m.lienzo.capas[0];
  const auto clave = brazos::claves::opacidad(base.id);
  const auto pasos = b.m.pasos.pasos.size();
  // Inserting at the current size puts the layer on top. An ASSERT in a lambda leaves only the
  // lambda, so after a failure the test still runs on.
  auto insertar = [&] {
    ASSERT_TRUE(historial::insertar_capa(b.m, morvex_core::Capa::raster("x", base.hash), b.m.lienzo.capas.size()));
  };
  insertar();
  brazos::cerrar(b.m, clave);
  insertar();
  brazos::cerrar(b.m, clave);
  EXPECT_EQ(b.m.pasos.pasos.size(), pasos + 1);
  // Once the key is forgotten the same key starts a new step.
  brazos::olvidar_clave(b.m);
  insertar();
  brazos::cerrar(b.m, clave);
  EXPECT_EQ(b.m.pasos.pasos.size(), pasos + 2);
  // Three insertions made four layers in two steps. The first undo removes the last layer, the
  // second removes the two merged ones together, which leaves one.
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(b.m.lienzo.capas.size(), 1u);
}

TEST(Marco, ClavesDeFusion) {
  auto m = [] {
    banco::Lienzo l;
    l.raster("a", {1, 2, 3, 255});
    return std::move(l).modelo();
  }();
  const auto id = *m.capa_activa;
  EXPECT_EQ(brazos::claves::pincel(m), (brazos::ClaveFusion{id, "pincel"}));
  EXPECT_EQ(brazos::claves::mover_sel(m), (brazos::ClaveFusion{id, "mover_sel"}));
  EXPECT_EQ(brazos::claves::clon(m)->texto, "clon");
  // The text of this key follows the current tool, so cloning and healing on the same layer get
  // different keys and do not merge.
  m.herramienta = Herramienta::Sanar;
  EXPECT_EQ(brazos::claves::clon(m)->texto, "sanar");
  // Without an active layer there is no id to build a key from, so both functions return an empty
  // optional.
  m.capa_activa.reset();
  EXPECT_FALSE(brazos::claves::pincel(m));
  EXPECT_FALSE(brazos::claves::clon(m));
}

}  // namespace
