#include "morvex_ops/error.hpp"

#include <fmt/format.h>

#include "morvex_render/error.hpp"

namespace morvex_ops {

namespace {
template <class... F>
struct Visitante : F... {
  using F::operator()...;
};
}  // namespace

std::string Error::mensaje() const {
  using namespace casos::error;
  return std::visit(
      Visitante{
          [](const BufferFaltante& e) { return "buffer faltante: hash " + morvex_render::texto_hash(e.hash); },
          [](const TamanioRgba& e) {
            return fmt::format("tamaño de buffer Rgba8 inválido: esperaba {}, encontré {}", e.esperado, e.encontrado);
          },
          [](const IaNoLocal& e) {
            return fmt::format("operación IA '{}' no la ejecuta este componente — la sirve pixel-drano-daemon",
                               e.modelo);
          },
          [](const FiltroSinGeometria& e) {
            return fmt::format(
                "el filtro '{}' no lo ejecuta este componente: le falta la geometría (la caja del objeto y la región "
                "de la capa) — la aplica foreign-svg-filtros::aplicar_filtro",
                e.etiqueta);
          },
          [](const ProveedorFallo& e) { return "op IA: el proveedor devolvió un error: " + e.texto; },
          [](const ParamsIa& e) { return "params de op IA mal formados (codificación compacta): " + e.texto; },
          [](const DimensionesIa& e) {
            return fmt::format("op IA devolvió dimensiones inesperadas: esperaba {}×{}, vino {}×{}", e.ancho_esperado,
                               e.alto_esperado, e.ancho, e.alto);
          },
          [](const MadresCompuesta& e) {
            return fmt::format("la op compuesta '{}' pide {} madres y tiene {}", e.etiqueta, e.requeridas, e.actuales);
          },
          [](const Presupuesto& e) {
            constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
            return fmt::format(
                "la capa '{}' no se regenera: necesita {} MiB a la vez y las capas derivadas del documento tienen {} "
                "MiB; queda con sus píxeles anteriores",
                e.capa, (e.necesita + kMiB - 1) / kMiB, e.presupuesto / kMiB);
          },
      },
      static_cast<const variant&>(*this));
}

}  // namespace morvex_ops
