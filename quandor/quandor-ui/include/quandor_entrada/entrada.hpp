#pragma once
// The framework's input types: what the application and the text widgets receive.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quandor_entrada {

enum class NamedKey : std::uint8_t {
  Enter, Escape, Backspace, Tab, Space, Delete, Insert, Home, End, PageUp, PageDown,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Shift, Control, Alt, Meta, CapsLock,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Other,  // every other named key, dead keys and unidentified keys
};
inline constexpr int kNamedKeys = 33;

// A character string (the logical key as text) or a named key.
using Key = std::variant<std::string, NamedKey>;

struct Modifiers {
  bool shift = false, ctrl = false, alt = false, meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};
// The record form: "Modifiers { shift: false, ctrl: true, alt: false, meta: false }".
std::string debug(const Modifiers& m);
std::ostream& operator<<(std::ostream& os, const Modifiers& m);

enum class KeyState : std::uint8_t { Pressed = 0, Released = 1 };

struct KeyEvent {
  Key key;
  std::optional<std::string> text;
  Modifiers modifiers;
  KeyState state = KeyState::Pressed;
  bool repeat = false;
};

// Wheel amounts and the direction policy's vocabulary.
struct WheelDelta {
  float x = 0, y = 0;
};
enum class FuenteRueda : std::uint8_t { Mouse, Touchpad };
enum class SentidoRueda : std::uint8_t { Traditional, Natural };
struct PoliticaRueda {
  SentidoRueda mouse = SentidoRueda::Traditional, touchpad = SentidoRueda::Traditional;
};

// The process-wide direction policy (natural = true), read at every wheel event and written by
// the start-up seeding; both classic at process start.
PoliticaRueda politica_rueda();
void fijar_politica_rueda(bool raton_natural, bool touchpad_natural);
// A direction identifier, compared exactly: "natural", "reverso", "invertido", "invertida";
// "clasico", "clásico", "no-reverso", "no_reverso", "directo". Anything else gives nothing.
std::optional<SentidoRueda> desde_id(std::string_view id);

// Moving between the teeth of a strip of `count` entries; no entries give nothing.
struct ToothRequest {
  enum class Tipo : std::uint8_t { Next, Previous, Ir, Last };
  Tipo tipo = Tipo::Next;
  std::size_t indice = 0;  // for Ir
};
std::optional<std::size_t> destino_diente(ToothRequest request, std::size_t actual, std::size_t count);
// Input-method events: the composition being typed and text committed without a key press of
// its own (an input method's result, a character the keymap has no key for), which the runtime
// hands to `App::on_ime`; the window system reports no Enabled or Disabled. `cursor` is the
// composition's cursor range as the platform reports it (Preedit only).
struct ImeEvent {
  enum class Kind : std::uint8_t { Enabled, Preedit, Commit, Disabled };
  Kind kind = Kind::Disabled;
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
};

}  // namespace quandor_entrada
