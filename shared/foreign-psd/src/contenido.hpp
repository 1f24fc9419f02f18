#pragma once
// The pixels Photoshop draws for what a layer record describes rather than stores: its vector
// mask rasterised with anti-aliasing, a fill layer's colour or gradient, and a mask's density
// and feather. Canvas-sized planes, row-major.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/psd.hpp"
#include "degradado.hpp"

namespace foreign_psd::contenido {

// The pixels a band of the mask's box holds at most while it is drawn.
inline constexpr std::uint64_t kPixelesBanda = std::uint64_t{1} << 21;

// The vector mask's coverage, 0 to 255 per pixel, before its inversion, density and feather:
// drawn over its own box only, a band of rows of at most `pixeles_banda` pixels at a time, each
// shape over the part of its box in the band.
std::expected<std::vector<std::uint8_t>, std::string> rasterizar_mascara(const platform::psd::VectorMask& m,
                                                                         std::uint32_t ancho, std::uint32_t alto,
                                                                         std::uint64_t pixeles_banda = kPixelesBanda);

// The same coverage a few rows at a time: `filas` writes rows [fila0, fila0 + out.size() / ancho)
// of what rasterizar_mascara gives, however the rows are cut. It reads `m`, which must outlive it.
class MascaraPorFilas {
 public:
  MascaraPorFilas(const platform::psd::VectorMask& m, std::uint32_t ancho, std::uint32_t alto,
                  std::uint64_t pixeles_banda = kPixelesBanda);
  ~MascaraPorFilas();
  MascaraPorFilas(MascaraPorFilas&&) noexcept;
  MascaraPorFilas& operator=(MascaraPorFilas&&) noexcept;
  std::expected<void, std::string> filas(std::uint32_t fila0, std::span<std::uint8_t> out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What scan-converting the vector mask costs on a canvas of `alto` rows (see
// platform::pixmap::ScanCost, curves by their control polygons); past `tope`, some figure above it.
std::uint64_t coste_de_mascara(const platform::psd::VectorMask& m, std::uint32_t alto, std::uint64_t tope);

// Density d lifts the mask towards white (v → 255 − d·(255 − v)/255); feather f blurs it with
// a Gaussian of standard deviation f, what lies past the canvas taken as the nearest edge: from
// kSigmaCajas on, as three box blurs a direction (their cost does not grow with f; within 5
// levels of the Gaussian, 1.5 on average over a mask's edges and corners), below it exactly
// (at most 25 taps).
inline constexpr double kSigmaCajas = 4.0;
void densidad_y_pluma(std::vector<std::uint8_t>& plano, std::uint32_t ancho, std::uint32_t alto,
                      std::uint8_t densidad, double pluma);
// The density alone, pixel by pixel: any rows of a mask, as densidad_y_pluma makes them.
void densidad(std::span<std::uint8_t> plano, std::uint8_t densidad);

// A solid or gradient fill over the whole canvas, RGBA8; none for a pattern. A gradient spans
// the vector mask's bounds when there is one, else `caja` when it is not empty, else the canvas;
// its colours are a 32-bit document's when `documento_lineal`.
std::optional<std::vector<std::uint8_t>> dibujar_relleno(const platform::psd::Fill& f,
                                                         const std::optional<platform::psd::VectorMask>& vm,
                                                         std::uint32_t ancho, std::uint32_t alto,
                                                         const platform::psd::Rect& caja = {},
                                                         bool documento_lineal = false);

// Whether dibujar_relleno draws the fill (a solid colour or a gradient other than noise).
bool relleno_por_filas(const platform::psd::Fill& f);
// Rows [fila0, fila0 + out.size() / (4 · ancho)) of what dibujar_relleno draws; false (nothing
// written) where it draws nothing.
bool dibujar_relleno_filas(const platform::psd::Fill& f, const std::optional<platform::psd::VectorMask>& vm,
                           std::uint32_t ancho, std::uint32_t alto, const platform::psd::Rect& caja,
                           bool documento_lineal, std::uint32_t fila0, std::span<std::uint8_t> out);

// The smallest rectangle holding every non-zero byte of a canvas-sized plane; none when all are 0.
std::optional<platform::psd::Rect> caja_visible(std::span<const std::uint8_t> plano, std::uint32_t ancho,
                                                std::uint32_t alto);

// A shape layer whose outline is stroked or left unfilled (`vstk`), saved without pixels: its
// fill through the outline with the stroke over it, RGBA8, the outline already applied; none
// for any other layer, or a stroke painted with a gradient or pattern (`omitido` is then set).
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> dibujar_forma(const platform::psd::Layer& capa,
                                                                                   std::uint32_t ancho,
                                                                                   std::uint32_t alto, bool& omitido);

}  // namespace foreign_psd::contenido
