// The PSD file made a channel band at a time, and the export worker that writes it as it is made.
#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "escritura.hpp"
#include "foreign_psd/export.hpp"
#include "morvex_render/componer.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace foreign_psd {

namespace {

using morvex_core::Capa;
using morvex_core::Digest;
using morvex_core::Lienzo;
using morvex_tiles::AlmacenEnMemoria;
using E = ExportPsdError;

// A tiled buffer is weighed by its mosaic and later rebuilt into a copy that goes away after
// use, rather than kept in the store: the file would otherwise be joined by a second set of
// layer images. Buffers held otherwise go through `traer`, which answers what it holds.
bool tiles_del_lienzo(const AlmacenEnMemoria& almacen, const Digest& hash, std::uint32_t w,
                      std::uint32_t h) {
  const morvex_tiles::Mosaico* m = almacen.mosaico(hash);
  return m && m->ancho == w && m->alto == h && m->bpp == 4;
}

std::optional<std::uint64_t> bytes_capa(AlmacenEnMemoria& almacen, const Digest& hash,
                                        std::uint32_t w, std::uint32_t h) {
  if (const auto m = almacen.obtener(hash)) return m->size();
  if (tiles_del_lienzo(almacen, hash, w, h)) return std::uint64_t{w} * h * 4;
  if (const auto t = almacen.traer(hash)) return t->size();
  return std::nullopt;
}

// The file's bytes gathered a few mebibytes at a time and handed to the writer: the layers go
// out one channel band after another, and nothing the size of the file is ever held.
class Salida {
 public:
  explicit Salida(const platform::sys::ChunkWriter& write) : write_(write) { buf_.reserve(kTrozo + 64); }
  std::vector<std::uint8_t>& buf() { return buf_; }
  std::uint64_t largo() const { return escritos_ + buf_.size(); }
  bool quiza_vaciar() { return buf_.size() < kTrozo || vaciar(); }
  bool vaciar() {
    if (buf_.empty()) return true;
    escritos_ += buf_.size();
    const bool ok = write_(buf_);
    buf_.clear();
    return ok;
  }

 private:
  static constexpr std::size_t kTrozo = std::size_t{4} << 20;
  const platform::sys::ChunkWriter& write_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t escritos_ = 0;
};

// Rows per band of a layer or of the merged image read for one channel: about 4 MiB of RGBA.
std::uint32_t filas_banda(std::uint32_t w) {
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{4} << 20) / (std::uint64_t{w} * 4)));
}

// Appends channel k of n RGBA pixels.
void canal(std::vector<std::uint8_t>& out, const std::uint8_t* rgba, std::uint64_t n, std::size_t k) {
  const std::size_t inicio = out.size();
  out.resize(inicio + n);
  std::uint8_t* dst = out.data() + inicio;
  for (std::uint64_t i = 0; i < n; ++i) dst[i] = rgba[i * 4 + k];
}

// The rows of an image a band at a time: `banda(y0, y1)` answers rows y0 … y1−1 of RGBA, or an
// error that ends the file.
using Bandas = std::function<std::expected<std::span<const std::uint8_t>, E>(std::uint32_t, std::uint32_t)>;

// Channels `canales` of the image, each a plane of its own after `cabecera` (the compression
// word, or nothing), read a band at a time.
std::expected<bool, E> planos(Salida& s, std::uint32_t w, std::uint32_t h, std::size_t canales, bool cabecera,
                              const Bandas& banda) {
  const std::uint32_t paso = filas_banda(w);
  for (std::size_t k = 0; k < canales; ++k) {
    if (cabecera) export_::be16(s.buf(), 0);  // raw
    for (std::uint32_t y = 0; y < h; y += paso) {
      const std::uint32_t y1 = std::min(h, y + paso);
      auto px = banda(y, y1);
      if (!px) return std::unexpected(std::move(px.error()));
      canal(s.buf(), px->data(), std::uint64_t{w} * (y1 - y), k);
      if (!s.quiza_vaciar()) return false;
    }
  }
  return true;
}

// The bands of a layer's buffer: views of it when it is held whole, copies of its tiles' rows
// otherwise.
Bandas bandas_capa(AlmacenEnMemoria& almacen, const Capa& capa, std::uint32_t w, std::uint32_t h,
                   std::vector<std::uint8_t>& copia) {
  const Digest& hash = capa.hash;
  std::span<const std::uint8_t> entera;
  if (const auto m = almacen.obtener(hash))
    entera = *m;
  else if (!tiles_del_lienzo(almacen, hash, w, h))
    if (const auto t = almacen.traer(hash)) entera = *t;
  return [&almacen, &capa, hash, w, h, entera, &copia](std::uint32_t y0, std::uint32_t y1)
             -> std::expected<std::span<const std::uint8_t>, E> {
    if (!entera.empty()) return entera.subspan(std::size_t{y0} * w * 4, std::size_t{y1 - y0} * w * 4);
    auto r = almacen.region(hash, morvex_tiles::Ventana{0, y0, w, y1, w, h}, 4);
    if (!r) return std::unexpected(E::BufferFaltante{capa.nombre});  // a tile went missing
    copia = std::move(*r);
    return std::span<const std::uint8_t>(copia);
  };
}

