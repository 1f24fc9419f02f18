/*
 * Turns a TextInputState, a palette and a focus flag into a compositor View. The InputSink decides
 * what the host gets back: one fixed message, or whatever a callback makes of the TextInputEvent.
 * text_input_view_full wraps a plain callable as such a callback and asks build_input for the
 * framed form.
 */
#pragma once
// The view of one single-line text field, built afresh from its state on every frame.
#include <string_view>
#include <variant>

#include "quandor_compositor/view.hpp"
#include "quandor_widget_text_input/state.hpp"

namespace quandor_widget_text_input {

using quandor_compositor::Color;
using quandor_compositor::Message;
using quandor_compositor::View;

struct TextInputPalette {
  Color fondo = Color::rgba8(16, 20, 28);
  Color fondo_foco = Color::rgba8(20, 26, 38);
  Color borde = Color::rgba8(46, 54, 70);
  Color borde_foco = Color::rgba8(110, 140, 220);
  Color texto = Color::rgba8(214, 222, 232);
  Color placeholder = Color::rgba8(95, 105, 122);
  Color color_caret = Color::rgba8(214, 222, 232);
  Color seleccion = Color::rgba8(58, 78, 128);
  double sombra_desenfoque = 4.0;
  std::uint8_t sombra_alfa = 44;
  double sombra_dy = 1.5;
  float radio = 8.0f;
  float alto_campo = 34.0f;
  bool mostrar_caret = true;
  bool relieve = true;
};

using EventCallback = quandor_compositor::Shared<Message(TextInputEvent)>;
namespace sink {
// Carries a message made in advance, so it cannot say which event took place; Events passes the
// event itself to its callback.
struct Click { Message msg; };
struct Events { EventCallback f; };
}  // namespace sink
using InputSink = std::variant<sink::Click, sink::Events>;

View build_input(const TextInputState& state, std::string_view placeholder, bool focused,
                 const TextInputPalette& palette, InputSink sink, bool framed);

// The callable is moved into shared storage that can outlive this call, so whatever it captures by
// reference must live as long as the view.
template <class F>
View text_input_view_full(const TextInputState& state, std::string_view placeholder, bool focused,
                          const TextInputPalette& palette, F f) {
  return build_input(state, placeholder, focused, palette,
                     sink::Events{quandor_compositor::share<Message(TextInputEvent)>(std::move(f))}, true);
}

// The sheen's top alpha over a background colour.
float brightness_alpha(Color fondo);

}  // namespace quandor_widget_text_input
