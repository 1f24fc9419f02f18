#pragma once
// The export commands and the export worker's result. One case of `Msg` each (msg.hpp puts them in
// order).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace oskren_core {
struct Evento;
}

namespace morvex::model::msg {
struct ExportarImagen {
  std::uint8_t formato = 0; std::uint8_t calidad = 0;  // 0 PNG, 1 JPEG, 2 WebP
};
struct ExportarPsd {};
struct ExportarSvg {};
struct ExportacionLista {
  std::expected<std::string, std::string> resultado; std::uint64_t toast = 0;
  // A raster export's success: the status line's text (the toast's without its mark) and the
  // checkpoint announced once the toast is up. None for the other workers.
  std::optional<std::string> estado; std::shared_ptr<const oskren_core::Evento> anuncio;
};
// How far a raster export has gone: the status line's text while it runs ("exportando → …
// 40 %").
struct ExportacionAvance {
  std::uint64_t toast = 0; std::string estado;
};
}  // namespace morvex::model::msg