// A layer's mask (one byte a pixel), as bandas_capa reads its colour.
std::optional<std::uint64_t> bytes_mascara(AlmacenEnMemoria& almacen, const Digest& hash, std::uint32_t w,
                                           std::uint32_t h) {
  if (const auto m = almacen.obtener(hash)) return m->size();
  const morvex_tiles::Mosaico* t = almacen.mosaico(hash);
  if (t && t->ancho == w && t->alto == h && t->bpp == 1) return std::uint64_t{w} * h;
  if (const auto b = almacen.traer(hash)) return b->size();
  return std::nullopt;
}

Bandas bandas_mascara(AlmacenEnMemoria& almacen, const Capa& capa, std::uint32_t w, std::uint32_t h,
                      std::vector<std::uint8_t>& copia) {
  const Digest hash = *capa.mascara;
  std::span<const std::uint8_t> entera;
  if (const auto m = almacen.obtener(hash)) entera = *m;
  else if (const morvex_tiles::Mosaico* t = almacen.mosaico(hash); !(t && t->bpp == 1))
    if (const auto b = almacen.traer(hash)) entera = *b;
  return [&almacen, &capa, hash, w, h, entera, &copia](std::uint32_t y0, std::uint32_t y1)
             -> std::expected<std::span<const std::uint8_t>, E> {
    if (!entera.empty()) return entera.subspan(std::size_t{y0} * w, std::size_t{y1 - y0} * w);
    auto r = almacen.region(hash, morvex_tiles::Ventana{0, y0, w, y1, w, h}, 1);
    if (!r) return std::unexpected(E::BufferFaltante{capa.nombre});
    copia = std::move(*r);
    return std::span<const std::uint8_t>(copia);
  };
}

// The mask's plane after its compression word, a band at a time.
std::expected<bool, E> plano_mascara(Salida& s, std::uint32_t w, std::uint32_t h, const Bandas& banda) {
  const std::uint32_t paso = filas_banda(w);
  export_::be16(s.buf(), 0);  // raw
  for (std::uint32_t y = 0; y < h; y += paso) {
    const std::uint32_t y1 = std::min(h, y + paso);
    auto px = banda(y, y1);
    if (!px) return std::unexpected(std::move(px.error()));
    s.buf().insert(s.buf().end(), px->begin(), px->end());
    if (!s.quiza_vaciar()) return false;
  }
  return true;
}

std::expected<void, E> comprobar(const Lienzo& lienzo) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  if (w == 0 || h == 0) return std::unexpected(E::LienzoDegenerado{w, h});
  if (w > kLadoMaximoPsd || h > kLadoMaximoPsd) return std::unexpected(E::LienzoDemasiadoGrande{w, h});
  if (lienzo.capas.empty()) return std::unexpected(E::SinCapas{});
  const std::uint64_t n = lienzo.capas.size();
  if (n > kCapasMaximasPsd) return std::unexpected(E::DemasiadasCapas{n});
  return {};
}

// The sizes the file's fields give: the pixels a plane holds, the layer info and its section.
struct Tamanos {
  std::uint64_t p, info, seccion;
};

// Refuse what the 32-bit fields cannot hold instead of wrapping them.
std::expected<Tamanos, E> tamanos(const Lienzo& lienzo) {
  const std::uint64_t n = lienzo.capas.size();
  const std::uint64_t p = std::uint64_t{lienzo.ancho} * lienzo.alto;
  std::uint64_t records = 0;
  for (const Capa& c : lienzo.capas) records += export_::largo_record(c);
  std::uint64_t planos_capas = n * 4;
  for (const Capa& c : lienzo.capas) planos_capas += c.mascara.has_value();
  const std::uint64_t canales = planos_capas * (2 + p);
  std::uint64_t info = 2 + records + canales;
  info += info % 2;
  const std::uint64_t seccion = 4 + info + 4;
  if (seccion > 0xFFFFFFFFull) return std::unexpected(E::SeccionDemasiadoLarga{seccion});
  return Tamanos{p, info, seccion};
}

