// Texts of the render error.
#include <fmt/format.h>

#include "morvex_render/error.hpp"

namespace morvex_render {

namespace {
template <class... F>
struct Casos : F... {
  using F::operator()...;
};
template <class... F>
Casos(F...) -> Casos<F...>;
}  // namespace

std::string texto_hash(const Digest& hash) {
  std::string s = "[";
  for (std::size_t i = 0; i < hash.size(); ++i) {
    if (i) s += ", ";
    s += fmt::format("{:02x}", hash[i]);
  }
  s += ']';
  return s;
}

std::string Error::mensaje() const {
  return std::visit(
      Casos{
          [](const BufferFaltante& e) { return "buffer faltante: hash " + texto_hash(e.hash); },
          [](const TamanioRgba& e) {
            return fmt::format("tamaño de buffer Rgba8 inválido para {}: esperaba {}, encontré {}",
                               texto_hash(e.hash), e.esperado, e.encontrado);
          },
          [](const TamanioMascara& e) {
            return fmt::format("tamaño de máscara inválido para {}: esperaba {}, encontré {}",
                               texto_hash(e.hash), e.esperado, e.encontrado);
          },
          [](const Imagen& e) { return "guardar imagen falló: " + e.error.mensaje(); },
          [](const Io& e) { return "io export: " + e.error.message(); },
      },
      static_cast<const variant&>(*this));
}

std::string Error::depuracion() const {
  return std::visit(
      Casos{
          [](const BufferFaltante& e) { return "BufferFaltante(" + texto_hash(e.hash) + ")"; },
          [](const TamanioRgba& e) {
            return fmt::format("TamanioRgba {{ hash: {}, esperado: {}, encontrado: {} }}",
                               texto_hash(e.hash), e.esperado, e.encontrado);
          },
          [](const TamanioMascara& e) {
            return fmt::format("TamanioMascara {{ hash: {}, esperado: {}, encontrado: {} }}",
                               texto_hash(e.hash), e.esperado, e.encontrado);
          },
          [](const Imagen& e) { return "Imagen(" + e.error.mensaje() + ")"; },
          [](const Io& e) { return "Io(" + e.error.message() + ")"; },
      },
      static_cast<const variant&>(*this));
}

}  // namespace morvex_render
