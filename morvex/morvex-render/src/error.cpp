// Texts of the render error.
#include <fmt/format.h>

#include "morvex_render/error.hpp"

namespace morvex_render {

namespace {
// Inheriting from the lambdas and pulling in their call operators makes one overload set, so
// std::visit picks the lambda by the alternative's type. An alternative that no lambda accepts
// fails to compile.
template <class... F>
struct Casos : F... {
  using F::operator()...;
};
template <class... F>
Casos(F...) -> Casos<F...>;
}  // namespace

// Two lower-case hex digits a byte: the bytes 10 and 255 give "[0a, ff]", and an empty digest
// would give "[]".
std::string texto_hash(const Digest& hash) {
  std::string s = "[";
  for (std::size_t i = 0; i < hash.size(); ++i) {
    if (i) s += ", ";
    s += fmt::format("{:02x}", hash[i]);
  }
  s += ']';
  return s;
}

namespace {
// The two size cases differ only in what they name.
template <class T>
std::string tamanio(const char* que, const T& e) {
  return fmt::format("tamaño de {} inválido para {}: esperaba {}, encontré {}", que,
                     texto_hash(e.hash), e.esperado, e.encontrado);
}
template <class T>
std::string tamanio_depuracion(const char* caso, const T& e) {
  // The doubled braces are fmt's escape for literal ones, so the text reads "caso { hash: ... }".
  return fmt::format("{} {{ hash: {}, esperado: {}, encontrado: {} }}", caso, texto_hash(e.hash),
                     e.esperado, e.encontrado);
}
}  // namespace

std::string Error::mensaje() const {
  // The cast hands std::visit the variant base of the error, not the derived type.
  return std::visit(
      Casos{
          [](const BufferFaltante& e) { return "buffer faltante: hash " + texto_hash(e.hash); },
          [](const TamanioRgba& e) { return tamanio("buffer Rgba8", e); },
          [](const TamanioMascara& e) { return tamanio("máscara", e); },
          [](const Imagen& e) { return "guardar imagen falló: " + e.error.mensaje(); },
          [](const Io& e) { return "io export: " + e.error.message(); },
      },
      static_cast<const variant&>(*this));
}

// Dispatches as `mensaje` does, but labels each case with its type name. A nested image error is
// still shown through its own `mensaje`.
std::string Error::depuracion() const {
  return std::visit(
      Casos{
          [](const BufferFaltante& e) { return "BufferFaltante(" + texto_hash(e.hash) + ")"; },
          [](const TamanioRgba& e) { return tamanio_depuracion("TamanioRgba", e); },
          [](const TamanioMascara& e) { return tamanio_depuracion("TamanioMascara", e); },
          [](const Imagen& e) { return "Imagen(" + e.error.mensaje() + ")"; },
          [](const Io& e) { return "Io(" + e.error.message() + ")"; },
      },
      static_cast<const variant&>(*this));
}

}  // namespace morvex_render
