// The blend loops' shortcuts (chunks left as they are, quotients by one left out, bytes
// converted without a division, wider vectors) against the loop as first written, bit for bit,
// and whole canvases composed both ways.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc.hpp"
#include "interno.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"

using namespace morvex_render;
using namespace prueba;
using M = morvex_core::ModoFusion;

namespace {

// Composes with the reference loop while alive.
struct ConReferencia {
  ConReferencia() { interno::solo_referencia = true; }
  ~ConReferencia() { interno::solo_referencia = false; }
  ConReferencia(const ConReferencia&) = delete;
  ConReferencia& operator=(const ConReferencia&) = delete;
};

std::uint32_t siguiente(std::uint64_t& s) {
  s ^= s << 13, s ^= s >> 7, s ^= s << 17;
  return static_cast<std::uint32_t>(s >> 16);
}

// An accumulator of n pixels in runs of the kinds a walk leaves: opaque, empty, partial, and
// values it never leaves (−0, NaN, out of range) that the shortcuts must not take for others.
std::vector<float> acumulador(std::size_t n, std::uint64_t semilla) {
  std::vector<float> a(n * 4);
  std::uint64_t s = semilla * 0x9E3779B97F4A7C15ull + 3;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t largo = 1 + siguiente(s) % 300;
    const std::uint32_t tipo = siguiente(s) % 8;
    for (std::size_t k = 0; k < largo && i < n; ++k, ++i) {
      float* p = &a[4 * i];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(siguiente(s) % 1001) / 1000.0f;
      switch (tipo) {
        case 0: p[3] = 1.0f; break;                               // opaque
        case 1: p[0] = p[1] = p[2] = p[3] = 0.0f; break;          // empty
        case 2: p[3] = static_cast<float>(siguiente(s) % 256) / 255.0f; break;
        case 3: p[3] = 1.0f, p[siguiente(s) % 3] = -0.0f; break;  // opaque with a −0
        case 4: p[0] = p[1] = p[2] = 0.0f, p[3] = -0.0f; break;
        case 5: p[3] = 1.0f, p[siguiente(s) % 3] = k % 2 ? nan : 3.0f; break;
        case 6: p[0] = p[1] = p[2] = 0.0f, p[3] = 1e-8f; break;   // below ε
        default: p[3] = 1.0f, p[0] = 0.0f; break;                 // opaque with a +0
      }
    }
  }
  return a;
}

// Source bytes in runs: clear, opaque, partial and noise.
std::vector<std::uint8_t> fuente_bytes(std::size_t n, std::uint64_t semilla) {
  std::vector<std::uint8_t> b = ruido(n * 4, semilla);
  std::uint64_t s = semilla + 11;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t largo = 1 + siguiente(s) % 400;
    const std::uint32_t tipo = siguiente(s) % 4;
    for (std::size_t k = 0; k < largo && i < n; ++k, ++i) {
      if (tipo == 0) b[4 * i + 3] = 0;
      if (tipo == 1) b[4 * i + 3] = 255;
      if (tipo == 2) b[4 * i] = b[4 * i + 1] = b[4 * i + 2] = b[4 * i + 3] = 0;
    }
  }
  return b;
}

std::vector<float> fuente_floats(std::size_t n, std::uint64_t semilla) {
  // What a group leaves: an accumulator of its own.
  return acumulador(n, semilla + 100);
}

