// The whole PSD file in memory, and the export worker that writes it.
#include <new>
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

struct Pixeles {
  std::vector<std::uint8_t> propios;
  std::span<const std::uint8_t> vista;
};
std::optional<Pixeles> pixeles_capa(AlmacenEnMemoria& almacen, const Digest& hash,
                                    std::uint32_t w, std::uint32_t h) {
  if (const auto m = almacen.obtener(hash)) return Pixeles{{}, *m};
  if (tiles_del_lienzo(almacen, hash, w, h))
    if (auto r = almacen.region(hash, morvex_tiles::Ventana{0, 0, w, h, w, h}, 4)) {
      Pixeles p{std::move(*r), {}};
      p.vista = p.propios;
      return p;
    }
  if (const auto t = almacen.traer(hash)) return Pixeles{{}, *t};
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, E> construir(const Lienzo& lienzo, AlmacenEnMemoria& almacen) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  if (w == 0 || h == 0) return std::unexpected(E::LienzoDegenerado{w, h});
  if (w > kLadoMaximoPsd || h > kLadoMaximoPsd) return std::unexpected(E::LienzoDemasiadoGrande{w, h});
  if (lienzo.capas.empty()) return std::unexpected(E::SinCapas{});
  const std::uint64_t n = lienzo.capas.size();
  if (n > kCapasMaximasPsd) return std::unexpected(E::DemasiadasCapas{n});

  // Every size is known before a byte is written: refuse what the 32-bit fields cannot hold
  // instead of wrapping them, and allocate the file once.
  const std::uint64_t p = std::uint64_t{w} * h;
  std::uint64_t records = 0;
  for (const Capa& c : lienzo.capas) records += export_::largo_record(c);
  const std::uint64_t canales = n * 4 * (2 + p);
  std::uint64_t info = 2 + records + canales;
  info += info % 2;
  const std::uint64_t seccion = 4 + info + 4;
  if (seccion > 0xFFFFFFFFull) return std::unexpected(E::SeccionDemasiadoLarga{seccion});
  const std::uint64_t total = 26 + 4 + 4 + 4 + seccion + 2 + 3 * p;
  for (const Capa& c : lienzo.capas) {
    const auto bytes = bytes_capa(almacen, c.hash, w, h);
    if (!bytes) return std::unexpected(E::BufferFaltante{c.nombre});
    if (*bytes != p * 4) return std::unexpected(E::TamanioCapa{c.nombre, *bytes, p * 4, w, h});
  }
  // Composed before the file is allocated, so a composition that fails costs no file.
  auto merged = morvex_render::componer(lienzo, almacen);
  if (!merged) return std::unexpected(E::MergedFallido{merged.error().mensaje()});

  std::vector<std::uint8_t> f;
  f.reserve(total);
  export_::ascii(f, "8BPS");
  export_::be16(f, 1);
  f.insert(f.end(), 6, 0);
  export_::be16(f, 3);  // channels of the merged image
  export_::be32(f, h);
  export_::be32(f, w);
  export_::be16(f, 8);
  export_::be16(f, 3);  // RGB
  export_::be32(f, 0);  // colour-mode data
  export_::be32(f, 0);  // image resources
  export_::be32(f, static_cast<std::uint32_t>(seccion));
  export_::be32(f, static_cast<std::uint32_t>(info));
  export_::be16(f, static_cast<std::uint16_t>(n));
  for (const Capa& c : lienzo.capas) export_::escribir_record_capa(f, c, w, h, p);
  for (const Capa& c : lienzo.capas) {
    const auto px = pixeles_capa(almacen, c.hash, w, h);
    if (!px) return std::unexpected(E::BufferFaltante{c.nombre});  // a tile went missing
    export_::escribir_canales_capa(f, px->vista, p);
  }
  // What precedes the layer info has an even length, so the file's parity is the info's.
  export_::par_pad(f);
  export_::be32(f, 0);  // global layer mask info

  export_::be16(f, 0);  // raw
  const auto& m = merged->pixels;
  for (std::size_t k = 0; k < 3; ++k)
    for (std::uint64_t i = 0; i < p; ++i) f.push_back(i * 4 + k < m.size() ? m[i * 4 + k] : 0);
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
    std::span<const std::uint8_t>)>;

RespuestaExportPsd trabajo(std::vector<Capa> capas, std::uint32_t ancho, std::uint32_t alto,
                           AlmacenEnMemoria almacen, const Escritura& escribir, std::uint64_t secuencia,
                           std::size_t capas_informe) {
  try {
    std::vector<std::uint8_t> archivo;
    {
      const Lienzo lienzo{ancho, alto, std::move(capas)};
      auto bytes = construir_psd(lienzo, almacen);
      if (!bytes) return fallo(bytes.error(), secuencia);
      archivo = std::move(*bytes);
      almacen = AlmacenEnMemoria{};  // the copy has served; the write needs only the file
    }
    auto w = escribir(archivo);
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
  return trabajo(std::move(capas), ancho, alto, std::move(almacen),
                 [&ruta](std::span<const std::uint8_t> bytes)
                     -> std::expected<std::filesystem::path, platform::sys::Error> {
                   if (auto w = platform::sys::write_atomic(ruta, bytes); !w) return std::unexpected(w.error());
                   return ruta;
                 },
                 secuencia, capas_informe);
}

RespuestaExportPsd exportar_psd_trabajo(std::vector<Capa> capas, std::uint32_t ancho, std::uint32_t alto,
                                        AlmacenEnMemoria almacen,
                                        const std::function<std::filesystem::path(std::uint64_t)>& nombres,
                                        std::uint64_t secuencia, std::size_t capas_informe) {
  return trabajo(std::move(capas), ancho, alto, std::move(almacen),
                 [&nombres](std::span<const std::uint8_t> bytes) { return platform::sys::write_new(nombres, bytes); },
                 secuencia, capas_informe);
}

}  // namespace foreign_psd
