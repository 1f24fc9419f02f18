#pragma once
// The compositor's hot loops, shared by the public wrappers and the layer walk.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "morvex_core/capa.hpp"
#include "morvex_render/error.hpp"
#include "morvex_render/fusion.hpp"
#include "morvex_tiles/almacen.hpp"

namespace morvex_render::interno {

// Blends one layer into the accumulator of window `v`. Exactly one of `rgba8` (8-bit source,
// read as byte / 255) and `rgbaf` (f32 source) is given; `mascara` and `clip` may be null.
// Writes the layer's coverage, one float per pixel. With `sin_fondo` the accumulator holds
// nothing yet and is read as clear, which spares the normal loop clearing it first.
void fundir(std::span<float> acc, const Ventana& v, const std::uint8_t* rgba8, const float* rgbaf,
            const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
            float* cobertura, bool sin_fondo = false);

// Whether every pixel of the accumulator of a window `ancho` pixels wide, within columns
// [x0, x1) and rows [y0, y1) of it, keeps its bits under a clear source in normal mode: opaque
// with its colours in [0, 1] and not −0, or empty (alpha at most ε and not −0, colours +0).
bool quedan_iguales(const float* acc, std::uint32_t ancho, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                    std::uint32_t y1) noexcept;
// The same, a pixel at a time: what the vector loop is tested against.
bool quedan_iguales_referencia(const float* acc, std::uint32_t ancho, std::uint32_t x0, std::uint32_t y0,
                               std::uint32_t x1, std::uint32_t y1) noexcept;

// `fundir` as first written, one pixel at a time: the reference the faster loops are tested
// against, byte for byte.
void fundir_referencia(std::span<float> acc, const Ventana& v, const std::uint8_t* rgba8, const float* rgbaf,
                       const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
                       float* cobertura);

// While set, `fundir` runs `fundir_referencia`: for tests that compose a whole canvas both ways.
extern std::atomic<bool> solo_referencia;
// While set, compositions take the reference walk: every visible layer and group blended over
// every window, clear or not, from a clear accumulator (nothing kept is resumed, no layer's bytes
// copied), which the fast walk's steps are tested against.
extern std::atomic<bool> paseo_completo;

// `q` is scratch for the quantised copy.
void ajustar(std::span<float> acc, std::size_t pixeles, const morvex_core::OpLocal& op,
             float opacidad, const std::uint8_t* mascara, const float* clip,
             std::vector<std::uint8_t>& q);

// `region_de` into a buffer the caller reuses.
std::expected<void, Error> region_en(const morvex_tiles::FuenteBuffers& fuente, const Digest& hash,
                                     const Ventana& v, std::uint8_t bpp,
                                     std::vector<std::uint8_t>& out);

// `out` holds valores.size() bytes.
void cuantizar_en(std::span<const float> valores, std::uint8_t* out) noexcept;

// The side of a kept block.
constexpr std::uint32_t kLadoGuardado = 128;
// byte / 255, as a layer's bytes are read.
constexpr std::array<float, 256> kDeByte = [] {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
  return t;
}();
// The same quotient without a division or a table, so a loop of them vectorises: b · 257 / 2^16
// is exact, and b times the rest of the series 1/255 = 257/2^16 · (1 + 2^-16 + 2^-32 + …)
// rounds it to the correctly rounded quotient for every byte.
constexpr float de_byte(std::uint8_t b) {
  constexpr float alto = 257.0f / 65536.0f;
  constexpr float bajo = static_cast<float>(257.0 / 4294967296.0 * (1.0 + 1.0 / 65536.0 + 1.0 / 4294967296.0));
  const float x = static_cast<float>(b);
  return x * alto + x * bajo;
}
static_assert([] {
  for (int i = 0; i < 256; ++i)
    if (std::bit_cast<std::uint32_t>(de_byte(static_cast<std::uint8_t>(i))) !=
        std::bit_cast<std::uint32_t>(kDeByte[static_cast<std::size_t>(i)]))
      return false;
  return true;
}());

// A kept canvas-wide array of k floats a pixel, in blocks of kLadoGuardado × kLadoGuardado
// pixels, each kept in the smallest form that gives its bits back: one pixel's floats when all
// its pixels are alike (an opaque backdrop's clip base), a byte a float when every float is a
// byte / 255 (the accumulator below a stack's first layers where nothing else blended), else
// the floats. A row of blocks is one allocation.
class Guardado {
 public:
  enum class Forma : std::uint8_t { uno, bytes, floats };
  // A block as composed, before its row is joined.
  struct Bloque {
    Forma forma = Forma::floats;
    std::vector<std::uint8_t> datos;
  };

  Guardado(std::uint32_t ancho, std::uint32_t alto, std::size_t k)
      : ancho_(ancho), alto_(alto), k_(k), columnas_((ancho + kLadoGuardado - 1) / kLadoGuardado),
        filas_((alto + kLadoGuardado - 1) / kLadoGuardado) {}