bool mismos_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// Whether a window keeps its bits under a clear source, against the pixel-at-a-time test: steady
// windows (opaque and empty pixels) with one pixel of each kind that is not steady (a −0 or
// out-of-range colour, NaN, an alpha of −0, below 1 or past ε, colour under an empty alpha), at
// every place of windows of odd widths and offsets.
TEST(Atajos, TheSteadyTestMatchesThePixelAtATimeOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float rarezas[][4] = {{-0.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 1.0000001f, 0.5f, 1.0f}, {nan, 0.5f, 0.5f, 1.0f},
                              {0.5f, 0.5f, -0.1f, 1.0f}, {0.0f, 0.0f, 0.0f, -0.0f},  {0.0f, 0.0f, 0.0f, 2e-7f},
                              {0.0f, 1e-30f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.999f}, {0.0f, 0.0f, 0.0f, nan},
                              {0.0f, 0.0f, 0.0f, 1e-8f}, {0.3f, 0.0f, 1.0f, 1.0f}};
  constexpr std::uint32_t w = 23, h = 3;
  std::uint64_t s = 5;
  std::vector<float> acc(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    float* p = &acc[4 * i];
    if (siguiente(s) % 2) {
      p[0] = p[1] = p[2] = p[3] = 0.0f;
    } else {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(siguiente(s) % 1001) / 1000.0f;
      p[3] = 1.0f;
    }
  }
  const auto iguales = [&](const std::vector<float>& a, std::uint32_t x0, std::uint32_t x1) {
    return interno::quedan_iguales(a.data(), w, x0, 0, x1, h) ==
           interno::quedan_iguales_referencia(a.data(), w, x0, 0, x1, h);
  };
  for (const auto& r : rarezas)
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
      auto a = acc;
      std::memcpy(&a[4 * i], r, sizeof r);
      for (const auto& [x0, x1] : {std::pair{0u, w}, std::pair{1u, w}, std::pair{2u, 9u}, std::pair{5u, 6u}})
        EXPECT_TRUE(iguales(a, x0, x1)) << "pixel " << i << ", columns " << x0 << "–" << x1;
    }
  EXPECT_TRUE(interno::quedan_iguales(acc.data(), w, 0, 0, w, h));
}

// An adjustment's mix back into the accumulator against the loop as first written, bit for bit:
// colour and per-channel operations, over the accumulator's odd values, with and without a mask
// (clear, full and partial bytes) and a clip base (nil, negative, NaN and past 1 among them),
// several opacities, and lengths that leave a tail of pixels after whole eights.
TEST(Atajos, AnAdjustmentsMixMatchesTheReferenceLoopBitForBit) {
  using morvex_core::OpLocal;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const std::size_t n : {std::size_t{1}, std::size_t{8}, std::size_t{13}, std::size_t{1003}}) {
    const auto acc0 = acumulador(n, n);
    std::vector<std::uint8_t> mascara = ruido(n, n + 1);
    for (std::size_t i = 0; i < n; i += 3) mascara[i] = i % 2 ? 0 : 255;
    std::vector<float> clip(n);
    std::uint64_t s = n + 7;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t k = siguiente(s) % 8;
      clip[i] = k == 0 ? 0.0f : k == 1 ? -0.25f : k == 2 ? nan : k == 3 ? 1.5f : static_cast<float>(siguiente(s) % 1001) / 1000.0f;
    }
    for (const OpLocal& op : {OpLocal{OpLocal::Saturacion{1.4f}}, OpLocal{OpLocal::Brillo{0.2f}}})
      for (const float opacidad : {1.0f, 0.37f, 0.0f})
        for (int forma = 0; forma < 4; ++forma) {
          const auto m = forma & 1 ? std::optional<std::span<const std::uint8_t>>(mascara) : std::nullopt;
          const auto c = forma & 2 ? std::optional<std::span<const float>>(clip) : std::nullopt;
          auto rapido = acc0, referencia = acc0;
          aplicar_ajuste(rapido, n, op, opacidad, m, c);
          {
            const ConReferencia con_referencia;
            aplicar_ajuste(referencia, n, op, opacidad, m, c);
          }
          EXPECT_TRUE(mismos_bits(rapido, referencia)) << n << " pixels, opacity " << opacidad << ", form " << forma;
        }
  }
}

