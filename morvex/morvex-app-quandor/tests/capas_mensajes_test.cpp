// The layers panel's arms through `update`: which command each sends, which layer becomes
// active, how steps close (and that nothing sent means no step), the rename field and the
// three arms that insert layers on top.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "banco.hpp"
#include "historial.hpp"
#include "morvex_core/capa.hpp"
#include "platform/sys.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::ClaseCapa;
using morvex_core::ModoFusion;
using morvex_core::OrigenCapa;
using model::Msg;
namespace msg = model::msg;

constexpr model::Color kRojo{255, 0, 0, 255};
constexpr model::Color kAzul{0, 0, 255, 255};

// Tests compare this count before and after a message, so nothing depends on how many nodes a
// fresh history holds.
std::size_t pasos(const banco::Banco& b) { return b.m.pasos.nodos().size(); }
// The lookup is dereferenced unchecked, so the id must belong to a layer still on the canvas. The
// reference points into the live canvas: read it before sending a message that can reorder or
// remove layers.
const Capa& capa(const banco::Banco& b, const model::Id& id) { return *b.m.lienzo.capa(id); }
// The ids come in list order, which is stacking order with the bottom layer first.
std::vector<model::Id> ids(const model::Model& m) {
  std::vector<model::Id> v;
  for (const auto& c : m.lienzo.capas) v.push_back(c.id);
  return v;
}

// A printable key carries the same string as key and as text, while Backspace below carries no
// text, so it can act only as a command.
quandor_entrada::KeyEvent tecla(const char* k) { return {std::string(k), std::string(k), {}}; }
quandor_entrada::KeyEvent borrar_atras() { return {quandor_entrada::NamedKey::Backspace, std::nullopt, {}}; }

// Two raster layers, "abajo" under "arriba"; the upper one active.
struct DosCapas {
  // Declaration order matters here: members are initialised in this order, so both rasters are
  // added to the builder before b moves it away. Declaring b first would build the model from a
  // canvas without them.
  model::Id abajo, arriba;
  banco::Banco b;
  DosCapas() : DosCapas(banco::Lienzo()) {}

 private:
  // The builder is taken by value so that the initialiser list has one named object to add to and
  // then move from; the public constructor delegates here just to create it.
  explicit DosCapas(banco::Lienzo l)
      : abajo(l.raster("abajo", kRojo)), arriba(l.raster("arriba", kAzul)), b(std::move(l).modelo()) {}
};

class CapasMensajes : public testing::Test {
 protected:
  // Layer names and status texts are compared with literal Spanish strings, so the locale must be
  // in place first. A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
  // Later tests of the program expect the default locale.
  void TearDown() override { (void)vandu_localize::set_locale("es-PE"); }
};

}  // namespace

TEST_F(CapasMensajes, MezclaDaLaVueltaEnAmbosSentidos) {
  struct Caso {
    ModoFusion desde;
    bool siguiente;
    ModoFusion hasta;
  };
  // The first two rows cross the seam of the cycle: Disolver is the last mode and Normal the
  // first, so +1 from Disolver gives Normal and -1 from Normal gives Disolver. The other two are
  // ordinary moves between neighbours.
  const Caso casos[] = {
      {ModoFusion::Disolver, true, ModoFusion::Normal},
      {ModoFusion::Normal, false, ModoFusion::Disolver},
      {ModoFusion::Normal, true, ModoFusion::Multiplicar},
      {ModoFusion::Multiplicar, false, ModoFusion::Normal},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << int(c.desde) << (c.siguiente ? " +1" : " -1"));
    DosCapas d;
    // The starting mode is written straight into the model, before the count is taken, so the one
    // new node comes from the message.
    d.b.m.lienzo.capa(d.arriba)->modo = c.desde;
    const auto antes = pasos(d.b);
    if (c.siguiente)
      d.b.enviar(msg::MezclaSiguiente{d.arriba});
    else
      d.b.enviar(msg::MezclaAnterior{d.arriba});
    EXPECT_EQ(capa(d.b, d.arriba).modo, c.hasta);
    EXPECT_EQ(pasos(d.b), antes + 1);
  }
}

