// links: foreign_psd
// Arbitrary bytes through the PSD import; whatever opens must hold together and survive the
// trip through our export and back with its layers, pixels, modes and visibility intact.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "foreign_psd/export.hpp"
#include "foreign_psd/importar.hpp"

namespace {

[[noreturn]] void falla() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::psd::Limits limites;
  limites.max_bytes = std::uint64_t{48} << 20;  // keeps each run within the fuzzer's memory
  const auto doc = foreign_psd::importar_psd({data, size}, limites);
  if (!doc) {
    if (doc.error().mensaje().empty()) falla();
    return 0;
  }
  const auto& lienzo = doc->lienzo;
  const std::uint64_t bytes = std::uint64_t{lienzo.ancho} * lienzo.alto * 4;
  if (doc->informe.capas != lienzo.capas.size()) falla();
  for (const auto& c : lienzo.capas) {
    // Adjustment layers and groups hold no pixels of their own.
    const bool con_pixeles = !std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(c.clase) &&
                             !std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase);
    const auto it = doc->buffers.find(c.hash);
    if (con_pixeles && (it == doc->buffers.end() || it->second.size() != bytes)) falla();
    if (c.mascara) {
      const auto m = doc->buffers.find(*c.mascara);
      if (m == doc->buffers.end() || m->second.size() != bytes / 4) falla();
    }
    if (!(c.opacidad >= 0.0f && c.opacidad <= 1.0f)) falla();
  }
  // Each layer's image and its mask, nothing the canvas does not name.
  if (doc->buffers.size() > 2 * lienzo.capas.size()) falla();
  // By bands, the same layers and masks, by the same hashes.
  {
    auto bandas = foreign_psd::importar_psd_por_bandas({data, size}, limites);
    if (!bandas || bandas->lienzo.capas.size() != lienzo.capas.size()) falla();
    morvex_tiles::AlmacenEnMemoria tiles;
    tiles.preparar(bandas->lienzo, {});
    for (auto& [h, b] : bandas->buffers) tiles.insertar(std::move(b));
    if (!foreign_psd::volcar_pendientes(*bandas, tiles)) falla();
    for (std::size_t i = 0; i < lienzo.capas.size(); ++i) {
      const auto& a = lienzo.capas[i];
      const auto& b = bandas->lienzo.capas[i];
      if (a.hash != b.hash || a.mascara != b.mascara) falla();
    }
  }
  if (lienzo.capas.empty() || lienzo.capas.size() > foreign_psd::kCapasMaximasPsd) return 0;
  // The export writes raster layers only: an adjustment layer fails it by its missing buffer.
  for (const auto& c : lienzo.capas)
    if (std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(c.clase) ||
        std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase))
      return 0;

  morvex_tiles::AlmacenEnMemoria almacen;
  for (const auto& [h, b] : doc->buffers) almacen.insertar(b);
  const auto archivo = foreign_psd::construir_psd(lienzo, almacen);
  if (!archivo) {
    // Only a section over 32 bits may refuse what the import made.
    if (!std::holds_alternative<foreign_psd::ExportPsdError::SeccionDemasiadoLarga>(archivo.error())) falla();
    return 0;
  }
  limites.max_bytes *= 4;  // the export adds a merged image and the planes of every layer
  const auto vuelta = foreign_psd::importar_psd(*archivo, limites);
  if (!vuelta || vuelta->lienzo.capas.size() != lienzo.capas.size()) falla();
  for (std::size_t i = 0; i < lienzo.capas.size(); ++i) {
    const auto& a = lienzo.capas[i];
    const auto& b = vuelta->lienzo.capas[i];
    if (a.hash != b.hash || a.modo != b.modo || a.visible != b.visible) falla();
    if (std::round(a.opacidad * 255.0f) != std::round(b.opacidad * 255.0f)) falla();
    if (a.nombre.size() <= 255 && a.nombre != b.nombre) falla();
  }
  return 0;
}