// Every mode, byte and float sources, with and without mask and clip base, several opacities,
// and lengths around the loop's chunk of 256 pixels.
TEST(Atajos, EveryModeMatchesTheReferenceLoopBitForBit) {
  const std::size_t largos[] = {1, 7, 255, 256, 257, 3001};
  const float opacidades[] = {1.0f, 0.37f, 0.0f};
  for (std::size_t n : largos) {
    const Ventana v{0, 0, static_cast<std::uint32_t>(n), 1, static_cast<std::uint32_t>(n), 1};
    const auto base = acumulador(n, n);
    const auto bytes = fuente_bytes(n, n + 1);
    const auto floats = fuente_floats(n, n + 2);
    auto mascara = ruido(n, n + 3);
    for (std::size_t i = 0; i < n; i += 5) mascara[i] = i % 2 ? 0 : 255;
    std::vector<float> clip(n);
    for (std::size_t i = 0; i < n; ++i) clip[i] = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 1.0f : float(i % 97) / 96.0f;
    for (std::uint32_t modo = 0; modo < morvex_core::kModosFusion; ++modo)
      for (float op : opacidades)
        for (int como = 0; como < 8; ++como) {
          const bool con_bytes = como & 1, con_mascara = como & 2, con_clip = como & 4;
          SCOPED_TRACE(std::string(morvex_core::nombre_depuracion(static_cast<M>(modo))) + " n=" + std::to_string(n) +
                       " op=" + std::to_string(op) + " bytes=" + std::to_string(con_bytes) +
                       " mascara=" + std::to_string(con_mascara) + " clip=" + std::to_string(con_clip));
          Capa capa = Capa::raster("c", Digest{});
          capa.id = id_fijo(77 + modo);
          capa.modo = static_cast<M>(modo);
          capa.opacidad = op;
          auto rapido = base, lento = base;
          std::vector<float> cob_r(n, -1.0f), cob_l(n, -1.0f);
          const std::uint8_t* b8 = con_bytes ? bytes.data() : nullptr;
          const float* bf = con_bytes ? nullptr : floats.data();
          const std::uint8_t* m = con_mascara ? mascara.data() : nullptr;
          const float* c = con_clip ? clip.data() : nullptr;
          interno::fundir(rapido, v, b8, bf, capa, m, c, cob_r.data());
          interno::fundir_referencia(lento, v, b8, bf, capa, m, c, cob_l.data());
          ASSERT_TRUE(mismos_bits(rapido, lento));
          ASSERT_TRUE(mismos_bits(cob_r, cob_l));
        }
  }
}

namespace {

// Backdrops for the normal loop's groups of eight: each kind fills whole groups, and the mixed
// ones put one pixel that must not be left alone among seven that may, in every channel in turn.
enum class Fondo { Vacio, Opaco, Parcial, OpacoConUnMenosCero, VacioConUnoRaro, OpacoConUnNan, VacioConUnNan, Variado };

std::vector<float> fondo_de(Fondo f, std::size_t n, std::uint64_t semilla) {
  if (f == Fondo::Variado) return acumulador(n, semilla);
  std::vector<float> a(n * 4);
  std::uint64_t s = semilla * 0x9E3779B97F4A7C15ull + 5;
  for (std::size_t i = 0; i < n; ++i) {
    float* p = &a[4 * i];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(siguiente(s) % 1001) / 1000.0f;
    p[3] = 1.0f;
    const bool raro = i % 8 == 5;
    switch (f) {
      case Fondo::Vacio: p[0] = p[1] = p[2] = p[3] = 0.0f; break;
      case Fondo::Parcial: p[3] = static_cast<float>(1 + siguiente(s) % 254) / 255.0f; break;
      case Fondo::OpacoConUnMenosCero: if (raro) p[(i / 8) % 3] = -0.0f; break;
      case Fondo::VacioConUnoRaro:  // in turn: alpha below ε, alpha −0, a colour left over
        p[0] = p[1] = p[2] = p[3] = 0.0f;
        if (raro && (i / 8) % 3 == 0) p[3] = 1e-8f;
        if (raro && (i / 8) % 3 == 1) p[3] = -0.0f;
        if (raro && (i / 8) % 3 == 2) p[(i / 24) % 3] = 0.25f;
        break;
      case Fondo::OpacoConUnNan: if (raro) p[(i / 8 + 1) % 3] = std::numeric_limits<float>::quiet_NaN(); break;
      case Fondo::VacioConUnNan:  // as a source under a nil alpha too: a colour out of [0, 1]
        p[0] = p[1] = p[2] = p[3] = 0.0f;
        if (raro) p[(i / 8) % 3] = i % 16 == 5 ? std::numeric_limits<float>::quiet_NaN() : 3.0f;
        break;
      default: break;
    }
  }
  return a;
}

// Source alphas: nil, one step, opaque, in between, and all of them mixed.
enum class Alfas { Nulas, Uno, Opacas, Medias, Mezcla };

std::vector<std::uint8_t> fuente_con(Alfas a, std::size_t n, std::uint64_t semilla) {
  std::vector<std::uint8_t> b = ruido(n * 4, semilla);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t& al = b[4 * i + 3];
    switch (a) {
      case Alfas::Nulas: al = 0; break;
      case Alfas::Uno: al = 1; break;
      case Alfas::Opacas: al = 255; break;
      case Alfas::Medias: al = static_cast<std::uint8_t>(1 + al % 254); break;
      default: al = i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : al; break;
    }
  }
  return b;
}

}  // namespace

