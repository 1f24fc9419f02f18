// The mock provider: one deterministic pixel step per operation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "mock_pixeles.hpp"
#include "pixel_drano_mock/pixel_drano_mock.hpp"
#include "platform/numeric.hpp"

namespace pixel_drano_mock {

namespace pixeles {

namespace {

using platform::numeric::redondear;
using platform::numeric::sat_u8;

// Sizes are checked as 64-bit products before any allocation; the sides must also stay u32,
// since an Imagen cannot carry more.
std::expected<std::uint64_t, Error> bytes_en_alcance(std::uint64_t ancho, std::uint64_t alto) {
  // The limit divided by 4 bounds the pixel count, strictly below 2^30: 32768×32767 passes and
  // 32768×32768 is refused. The side tests come first, so the product is evaluated only when it
  // cannot wrap. A side of 0 passes and gives 0 bytes.
  const bool cabe = ancho <= UINT32_MAX && alto <= UINT32_MAX &&
                    ancho * alto < kLimiteBytes / 4;  // both ≤ 2^32 − 1: the product fits in 64 bits
  if (!cabe)
    return std::unexpected(Error::Backend{
        fmt::format("imagen de {}×{} píxeles fuera del alcance del mock", ancho, alto)});
  return ancho * alto * 4;
}

std::uint8_t a_byte(float v) noexcept { return sat_u8(redondear(v * 255.0f)); }

// One channel of the HSL to RGB conversion: rises from p to q over the first sixth of a turn,
// holds q up to 1/2, falls back to p by 2/3. With p = 0, q = 1 and x = 1/12 it gives 0.5. The
// caller passes a hue in 0..1 shifted by at most a third, so a single wrap is enough.
float tono(float p, float q, float x) noexcept {
  if (x < 0.0f)
    x += 1.0f;
  else if (x > 1.0f)
    x -= 1.0f;
  if (x < 1.0f / 6.0f) return p + (q - p) * 6.0f * x;
  if (x < 1.0f / 2.0f) return q;
  if (x < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - x) * 6.0f;
  return p;
}

// fmod(x, 1) for the values met here: x − trunc(x) is exact in binary floating point (the
// fraction of a float always fits its mantissa), and it avoids a libm call per pixel. Only the
// sign of a zero result can differ, which no later step can see.
float fraccion(float x) noexcept { return x - std::trunc(x); }

// `giro` is already reduced to a fraction of a turn.
void girar(std::uint8_t* px, float giro) noexcept {
  // Converts the pixel to hue, saturation and lightness, turns the hue and converts back. px[3],
  // the alpha, is never touched.
  const float r = px[0] / 255.0f, g = px[1] / 255.0f, b = px[2] / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float l = (mx + mn) / 2.0f;
  const float d = mx - mn;
  // For pure black and pure white this is 0/0, a NaN. It does no harm because d is 0 there and the
  // next test returns before s matters.
  const float s = l < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
  // A grey has no hue to turn, and the divisions by d below need it non-zero, so the pixel is
  // written back as its lightness.
  if (std::fabs(d) < 1e-6f || std::fabs(s) < 1e-6f) {
    px[0] = px[1] = px[2] = a_byte(std::min(l, 1.0f));
    return;
  }
  // The hue in sixths of a turn, counted from the largest channel: red around 0, green around 2,
  // blue around 4. The 6 added when g < b keeps the reddish purples from going negative.
  float h;
  if (std::fabs(mx - r) < 1e-6f)
    h = (g - b) / d + (g < b ? 6.0f : 0.0f);
  else if (std::fabs(mx - g) < 1e-6f)
    h = (b - r) / d + 2.0f;
  else
    h = (r - g) / d + 4.0f;
  float hp = fraccion(h / 6.0f + giro);
  // fraccion keeps the sign, so a negative giro can leave a negative hue: red turned by −0.25
  // gives −0.25, which becomes 0.75.
  if (hp < 0.0f) hp += 1.0f;
  // q and p are the highest and lowest channel values at this lightness and saturation. Pure green
  // has l = 0.5 and s = 1, so q = 1 and p = 0; half a turn takes its hue from 1/3 to 5/6, and the
  // three calls below yield 1, 0, 1: magenta.
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  px[0] = a_byte(std::max(tono(p, q, hp + 1.0f / 3.0f), 0.0f));
  px[1] = a_byte(std::max(tono(p, q, hp), 0.0f));
  px[2] = a_byte(std::max(tono(p, q, hp - 1.0f / 3.0f), 0.0f));
}

}  // namespace

float fraccion_giro(std::string_view prompt) noexcept {
  // Scales the 64-bit hash to a fraction of a turn. The conversion to float rounds, so the very
  // highest hashes give exactly 1.0; restyle reduces that to 0.
  return static_cast<float>(fnv1a(prompt)) * 0x1p-64f;
}

void segmentar(std::span<std::uint8_t> rgba, std::uint32_t ancho, std::uint32_t alto) noexcept {
  if (ancho == 0 || alto == 0) return;
  // 64-bit signed coordinates: the squares of half a u32 side still add up without overflow.
  const std::int64_t w = ancho, h = alto;
  // A centred disc whose radius is a third of the shorter side becomes opaque and the rest
  // transparent, with colours kept. In a 9×6 image r = 2 and the centre is (4, 3): (6, 3) is
  // inside, since 4 ≤ 4, and (6, 4) is outside with 5. When the shorter side is below 3, r is 0
  // and only the centre pixel stays opaque.
  const std::int64_t r = std::min(w, h) / 3, cx = w / 2, cy = h / 2;
  const std::uint64_t r2 = static_cast<std::uint64_t>(r * r);
  std::uint8_t* px = rgba.data();
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint64_t dy2 = static_cast<std::uint64_t>((y - cy) * (y - cy));
    for (std::int64_t x = 0; x < w; ++x, px += 4) {
      const std::uint64_t dx2 = static_cast<std::uint64_t>((x - cx) * (x - cx));
      px[3] = dx2 + dy2 <= r2 ? 255 : 0;
    }
  }
}

void inpaint(std::span<std::uint8_t> rgba) noexcept {
  // Two passes: the first averages the colours of the pixels whose alpha is not 0, the second
  // gives that average to the others. An almost transparent pixel weighs as much as an opaque one.
  // The sums are 64-bit because 32 bits would overflow beyond 16,843,009 white pixels.
  std::uint64_t suma[3] = {0, 0, 0}, n = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i + 3] == 0) continue;
    for (int c = 0; c < 3; ++c) suma[c] += rgba[i + c];
    ++n;
  }
  // A fully transparent or empty image has nothing to average: it is left as it is, and the
  // division by n is avoided.
  if (n == 0) return;
  // Integer division drops the remainder: 10 and 13 average to 11. The alpha of 255 makes the
  // filled pixels opaque.
  const std::uint8_t media[4] = {static_cast<std::uint8_t>(suma[0] / n),
                                 static_cast<std::uint8_t>(suma[1] / n),
                                 static_cast<std::uint8_t>(suma[2] / n), 255};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    if (rgba[i + 3] == 0) std::memcpy(&rgba[i], media, 4);
}

