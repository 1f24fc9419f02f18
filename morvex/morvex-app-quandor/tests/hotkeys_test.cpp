// The editor's shortcut table: which message each pressed key gives in which state, and the
// keys that give nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "banco.hpp"
#include "hotkeys.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
using model::indice_caso;
using quandor_entrada::KeyEvent;
using quandor_entrada::KeyState;
using quandor_entrada::Modifiers;
using quandor_entrada::NamedKey;

constexpr std::size_t kNada = ~std::size_t{0};
constexpr Modifiers kSin{}, kShift{.shift = true}, kCtrl{.ctrl = true}, kCtrlShift{.shift = true, .ctrl = true},
    kAlt{.alt = true}, kCtrlAlt{.ctrl = true, .alt = true};

KeyEvent nombrada(NamedKey k, Modifiers mods = {}, KeyState s = KeyState::Pressed) {
  return KeyEvent{.key = k, .text = std::nullopt, .modifiers = mods, .state = s, .repeat = false};
}
// With Ctrl the platform sends no text, only the key's character.
KeyEvent letra(const char* c, Modifiers mods = {}, KeyState s = KeyState::Pressed) {
  std::optional<std::string> texto;
  if (!mods.ctrl) texto = c;
  return KeyEvent{.key = std::string(c), .text = texto, .modifiers = mods, .state = s, .repeat = false};
}

enum class Estado { Vacio, Capa, CapaYSeleccion, Pincel, Pluma, ConPortapapeles, Marco };

model::Model modelo(Estado e) {
  banco::Lienzo l(16, 16);
  const auto id = l.raster("a", {10, 20, 30, 255});
  auto m = std::move(l).modelo();
  m.capa_activa = id;
  if (e == Estado::Vacio) m.capa_activa.reset();
  if (e == Estado::CapaYSeleccion) m.seleccion = model::CajaPx{1, 1, 4, 4};
  if (e == Estado::Pincel) m.herramienta = model::Herramienta::Pincel;
  if (e == Estado::Pluma) m.herramienta = model::Herramienta::Pluma;
  if (e == Estado::ConPortapapeles) m.portapapeles = model::Portapapeles{};
  if (e == Estado::Marco) {
    m.capa_activa.reset();
    m.arrastre_marco = model::ArrastreMarco{};
  }
  return m;
}

}  // namespace

TEST(Hotkeys, LaTablaPorEstadoYTecla) {
  struct Caso {
    Estado estado;
    KeyEvent tecla;
    std::size_t esperado;
  };
  const Caso casos[] = {
      // Released keys and Alt without Ctrl give nothing.
      {Estado::Capa, letra("z", kCtrl, KeyState::Released), kNada},
      {Estado::Capa, letra("p", kAlt), kNada},
      {Estado::Capa, letra("é"), kNada},  // two bytes
      {Estado::Vacio, letra("ñ"), kNada},
      // Ctrl: history, export, selection, layers.
      {Estado::Vacio, letra("z", kCtrl), indice_caso<msg::Deshacer>},
      {Estado::Vacio, letra("Z", kCtrlShift), indice_caso<msg::Rehacer>},
      {Estado::Vacio, letra("y", kCtrl), indice_caso<msg::Rehacer>},
      {Estado::Vacio, letra("z", kCtrlAlt), indice_caso<msg::Deshacer>},  // Alt is not looked at
      {Estado::Vacio, letra("a", kCtrl), indice_caso<msg::SeleccionarTodo>},
      {Estado::Vacio, letra("t", kCtrl), indice_caso<msg::IniciarTransform>},
      {Estado::Vacio, letra("E", kCtrlShift), indice_caso<msg::AplanarVisibles>},
      {Estado::Vacio, letra("d", kCtrl), kNada},
      {Estado::Capa, letra("d", kCtrl), indice_caso<msg::DuplicarCapa>},
      {Estado::Capa, letra("e", kCtrl), indice_caso<msg::CombinarAbajo>},
      {Estado::Capa, letra("c", kCtrl), kNada},
      {Estado::CapaYSeleccion, letra("c", kCtrl), indice_caso<msg::Copiar>},
      {Estado::CapaYSeleccion, letra("x", kCtrl), indice_caso<msg::Cortar>},
      {Estado::CapaYSeleccion, letra("j", kCtrl), indice_caso<msg::SeleccionACapa>},
      {Estado::Capa, letra("v", kCtrl), kNada},
      {Estado::ConPortapapeles, letra("v", kCtrl), indice_caso<msg::Pegar>},
      {Estado::Capa, letra("C", kCtrlShift), kNada},
      // Named keys.
      {Estado::Pluma, nombrada(NamedKey::Enter), indice_caso<msg::PlumaCerrar>},
      {Estado::Capa, nombrada(NamedKey::Enter), kNada},
      {Estado::CapaYSeleccion, nombrada(NamedKey::Escape), indice_caso<msg::Deseleccionar>},
      {Estado::Marco, nombrada(NamedKey::Escape), indice_caso<msg::Deseleccionar>},
      {Estado::CapaYSeleccion, nombrada(NamedKey::Escape, kCtrl), kNada},
      {Estado::Capa, nombrada(NamedKey::Escape), kNada},
      {Estado::CapaYSeleccion, nombrada(NamedKey::Delete), indice_caso<msg::LimpiarSeleccion>},
      {Estado::CapaYSeleccion, nombrada(NamedKey::Backspace, kShift), indice_caso<msg::RellenarSeleccion>},
      {Estado::CapaYSeleccion, nombrada(NamedKey::Delete, kCtrl), kNada},
      {Estado::Capa, nombrada(NamedKey::Delete), indice_caso<msg::BorrarCapa>},
      {Estado::Capa, nombrada(NamedKey::Delete, kCtrl), kNada},
      {Estado::Capa, nombrada(NamedKey::ArrowLeft, kShift), kNada},
      {Estado::Vacio, nombrada(NamedKey::Escape), kNada},
      {Estado::Vacio, nombrada(NamedKey::Delete), kNada},
      {Estado::Capa, nombrada(NamedKey::ArrowUp), kNada},
      {Estado::Capa, nombrada(NamedKey::F2), indice_caso<msg::EmpezarRenombrar>},
      // Letters choose tools; the lasso alone goes by case.
      {Estado::Vacio, letra("p"), indice_caso<msg::ElegirHerramienta>},
      {Estado::Vacio, letra("0"), indice_caso<msg::ResetearVista>},
      {Estado::Vacio, letra("s"), indice_caso<msg::CicloSimetria>},
      {Estado::Vacio, letra("b"), kNada},
      {Estado::Capa, letra("B", kShift), indice_caso<msg::MezclaAnterior>},
      {Estado::Capa, letra("b"), indice_caso<msg::MezclaSiguiente>},
      {Estado::Capa, letra("v"), indice_caso<msg::AlternarVisible>},
      {Estado::Capa, letra("["), indice_caso<msg::CambiarOpacidad>},
      {Estado::Pincel, letra("]"), indice_caso<msg::RadioPincel>},
      {Estado::Pincel, letra("{"), indice_caso<msg::DurezaPincel>},
      {Estado::Capa, letra("}"), kNada},
      {Estado::Capa, letra("{"), kNada},  // the move tool
      {Estado::Pincel, letra("["), indice_caso<msg::RadioPincel>},
      {Estado::Capa, letra("q"), kNada},
  };
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const auto m = modelo(casos[i].estado);
    const auto r = hotkeys::hotkey_a_msg(m, casos[i].tecla);
    EXPECT_EQ(r ? r->index() : kNada, casos[i].esperado);
  }
}

