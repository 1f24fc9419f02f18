#pragma once
// The frame of the filter engine: integer rectangles, the pixmap helpers, intermediate images
// shared among the results of one evaluation, input resolution and the evaluation itself.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foreign_svg_filtros/filtro.hpp"
#include "platform/try.hpp"
#include "nucleos.hpp"

namespace foreign_svg_filtros::filtro {

using platform::pixmap::Pixmap;
using ColorSpace = fl::ColorSpace;

enum class FilterFailure { BadRegion, NoPrimitives };

template <typename T>
using Resultado = std::expected<T, FilterFailure>;

struct IntRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 1, height = 1;
  std::int64_t right() const { return std::int64_t{x} + width; }
  std::int64_t bottom() const { return std::int64_t{y} + height; }
  // Sides of at most 2^31 − 1 and right and bottom within i32.
  bool usable() const;
  friend bool operator==(IntRect, IntRect) = default;
};

// The integer rectangle of a user-space rectangle under the transform: origin rounded down,
// size rounded up on its own, at least 1.
Resultado<IntRect> int_rect(const fl::Region& r, const Transform& ts);

// ---- Pixmap helpers ----

// A transparent pixmap; BadRegion when the rasteriser refuses the size or the evaluation's
// memory budget would be exceeded.
Resultado<Pixmap> try_create(std::uint32_t width, std::uint32_t height);
// The part of the pixmap inside rect, as a pixmap of the overlap's size.
Resultado<Pixmap> copy_region(const Pixmap& p, IntRect rect);
// A copy under the same budget.
Resultado<Pixmap> copy_pixmap(const Pixmap& p);
void into_linear_rgb(Pixmap& p);
void into_srgb(Pixmap& p);
void demultiply_pixels(std::span<std::uint8_t> data);
void premultiply_pixels(std::span<std::uint8_t> data);
const std::array<std::uint8_t, 256>& srgb_to_linear_table();
const std::array<std::uint8_t, 256>& linear_to_srgb_table();

// ---- Evaluation memory ----

// The bytes of the images alive in the evaluations of this thread; while one runs, new
// pixmaps that would take the total past its limit are refused (BadRegion), so a filter from
// an untrusted file cannot hold unbounded memory.
class Presupuesto {
 public:
  explicit Presupuesto(std::uint64_t limite) : limite_(limite) {}
  bool cabe(std::uint64_t bytes) const { return bytes <= limite_ && vivos_ <= limite_ - bytes; }
  void sumar(std::uint64_t bytes) { vivos_ += bytes; }
  void restar(std::uint64_t bytes) { vivos_ -= bytes; }
  std::uint64_t vivos() const { return vivos_; }

 private:
  std::uint64_t limite_;
  std::uint64_t vivos_ = 0;
};

// Installs a budget for the current thread until destroyed (the previous one comes back).
class PresupuestoActivo {
 public:
  explicit PresupuestoActivo(std::uint64_t limite);
  ~PresupuestoActivo();
  PresupuestoActivo(const PresupuestoActivo&) = delete;
  PresupuestoActivo& operator=(const PresupuestoActivo&) = delete;
  const Presupuesto& presupuesto() const { return *actual_; }

 private:
  std::shared_ptr<Presupuesto> actual_, anterior_;
};

// The limit of one evaluation on a source of that many bytes.
std::uint64_t limite_de_memoria(std::uint64_t bytes_fuente);

// ---- Images ----

struct Image {
  std::shared_ptr<const Pixmap> pixmap;
  IntRect region;
  ColorSpace color_space = ColorSpace::SRGB;

  // region = (0, 0, width, height).
  static Image from_image(Pixmap p, ColorSpace cs);
  // Wraps with an explicit region.
  static Image with_region(Pixmap p, IntRect region, ColorSpace cs);
  const Pixmap& pix() const { return *pixmap; }
};

// The pixmap itself when this image is its only holder, else a copy.
Resultado<Pixmap> take(Image image);
Resultado<Image> into_color_space(Image image, ColorSpace cs);

struct FilterResult {
  std::string name;
  Image image;  // empty once no later primitive can reference it
};

Resultado<Image> get_input(const fl::Input& input, IntRect region, const Pixmap& source,
                           const std::vector<FilterResult>& results);

Resultado<Image> apply_inner(const fl::Filter& filter, const Transform& ts, const Pixmap& source);

// The light source in the pixels of the region whose origin is (region_x, region_y).
fl::LightSource transform_light_source(fl::LightSource light, std::int32_t region_x, std::int32_t region_y,
                                       const Transform& ts);

// Warnings to the diagnostic log; the text is built only when the log takes warnings.
void avisar(std::string_view texto);

}  // namespace foreign_svg_filtros::filtro
