#include "morvex_paint/bandas.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "morvex_paint/geometria.hpp"
#include "referencias.hpp"

namespace {

using namespace morvex_paint;

// Every row is handed out exactly once, in consecutive bands, whatever the split; a small image
// stays on the calling thread.
TEST(EnBandas, CadaFilaUnaVez) {
  struct Caso {
    std::uint64_t filas, pixeles;
    unsigned hilos;
    bool en_el_llamador;
  };
  for (const Caso c : {Caso{601, 601 * 601, 8, false}, Caso{7, 1 << 20, 3, false}, Caso{3, 1 << 20, 8, false},
                       Caso{1, 1 << 20, 8, true}, Caso{601, 1000, 8, true}, Caso{5000, 1 << 22, 1, true}}) {
    std::vector<int> vistas(c.filas, 0);
    std::mutex mutex;
    bool fuera = false;
    const auto llamador = std::this_thread::get_id();
    en_bandas(c.filas, c.pixeles, [&](std::uint64_t desde, std::uint64_t hasta) {
      const std::lock_guard lock(mutex);
      fuera = fuera || std::this_thread::get_id() != llamador;
      for (std::uint64_t y = desde; y < hasta; ++y) ++vistas[y];
    }, c.hilos);
    EXPECT_EQ(vistas, std::vector<int>(c.filas, 1)) << c.filas << " rows, " << c.hilos << " threads";
    if (c.en_el_llamador) {
      EXPECT_FALSE(fuera) << c.filas << " rows, " << c.pixeles << " pixels";
    }
  }
  // Nothing to do: never called.
  en_bandas(0, 1 << 20, [](std::uint64_t, std::uint64_t) { FAIL(); });
}

TEST(EnBandas, ElTopeDelHiloYLaExcepcion) {
  std::atomic<int> bandas{0};
  {
    const HilosEnBandas uno(1);
    en_bandas(600, 1 << 20, [&](std::uint64_t, std::uint64_t) { ++bandas; });
  }
  EXPECT_EQ(bandas.load(), 1);
  // A band that throws on another thread: the others end, and the caller gets the exception.
  std::atomic<int> terminadas{0};
  EXPECT_THROW(en_bandas(600, 1 << 20,
                         [&](std::uint64_t desde, std::uint64_t) {
                           if (desde > 0) throw std::runtime_error("banda");
                           ++terminadas;
                         },
                         4),
               std::runtime_error);
  EXPECT_EQ(terminadas.load(), 1);
}

// out(x', y') of a clockwise turn is in(y', H − 1 − x'); anticlockwise in(W − 1 − y', x').
Bytes girar_a_mano(const Bytes& b, std::uint32_t w, std::uint32_t h, std::uint32_t bpp, bool horario) {
  Bytes out(b.size());
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t d = horario ? x * h + (h - 1 - y) : (w - 1 - x) * h + y;
      for (std::size_t k = 0; k < bpp; ++k) out[d * bpp + k] = b[(y * w + x) * bpp + k];
    }
  return out;
}

// The buffer cut into tiles of `lado` (the edge ones short), each copied into rows padded by
// three bytes, as a tile store holds them apart from one another.
struct Teselado {
  std::vector<Bytes> copias;
  std::vector<Pieza> piezas;
};
Teselado teselar(const Bytes& b, std::uint32_t w, std::uint32_t h, std::uint32_t bpp, std::uint32_t lado) {
  Teselado t;
  for (std::uint32_t y0 = 0; y0 < h; y0 += lado)
    for (std::uint32_t x0 = 0; x0 < w; x0 += lado) {
      const std::uint32_t x1 = std::min(w, x0 + lado), y1 = std::min(h, y0 + lado);
      const std::size_t paso = std::size_t{x1 - x0} * bpp + 3;
      Bytes c(paso * (y1 - y0), 0xEE);
      for (std::uint32_t y = y0; y < y1; ++y)
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + x0) * bpp), (x1 - x0) * bpp,
                    c.begin() + static_cast<std::ptrdiff_t>((y - y0) * paso));
      t.copias.push_back(std::move(c));
      t.piezas.push_back(Pieza{x0, y0, x1, y1, t.copias.back().data(), paso});
    }
  for (std::size_t i = 0; i < t.piezas.size(); ++i) t.piezas[i].datos = t.copias[i].data();
  return t;
}