  std::size_t columnas() const noexcept { return columnas_; }
  // Block c of row r of blocks, as a window of the canvas.
  Ventana bloque(std::size_t r, std::size_t c) const noexcept {
    const auto x0 = static_cast<std::uint32_t>(c * kLadoGuardado), y0 = static_cast<std::uint32_t>(r * kLadoGuardado);
    return {x0, y0, std::min(ancho_, x0 + kLadoGuardado), std::min(alto_, y0 + kLadoGuardado), ancho_, alto_};
  }

  // The smallest form of the floats of a block.
  Bloque compactar(std::span<const float> f) const {
    Bloque b;
    const std::size_t k = k_;
    bool igual = true;
    for (std::size_t i = k; i < f.size() && igual; ++i)
      igual = std::bit_cast<std::uint32_t>(f[i]) == std::bit_cast<std::uint32_t>(f[i % k]);
    if (igual) {
      b.forma = Forma::uno;
      b.datos.resize(std::min(k, f.size()) * sizeof(float));
      std::memcpy(b.datos.data(), f.data(), b.datos.size());
      return b;
    }
    b.datos.resize(f.size());
    bool bytes = true;
    for (std::size_t i = 0; i < f.size() && bytes; ++i) {
      const float v = f[i];
      // Outside [0, 1] (NaN too) no byte gives it; −0 rounds to 0 and fails the comparison.
      if (!(v >= 0.0f && v <= 1.0f)) bytes = false;
      const auto q = static_cast<std::uint8_t>(bytes ? v * 255.0f + 0.5f : 0.0f);
      bytes = bytes && std::bit_cast<std::uint32_t>(kDeByte[q]) == std::bit_cast<std::uint32_t>(v);
      b.datos[i] = q;
    }
    if (bytes) {
      b.forma = Forma::bytes;
      return b;
    }
    b.forma = Forma::floats;
    b.datos.resize(f.size() * sizeof(float));
    std::memcpy(b.datos.data(), f.data(), b.datos.size());
    return b;
  }

  // Keeps row r of blocks, one block a column. Rows are written once each, from any thread.
  void guardar_fila(std::size_t r, std::vector<Bloque>& bloques) {
    assert(bloques.size() == columnas_ && "un bloque por columna");
    Fila& fila = filas_[r];
    std::size_t total = 0;
    for (const Bloque& b : bloques) total += b.datos.size();
    fila.datos = std::make_unique_for_overwrite<std::uint8_t[]>(total);
    fila.largo = total;
    std::size_t pos = 0;
    for (const Bloque& b : bloques) {
      fila.bloques.push_back({b.forma, pos});
      if (!b.datos.empty()) std::memcpy(fila.datos.get() + pos, b.datos.data(), b.datos.size());
      pos += b.datos.size();
    }
    bloques.clear();
  }

  // What the rows kept so far hold.
  std::size_t bytes() const noexcept {
    std::size_t n = 0;
    for (const Fila& f : filas_) n += f.largo;
    return n;
  }

  // The floats of window `v` (inside the canvas), its pixels row-major.
  void leer(const Ventana& v, float* out) const {
    const std::size_t k = k_;
    for (std::uint32_t y = v.y0; y < v.y1; ++y) {
      const Fila& fila = filas_[y / kLadoGuardado];
      for (std::uint32_t x = v.x0; x < v.x1;) {
        const std::size_t c = x / kLadoGuardado;
        const Ventana b = bloque(y / kLadoGuardado, c);
        const std::uint32_t hasta = std::min(v.x1, b.x1);
        const std::size_t n = std::size_t{hasta - x} * k;
        const std::size_t i = (std::size_t{y - b.y0} * (b.x1 - b.x0) + (x - b.x0)) * k;
        const auto [forma, pos] = fila.bloques[c];
        const std::uint8_t* d = fila.datos.get() + pos;
        switch (forma) {
          case Forma::uno:
            for (std::size_t j = 0; j < n; j += k) std::memcpy(out + j, d, k * sizeof(float));
            break;
          case Forma::bytes:
            for (std::size_t j = 0; j < n; ++j) out[j] = de_byte(d[i + j]);
            break;
          case Forma::floats:
            std::memcpy(out, d + i * sizeof(float), n * sizeof(float));
            break;
        }
        out += n;
        x = hasta;
      }
    }
  }

 private:
  struct Fila {
    std::unique_ptr<std::uint8_t[]> datos;
    std::size_t largo = 0;
    std::vector<std::pair<Forma, std::size_t>> bloques;  // form and place in `datos`, by column
  };
  std::uint32_t ancho_, alto_;
  std::size_t k_, columnas_;
  std::vector<Fila> filas_;
};

}  // namespace morvex_render::interno
