// Pixmap helpers of the engine: sizes, copies, the sRGB ↔ linear RGB conversions and the
// alpha (de)multiplication, all in bytes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "marco.hpp"

namespace foreign_svg_filtros::filtro {

namespace {

using u8 = std::uint8_t;

// c / a + 0.5 with a = A / 255, clamped and truncated; A = 0 gives 255 for any colour but 0.
u8 demul_canal(u8 c, u8 a8) {
  const float a = static_cast<float>(a8) / 255.0f;
  float v = static_cast<float>(c) / a + 0.5f;
  if (!(v > 0.0f)) return 0;  // also the 0 / 0 of a transparent black pixel
  if (v > 255.0f) v = 255.0f;
  return static_cast<u8>(v);
}

u8 premul_canal(u8 c, u8 a8) {
  const float a = static_cast<float>(a8) / 255.0f;
  float v = static_cast<float>(c) * a + 0.5f;
  if (v > 255.0f) v = 255.0f;
  return static_cast<u8>(v);
}

// A 256 × 256 table indexed by alpha then colour byte.
using Tabla2 = std::array<std::array<u8, 256>, 256>;

Tabla2 tabla_de(u8 (*f)(u8, u8)) {
  Tabla2 r{};
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) r[a][c] = f(static_cast<u8>(c), static_cast<u8>(a));
  return r;
}

const Tabla2& tabla_demul() {
  static const Tabla2 t = tabla_de(demul_canal);
  return t;
}

const Tabla2& tabla_premul() {
  static const Tabla2 t = tabla_de(premul_canal);
  return t;
}

std::array<u8, 256> tabla_transferencia(double (*f)(double)) {
  std::array<u8, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<u8>(std::floor(255.0 * f(i / 255.0) + 0.5));
  return t;
}

// Demultiply, map through the transfer table, premultiply: three per-pixel steps folded into
// one table per alpha, so the whole conversion is one lookup per channel.
Tabla2 tabla_conversion(const std::array<u8, 256>& transferencia) {
  const Tabla2& dm = tabla_demul();
  const Tabla2& pm = tabla_premul();
  Tabla2 r{};
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) r[a][c] = pm[a][transferencia[dm[a][c]]];
  return r;
}

void por_tabla(std::span<u8> data, const Tabla2& t) {
  for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
    const auto& fila = t[data[i + 3]];
    data[i] = fila[data[i]];
    data[i + 1] = fila[data[i + 1]];
    data[i + 2] = fila[data[i + 2]];
  }
}

thread_local std::shared_ptr<Presupuesto> tl_presupuesto;

bool cabe(std::uint64_t bytes) { return !tl_presupuesto || tl_presupuesto->cabe(bytes); }

}  // namespace

const std::array<u8, 256>& srgb_to_linear_table() {
  static const auto t = tabla_transferencia(
      [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); });
  return t;
}

const std::array<u8, 256>& linear_to_srgb_table() {
  static const auto t = tabla_transferencia(
      [](double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; });
  return t;
}

void demultiply_pixels(std::span<u8> data) {
  const Tabla2& t = tabla_demul();
  por_tabla(data, t);
}

void premultiply_pixels(std::span<u8> data) {
  const Tabla2& t = tabla_premul();
  por_tabla(data, t);
}

void into_linear_rgb(Pixmap& p) {
  static const Tabla2 t = tabla_conversion(srgb_to_linear_table());
  por_tabla(p.data(), t);
}

void into_srgb(Pixmap& p) {
  static const Tabla2 t = tabla_conversion(linear_to_srgb_table());
  por_tabla(p.data(), t);
}

bool IntRect::usable() const {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  return width <= kMax && height <= kMax && right() <= kMax && bottom() <= kMax;
}

Resultado<Pixmap> try_create(std::uint32_t width, std::uint32_t height) {
  if (!cabe(std::uint64_t{width} * height * 4)) return std::unexpected(FilterFailure::BadRegion);
  auto p = Pixmap::try_create(width, height);
  if (!p) return std::unexpected(FilterFailure::BadRegion);
  return std::move(*p);
}

Resultado<Pixmap> copy_pixmap(const Pixmap& p) {
  if (!cabe(p.data().size())) return std::unexpected(FilterFailure::BadRegion);
  try {
    return Pixmap(p);
  } catch (const std::bad_alloc&) {
    return std::unexpected(FilterFailure::BadRegion);
  }
}

Resultado<Pixmap> copy_region(const Pixmap& p, IntRect rect) {
  if (!rect.usable()) return std::unexpected(FilterFailure::BadRegion);
  const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0), y0 = std::max<std::int64_t>(rect.y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(rect.right(), p.width());
  const std::int64_t y1 = std::min<std::int64_t>(rect.bottom(), p.height());
  if (x0 >= x1 || y0 >= y1) return std::unexpected(FilterFailure::BadRegion);
  MVX_TRY(Pixmap out, try_create(static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)));
  const std::size_t fila = static_cast<std::size_t>(x1 - x0) * 4;
  for (std::int64_t y = y0; y < y1; ++y) {
    const u8* s = p.data().data() + (static_cast<std::size_t>(y) * p.width() + static_cast<std::size_t>(x0)) * 4;
    std::copy(s, s + fila, out.data().data() + static_cast<std::size_t>(y - y0) * fila);
  }
  return out;
}

PresupuestoActivo::PresupuestoActivo(std::uint64_t limite)
    : actual_(std::make_shared<Presupuesto>(limite)), anterior_(std::move(tl_presupuesto)) {
  tl_presupuesto = actual_;
}

PresupuestoActivo::~PresupuestoActivo() { tl_presupuesto = std::move(anterior_); }

std::uint64_t limite_de_memoria(std::uint64_t bytes_fuente) {
  // Room for the few images a long filter keeps alive at once on a large source, and for a
  // filter region a good deal larger than a small one; far below what a hostile file asks.
  constexpr std::uint64_t kMinimo = std::uint64_t{128} << 20;
  constexpr std::uint64_t kVeces = 8;
  return std::max(kMinimo, bytes_fuente * kVeces);
}

Image Image::from_image(Pixmap p, ColorSpace cs) {
  const IntRect r{0, 0, p.width(), p.height()};
  return with_region(std::move(p), r, cs);
}

Image Image::with_region(Pixmap p, IntRect region, ColorSpace cs) {
  const std::uint64_t bytes = p.data().size();
  std::shared_ptr<Presupuesto> cuenta = tl_presupuesto;
  if (cuenta) cuenta->sumar(bytes);
  // The budget is held by the deleter, so it outlives every image counted in it.
  std::shared_ptr<const Pixmap> ptr(new Pixmap(std::move(p)), [cuenta, bytes](const Pixmap* q) {
    if (cuenta) cuenta->restar(bytes);
    delete q;
  });
  return Image{std::move(ptr), region, cs};
}

Resultado<Pixmap> take(Image image) {
  if (image.pixmap.use_count() == 1) {
    // The only holder: the pixels move out and the image's count is released with it.
    Pixmap p = std::move(const_cast<Pixmap&>(*image.pixmap));
    image.pixmap.reset();
    return p;
  }
  return copy_pixmap(*image.pixmap);
}

Resultado<Image> into_color_space(Image image, ColorSpace cs) {
  if (image.color_space == cs) return image;
  const IntRect region = image.region;
  MVX_TRY(Pixmap p, take(std::move(image)));
  if (cs == ColorSpace::LinearRGB) into_linear_rgb(p);
  else into_srgb(p);
  return Image::with_region(std::move(p), region, cs);
}

}  // namespace foreign_svg_filtros::filtro
