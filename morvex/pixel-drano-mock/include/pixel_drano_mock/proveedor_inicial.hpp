#pragma once
// The provider the editor starts with: the daemon client when it connects, else the mock.
#include <filesystem>
#include <memory>
#include <string>

#include "pixel_drano_core/pixel_drano_core.hpp"

namespace pixel_drano_mock {

struct ProveedorInicial {
  std::unique_ptr<pixel_drano_core::Proveedor> proveedor;
  // "daemon <model> @ <socket path>" or "mock pixel-drano-mock-v0".
  std::string etiqueta;
};

// One connection attempt on `ruta`; its error is dropped without a message.
ProveedorInicial proveedor_inicial(const std::filesystem::path& ruta);

}  // namespace pixel_drano_mock