// The normal mode has a loop of its own, eight pixels at a time with a reference tail: every
// backdrop kind under byte sources of every alpha kind and under float sources of the
// backdrops' kinds (what a group leaves), lengths and starts around the group of eight,
// opacities that make result alphas 1 or not, masks and clip bases with 0, 1 and values between.
TEST(Atajos, NormalLoopMatchesTheReferenceLoop) {
  const Fondo fondos[] = {Fondo::Vacio,           Fondo::Opaco,         Fondo::Parcial,       Fondo::OpacoConUnMenosCero,
                          Fondo::VacioConUnoRaro, Fondo::OpacoConUnNan, Fondo::VacioConUnNan, Fondo::Variado};
  struct Fuente {
    std::optional<Alfas> bytes;  // else floats of the backdrop kind `flotantes`
    Fondo flotantes;
  };
  const Fuente fuentes[] = {{Alfas::Nulas, {}},          {Alfas::Uno, {}},    {Alfas::Opacas, {}},
                            {Alfas::Medias, {}},         {Alfas::Mezcla, {}}, {std::nullopt, Fondo::Vacio},
                            {std::nullopt, Fondo::Opaco}, {std::nullopt, Fondo::Parcial},
                            {std::nullopt, Fondo::VacioConUnNan}, {std::nullopt, Fondo::OpacoConUnNan},
                            {std::nullopt, Fondo::Variado}};
  struct Tramo {
    std::size_t n, desde;  // pixels blended, after `desde` pixels left out of the call
  };
  const Tramo tramos[] = {{1, 0}, {7, 0}, {8, 0}, {9, 0}, {16, 3}, {23, 1}, {64, 0}, {1001, 5}};
  const float opacidades[] = {1.0f, 0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
  for (const Tramo t : tramos) {
    const std::size_t total = t.n + t.desde;
    const Ventana v{0, 0, static_cast<std::uint32_t>(t.n), 1, static_cast<std::uint32_t>(t.n), 1};
    auto mascara = ruido(total, total + 3);
    for (std::size_t i = 0; i < total; i += 3) mascara[i] = i % 2 ? 0 : 255;
    std::vector<float> clip(total);
    for (std::size_t i = 0; i < total; ++i) clip[i] = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 1.0f : float(i % 97) / 96.0f;
    for (Fondo f : fondos)
      for (std::size_t fi = 0; fi < std::size(fuentes); ++fi) {
        const Fuente& fu = fuentes[fi];
        const auto base = fondo_de(f, total, total * 7 + static_cast<std::size_t>(f));
        const auto bytes = fuente_con(fu.bytes.value_or(Alfas::Mezcla), total, total * 11 + fi);
        const auto floats = fondo_de(fu.flotantes, total, total * 13 + fi);
        const std::uint8_t* b8 = fu.bytes ? bytes.data() + 4 * t.desde : nullptr;
        const float* bf = fu.bytes ? nullptr : floats.data() + 4 * t.desde;
        for (float op : opacidades)
          for (int como = 0; como < 4; ++como) {
            const bool con_mascara = como & 1, con_clip = como & 2;
            SCOPED_TRACE("n=" + std::to_string(t.n) + " desde=" + std::to_string(t.desde) + " fondo=" +
                         std::to_string(static_cast<int>(f)) + " fuente=" + std::to_string(fi) +
                         " op=" + std::to_string(op) + " mascara=" + std::to_string(con_mascara) +
                         " clip=" + std::to_string(con_clip));
            Capa capa = Capa::raster("c", Digest{});
            capa.opacidad = op;
            auto rapido = base, lento = base;
            std::vector<float> cob_r(total, -1.0f), cob_l(total, -1.0f);
            const std::size_t k = t.desde;
            const std::span<float> ar = std::span(rapido).subspan(4 * k), al = std::span(lento).subspan(4 * k);
            const std::uint8_t* m = con_mascara ? mascara.data() + k : nullptr;
            const float* c = con_clip ? clip.data() + k : nullptr;
            interno::fundir(ar, v, b8, bf, capa, m, c, cob_r.data() + k);
            interno::fundir_referencia(al, v, b8, bf, capa, m, c, cob_l.data() + k);
            ASSERT_TRUE(mismos_bits(rapido, lento));
            ASSERT_TRUE(mismos_bits(cob_r, cob_l));
          }
      }
  }
}

// A blend told its accumulator holds nothing yet reads it as clear whatever it holds: the
// normal loop without reading it, every other mode (and dissolve) after clearing it.
TEST(Atajos, ABlendOverNoBackdropReadsItAsClear) {
  const std::size_t largos[] = {1, 8, 13, 1003};
  const M modos[] = {M::Normal, M::Multiplicar, M::Disolver, M::HslColor};
  for (std::size_t n : largos) {
    const Ventana v{0, 0, static_cast<std::uint32_t>(n), 1, static_cast<std::uint32_t>(n), 1};
    const auto bytes = fuente_bytes(n, n + 1);
    const auto floats = fuente_floats(n, n + 2);
    const auto mascara = ruido(n, n + 3);
    for (M modo : modos)
      for (float op : {1.0f, 0.4f, 0.0f})
        for (int como = 0; como < 4; ++como) {
          const bool con_bytes = como & 1, con_mascara = como & 2;
          SCOPED_TRACE(std::string(morvex_core::nombre_depuracion(modo)) + " n=" + std::to_string(n) + " op=" +
                       std::to_string(op) + " bytes=" + std::to_string(con_bytes) +
                       " mascara=" + std::to_string(con_mascara));
          Capa capa = Capa::raster("c", Digest{});
          capa.id = id_fijo(91);
          capa.modo = modo;
          capa.opacidad = op;
          std::vector<float> rapido(n * 4, std::numeric_limits<float>::quiet_NaN()), lento(n * 4, 0.0f);
          std::vector<float> cob_r(n, -1.0f), cob_l(n, -1.0f);
          const std::uint8_t* b8 = con_bytes ? bytes.data() : nullptr;
          const float* bf = con_bytes ? nullptr : floats.data();
          const std::uint8_t* m = con_mascara ? mascara.data() : nullptr;
          interno::fundir(rapido, v, b8, bf, capa, m, nullptr, cob_r.data(), true);
          interno::fundir_referencia(lento, v, b8, bf, capa, m, nullptr, cob_l.data());
          ASSERT_TRUE(mismos_bits(rapido, lento));
          ASSERT_TRUE(mismos_bits(cob_r, cob_l));
        }
  }
}

TEST(Atajos, WholeCanvasesMatchTheReferenceLoop) {
  struct Caso {
    std::uint32_t w, h;
    Reparto reparto;
  };
  const Caso casos[] = {{301, 157, {1, 0}}, {301, 157, {8, 0}}, {301, 157, {3, 997}}, {257, 259, {8, 255}},
                        {1, 300, {2, 7}}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + ", " + std::to_string(c.reparto.hilos) +
                 " threads, " + std::to_string(c.reparto.pixeles_ventana) + " pixels a window");
    Doc doc = documento_claro(c.w, c.h);
    platform::codecs::RgbaImage referencia;
    {
      const ConReferencia con;
      referencia = doc.componer(c.reparto);
    }
    EXPECT_TRUE(doc.componer(c.reparto) == referencia);
    doc.solo_baldosas();
    EXPECT_TRUE(doc.componer(c.reparto) == referencia) << "read from tiles";
  }
}

