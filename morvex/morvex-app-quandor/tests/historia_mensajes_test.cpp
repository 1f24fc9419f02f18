// Undo, redo and history jumps through `update`: what the canvas becomes, which layer stays
// active, and the status texts at both ends of the history.
#include <gtest/gtest.h>

#include <string>

#include "banco.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;

bool termina_en(const std::string& s, const std::string& fin) {
  return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

class HistoriaMensajes : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
  void TearDown() override { (void)vandu_localize::set_locale("es-PE"); }
};

}  // namespace

// One edit on a fresh document: the root step is current after undoing it, of two steps.
TEST_F(HistoriaMensajes, DeshacerYRehacerHastaLosExtremos) {
  banco::Banco b;
  const std::size_t capas = b.m.lienzo.capas.size();
  const auto activa = b.m.capa_activa;
  b.enviar(msg::AgregarRelleno{});
  ASSERT_EQ(b.m.lienzo.capas.size(), capas + 1) << b.m.estado;
  const auto nueva = b.m.capa_activa;
  ASSERT_NE(nueva, activa);

  struct Paso {
    bool deshacer;
    const char* estado;  // the end of the status line
    std::size_t capas;
  };
  const Paso pasos[] = {
      {true, "↶ undo · 1/2", capas},
      {true, "↶ nada que deshacer", capas},
      {false, "↷ redo · 2/2", capas + 1},
      {false, "↷ nada que rehacer", capas + 1},
  };
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.estado);
    if (p.deshacer)
      b.enviar(msg::Deshacer{});
    else
      b.enviar(msg::Rehacer{});
    EXPECT_TRUE(termina_en(b.m.estado, p.estado)) << b.m.estado;
    EXPECT_EQ(b.m.lienzo.capas.size(), p.capas);
    // The active layer always names a layer the canvas holds.
    ASSERT_TRUE(b.m.capa_activa.has_value());
    EXPECT_NE(b.m.lienzo.capa(*b.m.capa_activa), nullptr);
  }
  EXPECT_NE(b.m.compuesto, nullptr);
}

TEST_F(HistoriaMensajes, IrAPasoAlActualOAUnoQueNoEsta) {
  banco::Banco b;
  b.enviar(msg::AgregarRelleno{});
  b.enviar(msg::AgregarRelleno{});
  const std::size_t capas = b.m.lienzo.capas.size();
  const std::size_t actual = b.m.pasos.cursor;
  const std::size_t total = b.m.pasos.pasos.size() - 1;

  b.enviar(msg::IrAPaso{actual});
  EXPECT_EQ(b.m.estado, "historial · paso " + std::to_string(actual) + " de " + std::to_string(total));
  EXPECT_EQ(b.m.lienzo.capas.size(), capas);

  b.enviar(msg::IrAPaso{0});
  EXPECT_EQ(b.m.lienzo.capas.size(), capas - 2);
  EXPECT_EQ(b.m.pasos.cursor, 0u);

  for (std::uint64_t ausente : {std::uint64_t{99}, ~std::uint64_t{0}}) {
    b.enviar(msg::IrAPaso{ausente});
    EXPECT_EQ(b.m.estado, "ese paso ya no está");
    EXPECT_EQ(b.m.lienzo.capas.size(), capas - 2);
  }
  // Redo follows the branch the jump came down from.
  b.enviar(msg::Rehacer{});
  EXPECT_EQ(b.m.lienzo.capas.size(), capas - 1);
}

TEST_F(HistoriaMensajes, RecomponerHaceElCompuestoDeNuevo) {
  banco::Banco b;
  b.m.compuesto = nullptr;
  b.enviar(msg::Recomponer{});
  ASSERT_NE(b.m.compuesto, nullptr);
}
