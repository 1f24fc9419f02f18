// PNG writing of our own, so that the image can be deflated on several threads. The rows are
// filtered as libpng does by default (all five filters, the one with the least sum of signed
// bytes wins) and deflated with its settings (level 6, Z_FILTERED). The stream is cut into
// bands of rows, each deflated on its own: primed with the last 32 KiB of the band before as
// its dictionary and ended with a sync flush (the last one finishes the stream), so the bands
// join into one ordinary zlib stream whose Adler-32 is combined from theirs. The bands depend
// on the image alone, never on the thread count, so the file is the same for any count.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal.hpp"
#include "png_filtro.hpp"
#include "platform/sys.hpp"

namespace platform::codecs {
namespace {

constexpr std::uint64_t kPngMaxSide = 0x7FFFFFFF;
constexpr std::size_t kDictionary = 32768;
constexpr std::size_t kIdatChunk = std::size_t{1} << 20;
constexpr unsigned kMaxThreads = 64;

struct Banda {
  std::uint32_t y0 = 0, y1 = 0;
  std::vector<std::uint8_t> deflate;  // raw deflate blocks
  uLong adler = 1;
  uLong largo = 0;  // filtered bytes
};

// What one thread keeps from band to band: the filtered rows and the deflate state, reset
// rather than made anew (a reset stream writes what a fresh one would).
struct Taller {
  std::vector<std::uint8_t> datos, scratch;
  z_stream z{};
  bool abierto = false;
  Taller() = default;
  Taller(const Taller&) = delete;
  Taller& operator=(const Taller&) = delete;
  ~Taller() {
    if (abierto) deflateEnd(&z);
  }
  bool preparar() {
    if (abierto) return deflateReset(&z) == Z_OK;
    abierto = deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_FILTERED) == Z_OK;
    return abierto;
  }
};

// Filters and deflates one band; answers false when zlib fails. Row y of the image is at
// rgba + (y − y_rgba) · width · 4, for the band's rows and those its dictionary and first
// filter read above it.
bool comprimir(const std::uint8_t* rgba, std::uint32_t y_rgba, std::uint32_t width, Banda& b, bool ultima,
               Taller& t) {
  const std::size_t n = std::size_t{width} * 4;
  const std::size_t fila = n + 1;
  // The dictionary: the filtered tail of the band before, refiltered here (filtering a row
  // reads only the image), so bands need nothing from each other.
  const std::uint32_t filas_dic =
      b.y0 == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(b.y0, (kDictionary + fila - 1) / fila));
  const std::size_t largo = fila * (filas_dic + (b.y1 - b.y0));
  // Grown, never shrunk: the bands after reuse it, already touched.
  if (t.datos.size() < largo) t.datos.resize(largo);
  std::uint8_t* datos = t.datos.data();
  for (std::uint32_t y = b.y0 - filas_dic; y < b.y1; ++y) {
    const std::uint8_t* row = rgba + std::size_t{y - y_rgba} * n;
    detail::filtrar_fila_de(row, y > 0 ? row - n : nullptr, n, datos + fila * (y - (b.y0 - filas_dic)), t.scratch);
  }
  const std::size_t inicio = fila * filas_dic;
  const std::size_t dic = std::min(kDictionary, inicio);

  if (!t.preparar()) return false;
  z_stream& z = t.z;
  if (dic > 0 && deflateSetDictionary(&z, datos + inicio - dic, static_cast<uInt>(dic)) != Z_OK) return false;
  b.largo = static_cast<uLong>(largo - inicio);
  b.adler = detail::adler32_rapido(1, datos + inicio, b.largo);
  b.deflate.resize(deflateBound(&z, b.largo) + 64);
  z.next_in = datos + inicio;
  z.avail_in = static_cast<uInt>(b.largo);
  std::size_t escrito = 0;
  for (;;) {
    z.next_out = b.deflate.data() + escrito;
    z.avail_out = static_cast<uInt>(b.deflate.size() - escrito);
    const int r = deflate(&z, ultima ? Z_FINISH : Z_SYNC_FLUSH);
    escrito = b.deflate.size() - z.avail_out;
    if (r == Z_STREAM_ERROR) return false;
    // Done: the stream finished, or every byte flushed with room to spare.
    if (ultima ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
    b.deflate.resize(b.deflate.size() * 2);
  }
  b.deflate.resize(escrito);
  return true;
}

void be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24), p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8), p[3] = static_cast<std::uint8_t>(v);
}

