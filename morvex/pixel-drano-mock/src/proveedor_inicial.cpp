// Start-up choice of provider.
#include "pixel_drano_mock/proveedor_inicial.hpp"

#include "pixel_drano_daemon/cliente.hpp"
#include "pixel_drano_mock/pixel_drano_mock.hpp"

namespace pixel_drano_mock {

ProveedorInicial proveedor_inicial(const std::filesystem::path& ruta) {
  if (auto cliente = pixel_drano_daemon::ClienteBloqueante::conectar(ruta)) {
    std::string etiqueta = "daemon " + cliente->model_id().texto() + " @ " + ruta.string();
    return {std::make_unique<pixel_drano_daemon::ClienteBloqueante>(std::move(*cliente)),
            std::move(etiqueta)};
  }
  auto mock = std::make_unique<ProveedorMock>(ProveedorMock::nuevo());
  std::string etiqueta = "mock " + mock->model_id().texto();
  return {std::move(mock), std::move(etiqueta)};
}

}  // namespace pixel_drano_mock