// Many small layers, each clear outside a box that is a small part of the windows it meets (so
// each is read and blended over its box alone where the accumulator is steady), in every mode,
// some masked, some clipped to the one below, with a group between: the reference walk's bytes.
TEST(Atajos, SmallLayersMatchTheFullWalk) {
  using M = morvex_core::ModoFusion;
  struct Caso {
    std::uint32_t w, h, capas;
    std::vector<Reparto> repartos;
  };
  // The second has layers enough to be walked in larger windows.
  const Caso casos[] = {{211, 97, 90, {{1, 0}, {4, 0}, {3, 2048}, {2, 301}}}, {1024, 256, 1030, {{1, 0}, {2, 0}}}};
  for (const Caso& caso : casos) {
    const std::uint32_t w = caso.w, h = caso.h;
    Doc doc(w, h);
    const std::size_t n = doc.pixeles();
    std::optional<morvex_core::Id> grupo;
    for (std::uint32_t k = 0; k < caso.capas; ++k) {
      if (k == 40) grupo = doc.grupo(0.8f).id;
      const std::uint32_t x0 = (k * 37) % (w - 3), y0 = (k * 53) % (h - 3);
      const std::uint32_t x1 = std::min(w, x0 + 3 + k % 17), y1 = std::min(h, y0 + 2 + k % 11);
      // Mostly opaque boxes, which keep a clear or opaque accumulator steady, and now and then a
      // box of noise, a lower opacity or a mask, after which the walk finds it unsteady.
      std::vector<std::uint8_t> caja(n * 4, 0);
      for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
          std::uint8_t* q = caja.data() + (std::size_t{y} * w + x) * 4;
          q[0] = static_cast<std::uint8_t>(k * 29), q[1] = static_cast<std::uint8_t>(k * 71), q[2] = 200, q[3] = 255;
        }
      Capa& c = doc.raster(k % 11 == 6 ? mancha(w, h, x0, y0, x1, y1, 700 + k) : std::move(caja),
                           static_cast<M>(k % 3 == 0 ? k % morvex_core::kModosFusion : 0), k % 13 == 4 ? 0.75f : 1.0f);
      c.id = id_fijo(900 + k);
      if (grupo && k < 60) c.padre = grupo;
      c.clipping = k % 9 == 5;
      if (k % 17 == 3) c.mascara = doc.mascara(ruido(n, 800 + k));
      // Many layers are held by their tiles as they come, not whole.
      if (caso.capas > 500 && k % 64 == 63) doc.solo_baldosas();
    }
    for (int tiles = caso.capas > 500; tiles < 2; ++tiles) {
      if (tiles) doc.solo_baldosas();
      for (const Reparto& r : caso.repartos) {
        SCOPED_TRACE(std::to_string(caso.capas) + " layers, " + std::to_string(r.hilos) + " threads, " +
                     std::to_string(r.pixeles_ventana) + " pixels a window" + (tiles ? ", read from tiles" : ""));
        // The reference walk: every layer blended over the whole window.
        interno::paseo_completo = true;
        const platform::codecs::RgbaImage referencia = doc.componer(r);
        interno::paseo_completo = false;
        EXPECT_TRUE(doc.componer(r) == referencia);
      }
    }
  }
}

