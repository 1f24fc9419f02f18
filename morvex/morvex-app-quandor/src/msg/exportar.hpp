#pragma once
// The export commands and the export worker's result. One case of `Msg` each (msg.hpp puts them in
// order).
#include <cstdint>
#include <expected>
#include <string>

namespace morvex::model::msg {
struct ExportarImagen {
  std::uint8_t formato = 0; std::uint8_t calidad = 0;  // 0 PNG, 1 JPEG, 2 WebP
};
struct ExportarPsd {};
struct ExportarSvg {};
struct ExportacionLista {
  std::expected<std::string, std::string> resultado; std::uint64_t toast = 0;
};
}  // namespace morvex::model::msg