// A chunk whose data already sits at p + 8: its length and type before it, its CRC after.
// Answers the bytes it took.
std::size_t enmarcar(std::uint8_t* p, const char type[4], std::size_t n) {
  be32(p, static_cast<std::uint32_t>(n));
  std::memcpy(p + 4, type, 4);
  be32(p + 8 + n, static_cast<std::uint32_t>(crc32(0, p + 4, static_cast<uInt>(n + 4))));
  return n + 12;
}

// Runs trabajo(k, h) for every k < total on `hilos` threads (this one among them, h the
// thread's index below hilos), each k once, started in increasing order; all joined before it
// returns. The first exception is kept and
// rethrown; answers false when some job answered false, after which no new job starts.
template <typename F>
bool repartir(std::size_t total, unsigned hilos, F&& trabajo) {
  std::atomic<std::size_t> siguiente{0};
  std::atomic<bool> fallo{false};
  std::exception_ptr excepcion;
  std::mutex mutex;
  auto trabajar = [&](unsigned h) {
    try {
      for (;;) {
        const std::size_t k = siguiente.fetch_add(1);
        if (k >= total || fallo.load()) return;
        if (!trabajo(k, h)) fallo = true;
      }
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!excepcion) excepcion = std::current_exception();
      fallo = true;
    }
  };
  hilos = static_cast<unsigned>(std::min<std::size_t>(hilos, total));
  {
    std::vector<std::jthread> ayudantes;
    try {
      for (unsigned i = 1; i < hilos; ++i) ayudantes.emplace_back(trabajar, i);
    } catch (const std::system_error&) {
      // Fewer threads than asked: the ones there are do all the jobs.
    }
    trabajar(0);
  }
  if (excepcion) std::rethrow_exception(excepcion);
  return !fallo;
}

// The bands of rows, which depend on the image's size alone.
std::vector<Banda> bandas_de(std::uint32_t width, std::uint32_t height, const PngOptions& options) {
  // zlib counts in 32 bits: a band is kept well below that whatever is asked.
  const std::uint64_t fila = std::uint64_t{width} * 4 + 1;
  const std::uint64_t pedido = options.band_bytes ? options.band_bytes : kPngBandBytes;
  const std::uint64_t tope = std::uint64_t{1} << 30;
  const std::uint64_t filas = std::max<std::uint64_t>(1, std::min(pedido, tope) / fila);
  std::vector<Banda> bandas;
  for (std::uint64_t y = 0; y < height; y += filas)
    bandas.push_back(Banda{static_cast<std::uint32_t>(y),
                           static_cast<std::uint32_t>(std::min<std::uint64_t>(height, y + filas)),
                           {}, 1, 0});
  return bandas;
}

unsigned hilos_de(const PngOptions& options) {
  return options.threads ? std::min(options.threads, kMaxThreads) : std::min(platform::sys::usable_cores(), kMaxThreads);
}

// The rows above a band that its compression reads: the dictionary's and the first filter's.
std::uint32_t filas_previas(std::uint32_t width, std::uint32_t y0) {
  const std::uint64_t fila = std::uint64_t{width} * 4 + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(y0, (kDictionary + fila - 1) / fila + 1));
}