TEST_F(CapasMensajes, BorrarEligeLaActiva) {
  struct Caso {
    const char* nombre;
    bool borrar_arriba;  // else the lower one
    bool activa_arriba;
    int capas_finales;   // when both are deleted: the last one goes too
  };
  const Caso casos[] = {
      {"la activa: la de arriba pasa a activa", true, true, 1},
      {"otra: la activa no cambia", false, true, 1},
      {"la última: ninguna activa", true, true, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    DosCapas d;
    d.b.m.capa_activa = c.activa_arriba ? d.arriba : d.abajo;
    // For the last row the lower layer goes first, taking the canvas from two layers to one. The
    // count is read after that, so the expected +1 belongs to the deletion that leaves the canvas
    // empty.
    if (c.capas_finales == 0) {
      d.b.enviar(msg::BorrarCapa{d.abajo});
      d.b.m.capa_activa = d.arriba;
    }
    const auto antes = pasos(d.b);
    d.b.enviar(msg::BorrarCapa{c.borrar_arriba ? d.arriba : d.abajo});
    ASSERT_EQ(d.b.m.lienzo.capas.size(), std::size_t(c.capas_finales));
    EXPECT_EQ(pasos(d.b), antes + 1);
    // The empty canvas has to be tested first: its row also has borrar_arriba set, and the next
    // branch would expect abajo to be active although it is already deleted.
    if (c.capas_finales == 0)
      EXPECT_FALSE(d.b.m.capa_activa.has_value());
    else if (c.borrar_arriba)
      EXPECT_EQ(d.b.m.capa_activa, d.abajo);
    else
      EXPECT_EQ(d.b.m.capa_activa, d.arriba);
  }
}

// One model runs through the whole test, so each block starts from the state the previous one
// left; moving a block changes what the later ones see.
TEST_F(CapasMensajes, ComandosDeFila) {
  DosCapas d;
  auto& b = d.b;

  b.enviar(msg::SeleccionarCapa{d.abajo});
  EXPECT_EQ(b.m.capa_activa, d.abajo);

  b.enviar(msg::AlternarVisible{d.abajo});
  EXPECT_FALSE(capa(b, d.abajo).visible);
  b.enviar(msg::AlternarVisible{d.abajo});
  EXPECT_TRUE(capa(b, d.abajo).visible);

  b.enviar(msg::SubirCapa{d.abajo});
  EXPECT_EQ(ids(b.m), (std::vector{d.arriba, d.abajo}));
  // Lowering the layer again restores the initial order, which the index of the copy below relies
  // on.
  b.enviar(msg::BajarCapa{d.abajo});
  EXPECT_EQ(ids(b.m), (std::vector{d.abajo, d.arriba}));

  const auto antes = pasos(b);
  // The list goes from abajo, arriba to abajo, copy, arriba, so the copy is at index 1 and arriba
  // moves to index 2.
  b.enviar(msg::DuplicarCapa{d.abajo});
  ASSERT_EQ(b.m.lienzo.capas.size(), 3u);
  EXPECT_EQ(b.m.capa_activa, b.m.lienzo.capas[1].id);  // the copy, just above its original
  EXPECT_EQ(b.m.lienzo.capas[1].nombre, "abajo (copia)");
  EXPECT_EQ(pasos(b), antes + 1);

  // The active layer is now the copy, yet the group forms around arriba: the arm follows the id in
  // the message. The new group lands at the end of the list, above its child, and becomes active.
  b.enviar(msg::AgruparCapa{d.arriba});
  const Capa& grupo = b.m.lienzo.capas.back();
  EXPECT_TRUE(std::holds_alternative<ClaseCapa::Grupo>(grupo.clase));
  EXPECT_EQ(grupo.nombre, "grupo");
  EXPECT_EQ(b.m.capa_activa, grupo.id);
  EXPECT_EQ(capa(b, d.arriba).padre, grupo.id);
  EXPECT_EQ(b.m.estado, "capa agrupada");

  b.enviar(msg::AlternarClipping{d.arriba});
  EXPECT_TRUE(capa(b, d.arriba).clipping);
  EXPECT_EQ(b.m.estado, "máscara de recorte ON");
  b.enviar(msg::AlternarClipping{d.arriba});
  EXPECT_FALSE(capa(b, d.arriba).clipping);
  EXPECT_EQ(b.m.estado, "máscara de recorte OFF");
}

// A message naming a layer that is gone sends nothing that lands: the layers and the history
// stay as they were, and no empty step is recorded.
TEST_F(CapasMensajes, UnIdQueNoExisteNoCambiaNada) {
  // A freshly generated id matches no layer of the canvases built below.
  const model::Id ido = platform::sys::uuid_v4();
  const std::vector<Msg> mensajes = {
      msg::AlternarVisible{ido}, msg::CambiarOpacidad{ido, 0.25f}, msg::MezclaSiguiente{ido},
      msg::MezclaAnterior{ido},  msg::SubirCapa{ido},              msg::BajarCapa{ido},
      msg::DuplicarCapa{ido},    msg::BorrarCapa{ido},             msg::AgruparCapa{ido},
      msg::AlternarClipping{ido}, msg::EmpezarRenombrar{ido},
  };
  for (const auto& x : mensajes) {
    // The number shown is the position of the alternative inside Msg, not the position in this
    // list.
    SCOPED_TRACE(testing::Message() << "caso " << x.index());
    DosCapas d;
    // This is a copy by value, so the later comparison sees any change in the content of the
    // canvas.
    const auto lienzo = d.b.m.lienzo;
    const auto antes = pasos(d.b);
    d.b.enviar(Msg(x));
    EXPECT_EQ(d.b.m.lienzo, lienzo);
    EXPECT_EQ(pasos(d.b), antes);
    // The open step is checked beside the count, so a step left open is noticed even if it has
    // added no node yet.
    EXPECT_FALSE(d.b.m.pasos.abierto.has_value());
    // With an id that exists, duplicating, grouping or starting a rename would move the active
    // layer, and the last of these would also open the field.
    EXPECT_EQ(d.b.m.capa_activa, d.arriba);
    EXPECT_FALSE(d.b.m.renombrar.has_value());
  }
}

// A refusal's text is what the status line keeps, whatever the recomposition after it says.
TEST_F(CapasMensajes, ElRechazoSobreviveALaRecomposicion) {
  DosCapas d;
  d.b.enviar(msg::BorrarCapa{platform::sys::uuid_v4()});
  // The fixed beginning of the text is compared, and the full status is printed on failure.
  EXPECT_TRUE(d.b.m.estado.starts_with("comando rechazado: la capa ")) << d.b.m.estado;
}

TEST_F(CapasMensajes, OpacidadAcotadaYSinPasoCuandoNoCambia) {
  struct Caso {
    float desde, delta, hasta;
    bool paso;
  };
  // Results are clamped to 0..1, and a step is recorded when the stored value changes: 0.9 + 0.5 =
  // 1.4 becomes 1.0 with a step, while 1.0 + 0.2 also ends at 1.0 but records none. Non-finite
  // deltas are ignored rather than clamped, so adding infinity to 0.5 leaves 0.5 instead of 1.0.
  const Caso casos[] = {
      {0.5f, 0.25f, 0.75f, true},
      {0.9f, 0.5f, 1.0f, true},
      {0.1f, -3.0f, 0.0f, true},
      {1.0f, 0.2f, 1.0f, false},
      {0.0f, -0.2f, 0.0f, false},
      {0.5f, NAN, 0.5f, false},
      {0.5f, INFINITY, 0.5f, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.desde << " + " << c.delta);
    DosCapas d;
    d.b.m.lienzo.capa(d.arriba)->opacidad = c.desde;
    const auto antes = pasos(d.b);
    d.b.enviar(msg::CambiarOpacidad{d.arriba, c.delta});
    // NaN compares unequal to everything, so this also fails if a NaN ever reaches the layer.
    EXPECT_FLOAT_EQ(capa(d.b, d.arriba).opacidad, c.hasta);
    EXPECT_EQ(pasos(d.b), antes + (c.paso ? 1 : 0));
  }
}

// Each report is added to the opacity the layer has when it arrives; the run is one step.
TEST_F(CapasMensajes, ArrastreDeOpacidadUnSoloPaso) {
  DosCapas d;
  d.b.m.lienzo.capa(d.arriba)->opacidad = 0.5f;
  // The 0.5 was written behind the history's back. Rebuilding the history from the edited canvas
  // makes 0.5 its starting state, which the undo at the end must return to.
  d.b.m.pasos = morvex_core::Pasos::nuevo(d.b.m.lienzo, 64);
  const auto antes = pasos(d.b);
  // Both reports go in one run: 12/150 = 0.08 and 6/150 = 0.04, so 0.5 becomes 0.58 and then 0.62.
  // If the second were added to the opacity from the start of the run, the result would be 0.54.
  d.b.correr({msg::CambiarOpacidad{d.arriba, 12.0f / 150}, msg::CambiarOpacidad{d.arriba, 6.0f / 150}});
  EXPECT_NEAR(capa(d.b, d.arriba).opacidad, 0.5f + 18.0f / 150, 1e-6);
  EXPECT_EQ(pasos(d.b), antes + 1);
  // A single undo must take back both reports, which holds only if they share one step.
  ASSERT_TRUE(historial::aplicar_undo(d.b.m));
  EXPECT_FLOAT_EQ(capa(d.b, d.arriba).opacidad, 0.5f);
}

// The arm toggles the id in the set of folded ids: the first message inserts it and the second
// removes it. The history count is read between them and covers the unfolding.
TEST_F(CapasMensajes, PlegarDosVecesDejaElConjuntoIgual) {
  DosCapas d;
  d.b.enviar(msg::PlegarGrupo{d.abajo});
  EXPECT_TRUE(d.b.m.grupos_plegados.contains(d.abajo));
  const auto antes = pasos(d.b);
  d.b.enviar(msg::PlegarGrupo{d.abajo});
  EXPECT_TRUE(d.b.m.grupos_plegados.empty());
  EXPECT_EQ(pasos(d.b), antes);
}

TEST_F(CapasMensajes, Renombrar) {
  struct Caso {
    const char* nombre;
    std::vector<const char*> texto;  // typed after the old name is erased
    const char* final;
    bool paso;
  };
  // Confirming compares the typed text with the old name and tests it for blankness, but stores it
  // untrimmed. U+3000 is the ideographic space, so the blank test has to know more than ASCII
  // spaces. Blank, empty and unchanged texts close the field without a step.
  const Caso casos[] = {
      {"espacios por fuera se guardan", {" ", "n", "u", "e", "v", "o", " "}, " nuevo ", true},
      {"solo espacios (también U+3000): nada", {" ", "\u3000", " "}, "arriba", false},
      {"vacío: nada", {}, "arriba", false},
      {"el mismo nombre: nada", {"a", "r", "r", "i", "b", "a"}, "arriba", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    DosCapas d;
    auto& b = d.b;
    // The upper layer was active until now; starting a rename also selects the layer being
    // renamed.
    b.enviar(msg::EmpezarRenombrar{d.abajo});
    ASSERT_TRUE(b.m.renombrar.has_value());
    EXPECT_EQ(b.m.renombrar->first, d.abajo);
    EXPECT_EQ(b.m.renombrar->second.text(), "abajo");
    EXPECT_EQ(b.m.capa_activa, d.abajo);
    EXPECT_EQ(b.m.estado, "renombrando · Enter confirma · Esc cancela");
    // Renaming the upper layer replaces the rename in progress.
    b.enviar(msg::EmpezarRenombrar{d.arriba});
    // "arriba" has six letters, so six backspaces empty the field. This works because the cursor
    // starts at the end of the old name.
    for (int i = 0; i < 6; ++i) b.enviar(msg::RenombrarTecla{borrar_atras()});
    EXPECT_EQ(b.m.renombrar->second.text(), "");
    for (const char* k : c.texto) {
      b.enviar(msg::RenombrarTecla{tecla(k)});
      // Events meant for another row's field are dropped.
      b.enviar(msg::RenombrarEntrada{quandor_widget_text_input::evento::KeyInput{tecla("x")}, d.abajo});
    }
    // The count is read after the typing, so the expected step is the confirmation's own.
    const auto antes = pasos(b);
    b.enviar(msg::ConfirmarRenombrar{});
    EXPECT_FALSE(b.m.renombrar.has_value());
    EXPECT_EQ(capa(b, d.arriba).nombre, c.final);
    EXPECT_EQ(capa(b, d.abajo).nombre, "abajo");
    EXPECT_EQ(pasos(b), antes + (c.paso ? 1 : 0));
    // The status returns to "listo" whether or not the name was changed.
    EXPECT_EQ(b.m.estado, "listo");
  }
}

TEST_F(CapasMensajes, EntradaDelCampoYCancelar) {
  DosCapas d;
  auto& b = d.b;
  b.enviar(msg::EmpezarRenombrar{d.arriba});
  // Here the id matches the row being renamed, so the key reaches the field and is appended at the
  // end.
  b.enviar(msg::RenombrarEntrada{quandor_widget_text_input::evento::KeyInput{tecla("!")}, d.arriba});
  EXPECT_EQ(b.m.renombrar->second.text(), "arriba!");
  b.enviar(msg::CancelarRenombrar{});
  EXPECT_FALSE(b.m.renombrar.has_value());
  EXPECT_EQ(capa(b, d.arriba).nombre, "arriba");
  EXPECT_EQ(b.m.estado, "listo");
  // Without a rename in progress, keys and confirmations do nothing.
  b.m.estado = "antes";
  b.correr({msg::RenombrarTecla{tecla("a")}, msg::ConfirmarRenombrar{}});
  // A confirmation with a rename in progress sets "listo", so the surviving marker shows that the
  // arm did nothing.
  EXPECT_EQ(b.m.estado, "antes");
  EXPECT_FALSE(b.m.renombrar.has_value());
}

TEST_F(CapasMensajes, DerivadaYAjuste) {
  const morvex_core::OpLocal brillo = morvex_core::OpLocal::Brillo{0.2f};
  {
    SCOPED_TRACE("derivada sin activa: nada, ningún paso");
    DosCapas d;
    d.b.m.capa_activa.reset();
    const auto antes = pasos(d.b);
    d.b.enviar(msg::AgregarDerivada{brillo});
    EXPECT_EQ(d.b.m.lienzo.capas.size(), 2u);
    EXPECT_EQ(pasos(d.b), antes);
  }
  {
    SCOPED_TRACE("derivada de la activa, arriba de todo");
    DosCapas d;
    // The mother is the lower layer, yet the derived layer goes to the end of the list, above
    // arriba, rather than directly above its mother.
    d.b.m.capa_activa = d.abajo;
    const auto antes = pasos(d.b);
    d.b.enviar(msg::AgregarDerivada{brillo});
    ASSERT_EQ(d.b.m.lienzo.capas.size(), 3u);
    const Capa& c = d.b.m.lienzo.capas.back();
    EXPECT_EQ(c.nombre, "brillo");
    EXPECT_EQ(d.b.m.capa_activa, c.id);
    const auto* o = std::get_if<OrigenCapa::Derivada>(&c.origen);
    // get_if returns null when the origin is another alternative, so the test must stop here
    // before o is dereferenced.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->madre, d.abajo);
    EXPECT_EQ(o->frescura, morvex_core::Frescura::Fresca);  // computed by the recomposition
    EXPECT_EQ(pasos(d.b), antes + 1);
  }
  {
    SCOPED_TRACE("ajuste sin activa: sin grupo");
    DosCapas d;
    d.b.m.capa_activa.reset();
    // Unlike a derived layer, an adjustment needs no mother: with nothing active it is still
    // inserted, at the top level.
    d.b.enviar(msg::AgregarAjuste{morvex_core::OpLocal::Invertir{}});
    ASSERT_EQ(d.b.m.lienzo.capas.size(), 3u);
    const Capa& c = d.b.m.lienzo.capas.back();
    EXPECT_EQ(c.nombre, "ajuste · invertir");
    EXPECT_TRUE(std::holds_alternative<ClaseCapa::Ajuste>(c.clase));
    EXPECT_FALSE(c.padre.has_value());
    EXPECT_EQ(d.b.m.capa_activa, c.id);
  }
  {
    SCOPED_TRACE("ajuste con la activa en un grupo: el mismo grupo");
    banco::Lienzo l;
    const auto g = l.grupo("g");
    const auto dentro = l.raster("dentro", kRojo, g);
    l.raster("fuera", kAzul);
    // The argument of modelo names the active layer, here the one inside the group.
    banco::Banco b(std::move(l).modelo(dentro));
    b.enviar(msg::AgregarAjuste{morvex_core::OpLocal::EspejarV{}});
    const Capa& c = b.m.lienzo.capas.back();
    EXPECT_EQ(c.nombre, "ajuste · espejar ↕");
    // The adjustment is last in the list, above "fuera", but takes its parent from the active
    // layer, not from its neighbour.
    EXPECT_EQ(c.padre, g);
  }
}

namespace {
// A provider whose model identity the test chooses; it gives the input back.
class ProveedorFijo final : public pixel_drano_core::Proveedor {
 public:
  // The identity is stored by value because model_id hands out a reference to it, which must stay
  // valid as long as the provider does.
  explicit ProveedorFijo(pixel_drano_core::ModelId id) : id_(std::move(id)) {}
  const pixel_drano_core::ModelId& model_id() const override { return id_; }
  std::expected<pixel_drano_core::Imagen, pixel_drano_core::Error> aplicar(
      const pixel_drano_core::OpPixel&, std::optional<pixel_drano_core::Imagen> entrada) const override {
    // The parameter is the function's own copy, so its image can be moved out. The operation is
    // ignored, and a call without an input image gets an error instead of a result.
    if (entrada) return std::move(*entrada);
    return std::unexpected(pixel_drano_core::Error::FaltaEntrada{});
  }

 private:
  pixel_drano_core::ModelId id_;
};
}  // namespace

TEST_F(CapasMensajes, DerivadaIaAtestadaONo) {
  morvex_core::Digest huella{};
  // A nonzero byte sets this digest apart from a default one, so the comparison below cannot pass
  // on a field that was never filled in.
  huella[0] = 7;
  struct Caso {
    const char* nombre;
    std::optional<morvex_core::Digest> digest;
  };
  const Caso casos[] = {{"sin atestar", std::nullopt}, {"atestada", huella}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    DosCapas d;
    d.b.m.proveedor = std::make_unique<ProveedorFijo>(pixel_drano_core::ModelId{"modelo-x", c.digest});
    d.b.enviar(msg::AgregarDerivadaIa{pixel_drano_core::OpPixel::Profundidad{}});
    ASSERT_EQ(d.b.m.lienzo.capas.size(), 3u);
    const Capa& capa_ia = d.b.m.lienzo.capas.back();
    EXPECT_EQ(capa_ia.nombre, "ia:profundidad");
    EXPECT_EQ(d.b.m.capa_activa, capa_ia.id);
    const auto* o = std::get_if<OrigenCapa::Derivada>(&capa_ia.origen);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->madre, d.arriba);
    // The provider's digest decides the kind of transformation recorded: with one it is
    // IaAtestada, holding model name and digest; without one it is Ia, which is checked for the
    // name alone.
    if (c.digest) {
      const auto* t = std::get_if<morvex_core::TransformacionPixel::IaAtestada>(&o->transformacion);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->modelo, "modelo-x");
      EXPECT_EQ(t->atestado, *c.digest);
    } else {
      const auto* t = std::get_if<morvex_core::TransformacionPixel::Ia>(&o->transformacion);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->modelo, "modelo-x");
    }
  }
  DosCapas d;
  // With no active layer there is no mother, so the arm adds neither a layer nor a step, just as
  // AgregarDerivada does.
  d.b.m.capa_activa.reset();
  const auto antes = pasos(d.b);
  d.b.enviar(msg::AgregarDerivadaIa{pixel_drano_core::OpPixel::Profundidad{}});
  EXPECT_EQ(d.b.m.lienzo.capas.size(), 2u);
  EXPECT_EQ(pasos(d.b), antes);
}