// Every layer's buffer there and of the canvas's size; a canvas that cannot compose fails before
// the file has a byte (`compuesto` is left out when it is not of the canvas's size); masks after
// that: the compositor names a mask it cannot use in its own words.
std::expected<void, E> comprobar_contenido(const Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                           std::span<const std::uint8_t>& compuesto, std::uint64_t p) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  for (const Capa& c : lienzo.capas) {
    const auto bytes = bytes_capa(almacen, c.hash, w, h);
    if (!bytes) return std::unexpected(E::BufferFaltante{c.nombre});
    if (*bytes != p * 4) return std::unexpected(E::TamanioCapa{c.nombre, *bytes, p * 4, w, h});
  }
  if (!compuesto.empty() && compuesto.size() != p * 4) compuesto = {};
  if (compuesto.empty())
    if (auto primera = morvex_render::componer_filas(lienzo, almacen, 0, 1); !primera)
      return std::unexpected(E::MergedFallido{primera.error().mensaje()});
  for (const Capa& c : lienzo.capas) {
    if (!c.mascara) continue;
    const auto m = bytes_mascara(almacen, *c.mascara, w, h);
    if (!m) return std::unexpected(E::BufferFaltante{c.nombre});
    if (*m != p) return std::unexpected(E::TamanioCapa{c.nombre, *m, p, w, h});
  }
  return {};
}

// The file header, the empty colour-mode data and image resources, and the layer info's start.
void cabecera(std::vector<std::uint8_t>& f, const Lienzo& lienzo, const Tamanos& t) {
  export_::ascii(f, "8BPS");
  export_::be16(f, 1);
  f.insert(f.end(), 6, 0);
  export_::be16(f, 3);  // channels of the merged image
  export_::be32(f, lienzo.alto);
  export_::be32(f, lienzo.ancho);
  export_::be16(f, 8);
  export_::be16(f, 3);  // RGB
  export_::be32(f, 0);  // colour-mode data
  export_::be32(f, 0);  // image resources
  export_::be32(f, static_cast<std::uint32_t>(t.seccion));
  export_::be32(f, static_cast<std::uint32_t>(t.info));
  export_::be16(f, static_cast<std::uint16_t>(lienzo.capas.size()));
}

// The layers' records, then their planes and masks; false when the writer stops.
std::expected<bool, E> escribir_capas(Salida& s, const Lienzo& lienzo, AlmacenEnMemoria& almacen, std::uint64_t p) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  for (const Capa& c : lienzo.capas) {
    export_::escribir_record_capa(s.buf(), c, w, h, p);
    if (!s.quiza_vaciar()) return false;
  }
  std::vector<std::uint8_t> copia;
  for (const Capa& c : lienzo.capas) {
    auto ok = planos(s, w, h, 4, true, bandas_capa(almacen, c, w, h, copia));
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (!*ok) return false;
    if (c.mascara) {
      ok = plano_mascara(s, w, h, bandas_mascara(almacen, c, w, h, copia));
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (!*ok) return false;
    }
  }
  return true;
}

// The merged image: the caller's composite of this canvas, or composed a band at a time (once
// for each plane: the bands are let go rather than the whole composite kept).
std::expected<bool, E> escribir_merged(Salida& s, const Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                       std::span<const std::uint8_t> compuesto) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  platform::codecs::RgbaImage banda;
  const Bandas merged = [&](std::uint32_t y0, std::uint32_t y1) -> std::expected<std::span<const std::uint8_t>, E> {
    if (!compuesto.empty()) return compuesto.subspan(std::size_t{y0} * w * 4, std::size_t{y1 - y0} * w * 4);
    banda = {};
    auto b = morvex_render::componer_filas(lienzo, almacen, y0, y1);
    if (!b) return std::unexpected(E::MergedFallido{b.error().mensaje()});
    banda = std::move(*b);
    return std::span<const std::uint8_t>(banda.pixels);
  };
  return planos(s, w, h, 3, false, merged);
}

// The file, through `write` as it is made. Every size is checked before a byte is written;
// a composition of the merged image that fails midway abandons the file (false with `error`).
std::expected<bool, E> producir(const Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                std::span<const std::uint8_t> compuesto, const platform::sys::ChunkWriter& write) {
  if (auto ok = comprobar(lienzo); !ok) return std::unexpected(std::move(ok.error()));
  const auto t = tamanos(lienzo);
  if (!t) return std::unexpected(t.error());
  if (auto ok = comprobar_contenido(lienzo, almacen, compuesto, t->p); !ok) return std::unexpected(std::move(ok.error()));
  Salida s(write);
  std::vector<std::uint8_t>& f = s.buf();
  cabecera(f, lienzo, *t);
  auto capas = escribir_capas(s, lienzo, almacen, t->p);
  if (!capas) return std::unexpected(std::move(capas.error()));
  if (!*capas) return false;
  // What precedes the layer info has an even length, so the file's parity is the info's.
  if (s.largo() % 2) f.push_back(0);
  export_::be32(f, 0);  // global layer mask info
  export_::be16(f, 0);  // raw
  auto ok = escribir_merged(s, lienzo, almacen, compuesto);
  if (!ok) return std::unexpected(std::move(ok.error()));
  return *ok && s.vaciar();
}