// Stacks of normal layers drawn everywhere (one value each, as a flat fill leaves, and noise),
// some masked or clipped, where every pixel of every layer takes the normal loop's full path.
TEST(Atajos, DenseNormalStacksMatchTheReferenceLoop) {
  struct Caso {
    std::uint32_t w, h;
    Reparto reparto;
  };
  const Caso casos[] = {{203, 61, {1, 0}}, {203, 61, {8, 0}}, {203, 61, {3, 509}}, {9, 31, {2, 5}}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + ", " + std::to_string(c.reparto.hilos) +
                 " threads, " + std::to_string(c.reparto.pixeles_ventana) + " pixels a window");
    Doc doc(c.w, c.h);
    const std::size_t n = doc.pixeles();
    for (int k = 0; k < 10; ++k) {
      Capa& capa = k % 3 == 2 ? doc.raster(ruido(n * 4, 300 + k), M::Normal, 0.85f)
                              : doc.raster(std::vector<std::uint8_t>(n * 4, static_cast<std::uint8_t>(20 * k + 10)));
      if (k == 4) capa.mascara = doc.mascara(ruido(n, 400));
      capa.clipping = k == 7;
    }
    platform::codecs::RgbaImage referencia;
    {
      const ConReferencia con;
      referencia = doc.componer(c.reparto);
    }
    EXPECT_TRUE(doc.componer(c.reparto) == referencia);
  }
}

// A walk whose first layer is an adjustment starts it from a clear accumulator even where the
// thread's buffers hold an earlier window: an inversion over nothing makes every colour white
// under a nil alpha, which a normal layer above never shows.
TEST(Atajos, AnAdjustmentOverNothingStartsFromClear) {
  constexpr std::uint32_t w = 67, h = 23;
  for (const Reparto reparto : {Reparto{1, 97}, Reparto{3, 50}}) {
    SCOPED_TRACE(std::to_string(reparto.hilos) + " threads");
    Doc sucio(w, h);
    sucio.raster(ruido(std::size_t{w} * h * 4, 5));
    sucio.componer(reparto);  // leaves its accumulators in the threads' buffers
    Doc con(w, h), sin(w, h);
    con.ajuste(morvex_core::OpLocal::Invertir{});
    con.raster(ruido(std::size_t{w} * h * 4, 6), M::Normal, 0.7f);
    sin.raster(ruido(std::size_t{w} * h * 4, 6), M::Normal, 0.7f);
    EXPECT_TRUE(con.componer(reparto) == sin.componer(reparto));
    sucio.componer(reparto);
    Doc solo(w, h);
    solo.ajuste(morvex_core::OpLocal::Invertir{});
    EXPECT_TRUE(solo.componer(reparto).pixels == morvex_render::buffer_solido(w, h, {255, 255, 255, 0}));
  }
}

