#pragma once
// The messages exchanged with the AI daemon. Only their shape lives here: how they are framed
// and encoded on the socket belongs to the transport, which this program does not have.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pixel_drano_core/pixel_drano_core.hpp"

namespace pixel_drano_core {

namespace casos::request {
struct Saludo {  // sent on connecting; the daemon answers with its model
  bool operator==(const Saludo&) const = default;
};
struct Ping {  // liveness check
  bool operator==(const Ping&) const = default;
};
struct Aplicar {
  std::optional<Imagen> imagen;
  OpPixel op;
  bool operator==(const Aplicar&) const = default;
};
}  // namespace casos::request

struct Request : std::variant<casos::request::Saludo, casos::request::Ping, casos::request::Aplicar> {
  using variant::variant;
  using Saludo = casos::request::Saludo;
  using Ping = casos::request::Ping;
  using Aplicar = casos::request::Aplicar;
};

namespace casos::response {
struct Modelo {  // the answer to the greeting
  ModelId model_id;
  bool operator==(const Modelo&) const = default;
};
struct Listo {
  bool operator==(const Listo&) const = default;
};
// The result of Aplicar, as it arrives: nothing has checked its length against its size yet.
struct Pixeles {
  std::vector<std::uint8_t> pixels;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  bool operator==(const Pixeles&) const = default;
};
struct Fallo {  // the daemon's own error text
  std::string texto;
  bool operator==(const Fallo&) const = default;
};
}  // namespace casos::response

struct Response : std::variant<casos::response::Modelo, casos::response::Listo,
                               casos::response::Pixeles, casos::response::Fallo> {
  using variant::variant;
  using Modelo = casos::response::Modelo;
  using Listo = casos::response::Listo;
  using Pixeles = casos::response::Pixeles;
  using Fallo = casos::response::Fallo;
};

}  // namespace pixel_drano_core