TEST(Hotkeys, LosArgumentosDeLosMensajes) {
  const auto herramienta = [](const char* t, Modifiers mods = {}) {
    const auto r = hotkeys::hotkey_a_msg(modelo(Estado::Vacio), letra(t, mods));
    return r ? std::get<msg::ElegirHerramienta>(r->variante()).herramienta : model::Herramienta::Ninguna;
  };
  EXPECT_EQ(herramienta("l"), model::Herramienta::Lazo);
  EXPECT_EQ(herramienta("L", kShift), model::Herramienta::LazoPoligonal);
  EXPECT_EQ(herramienta("J", kShift), model::Herramienta::Sanar);
  EXPECT_EQ(herramienta("w"), model::Herramienta::Varita);
  EXPECT_EQ(herramienta("m"), model::Herramienta::Mover);
  EXPECT_EQ(herramienta("M", kShift), model::Herramienta::Mover);
  EXPECT_EQ(herramienta("L"), model::Herramienta::LazoPoligonal);  // Caps Lock: the text alone tells

  const auto sel = modelo(Estado::CapaYSeleccion);
  const auto mover = [&](NamedKey k, Modifiers mods) {
    const auto r = hotkeys::hotkey_a_msg(sel, nombrada(k, mods));
    const auto& v = std::get<msg::MoverSeleccion>(r->variante());
    return std::pair{v.dx, v.dy};
  };
  EXPECT_EQ(mover(NamedKey::ArrowUp, kSin), (std::pair{0, -1}));
  EXPECT_EQ(mover(NamedKey::ArrowDown, kShift), (std::pair{0, 10}));
  EXPECT_EQ(mover(NamedKey::ArrowLeft, kShift), (std::pair{-10, 0}));
  EXPECT_EQ(mover(NamedKey::ArrowRight, kCtrl), (std::pair{1, 0}));

  const auto formato = [](Modifiers mods) {
    const auto r = hotkeys::hotkey_a_msg(modelo(Estado::Vacio), letra(mods.shift ? "S" : "s", mods));
    return std::get<msg::ExportarImagen>(r->variante()).formato;
  };
  EXPECT_EQ(formato(kCtrl), 0);
  EXPECT_EQ(formato(kCtrlShift), 2);

  const auto capa = modelo(Estado::Capa);
  const auto op = hotkeys::hotkey_a_msg(capa, letra("]"));
  EXPECT_FLOAT_EQ(std::get<msg::CambiarOpacidad>(op->variante()).delta, 0.1f);
  EXPECT_EQ(std::get<msg::CambiarOpacidad>(op->variante()).capa, *capa.capa_activa);
  const auto radio = hotkeys::hotkey_a_msg(modelo(Estado::Pincel), letra("["));
  EXPECT_EQ(std::get<msg::RadioPincel>(radio->variante()).delta, -1);
}