// A drag resumed over the kept accumulators, at the top, in the middle and at the bottom.
TEST(Atajos, ResumedWalksMatchTheReferenceLoop) {
  constexpr std::uint32_t w = 263, h = 141;
  const Doc base = documento_claro(w, h);
  const std::size_t capas = base.lienzo.capas.size();
  for (const Reparto reparto : {Reparto{1, 0}, Reparto{8, 611}})
    for (std::size_t i : {capas - 1, capas / 2, std::size_t{2}, std::size_t{0}}) {
      SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(reparto.hilos) + " threads");
      const Id id = base.lienzo.capas[i].id;
      auto acumulado = AcumuladoBajo::nuevo(base.lienzo, base.store, id, reparto);
      ASSERT_TRUE(acumulado && *acumulado);
      Doc d = base;
      for (float op : {0.25f, 1.0f, 0.0f}) {
        d.lienzo.capas[i].opacidad = op;
        platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
        ASSERT_TRUE((*acumulado)->componer_en(d.lienzo, d.store, img, reparto));
        platform::codecs::RgbaImage referencia;
        {
          const ConReferencia con;
          referencia = d.componer(reparto);
        }
        ASSERT_TRUE(img == referencia) << op;
      }
    }
}

// A canvas whose every layer is hidden (a photo, a group and what it holds, an adjustment) is
// cleared without a walk: the same bytes and counts as a walk over one visible clear layer,
// composed whole, by bands and over areas, old counts taken from a dirty composite.
TEST(Atajos, NothingShownClearsAsAWalkOverClearDoes) {
  constexpr std::uint32_t w = 263, h = 141;
  Doc oculto(w, h);
  oculto.raster(ruido(std::size_t{w} * h * 4, 9)).visible = false;
  const Id g = oculto.grupo().id;
  oculto.raster(ruido(std::size_t{w} * h * 4, 10)).padre = g;
  oculto.lienzo.capas.back().visible = false;
  oculto.lienzo.capas[1].visible = false;
  oculto.ajuste(morvex_core::OpLocal::Invertir{}).visible = false;
  Doc claro = oculto;
  claro.raster(std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0));
  const std::vector<CajaPx> areas = {{0, 0, w, 40}, {10, 40, 200, 141}};
  for (const Reparto reparto : {Reparto{1, 0}, Reparto{8, 611}}) {
    SCOPED_TRACE(std::to_string(reparto.hilos) + " threads");
    platform::codecs::RgbaImage referencia;
    {
      const ConReferencia con;
      referencia = claro.componer(reparto);
    }
    EXPECT_TRUE(oculto.componer(reparto) == referencia);
    EXPECT_TRUE(oculto.componer(reparto) == claro.componer(reparto));
    auto banda = componer_filas(oculto.lienzo, oculto.store, 30, 90, reparto);
    auto banda_ref = componer_filas(claro.lienzo, claro.store, 30, 90, reparto);
    ASSERT_TRUE(banda && banda_ref);
    EXPECT_TRUE(*banda == *banda_ref);
    platform::codecs::RgbaImage a{w, h, ruido(std::size_t{w} * h * 4, 11)}, b = a;
    Cuentas viejas_a{}, nuevas_a{}, viejas_b{}, nuevas_b{};
    ASSERT_TRUE(componer_areas(oculto.lienzo, oculto.store, areas, a, reparto, &viejas_a, &nuevas_a));
    ASSERT_TRUE(componer_areas(claro.lienzo, claro.store, areas, b, reparto, &viejas_b, &nuevas_b));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(viejas_a, viejas_b);
    EXPECT_EQ(nuevas_a, nuevas_b);
  }
}