std::expected<std::vector<std::uint8_t>, E> construir(const Lienzo& lienzo, AlmacenEnMemoria& almacen) {
  std::vector<std::uint8_t> f;
  const platform::sys::ChunkWriter anadir = [&f](std::span<const std::uint8_t> d) {
    f.insert(f.end(), d.begin(), d.end());
    return true;
  };
  auto r = producir(lienzo, almacen, {}, anadir);
  if (!r) return std::unexpected(std::move(r.error()));
  return f;
}

RespuestaExportPsd fallo(const E& e, std::uint64_t secuencia) {
  RespuestaExportPsd r{true, {}, secuencia};
  try {
    const std::string err = e.mensaje();
    r.texto = vandu_localize::t_args("morvex-export-psd-failed", {{"err", err}});
  } catch (...) {
    r.texto = "morvex-export-psd-failed";  // no memory left even for the text
  }
  return r;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ExportPsdError> construir_psd(const Lienzo& lienzo,
                                                                       AlmacenEnMemoria& almacen) {
  try {
    return construir(lienzo, almacen);
  } catch (const std::bad_alloc&) {
    return std::unexpected(E::SinMemoria{});
  } catch (const std::length_error&) {
    return std::unexpected(E::SinMemoria{});
  } catch (const std::system_error& e) {
    // The compositor could not start its threads.
    return std::unexpected(E::MergedFallido{e.what()});
  }
}

namespace {

// The job with the write left to `escribir`, which answers the name the file took.
using Escritura = std::function<std::expected<std::filesystem::path, platform::sys::Error>(
    const platform::sys::FileProducer&)>;

RespuestaExportPsd trabajo(std::vector<Capa> capas, std::uint32_t ancho, std::uint32_t alto,
                           AlmacenEnMemoria almacen, const CompuestoPsd& compuesto, const Escritura& escribir,
                           std::uint64_t secuencia, std::size_t capas_informe) {
  try {
    const Lienzo lienzo{ancho, alto, std::move(capas)};
    std::optional<E> error;
    auto w = escribir([&](const platform::sys::ChunkWriter& write) {
      try {
        auto r = producir(lienzo, almacen, compuesto.rgba, write);
        if (!r) error = std::move(r.error());
        return r && *r;
      } catch (const std::bad_alloc&) {
        error = E::SinMemoria{};
      } catch (const std::length_error&) {
        error = E::SinMemoria{};
      } catch (const std::system_error& e) {
        // The compositor could not start its threads.
        error = E::MergedFallido{e.what()};
      }
      return false;
    });
    if (error) return fallo(*error, secuencia);
    if (!w) return fallo(E::Io{w.error()}, secuencia);
    return {false, fmt::format("💾 PSD → {} ({} capas)", w->string(), capas_informe), secuencia};
  } catch (...) {
    return fallo(E::SinMemoria{}, secuencia);
  }
}

}  // namespace

RespuestaExportPsd exportar_psd_trabajo(std::vector<Capa> capas, std::uint32_t ancho,
                                        std::uint32_t alto, AlmacenEnMemoria almacen,
                                        const std::filesystem::path& ruta, std::uint64_t secuencia,
                                        std::size_t capas_informe) {
  return trabajo(std::move(capas), ancho, alto, std::move(almacen), {},
                 [&ruta](const platform::sys::FileProducer& producir)
                     -> std::expected<std::filesystem::path, platform::sys::Error> {
                   if (auto w = platform::sys::write_atomic_streamed(ruta, producir); !w)
                     return std::unexpected(w.error());
                   return ruta;
                 },
                 secuencia, capas_informe);
}

RespuestaExportPsd exportar_psd_trabajo(std::vector<Capa> capas, std::uint32_t ancho, std::uint32_t alto,
                                        AlmacenEnMemoria almacen,
                                        const std::function<std::filesystem::path(std::uint64_t)>& nombres,
                                        std::uint64_t secuencia, std::size_t capas_informe,
                                        const CompuestoPsd& compuesto) {
  return trabajo(std::move(capas), ancho, alto, std::move(almacen), compuesto,
                 [&nombres](const platform::sys::FileProducer& producir) {
                   return platform::sys::write_new_streamed(nombres, producir);
                 },
                 secuencia, capas_informe);
}

}  // namespace foreign_psd