// The IDAT chunks of a zlib stream handed over in pieces: kIdatChunk bytes each, the last one
// shorter, as the whole-picture writer lays them out.
class Idat {
 public:
  explicit Idat(const ByteWriter& write) : write_(write) { trozo_.reserve(8 + kIdatChunk + 4); }
  bool poner(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      if (trozo_.empty()) trozo_.resize(8);
      const std::size_t m = std::min(n, 8 + kIdatChunk - trozo_.size());
      trozo_.insert(trozo_.end(), p, p + m);
      p += m, n -= m;
      if (trozo_.size() == 8 + kIdatChunk && !vaciar()) return false;
    }
    return true;
  }
  bool terminar() { return trozo_.empty() || vaciar(); }

 private:
  bool vaciar() {
    const std::size_t n = trozo_.size() - 8;
    trozo_.resize(trozo_.size() + 4);
    enmarcar(trozo_.data(), "IDAT", n);
    const bool ok = write_(trozo_);
    trozo_.clear();
    return ok;
  }
  const ByteWriter& write_;
  std::vector<std::uint8_t> trozo_;
};

}  // namespace

std::expected<void, Error> encode_png_rows(std::uint32_t width, std::uint32_t height, const RowSource& rows,
                                           const ByteWriter& write, const PngOptions& options) {
  using detail::error;
  if (auto e = detail::check_encodable_size(width, height, "png", kPngMaxSide)) return std::unexpected(*e);
  try {
    std::vector<Banda> bandas = bandas_de(width, height, options);
    const unsigned hilos = static_cast<unsigned>(std::min<std::size_t>(hilos_de(options), bandas.size()));
    std::vector<Taller> talleres(hilos);
    static constexpr std::uint8_t kFirma[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t cabecera[8 + 25];
    std::memcpy(cabecera, kFirma, 8);
    be32(&cabecera[16], width);
    be32(&cabecera[20], height);
    const std::uint8_t ihdr[5] = {8, 6, 0, 0, 0};
    std::memcpy(&cabecera[24], ihdr, 5);
    enmarcar(&cabecera[8], "IHDR", 13);
    const auto fallo_escritura = [] { return std::unexpected(error(Error::Kind::Encode, "png: no se pudo escribir")); };
    if (!write(cabecera)) return fallo_escritura();
    Idat idat(write);
    static constexpr std::uint8_t kCabeceraZ[2] = {0x78, 0x9C};
    if (!idat.poner(kCabeceraZ, 2)) return fallo_escritura();
    uLong adler = adler32(0, nullptr, 0);
    // As many bands at a time as there are threads: their rows asked at once, the rows above the
    // first that the group's compression reads with them.
    for (std::size_t g = 0; g < bandas.size(); g += hilos) {
      const std::size_t fin = std::min(bandas.size(), g + hilos);
      const std::uint32_t y0 = bandas[g].y0 - filas_previas(width, bandas[g].y0), y1 = bandas[fin - 1].y1;
      const std::uint8_t* filas = rows(y0, y1 - y0);
      if (!filas) return std::unexpected(error(Error::Kind::Encode, "png: filas no disponibles"));
      const bool ok = repartir(fin - g, hilos, [&](std::size_t k, unsigned h) {
        return comprimir(filas, y0, width, bandas[g + k], g + k + 1 == bandas.size(), talleres[h]);
      });
      if (!ok) return std::unexpected(error(Error::Kind::Encode, "png: deflate falló"));
      for (std::size_t k = g; k < fin; ++k) {
        Banda& b = bandas[k];
        adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.largo));
        if (!idat.poner(b.deflate.data(), b.deflate.size())) return fallo_escritura();
        std::vector<std::uint8_t>().swap(b.deflate);
      }
    }
    std::uint8_t cola[4];
    be32(cola, static_cast<std::uint32_t>(adler));
    if (!idat.poner(cola, 4) || !idat.terminar()) return fallo_escritura();
    std::uint8_t iend[12];
    enmarcar(iend, "IEND", 0);
    if (!write(iend)) return fallo_escritura();
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(error(Error::Kind::Encode, "png: sin memoria"));
  }
}

