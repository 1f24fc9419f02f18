#pragma once
// The pictures of feImage primitives and image nodes, drawn from their encoded bytes: decoded
// within a bound, premultiplied and placed as preserveAspectRatio says.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/geometry.hpp"
#include "platform/pixmap.hpp"
#include "platform/svg.hpp"

namespace foreign_svg_filtros {

// The most pixels a picture drawn here decodes to: 4096 × 4096. A file that declares more is
// not decoded (its header is read, no pixel memory is taken).
inline constexpr std::uint64_t kMaxPixelesImagen = std::uint64_t{1} << 24;

// PNG, JPEG, WebP or GIF bytes as a premultiplied pixmap; none when they are none of those, are
// broken or declare more than kMaxPixelesImagen pixels.
std::optional<platform::pixmap::Pixmap> decodificar_imagen(std::span<const std::uint8_t> bytes);

// The image node drawn source-over onto `destino`, whose pixels `a_pixeles` maps the node's
// user space to (its abs_transform is ignored). Where the map leaves the picture at its own size
// on whole pixels (within a pixel of rounding over its width and height), its pixels are copied
// one for one; otherwise they are sampled bilinearly. False when it cannot be decoded.
bool dibujar_imagen(const platform::svg::Image& imagen, const platform::geometry::Affine& a_pixeles,
                    platform::pixmap::Pixmap& destino);
// The same with the picture already decoded.
void dibujar_imagen(const platform::svg::Image& imagen, const platform::pixmap::Pixmap& pixeles,
                    const platform::geometry::Affine& a_pixeles, platform::pixmap::Pixmap& destino);

}  // namespace foreign_svg_filtros
