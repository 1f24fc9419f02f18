#pragma once
// What each client call makes of the daemon's answer, apart from the transport.
#include <expected>

#include "pixel_drano_core/mensajes.hpp"

namespace pixel_drano_daemon::respuestas {

std::expected<pixel_drano_core::ModelId, pixel_drano_core::Error> de_saludo(pixel_drano_core::Response r);
std::expected<void, pixel_drano_core::Error> de_ping(pixel_drano_core::Response r);
// The daemon is a peer: its image is checked like any other before it is believed.
std::expected<pixel_drano_core::Imagen, pixel_drano_core::Error> de_aplicar(pixel_drano_core::Response r);

}  // namespace pixel_drano_daemon::respuestas
