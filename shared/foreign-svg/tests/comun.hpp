#pragma once
// Helpers for the import tests: SVG text in, the import or the parsed tree out.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foreign_svg/importar.hpp"
#include "platform/svg.hpp"

namespace prueba {

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string doc(std::string_view cuerpo, std::string_view attrs = R"(width="100" height="100")") {
  return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )") +
         std::string(attrs) + ">" + std::string(cuerpo) + "</svg>";
}

inline foreign_svg::SvgImportado importar(std::string_view texto) {
  auto r = foreign_svg::importar_svg(bytes(texto));
  if (!r) {
    ADD_FAILURE() << r.error().mensaje() << "\n" << texto;
    return {};
  }
  return std::move(*r);
}

inline std::vector<std::uint8_t> leer(const std::string& nombre) {
  std::ifstream f(std::string(TEST_DATA_DIR) + "/" + nombre, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace prueba