// Images large enough to be split, with uneven sides: one pass, bands on several threads and
// tiled pieces all give the turn made by hand.
TEST(RotarPiezas, EnBandasYEnTeselasComoAMano) {
  std::mt19937 rng(68);
  struct Caso {
    std::uint32_t w, h, bpp;
  };
  for (const Caso c : {Caso{613, 457, 4}, Caso{601, 601, 1}, Caso{1031, 263, 3}}) {
    const Bytes b = prueba::aleatorios(rng, std::size_t{c.w} * c.h * c.bpp);
    const Teselado t = teselar(b, c.w, c.h, c.bpp, 256);
    for (bool horario : {true, false}) {
      const Bytes esperado = girar_a_mano(b, c.w, c.h, c.bpp, horario);
      Bytes una;
      {
        const HilosEnBandas uno(1);
        una = horario ? rotar_buffer_90_cw_bpp(b, c.w, c.h, c.bpp) : rotar_buffer_90_ccw_bpp(b, c.w, c.h, c.bpp);
      }
      EXPECT_EQ(una, esperado) << c.w << "x" << c.h << " bpp " << c.bpp;
      for (unsigned hilos : {3u, 7u}) {
        const HilosEnBandas tope(hilos);
        EXPECT_EQ(horario ? rotar_buffer_90_cw_bpp(b, c.w, c.h, c.bpp) : rotar_buffer_90_ccw_bpp(b, c.w, c.h, c.bpp),
                  esperado)
            << c.w << "x" << c.h << " bpp " << c.bpp << ", " << hilos << " threads";
        EXPECT_EQ(rotar_piezas_90(t.piezas, c.w, c.h, c.bpp, horario), esperado)
            << "tiles, " << c.w << "x" << c.h << " bpp " << c.bpp << ", " << hilos << " threads";
      }
    }
  }
}

// What no piece covers reads as zeros; a piece reaching past the image is cut to it.
TEST(RotarPiezas, HuecosYPiezasQueSeSalen) {
  std::mt19937 rng(5);
  const Bytes b = prueba::aleatorios(rng, 6 * 4 * 4);
  Teselado t = teselar(b, 6, 4, 4, 3);  // tiles (0..3, 3..6) × (0..3, 3..4)
  t.piezas.erase(t.piezas.begin() + 1);  // the top-right tile is missing
  Bytes sin = b;
  for (std::size_t y = 0; y < 3; ++y) std::fill_n(sin.begin() + static_cast<std::ptrdiff_t>((y * 6 + 3) * 4), 12, 0);
  EXPECT_EQ(rotar_piezas_90(t.piezas, 6, 4, 4, true), girar_a_mano(sin, 6, 4, 4, true));
  const Pieza grande{0, 0, 9, 9, b.data(), 6 * 4};  // says 9 × 9 over a 6 × 4 image
  EXPECT_EQ(rotar_piezas_90({&grande, 1}, 6, 4, 4, false), girar_a_mano(b, 6, 4, 4, false));
}

TEST(RecortarPiezas, EnTeselasComoElBufferEntero) {
  std::mt19937 rng(69);
  struct Caso {
    std::uint32_t w, h, bpp, x0, y0, x1, y1;
  };
  for (const Caso c : {Caso{1000, 700, 4, 3, 5, 997, 611}, Caso{777, 1001, 1, 256, 0, 513, 1001},
                       Caso{300, 300, 4, 250, 250, 400, 400}, Caso{300, 300, 4, 300, 0, 310, 5}}) {
    const Bytes b = prueba::aleatorios(rng, std::size_t{c.w} * c.h * c.bpp);
    const Bytes esperado = recortar_buffer_bpp(b, c.w, c.x0, c.y0, c.x1, c.y1, c.bpp);
    const Teselado t = teselar(b, c.w, c.h, c.bpp, 256);
    for (unsigned hilos : {1u, 5u}) {
      const HilosEnBandas tope(hilos);
      EXPECT_EQ(recortar_piezas(t.piezas, c.w, c.h, c.bpp, c.x0, c.y0, c.x1, c.y1), esperado)
          << c.w << "x" << c.h << " [" << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1 << "), " << hilos
          << " threads";
    }
  }
}

}  // namespace
