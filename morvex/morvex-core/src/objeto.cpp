/*
 * Hashes bytes with BLAKE3 and converts an Objeto, its data and its references, to and from
 * compact bytes. serializar and deserializar mirror each other, so both must agree on the fields
 * and their order.
 */
#include "morvex_core/objeto.hpp"

#include "campos.hpp"

namespace morvex_core {

Digest hash_bytes(std::span<const std::uint8_t> bytes) noexcept {
  return platform::hash::blake3(bytes);
}

namespace cable {
Digest hash(std::span<const std::uint8_t> bytes) noexcept { return hash_bytes(bytes); }
}  // namespace cable

namespace compacto {
MVX_CAMPOS(Objeto, v.datos, v.refs)
}  // namespace compacto

std::string_view objeto::Error::mensaje() const noexcept {
  return caso == Caso::Serializacion ? "objeto :: serializacion fallida"
                                     : "objeto :: deserializacion fallida";
}

std::expected<std::vector<std::uint8_t>, objeto::Error> Objeto::serializar() const {
  platform::encoding::Writer w;
  compacto::Escritor e(w);
  e(*this);
  return std::move(w.out);
}

std::expected<Objeto, objeto::Error> Objeto::deserializar(std::span<const std::uint8_t> bytes) {
  platform::encoding::Reader r(bytes);
  compacto::Lector l(r);
  Objeto o;
  l(o);
  // Failure is checked once, after the whole read, and the partly filled object is then dropped.
  if (!l.resultado()) return std::unexpected(objeto::Error{objeto::Error::Caso::Deserializacion});
  return o;
}

}  // namespace morvex_core
