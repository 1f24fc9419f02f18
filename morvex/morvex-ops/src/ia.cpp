// AI transformations as derived layers keep them: the operation's compact encoding beside the
// model name and the prompt.
#include "morvex_ops/ia.hpp"

#include <utility>

#include "platform/sys.hpp"
#include "platform/unicode.hpp"

namespace morvex_ops {

namespace {

using pixel_drano_core::OpPixel;

void legible(std::string& s) {
  if (!platform::unicode::valid_utf8(s)) s = platform::unicode::from_utf8_lossy(s);
}
void legible(std::optional<std::string>& s) {
  if (s) legible(*s);
}

// The operation with every prompt made UTF-8, so that its encoding can be read back.
OpPixel con_prompt_legible(OpPixel op) {
  std::visit(
      [](auto& caso) {
        if constexpr (requires { caso.prompt; }) legible(caso.prompt);
      },
      static_cast<OpPixel::variant&>(op));
  return op;
}

struct Campos {
  std::optional<std::string> prompt;
  std::vector<std::uint8_t> params;
};

Campos campos_ia(const OpPixel& original) {
  const OpPixel op = con_prompt_legible(original);
  auto params = op.codificar();
  // Only a prompt that is not UTF-8 stops the encoder, and none is left.
  if (!params) platform::sys::fatal("OpPixel siempre serializa: enum cerrado sin floats no-finitos");
  return {prompt_de_op(op), std::move(*params)};
}

}  // namespace

std::expected<OpPixel, Error> op_pixel_desde_params(std::span<const std::uint8_t> params) {
  auto op = OpPixel::decodificar(params);
  if (op) return std::move(*op);
  // The decoder's own text: the error's display names the encoding already.
  const auto* cod = std::get_if<pixel_drano_core::Error::Codificacion>(&op.error());
  return std::unexpected(Error::ParamsIa{cod ? cod->mensaje : op.error().mensaje()});
}

std::optional<std::string> prompt_de_op(const OpPixel& op) {
  return std::visit(
      [](const auto& caso) -> std::optional<std::string> {
        if constexpr (requires { caso.prompt; })
          return caso.prompt;
        else
          return std::nullopt;
      },
      static_cast<const OpPixel::variant&>(op));
}

morvex_core::TransformacionPixel transformacion_ia(std::string_view modelo, const OpPixel& op) {
  auto [prompt, params] = campos_ia(op);
  return morvex_core::TransformacionPixel::Ia{std::string(modelo), std::move(prompt), std::move(params)};
}

morvex_core::TransformacionPixel transformacion_ia_atestada(std::string_view modelo, const OpPixel& op,
                                                            const morvex_core::Digest& atestado) {
  auto [prompt, params] = campos_ia(op);
  return morvex_core::TransformacionPixel::IaAtestada{std::string(modelo), std::move(prompt), std::move(params),
                                                      atestado};
}

}  // namespace morvex_ops
