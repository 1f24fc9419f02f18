// The editor's resident memory with a large photograph open in its window, read from /proc:
// the canvas limit's pictures fit in the memory the README states per megapixel. The pictures
// are one colour, written row by row at test time (a few megabytes at most each), so that neither
// the test nor the files need the memory the editor is measured for. The bounds are those of the
// structures of the canvas's size: the layer, the composite and whatever whole copies and
// conversions of them the window keeps. Memory only: no timing.
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "../ventana_x_base.hpp"

namespace morvex::prueba_x {
namespace {

namespace fs = std::filesystem;

void trozo(std::ofstream& f, const char tipo[4], const std::vector<std::uint8_t>& datos) {
  const std::uint32_t n = std::uint32_t(datos.size());
  const std::array<std::uint8_t, 4> largo{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                          std::uint8_t(n)};
  f.write(reinterpret_cast<const char*>(largo.data()), 4);
  f.write(tipo, 4);
  f.write(reinterpret_cast<const char*>(datos.data()), std::streamsize(datos.size()));
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(tipo), 4);
  crc = crc32(crc, datos.data(), uInt(datos.size()));
  const std::array<std::uint8_t, 4> c{std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                      std::uint8_t(crc)};
  f.write(reinterpret_cast<const char*>(c.data()), 4);
}

// An opaque W × H RGB PNG of one colour, deflated a row at a time; at the fastest level, which
// takes a quarter of the best one's time for four times its (small) size.
void png_de_un_color(const fs::path& ruta, std::uint32_t W, std::uint32_t H, std::array<std::uint8_t, 3> rgb) {
  std::ofstream f(ruta, std::ios::binary);
  f.write("\x89PNG\r\n\x1a\n", 8);
  std::vector<std::uint8_t> ihdr{std::uint8_t(W >> 24), std::uint8_t(W >> 16), std::uint8_t(W >> 8), std::uint8_t(W),
                                 std::uint8_t(H >> 24), std::uint8_t(H >> 16), std::uint8_t(H >> 8), std::uint8_t(H),
                                 8, 2, 0, 0, 0};
  trozo(f, "IHDR", ihdr);
  std::vector<std::uint8_t> fila(1 + std::size_t{W} * 3);
  fila[0] = 0;
  for (std::size_t x = 0; x < W; ++x) std::memcpy(&fila[1 + 3 * x], rgb.data(), 3);
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 1), Z_OK);
  std::vector<std::uint8_t> salida(1 << 16), idat;
  auto bombear = [&](int flush) {
    do {
      z.next_out = salida.data();
      z.avail_out = uInt(salida.size());
      deflate(&z, flush);
      idat.insert(idat.end(), salida.data(), salida.data() + (salida.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  for (std::uint32_t y = 0; y < H; ++y) {
    z.next_in = fila.data();
    z.avail_in = uInt(fila.size());
    bombear(Z_NO_FLUSH);
  }
  bombear(Z_FINISH);
  deflateEnd(&z);
  trozo(f, "IDAT", idat);
  trozo(f, "IEND", {});
}

// VmRSS and VmHWM of the process, in bytes (0 when it is gone).
std::pair<std::uint64_t, std::uint64_t> memoria_de(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::uint64_t rss = 0, hwm = 0;
  for (std::string l; std::getline(f, l);) {
    if (l.rfind("VmRSS:", 0) == 0) rss = std::stoull(l.substr(6)) * 1024;
    if (l.rfind("VmHWM:", 0) == 0) hwm = std::stoull(l.substr(6)) * 1024;
  }
  return {rss, hwm};
}

class MemoriaVentana : public VentanaX {
 protected:
  struct Medida {
    std::uint64_t rss = 0, hwm = 0;
    bool visto = false;
  };
  // The editor opening `foto`, its memory once the picture is on screen and the size settles.
  Medida abrir(const fs::path& dir, const fs::path& foto, Rgb color) {
    auto e = env();
    e.push_back("XDG_RUNTIME_DIR=" + dir.string());
    tk::Child app({MORVEX_EXE, foto.string()}, e);
    Medida m;
    const Ventana w = buscar();
    if (w.id == 0) {
      app.finish();
      return m;
    }
    const int cx = w.x + kLienzoX + kLienzoW / 2, cy = w.y + kLienzoY + kLienzoH / 2;
    const auto shot = esperar([&](const std::vector<std::uint8_t>& s) { return distancia(pixel(s, cx, cy), color) <= 2; });
    m.visto = distancia(pixel(shot, cx, cy), color) <= 2;
    // Settled: the size has moved by less than a few mebibytes over a second (the idle trim
    // comes a second after the last activity), or twenty seconds have gone by.
    std::uint64_t antes = memoria_de(app.pid()).first;
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const auto ahora = memoria_de(app.pid()).first;
      const bool quieto = (ahora > antes ? ahora - antes : antes - ahora) < (std::uint64_t{4} << 20);
      antes = ahora;
      if (quieto && i >= 2) break;
    }
    std::tie(m.rss, m.hwm) = memoria_de(app.pid());
    cerrar(w, app);
    return m;
  }
};

TEST_F(MemoriaVentana, UnaFotoDelLimiteCabeEnLaMemoriaQueDiceElReadme) {
  char plantilla[] = "/tmp/morvex-memoria-XXXXXX";
  ASSERT_NE(mkdtemp(plantilla), nullptr);
  const fs::path dir = plantilla;
  struct Caso {
    std::uint32_t w, h;
  };
  // A 100-megapixel camera's picture, and the largest square the limit of 2^28 pixels takes
  // (past the Vulkan image side of the software device).
  for (const Caso c : {Caso{11648, 8736}, Caso{16384, 16384}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const fs::path foto = dir / ("foto-" + std::to_string(c.w) + ".png");
    png_de_un_color(foto, c.w, c.h, {200, 40, 90});
    const Medida m = abrir(dir, foto, {200, 40, 90});
    fs::remove(foto);
    ASSERT_TRUE(m.visto) << "the picture never showed";
    const double px = double(c.w) * c.h;
    // The empty window takes about 150 MiB; the layer (whole as loaded, tiles after its first
    // edit) and the composite 4 bytes a pixel each, the canvas view's levels a few megabytes.
    // Before the view stopped converting the picture whole and the store stopped keeping a
    // second copy of the layer between edits, the window held 13.5 bytes a pixel.
    const double base = 400.0 * (1 << 20);
    EXPECT_LE(double(m.rss), base + 9.0 * px) << "resident " << (m.rss >> 20) << " MiB";
    EXPECT_LE(double(m.hwm), base + 13.0 * px) << "peak " << (m.hwm >> 20) << " MiB";
    std::printf("%ux%u: resident %llu MiB, peak %llu MiB\n", c.w, c.h, (unsigned long long)(m.rss >> 20),
                (unsigned long long)(m.hwm >> 20));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace morvex::prueba_x