// A canvas that shows one plain layer (every colour under every alpha, hidden layers beside it)
// gives that layer's bytes without a walk: the same bytes and counts as the full walk with the
// reference loop, composed whole, by bands and over areas, from tiles and from whole buffers.
// Stacks a step away from it (a hair under full opacity, a mask, another mode, inside a group,
// a second layer shown) compose as the walk does too.
TEST(Atajos, ALoneShownLayerIsItsOwnBytes) {
  constexpr std::uint32_t w = 256, h = 256;
  std::vector<std::uint8_t> todos(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &todos[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(255 - x);
      p[2] = static_cast<std::uint8_t>(x * 7 + y), p[3] = static_cast<std::uint8_t>(y);
    }
  struct Caso {
    const char* nombre;
    void (*preparar)(Doc&, const std::vector<std::uint8_t>&);
  };
  const Caso casos[] = {
      {"alone", [](Doc& d, const std::vector<std::uint8_t>& b) { d.raster(b); }},
      {"beside hidden layers", [](Doc& d, const std::vector<std::uint8_t>& b) {
         d.raster(ruido(d.pixeles() * 4, 3)).visible = false;
         const Id g = d.grupo().id;
         d.lienzo.capas.back().visible = false;
         d.raster(ruido(d.pixeles() * 4, 4)).padre = g;
         d.raster(b, M::Normal, 2.0f).clipping = true;
         d.ajuste(morvex_core::OpLocal::Invertir{}).visible = false;
       }},
      {"a hair under full opacity", [](Doc& d, const std::vector<std::uint8_t>& b) { d.raster(b, M::Normal, 0.99999994f); }},
      {"masked", [](Doc& d, const std::vector<std::uint8_t>& b) { d.raster(b).mascara = d.mascara(ruido(d.pixeles(), 5)); }},
      {"multiply", [](Doc& d, const std::vector<std::uint8_t>& b) { d.raster(b, M::Multiplicar); }},
      {"in a group", [](Doc& d, const std::vector<std::uint8_t>& b) {
         const Id g = d.grupo().id;
         d.raster(b).padre = g;
       }},
      {"two shown", [](Doc& d, const std::vector<std::uint8_t>& b) {
         d.raster(b);
         d.raster(ruido(d.pixeles() * 4, 6), M::Normal, 0.5f);
       }},
  };
  const std::vector<CajaPx> areas = {{0, 0, w, 40}, {10, 40, 200, 256}};
  for (const Caso& c : casos)
    for (const Reparto reparto : {Reparto{1, 0}, Reparto{8, 611}})
      for (const bool baldosas : {false, true}) {
        SCOPED_TRACE(std::string(c.nombre) + ", " + std::to_string(reparto.hilos) + " threads" +
                     (baldosas ? ", tiles" : ""));
        Doc d(w, h);
        c.preparar(d, todos);
        if (baldosas) d.solo_baldosas();
        platform::codecs::RgbaImage referencia;
        std::optional<platform::codecs::RgbaImage> banda_ref;
        platform::codecs::RgbaImage ref_areas{w, h, ruido(std::size_t{w} * h * 4, 11)};
        Cuentas viejas_ref{}, nuevas_ref{};
        {
          const ConReferencia con;
          interno::paseo_completo = true;
          referencia = d.componer(reparto);
          if (auto b = componer_filas(d.lienzo, d.store, 30, 90, reparto)) banda_ref = std::move(*b);
          EXPECT_TRUE(componer_areas(d.lienzo, d.store, areas, ref_areas, reparto, &viejas_ref, &nuevas_ref));
          interno::paseo_completo = false;
        }
        EXPECT_TRUE(d.componer(reparto) == referencia);
        const auto banda = componer_filas(d.lienzo, d.store, 30, 90, reparto);
        ASSERT_TRUE(banda && banda_ref);
        EXPECT_TRUE(*banda == *banda_ref);
        platform::codecs::RgbaImage img{w, h, ruido(std::size_t{w} * h * 4, 11)};
        Cuentas viejas{}, nuevas{};
        ASSERT_TRUE(componer_areas(d.lienzo, d.store, areas, img, reparto, &viejas, &nuevas));
        EXPECT_TRUE(img == ref_areas);
        EXPECT_EQ(viejas, viejas_ref);
        EXPECT_EQ(nuevas, nuevas_ref);
      }
  // A buffer that is not there is the walk's error.
  Doc falta(w, h);
  falta.raster(todos).hash = Digest{1};
  const auto r = morvex_render::componer(falta.lienzo, falta.store);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<Error::BufferFaltante>(r.error())) << r.error().mensaje();
}