// An adjustment layer has no pixels to derive from: both derived-layer arms refuse it as
// mother and say why, while a group mother still gets its derived layer (from the group's
// composite).
TEST_F(CapasMensajes, DerivadaSobreAjusteRechazadaSobreGrupoNo) {
  const morvex_core::OpLocal brillo = morvex_core::OpLocal::Brillo{0.2f};
  // The same two messages serve both loops, so what differs between refusal and success is the
  // kind of the active layer.
  const Msg mensajes[] = {msg::AgregarDerivada{brillo}, msg::AgregarDerivadaIa{pixel_drano_core::OpPixel::Profundidad{}}};
  for (const auto& mensaje : mensajes) {
    SCOPED_TRACE(mensaje.index());
    banco::Lienzo l;
    l.raster("fondo", kRojo);
    const auto ajuste = l.ajuste("ajuste · brillo", brillo);
    banco::Banco b(std::move(l).modelo(ajuste));
    b.m.proveedor = std::make_unique<ProveedorFijo>(pixel_drano_core::ModelId{"modelo-x", std::nullopt});
    const auto f = banco::foto(b.m);
    const auto antes = pasos(b);
    b.enviar(mensaje);
    banco::sin_cambios(b.m, f);
    EXPECT_EQ(b.m.lienzo.capas.size(), 2u);
    EXPECT_EQ(pasos(b), antes);
    EXPECT_EQ(b.m.capa_activa, ajuste);
    // The first check ties the status to its localisation key and the second pins the Spanish
    // wording, so a changed translation fails here too.
    EXPECT_EQ(b.m.estado, vandu_localize::t("morvex-derived-adjustment-mother"));
    EXPECT_EQ(b.m.estado, "la capa de ajuste no tiene píxeles: elegí una capa raster, de texto o vectorial");
  }
  for (const auto& mensaje : mensajes) {
    SCOPED_TRACE(mensaje.index());
    banco::Lienzo l;
    const auto g = l.grupo("g");
    l.raster("dentro", kRojo, g);
    // The group itself is the active layer, so it becomes the mother although it is not a raster.
    banco::Banco b(std::move(l).modelo(g));
    b.m.proveedor = std::make_unique<ProveedorFijo>(pixel_drano_core::ModelId{"modelo-x", std::nullopt});
    b.enviar(mensaje);
    ASSERT_EQ(b.m.lienzo.capas.size(), 3u);
    const Capa& c = b.m.lienzo.capas.back();
    const auto* o = std::get_if<OrigenCapa::Derivada>(&c.origen);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->madre, g);
    EXPECT_EQ(o->frescura, morvex_core::Frescura::Fresca);
    // Being marked Fresca is not enough: the layer's hash must also resolve in the store, which
    // shows that the derived pixels were really computed and kept.
    EXPECT_TRUE(b.m.almacen.traer(c.hash).has_value());
  }
}
