// Raster export: compose, encode in memory, then replace the target atomically.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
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

// The file made from rows, through `write` as the encoder makes it.
std::expected<void, platform::codecs::Error> codificar_filas(std::uint32_t ancho, std::uint32_t alto,
                                                             FormatoExport formato, std::uint8_t calidad,
                                                             const platform::codecs::RowSource& filas,
                                                             const platform::codecs::ByteWriter& write) {
  switch (formato) {
    case FormatoExport::Png: return platform::codecs::encode_png_rows(ancho, alto, filas, write);
    case FormatoExport::Jpeg: return platform::codecs::encode_jpeg_rows(ancho, alto, calidad_jpeg(calidad), filas, write);
    case FormatoExport::Webp: return platform::codecs::encode_webp_lossless_rows(ancho, alto, filas, write);
  }
  return platform::codecs::encode_png_rows(ancho, alto, filas, write);
}

// The file under the first free name of `nombres`, made from `filas`; `propio` is an error of
// the rows' own (a composition's), which wins over what the encoder makes of their absence.
std::expected<std::filesystem::path, Error> escribir_filas(std::uint32_t ancho, std::uint32_t alto,
                                                           const Nombres& nombres, FormatoExport formato,
                                                           std::uint8_t calidad,
                                                           const platform::codecs::RowSource& filas,
                                                           const std::optional<Error>& propio, const Avance& avance) {
  std::optional<Error> fallo;
  // The furthest row handed over: the encoder may ask for rows on several threads.
  std::atomic<std::uint32_t> hasta{0};
  const platform::codecs::RowSource contadas = [&](std::uint32_t y, std::uint32_t n) -> const std::uint8_t* {
    const std::uint8_t* p = filas(y, n);
    if (!p) return p;
    const std::uint32_t fin = std::min(alto, y + n);
    std::uint32_t antes = hasta.load();
    while (fin > antes && !hasta.compare_exchange_weak(antes, fin)) {
    }
    if (fin > antes) avance(fin, alto);
    return p;
  };
  auto w = platform::sys::write_new_streamed(nombres, [&](const platform::sys::ChunkWriter& write) {
    auto r = codificar_filas(ancho, alto, formato, calidad, avance ? contadas : filas, write);
    if (!r && !fallo) fallo = Error::Imagen{std::move(r.error())};
    return r.has_value();
  });
  if (propio) return std::unexpected(*propio);
  if (w) return std::move(*w);
  // A write the system refused (a full disk) says more than the encoder's "could not write".
  if (fallo && w.error().code == ECANCELED) return std::unexpected(std::move(*fallo));
  return std::unexpected(Error::Io{std::move(w.error())});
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
                                                                  std::uint8_t calidad, const Avance& avance) {
  // The whole encoders' check of the buffer, before any file is made.
  const std::uint64_t esperado = std::uint64_t{ancho} * alto * 4;
  if (rgba.size() != esperado)
    return std::unexpected(Error::Imagen{platform::codecs::Error{
        platform::codecs::Error::Kind::InvalidSize, std::to_string(ancho) + "×" + std::to_string(alto) + " pide " +
                                                        std::to_string(esperado) + " bytes, hay " +
                                                        std::to_string(rgba.size())}});
  const platform::codecs::RowSource filas = [&](std::uint32_t y, std::uint32_t) {
    return rgba.data() + std::size_t{y} * ancho * 4;
  };
  return escribir_filas(ancho, alto, nombres, formato, calidad, filas, std::nullopt, avance);
}

std::expected<std::filesystem::path, Error> exportar_nuevo(const morvex_core::Lienzo& lienzo,
                                                           const morvex_tiles::FuenteBuffers& fuente,
                                                           const Nombres& nombres, FormatoExport formato,
                                                           std::uint8_t calidad, std::uint32_t filas_banda,
                                                           const Avance& avance) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  // A canvas that cannot compose (a missing buffer, an empty size) answers before any file is made.
  if (auto primera = componer_filas(lienzo, fuente, 0, std::min<std::uint32_t>(h, 1)); !primera)
    return std::unexpected(std::move(primera.error()));
  if (w == 0 || h == 0) {
    auto img = componer(lienzo, fuente);
    if (!img) return std::unexpected(std::move(img.error()));
    return escribir_export_nuevo(img->pixels, w, h, nombres, formato, calidad, avance);
  }
  if (filas_banda == 0)
    filas_banda = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{16} << 20) / (std::uint64_t{w} * 4)));
  // The band composed last: the rows asked next are most often in it, else they start a new one.
  platform::codecs::RgbaImage banda;
  std::uint32_t y_banda = 0;
  std::optional<Error> propio;
  const platform::codecs::RowSource filas = [&](std::uint32_t y, std::uint32_t n) -> const std::uint8_t* {
    if (y < y_banda || std::uint64_t{y} + n > std::uint64_t{y_banda} + banda.height) {
      banda = {};  // let the old band go before the new one is made
      auto b = componer_filas(lienzo, fuente, y, y + std::max(n, filas_banda));
      if (!b) {
        propio = std::move(b.error());
        return nullptr;
      }
      banda = std::move(*b);
      y_banda = y;
    }
    return banda.pixels.data() + std::size_t{y - y_banda} * w * 4;
  };
  return escribir_filas(w, h, nombres, formato, calidad, filas, propio, avance);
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