std::expected<std::vector<std::uint8_t>, Error> encode_png(std::span<const std::uint8_t> rgba,
                                                           std::uint32_t width,
                                                           std::uint32_t height) {
  return encode_png(rgba, width, height, PngOptions{});
}

std::expected<std::vector<std::uint8_t>, Error> encode_png(std::span<const std::uint8_t> rgba,
                                                           std::uint32_t width,
                                                           std::uint32_t height,
                                                           const PngOptions& options) {
  using detail::error;
  if (auto e = detail::check_encodable(rgba, width, height, "png", kPngMaxSide))
    return std::unexpected(*e);
  try {
    std::vector<Banda> bandas = bandas_de(width, height, options);
    unsigned hilos = hilos_de(options);
    hilos = static_cast<unsigned>(std::min<std::size_t>(hilos, bandas.size()));
    std::vector<Taller> talleres(hilos);  // one a thread
    const bool ok = repartir(bandas.size(), hilos, [&](std::size_t k, unsigned h) {
      return comprimir(rgba.data(), 0, width, bandas[k], k + 1 == bandas.size(), talleres[h]);
    });
    if (!ok) return std::unexpected(error(Error::Kind::Encode, "png: deflate falló"));
    talleres.clear();

    // The zlib stream: its header, the bands, the Adler-32; laid out in IDAT chunks of
    // kIdatChunk bytes straight into the file, each chunk copied and checked on its own.
    struct Trozo {
      const std::uint8_t* p;
      std::size_t n, en;  // bytes, and where they start in the zlib stream
    };
    static constexpr std::uint8_t kCabeceraZ[2] = {0x78, 0x9C};  // deflate, 32 KiB window; default level
    uLong adler = adler32(0, nullptr, 0);
    for (const Banda& b : bandas) adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.largo));
    std::uint8_t cola[4];
    be32(cola, static_cast<std::uint32_t>(adler));
    std::vector<Trozo> trozos;
    trozos.reserve(bandas.size() + 2);
    std::size_t zlargo = 0;
    auto poner = [&](const std::uint8_t* p, std::size_t n) {
      if (n) trozos.push_back({p, n, zlargo});
      zlargo += n;
    };
    poner(kCabeceraZ, 2);
    for (const Banda& b : bandas) poner(b.deflate.data(), b.deflate.size());
    poner(cola, 4);

    static constexpr std::uint8_t kFirma[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::size_t kAntes = 8 + 25;  // the signature and IHDR
    const std::size_t chunks = (zlargo + kIdatChunk - 1) / kIdatChunk;
    std::vector<std::uint8_t> out(kAntes + zlargo + 12 * chunks + 12);
    std::memcpy(out.data(), kFirma, 8);
    be32(&out[16], width);
    be32(&out[20], height);
    const std::uint8_t ihdr[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, adaptive, no interlace
    std::memcpy(&out[24], ihdr, 5);
    enmarcar(&out[8], "IHDR", 13);
    repartir(chunks, hilos, [&](std::size_t j, unsigned) {
      const std::size_t z0 = j * kIdatChunk, z1 = std::min(zlargo, z0 + kIdatChunk);
      std::uint8_t* p = &out[kAntes + j * (kIdatChunk + 12)];
      auto t = std::upper_bound(trozos.begin(), trozos.end(), z0,
                                [](std::size_t z, const Trozo& x) { return z < x.en; }) - 1;
      for (std::size_t z = z0; z < z1; ++t) {
        const std::size_t desde = z - t->en, m = std::min(t->n - desde, z1 - z);
        std::memcpy(p + 8 + (z - z0), t->p + desde, m);
        z += m;
      }
      enmarcar(p, "IDAT", z1 - z0);
      return true;
    });
    enmarcar(&out[out.size() - 12], "IEND", 0);
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(error(Error::Kind::Encode, "png: sin memoria"));
  }
}

}  // namespace platform::codecs
