#pragma once
// The client of the suite's AI daemon, and the daemon side's server handle. Each call is one
// blocking round trip (connect, send one Request, read one Response, close); no connection is
// kept. Where the local-socket transport cannot connect, every call fails before sending.
#include <expected>
#include <filesystem>
#include <optional>

#include "pixel_drano_core/mensajes.hpp"
#include "pixel_drano_core/pixel_drano_core.hpp"
#include "platform/sys.hpp"

namespace pixel_drano_daemon {

using pixel_drano_core::Error;
using pixel_drano_core::Imagen;
using pixel_drano_core::ModelId;
using pixel_drano_core::OpPixel;
using pixel_drano_core::Request;
using pixel_drano_core::Response;

// $XDG_RUNTIME_DIR/pixel-drano.sock when the variable holds an absolute UTF-8 path, else
// /tmp/pixel-drano.sock. The path is only handed to the transport, never opened here.
std::filesystem::path ruta_socket(const platform::sys::Env& env = platform::sys::process_env());

class ClienteBloqueante final : public pixel_drano_core::Proveedor {
 public:
  // One round trip with the greeting; a model answer gives the client.
  static std::expected<ClienteBloqueante, Error> conectar(std::filesystem::path ruta);
  // One round trip with the liveness check.
  std::expected<void, Error> ping() const;

  const ModelId& model_id() const override;
  std::expected<Imagen, Error> aplicar(const OpPixel& op,
                                       std::optional<Imagen> entrada) const override;

  const std::filesystem::path& ruta() const noexcept { return ruta_; }

 private:
  ClienteBloqueante(std::filesystem::path ruta, ModelId id);
  std::filesystem::path ruta_;
  ModelId id_;
};

// Connect to the path, send, receive, close. A failed connection is the back-end error
// "conexión a <ruta>: <the transport's text>", and the request is dropped unsent.
std::expected<Response, Error> round_trip(const std::filesystem::path& ruta, Request pedido);

// The daemon's error answer becomes the back-end error with its text; any other answer is
// "respuesta del daemon pixel-drano inesperada".
Error inesperada(Response respuesta);

// The daemon side's handle on its socket file: dropping it removes the file, ignoring errors.
class Servidor {
 public:
  explicit Servidor(std::filesystem::path ruta);
  ~Servidor();
  Servidor(Servidor&& o) noexcept;
  Servidor& operator=(Servidor&& o) noexcept;
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  const std::filesystem::path& ruta() const noexcept { return ruta_; }

 private:
  void soltar() noexcept;
  std::filesystem::path ruta_;
};

}  // namespace pixel_drano_daemon
