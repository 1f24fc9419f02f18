#pragma once
// The editor's message in and out of the framework's boxed message. Boxing and unboxing copy
// the whole message type, which is slow to compile: it is done in one translation unit only,
// and views build their handlers through these two functions.
#include <optional>

#include "msg.hpp"
#include "quandor_compositor/mensaje.hpp"

namespace morvex::mensaje {

quandor_compositor::Message a_mensaje(model::Msg&& m);
inline quandor_compositor::Message a_mensaje_si(std::optional<model::Msg>&& m) {
  return m ? a_mensaje(std::move(*m)) : quandor_compositor::Message();
}
// A copy of the editor's message inside, or none (empty, or another type).
std::optional<model::Msg> de_mensaje(const quandor_compositor::Message& m);

}  // namespace morvex::mensaje
