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

namespace {

// The encoded file, whole, in memory: nothing is written before the encoder is done.
std::expected<std::vector<std::uint8_t>, Error> codificar(std::span<const std::uint8_t> rgba, std::uint32_t ancho,
                                                          std::uint32_t alto, FormatoExport formato,
                                                          std::uint8_t calidad) {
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
  return std::move(*archivo);
}

}  // namespace

std::expected<void, Error> escribir_export(std::span<const std::uint8_t> rgba, std::uint32_t ancho,
                                           std::uint32_t alto, const std::filesystem::path& ruta,
                                           FormatoExport formato, std::uint8_t calidad) {
  auto archivo = codificar(rgba, ancho, alto, formato, calidad);
  if (!archivo) return std::unexpected(std::move(archivo.error()));
  if (auto w = platform::sys::write_atomic(ruta, *archivo); !w)
    return std::unexpected(Error::Io{std::move(w.error())});
  return {};
}

std::expected<std::filesystem::path, Error> escribir_export_nuevo(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t ancho, std::uint32_t alto,
                                                                  const Nombres& nombres, FormatoExport formato,
                                                                  std::uint8_t calidad) {
  auto archivo = codificar(rgba, ancho, alto, formato, calidad);
  if (!archivo) return std::unexpected(std::move(archivo.error()));
  auto w = platform::sys::write_new(nombres, *archivo);
  if (!w) return std::unexpected(Error::Io{std::move(w.error())});
  return std::move(*w);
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

Nombres nombres_export(const std::filesystem::path& directorio, std::uint64_t segundos, std::string_view extension) {
  return [directorio, base = "morvex-export-" + std::to_string(segundos),
          ext = "." + std::string(extension)](std::uint64_t n) {
    return directorio / (n == 0 ? base + ext : base + "-" + std::to_string(n) + ext);
  };
}

bool es_nombre_export(std::string_view n) {
  constexpr std::string_view kPrefijo = "morvex-export-";
  if (!n.starts_with(kPrefijo)) return false;
  n.remove_prefix(kPrefijo.size());
  auto cifras = [&n] {
    std::size_t k = 0;
    while (k < n.size() && n[k] >= '0' && n[k] <= '9') ++k;
    n.remove_prefix(k);
    return k > 0;
  };
  if (!cifras()) return false;
  if (n.starts_with('-')) {
    n.remove_prefix(1);
    if (!cifras()) return false;
  }
  for (std::string_view ext : {".png", ".jpg", ".webp", ".psd", ".svg"})
    if (n == ext) return true;
  return false;
}

std::filesystem::path ruta_export(const std::filesystem::path& directorio, std::uint64_t segundos,
                                  std::string_view extension) {
  const Nombres nombre = nombres_export(directorio, segundos, extension);
  for (std::uint64_t n = 0;; ++n) {
    std::filesystem::path p = nombre(n);
    struct stat st;
    // lstat: a dangling link is a taken name too, and renaming over it would hide that.
    if (::lstat(p.c_str(), &st) != 0) return p;
  }
}

}  // namespace morvex_render
