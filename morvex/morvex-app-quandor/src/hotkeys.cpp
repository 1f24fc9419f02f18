/*
 * Translates a key event into at most one message, reading the model and leaving changes to
 * whoever handles the message. Releases are dropped, named keys go to one function, and
 * single-byte characters go to the Ctrl function or the plain one. Messages that depend on an
 * active layer, a selection or a filled clipboard are produced only when it is present.
 */
#include "hotkeys.hpp"

#include <cctype>
#include <string>
#include <variant>

namespace morvex::hotkeys {

namespace {

namespace msg = model::msg;
using quandor_entrada::KeyState;
using quandor_entrada::NamedKey;

std::optional<model::Msg> tecla_nombrada(const model::Model& m, NamedKey k, const quandor_entrada::Modifiers& mods) {
  const bool activa = m.capa_activa.has_value(), sel = m.seleccion.has_value();
  // Shift+Left gives (-10, 0) and plain Down (0, 1), since y grows downwards.
  const int paso = mods.shift ? 10 : 1;
  switch (k) {
    case NamedKey::Enter:
      if (m.herramienta == model::Herramienta::Pluma) return model::Msg(msg::PlumaCerrar{});
      return std::nullopt;
    case NamedKey::Escape:
      if (!mods.ctrl && !mods.alt && (sel || m.arrastre_marco)) return model::Msg(msg::Deseleccionar{});
      return std::nullopt;
    case NamedKey::Backspace:
    case NamedKey::Delete:
      if (!activa || mods.ctrl) return std::nullopt;
      // The selection takes precedence: the layer is deleted only when there is none, and then
      // Shift makes no difference.
      if (sel) return mods.shift ? model::Msg(msg::RellenarSeleccion{}) : model::Msg(msg::LimpiarSeleccion{});
      return model::Msg(msg::BorrarCapa{*m.capa_activa});
    case NamedKey::ArrowUp:
    case NamedKey::ArrowDown:
    case NamedKey::ArrowLeft:
    case NamedKey::ArrowRight: {
      if (!activa || !sel) return std::nullopt;
      const int dx = k == NamedKey::ArrowLeft ? -paso : k == NamedKey::ArrowRight ? paso : 0;
      const int dy = k == NamedKey::ArrowUp ? -paso : k == NamedKey::ArrowDown ? paso : 0;
      return model::Msg(msg::MoverSeleccion{dx, dy});
    }
    case NamedKey::F2:
      if (activa) return model::Msg(msg::EmpezarRenombrar{*m.capa_activa});
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<model::Msg> con_ctrl(const model::Model& m, char c, bool shift) {
  const bool activa = m.capa_activa.has_value(), sel = m.seleccion.has_value();
  // Every Shift combination ends in this block, so Ctrl+Shift+A gives nothing rather than
  // selecting all.
  if (shift) {
    switch (c) {
      case 'E': return model::Msg(msg::AplanarVisibles{});
      case 'Z': return model::Msg(msg::Rehacer{});
      case 'S': return model::Msg(msg::ExportarImagen{2, 0});
      default: return std::nullopt;
    }
  }
  switch (c) {
    case 'A': return model::Msg(msg::SeleccionarTodo{});
    case 'S': return model::Msg(msg::ExportarImagen{0, 0});
    case 'T': return model::Msg(msg::IniciarTransform{});
    case 'Y': return model::Msg(msg::Rehacer{});
    case 'Z': return model::Msg(msg::Deshacer{});
    default: break;
  }
  // Everything below needs an active layer, paste included, and this check guards the dereference
  // of `capa_activa`.
  if (!activa) return std::nullopt;
  const model::Id id = *m.capa_activa;
  switch (c) {
    case 'C': return sel ? std::optional(model::Msg(msg::Copiar{})) : std::nullopt;
    case 'D': return model::Msg(msg::DuplicarCapa{id});
    case 'E': return model::Msg(msg::CombinarAbajo{id});
    case 'J': return sel ? std::optional(model::Msg(msg::SeleccionACapa{})) : std::nullopt;
    case 'V': return m.portapapeles ? std::optional(model::Msg(msg::Pegar{})) : std::nullopt;
    case 'X': return sel ? std::optional(model::Msg(msg::Cortar{})) : std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<model::Msg> sin_modificadores(const model::Model& m, char texto, bool shift) {
  using H = model::Herramienta;
  auto herramienta = [](H h) { return std::optional(model::Msg(msg::ElegirHerramienta{h})); };
  // The lasso is the one letter told apart by its case: "L" is the polygonal lasso.
  if (texto == 'l') return herramienta(H::Lazo);
  if (texto == 'L') return herramienta(H::LazoPoligonal);
  // Folding the case lets one entry serve both: 'p' and 'P' pick the brush. Symbols pass
  // unchanged. The lasso has to be handled before this, as the fold would merge its two letters.
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(texto)));
  switch (c) {
    case '0': return model::Msg(msg::ResetearVista{});
    case 'M': return herramienta(H::Mover);
    case 'I': return herramienta(H::Cuentagotas);
    case 'R': return herramienta(H::Marco);
    case 'G': return herramienta(H::Balde);
    case 'P': return herramienta(H::Pincel);
    case 'E': return herramienta(H::Borrador);
    case 'D': return herramienta(H::Degrade);
    case 'W': return herramienta(H::Varita);
    case 'T': return herramienta(H::Texto);
    case 'C': return herramienta(H::Clonar);
    case 'J': return herramienta(H::Sanar);
    case 'N': return herramienta(H::Pluma);
    case 'S': return model::Msg(msg::CicloSimetria{});
    default: break;
  }
  // The tool, view and symmetry keys above work without an active layer; the layer and brush keys
  // below stop here without one.
  if (!m.capa_activa) return std::nullopt;
  const model::Id id = *m.capa_activa;
  const bool pincel = m.herramienta == H::Pincel || m.herramienta == H::Borrador;
  switch (c) {
    case 'B': return shift ? model::Msg(msg::MezclaAnterior{id}) : model::Msg(msg::MezclaSiguiente{id});
    case 'V': return model::Msg(msg::AlternarVisible{id});
    // The brackets depend on the tool: with brush or eraser '[' sends a radius change of -1, with
    // others an opacity change of -0.1 for the active layer. The braces have no second meaning and
    // give nothing outside those two tools.
    case '[': return pincel ? model::Msg(msg::RadioPincel{-1}) : model::Msg(msg::CambiarOpacidad{id, -0.1f});
    case ']': return pincel ? model::Msg(msg::RadioPincel{+1}) : model::Msg(msg::CambiarOpacidad{id, +0.1f});
    case '{': return pincel ? std::optional(model::Msg(msg::DurezaPincel{-0.1f})) : std::nullopt;
    case '}': return pincel ? std::optional(model::Msg(msg::DurezaPincel{+0.1f})) : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<model::Msg> hotkey_a_msg(const model::Model& m, const quandor_entrada::KeyEvent& tecla) {
  // Only the release is filtered out, so any other key state acts like a press.
  if (tecla.state == KeyState::Released) return std::nullopt;
  const auto& mods = tecla.modifiers;
  if (const auto* k = std::get_if<NamedKey>(&tecla.key)) return tecla_nombrada(m, *k, mods);
  // A character key counts only as a single byte; with Ctrl no text comes with it, so the
  // key's own character is what is compared.
  const std::string& s = std::get<std::string>(tecla.key);
  if (s.size() != 1) return std::nullopt;
  // Ctrl is tested before Alt, so Alt blocks a character only when Ctrl is up. The cast to
  // `unsigned char` is needed because `toupper` is undefined for negative values other than EOF,
  // which bytes above 127 become where `char` is signed.
  if (mods.ctrl) return con_ctrl(m, static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))), mods.shift);
  if (mods.alt) return std::nullopt;
  return sin_modificadores(m, s[0], mods.shift);
}

}  // namespace morvex::hotkeys
