#pragma once
// Raster export: the CPU composite written as PNG, JPEG or lossless WebP.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "morvex_core/lienzo.hpp"
#include "morvex_render/error.hpp"
#include "morvex_tiles/almacen.hpp"
#include "platform/codecs.hpp"

namespace morvex_render {

enum class FormatoExport : std::uint8_t { Png = 0, Jpeg = 1, Webp = 2 };

// "png", "jpg", "webp".
std::string_view extension(FormatoExport formato) noexcept;
// The JPEG quality actually used: 0 becomes 1, anything above 100 becomes 100.
std::uint8_t calidad_jpeg(std::uint8_t calidad) noexcept;

// Composes and writes the file through a temporary sibling renamed over `ruta`, so a failed
// export never leaves a partial file and never damages one already there. Answers the
// composite. A composition error touches no file.
std::expected<platform::codecs::RgbaImage, Error> exportar(const morvex_core::Lienzo& lienzo,
                                                            const morvex_tiles::FuenteBuffers& fuente,
                                                            const std::filesystem::path& ruta,
                                                            FormatoExport formato,
                                                            std::uint8_t calidad);

// The writing half of `exportar`, for a composite the caller already holds: `componer`'s image
// of the very canvas being exported (w × h × 4 straight RGBA bytes), so the file is the one
// `exportar` writes.
std::expected<void, Error> escribir_export(std::span<const std::uint8_t> rgba, std::uint32_t ancho,
                                           std::uint32_t alto, const std::filesystem::path& ruta,
                                           FormatoExport formato, std::uint8_t calidad);

// The names an export may take, in order: nombres(0), nombres(1), …
using Nombres = std::function<std::filesystem::path(std::uint64_t)>;

// Told, from the encoder's threads, how many rows it has been handed of `alto` (rows are
// written as they are handed over; the figure never goes back).
using Avance = std::function<void(std::uint32_t filas, std::uint32_t alto)>;

// As `escribir_export`, but the file goes under the first of `nombres` that is free when the
// file is whole, never replacing anything, and nothing appears under any name before that,
// whatever ends the process (`platform::sys::write_new`). Answers the name taken. The file is
// written as the encoder makes it, never whole in memory.
std::expected<std::filesystem::path, Error> escribir_export_nuevo(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t ancho, std::uint32_t alto,
                                                                  const Nombres& nombres, FormatoExport formato,
                                                                  std::uint8_t calidad, const Avance& avance = {});

// As `componer` then `escribir_export_nuevo`, with neither the composite nor the file ever whole
// in memory: the encoder asks for rows, which are composed a band of `filas_banda` rows at a
// time (0: about 16 MiB of them), and the file is written as it is made. The file is the one
// `exportar` writes. A composition error leaves no file.
std::expected<std::filesystem::path, Error> exportar_nuevo(const morvex_core::Lienzo& lienzo,
                                                           const morvex_tiles::FuenteBuffers& fuente,
                                                           const Nombres& nombres, FormatoExport formato,
                                                           std::uint8_t calidad, std::uint32_t filas_banda = 0,
                                                           const Avance& avance = {});

// "morvex-export-<segundos>.<extension>" inside `directorio`, then
// "morvex-export-<segundos>-1.<extension>", -2, …
Nombres nombres_export(const std::filesystem::path& directorio, std::uint64_t segundos, std::string_view extension);
// Whether a file name is one of those: "morvex-export-<digits>[-<digits>].<png|jpg|webp|psd|svg>".
bool es_nombre_export(std::string_view nombre);

// The first of `nombres_export` not taken now (by anything, a dangling link too).
std::filesystem::path ruta_export(const std::filesystem::path& directorio, std::uint64_t segundos,
                                  std::string_view extension);

}  // namespace morvex_render