void restyle(std::span<std::uint8_t> rgba, float giro) noexcept {
  // Meets girar's precondition once for the whole image; whole turns disappear, so 1.0 acts as 0.
  const float g = fraccion(giro);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) girar(&rgba[i], g);
}

void profundidad(std::span<std::uint8_t> rgba, std::uint32_t ancho, std::uint32_t alto) noexcept {
  const float cx = static_cast<float>(ancho) * 0.5f, cy = static_cast<float>(alto) * 0.5f;
  // The distance from the centre to the corner (0, 0), where the depth reaches 0. In a 4×4 image
  // it is 2.83: pixel (2, 2) gets 255 and (3, 3) half of that. For 1×1 it would be 0.71, and the
  // minimum of 1 gives the only pixel 0.29 instead of 0.
  const float lejos = std::max(std::sqrt(cx * cx + cy * cy), 1.0f);
  std::uint8_t* px = rgba.data();
  for (std::uint32_t y = 0; y < alto; ++y) {
    const float dy = static_cast<float>(y) - cy;
    for (std::uint32_t x = 0; x < ancho; ++x, px += 4) {
      const float dx = static_cast<float>(x) - cx;
      const float v = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / lejos, 0.0f, 1.0f);
      px[0] = px[1] = px[2] = a_byte(v);
      px[3] = 255;
    }
  }
}

std::expected<Imagen, Error> escalar(const Imagen& entrada, std::uint32_t factor) {
  // A factor of 0 acts as 1 and yields a copy of the same size. Being 64-bit, f also makes the
  // products below 64-bit, so they cannot wrap before bytes_en_alcance sees them.
  const std::uint64_t f = factor == 0 ? 1 : factor;
  const std::uint64_t ancho = entrada.ancho() * f, alto = entrada.alto() * f;
  auto bytes = bytes_en_alcance(ancho, alto);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  std::vector<std::uint8_t> out(*bytes);
  const std::size_t fila = ancho * 4;
  // Without pixels there is nothing to repeat (and f may be 2^32 − 1).
  if (out.empty())
    return Imagen::nueva(static_cast<std::uint32_t>(ancho), static_cast<std::uint32_t>(alto), {});
  const auto src = entrada.pixels();
  // Each source row is widened once, then repeated f times.
  for (std::uint64_t sy = 0; sy < entrada.alto(); ++sy) {
    const std::uint8_t* s = src.data() + sy * entrada.ancho() * 4;
    std::uint8_t* d = out.data() + sy * f * fila;
    // x / f picks the source column: with a factor of 2, output columns 0 and 1 come from source
    // column 0, and 2 and 3 from column 1.
    for (std::uint64_t x = 0; x < ancho; ++x) std::memcpy(d + x * 4, s + (x / f) * 4, 4);
    // Starts at 1 because d itself is already the first of the f copies.
    for (std::uint64_t k = 1; k < f; ++k) std::memcpy(d + k * fila, d, fila);
  }
  return Imagen::nueva(static_cast<std::uint32_t>(ancho), static_cast<std::uint32_t>(alto),
                       std::move(out));
}

