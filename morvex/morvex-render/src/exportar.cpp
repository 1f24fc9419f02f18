// Raster export: compose, encode in memory, then replace the target atomically.
#include <sys/stat.h>

#include <string>

#include "morvex_render/componer.hpp"
#include "morvex_render/exportar.hpp"

namespace morvex_render {

std::string_view extension(FormatoExport formato) noexcept {
  switch (formato) {
    case FormatoExport::Png: return "png";
    case FormatoExport::Jpeg: return "jpg";
    case FormatoExport::Webp: return "webp";
  }
  return "png";
}

std::uint8_t calidad_jpeg(std::uint8_t calidad) noexcept {
  return calidad < 1 ? 1 : (calidad > 100 ? 100 : calidad);
}

std::expected<void, Error> escribir_export(std::span<const std::uint8_t> rgba, std::uint32_t ancho,
                                           std::uint32_t alto, const std::filesystem::path& ruta,
                                           FormatoExport formato, std::uint8_t calidad) {
  std::expected<std::vector<std::uint8_t>, platform::codecs::Error> archivo;
  switch (formato) {
    case FormatoExport::Png:
      archivo = platform::codecs::encode_png(rgba, ancho, alto);
      break;
    case FormatoExport::Jpeg:
      // The encoder writes the picture over black: colour times alpha, black where nothing
      // was drawn.
      archivo = platform::codecs::encode_jpeg(rgba, ancho, alto, calidad_jpeg(calidad));
      break;
    case FormatoExport::Webp:
      archivo = platform::codecs::encode_webp_lossless(rgba, ancho, alto);
      break;
  }
  if (!archivo) return std::unexpected(Error::Imagen{std::move(archivo.error())});
  if (auto w = platform::sys::write_atomic(ruta, *archivo); !w)
    return std::unexpected(Error::Io{std::move(w.error())});
  return {};
}

std::expected<platform::codecs::RgbaImage, Error> exportar(const morvex_core::Lienzo& lienzo,
                                                            const morvex_tiles::FuenteBuffers& fuente,
                                                            const std::filesystem::path& ruta,
                                                            FormatoExport formato,
                                                            std::uint8_t calidad) {
  auto img = componer(lienzo, fuente);
  if (!img) return img;
  if (auto e = escribir_export(img->pixels, img->width, img->height, ruta, formato, calidad); !e)
    return std::unexpected(std::move(e.error()));
  return img;
}

std::filesystem::path ruta_export(const std::filesystem::path& directorio, std::uint64_t segundos,
                                  std::string_view extension) {
  const std::string base = "morvex-export-" + std::to_string(segundos);
  const std::string ext = "." + std::string(extension);
  for (std::uint64_t n = 0;; ++n) {
    std::filesystem::path p =
        directorio / (n == 0 ? base + ext : base + "-" + std::to_string(n) + ext);
    struct stat st;
    // lstat: a dangling link is a taken name too, and renaming over it would hide that.
    if (::lstat(p.c_str(), &st) != 0) return p;
  }
}

}  // namespace morvex_render
