// links: morvex_render
// The CPU compositor over canvases built from the bytes: any mix of classes, modes, odd
// opacities (NaN, infinities), masks, clipping, parents that form cycles or repeat ids, and
// buffers that are missing or of the wrong size. It must answer an image or an error, the same
// for every split into windows and threads, and the same image whether the store reads tiles
// or whole buffers. Each input's work is bounded (the canvas, the number of layers, the windows
// and threads of the second split) so that the search tries thousands of canvases a second;
// one-pixel windows and more threads than windows remain within reach on small canvases.
// A second thread costs more than composing such a canvas (under AddressSanitizer each new
// thread maps and clears its stacks), so one input in four asks for it, and the tiled read
// is checked over the second split's windows on one thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "morvex_render/componer.hpp"

// The harness's own loops (reading the bytes, filling buffers, comparing images) are not
// traced for coverage: the search learns from the compositor's branches.
#define SIN_TRAZA __attribute__((no_sanitize("coverage")))

namespace {

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> d) : d_(d) {}
  SIN_TRAZA std::uint8_t u8() { return i_ < d_.size() ? d_[i_++] : 0; }
  SIN_TRAZA float f32() {
    std::uint32_t b = 0;
    for (int k = 0; k < 4; ++k) b = b << 8 | u8();
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }
  SIN_TRAZA bool vacio() const { return i_ >= d_.size(); }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t i_ = 0;
};

using morvex_core::Capa;
using morvex_core::OpLocal;

OpLocal operacion(std::uint8_t k, float v) {
  switch (k % 6) {
    case 0: return OpLocal::Invertir{};
    case 1: return OpLocal::Brillo{v};
    case 2: return OpLocal::Saturacion{v};
    case 3: return OpLocal::Tonalidad{v};
    case 4: return OpLocal::Blur{v};
    default: return OpLocal::Curvas{{{0, 0}, {0.5f, v}, {1, 1}}};
  }
}

SIN_TRAZA std::vector<std::uint8_t> buffer(Bytes& b, std::size_t largo) {
  std::vector<std::uint8_t> out(largo);
  const std::uint8_t semilla = b.u8();
  for (std::size_t i = 0; i < largo; ++i) out[i] = static_cast<std::uint8_t>(semilla * 37 + i * (semilla | 1));
  return out;
}

SIN_TRAZA bool iguales(const std::expected<platform::codecs::RgbaImage, morvex_render::Error>& a,
             const std::expected<platform::codecs::RgbaImage, morvex_render::Error>& b) {
  if (a.has_value() != b.has_value()) return false;
  return a ? *a == *b : a.error() == b.error();
}

}  // namespace

// Rows of up to 31 pixels still run the 8-pixel vector loops and their tails, and any canvas
// under a tile's side is one tile: a larger one costs pixels, not paths.
constexpr std::uint32_t kAnchoMax = 32, kAltoMax = 24;
constexpr int kCapasMax = 16;
constexpr unsigned kHilosMax = 2;
constexpr std::uint64_t kVentanasMax = 8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b({data, size});
  morvex_core::Lienzo lienzo{static_cast<std::uint32_t>(b.u8() % kAnchoMax),
                             static_cast<std::uint32_t>(b.u8() % kAltoMax), {}};
  morvex_tiles::AlmacenEnMemoria store;
  const std::size_t px = std::size_t{lienzo.ancho} * lienzo.alto;
  const int capas = b.u8() % kCapasMax;
  lienzo.capas.reserve(capas);
  for (int k = 0; k < capas && !b.vacio(); ++k) {
    const std::uint8_t clase = b.u8(), banderas = b.u8();
    // Made by hand, not by the model's constructors: those draw a random id from the system
    // for each layer (a system call each, a few per cent of an input). The id comes from the
    // bytes alone, so that an input runs the same way each time: the same hash buckets, the
    // same coverage, a finding that replays.
    Capa c;
    c.nombre = clase % 3 == 0 ? "g" : clase % 3 == 1 ? "a" : "r";
    if (clase % 3 == 0) {
      c.clase = morvex_core::ClaseCapa::Grupo{};
    } else if (clase % 3 == 1) {
      const std::uint8_t op = b.u8();
      c.clase = morvex_core::ClaseCapa::Ajuste{operacion(op, b.f32())};
    } else {
      c.clase = morvex_core::ClaseCapa::Raster{};
    }
    c.id[0] = static_cast<std::uint8_t>(k);
    if (banderas & 0x80) c.id = lienzo.capas.empty() ? c.id : lienzo.capas[b.u8() % lienzo.capas.size()].id;
    c.modo = static_cast<morvex_core::ModoFusion>(b.u8() % morvex_core::kModosFusion);
    c.opacidad = banderas & 0x40 ? b.f32() : static_cast<float>(b.u8()) / 200.0f;
    c.visible = !(banderas & 0x20);
    c.clipping = banderas & 0x10;
    if ((banderas & 0x08) && !lienzo.capas.empty()) c.padre = lienzo.capas[b.u8() % lienzo.capas.size()].id;
    if (banderas & 0x04) c.padre = c.id;
    if (clase % 3 == 2) {
      const std::size_t largo = banderas & 0x02 ? b.u8() : px * 4;
      c.hash = (banderas & 0x01) ? morvex_core::Digest{1} : store.insertar(buffer(b, largo));
    }
    if (b.u8() & 1) c.mascara = store.insertar(buffer(b, b.u8() & 1 ? b.u8() : px));
    lienzo.apilar(std::move(c));
  }

  const auto base = morvex_render::componer(lienzo, store, {1, 0});
  if (base) {
    if (base->pixels.size() != px * 4) std::abort();
  } else {
    (void)base.error().mensaje();
  }
  const unsigned hilos = b.u8() % 4 == 3 ? kHilosMax : 1u;  // not when the bytes ran out (0)
  const std::uint64_t ventana = std::max<std::uint64_t>(1u + b.u8() % 70, (px + kVentanasMax - 1) / kVentanasMax);
  const morvex_render::Reparto otro{hilos, ventana};
  if (!iguales(base, morvex_render::componer(lienzo, store, otro))) std::abort();
  // From tiles only, a buffer of the wrong size may now read as missing instead: the same
  // image, or some error.
  store.preparar(lienzo, {});
  const auto baldosas = morvex_render::componer(lienzo, store, {1, ventana});
  if (base.has_value() != baldosas.has_value() || (base && *base != *baldosas)) std::abort();
  return 0;
}
