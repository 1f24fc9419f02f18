#pragma once
// From the window system's keys and modifiers to the framework's.
#include "platform/window.hpp"
#include "quandor_entrada/entrada.hpp"

namespace quandor_ui {

// Character keys keep their text; named keys map by W3C name to the NamedKey of the same
// name; every other named key (Super, AltGraph, F13 …), dead and unidentified keys → Other.
quandor_entrada::Key tecla_de_plataforma(const platform::window::LogicalKey& key);
// shift, control, alt and super (the logo key) → meta.
quandor_entrada::Modifiers platform_modifiers(const platform::window::Modifiers& m);
// The event for App::on_key: the key converted, its text copied, the runtime's modifiers.
quandor_entrada::KeyEvent key_event(const platform::window::KeyboardInput& in,
                                          const quandor_entrada::Modifiers& modifiers);
// The event for App::on_ime: the composition or the committed text, copied.
quandor_entrada::ImeEvent ime_event(const platform::window::ev::Ime& ime);

}  // namespace quandor_ui
