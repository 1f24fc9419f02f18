#pragma once
// The AI transformations that derived layers keep: an `OpPixel` stored as its compact encoding
// together with the model that made it, and the way back from the stored bytes.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "morvex_core/capa.hpp"
#include "morvex_ops/error.hpp"
#include "pixel_drano_core/pixel_drano_core.hpp"

namespace morvex_ops {

// Reads the stored parameters of an AI transformation; bytes after the operation are ignored.
// Malformed bytes give `ParamsIa` with the decoder's message.
std::expected<pixel_drano_core::OpPixel, Error> op_pixel_desde_params(std::span<const std::uint8_t> params);

// The operation's prompt: Segmentar and Inpaint their optional one, Restyle, Generar and
// GenerarSembrado theirs; none for Escalar and Profundidad.
std::optional<std::string> prompt_de_op(const pixel_drano_core::OpPixel& op);

// `Ia` with the model name, the operation's prompt and its compact encoding. A prompt that is
// not UTF-8 (a text that came from outside) could never be read back from the encoding, so its
// invalid bytes are replaced by U+FFFD first, the same in the stored prompt and in the
// parameters; nothing here fails.
morvex_core::TransformacionPixel transformacion_ia(std::string_view modelo, const pixel_drano_core::OpPixel& op);

// The same as `IaAtestada`, carrying the digest of the provider's model identifier.
morvex_core::TransformacionPixel transformacion_ia_atestada(std::string_view modelo, const pixel_drano_core::OpPixel& op,
                                                            const morvex_core::Digest& atestado);

}  // namespace morvex_ops