std::expected<Imagen, Error> gradiente(std::uint32_t ancho, std::uint32_t alto, std::uint32_t semilla) {
  auto bytes = bytes_en_alcance(ancho, alto);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  // A side of 0 leaves the other free up to 2^32 − 1: nothing may be sized by it alone.
  if (*bytes == 0) return Imagen::nueva(ancho, alto, {});
  std::vector<std::uint8_t> out(*bytes);
  const float b0 = static_cast<float>(semilla & 0xFF), b1 = static_cast<float>((semilla >> 8) & 0xFF),
              b2 = static_cast<float>((semilla >> 16) & 0xFF);
  // The horizontal fractions are the same in each row, so they are computed once. A width of 1
  // takes 0, since dividing by ancho − 1 would be 0/0; the height is treated likewise below.
  std::vector<float> us(ancho);
  for (std::uint32_t x = 0; x < ancho; ++x)
    us[x] = ancho < 2 ? 0.0f : static_cast<float>(x) / static_cast<float>(ancho - 1);
  std::uint8_t* px = out.data();
  for (std::uint32_t y = 0; y < alto; ++y) {
    const float v = alto == 1 ? 0.0f : static_cast<float>(y) / static_cast<float>(alto - 1);
    // Green depends on the row alone, red on the column alone and blue on both. With b1 = 100 and
    // three rows, green is 100, 177.5 and 255 before rounding.
    const std::uint8_t g = sat_u8(std::clamp(v * 255.0f + (1.0f - v) * b1, 0.0f, 255.0f));
    for (std::uint32_t x = 0; x < ancho; ++x, px += 4) {
      const float u = us[x];
      // The mean of both fractions: the top-right and bottom-left corners each get 0.5, halfway
      // between the seed's byte and white.
      const float o = std::min((u + v) * 0.5f, 1.0f);
      px[0] = sat_u8(std::clamp(u * 255.0f + (1.0f - u) * b0, 0.0f, 255.0f));
      px[1] = g;
      px[2] = sat_u8(std::clamp(o * 255.0f + (1.0f - o) * b2, 0.0f, 255.0f));
      px[3] = 255;
    }
  }
  return Imagen::nueva(ancho, alto, std::move(out));
}

}  // namespace pixeles

ProveedorMock::ProveedorMock() : id_{"pixel-drano-mock-v0", std::nullopt} {}

ProveedorMock ProveedorMock::nuevo() { return ProveedorMock(); }

const ModelId& ProveedorMock::model_id() const { return id_; }

std::expected<Imagen, Error> generar_gradiente(std::uint32_t ancho, std::uint32_t alto,
                                               std::uint32_t semilla) {
  return pixeles::gradiente(ancho, alto, semilla);
}

std::expected<Imagen, Error> ProveedorMock::aplicar(const OpPixel& op,
                                                    std::optional<Imagen> entrada) const {
  // The two generating cases come before the input test, so they succeed without an image. Here
  // the seed is the low 32 bits of the prompt's hash, of which the gradient uses 24.
  if (const auto* g = std::get_if<OpPixel::Generar>(&op))
    return generar_gradiente(g->ancho, g->alto, static_cast<std::uint32_t>(pixeles::fnv1a(g->prompt)));
  // The prompt plays no part here, and only the low 24 bits of the seed count: 5 and 2^24 + 5 give
  // the same picture.
  if (const auto* g = std::get_if<OpPixel::GenerarSembrado>(&op))
    return generar_gradiente(g->ancho, g->alto, static_cast<std::uint32_t>(g->semilla));
  if (!entrada) return std::unexpected(Error::FaltaEntrada{});

  Imagen img = std::move(*entrada);
  // Handled apart from the in-place steps because the size changes; img is released once the
  // enlarged copy is built.
  if (const auto* e = std::get_if<OpPixel::Escalar>(&op)) return pixeles::escalar(img, e->factor);
  if (std::holds_alternative<OpPixel::Segmentar>(op)) {
    pixeles::segmentar(img.pixels_mut(), img.ancho(), img.alto());
  } else if (std::holds_alternative<OpPixel::Inpaint>(op)) {
    pixeles::inpaint(img.pixels_mut());
  } else if (const auto* r = std::get_if<OpPixel::Restyle>(&op)) {
    pixeles::restyle(img.pixels_mut(), pixeles::fraccion_giro(r->prompt));
  } else {
    // Reached by elimination, for Profundidad. A new case in OpPixel that needs an input would
    // also end up here unless it gets a branch above.
    pixeles::profundidad(img.pixels_mut(), img.ancho(), img.alto());
  }
  return img;
}

}  // namespace pixel_drano_mock
