/*
 * Translates the window system's keyboard, modifier and IME values into the types that the
 * application's handlers receive. The functions keep no state: key_event gets its key from
 * tecla_de_plataforma and its modifiers, already converted, from the caller.
 */
#include "quandor_ui/keys.hpp"

#include <array>
#include <string_view>

namespace quandor_ui {

using quandor_entrada::NamedKey;

quandor_entrada::Key tecla_de_plataforma(const platform::window::LogicalKey& key) {
  using K = platform::window::LogicalKey::Kind;
  if (key.kind == K::Character) return key.value;
  if (key.kind != K::Named) return NamedKey::Other;
  // The order must match the NamedKey enumerators, since the index found is cast straight to
  // NamedKey: "Tab" sits at index 3 and becomes NamedKey(3). A name that is not in the table
  // becomes Other.
  static constexpr std::array<std::string_view, 32> names = {
      "Enter", "Escape", "Backspace", "Tab", "Space", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
      "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Shift", "Control", "Alt", "Meta", "CapsLock",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == key.value) return NamedKey(i);
  return NamedKey::Other;
}

quandor_entrada::Modifiers platform_modifiers(const platform::window::Modifiers& m) {
  return {m.shift, m.ctrl, m.alt, m.meta};
}

quandor_entrada::KeyEvent key_event(const platform::window::KeyboardInput& in,
                                          const quandor_entrada::Modifiers& modifiers) {
  return {tecla_de_plataforma(in.logical), in.text, modifiers,
          in.state == platform::window::ElementState::Pressed ? quandor_entrada::KeyState::Pressed
                                                              : quandor_entrada::KeyState::Released,
          in.repeat};
}

quandor_entrada::ImeEvent ime_event(const platform::window::ev::Ime& ime) {
  using K = quandor_entrada::ImeEvent::Kind;
  // Any kind other than Commit is passed on as Preedit.
  return {ime.kind == platform::window::ev::Ime::Kind::Commit ? K::Commit : K::Preedit, ime.text, ime.cursor};
}

}  // namespace quandor_ui
