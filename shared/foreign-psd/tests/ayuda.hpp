#pragma once
// Shared by the tests: fixture files, a private temporary directory, documents to export and
// a small writer of hand-made PSD files for shapes no real program writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foreign_psd/export.hpp"
#include "foreign_psd/importar.hpp"
#include "ruido.hpp"

namespace prueba {

namespace fs = std::filesystem;
using morvex_core::Capa;
using morvex_core::Lienzo;
using morvex_core::ModoFusion;
using morvex_tiles::AlmacenEnMemoria;
using Bytes = std::vector<std::uint8_t>;

inline Bytes leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
// Ours, and those of the reader (made by ImageMagick, GIMP and psd-tools).
inline Bytes fixture(const std::string& nombre) { return leer(fs::path(TEST_DATA_DIR) / nombre); }
inline Bytes fixture_lector(const std::string& nombre) {
  return leer(fs::path(MORVEX_SOURCE_DIR) / "platform/psd/tests/data" / nombre);
}

struct Diferencia {
  double media = 0;
  int maxima = 0;
  double fuera = 0;  // share of pixels with a channel more than 8 levels off
};

// RGB of a picture (RGBA) against RGB of a reference of the same size, RGBA or, with
// `canales_ref` 3, RGB.
inline Diferencia medir(std::span<const std::uint8_t> a, std::span<const std::uint8_t> ref, std::size_t canales_ref = 4) {
  Diferencia d;
  std::uint64_t suma = 0, fuera = 0;
  const std::size_t n = ref.size() / canales_ref;
  for (std::size_t i = 0; i < n; ++i) {
    int peor = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const int v = std::abs(int{a[i * 4 + k]} - int{ref[i * canales_ref + k]});
      suma += static_cast<std::uint64_t>(v);
      peor = std::max(peor, v);
    }
    d.maxima = std::max(d.maxima, peor);
    fuera += peor > 8;
  }
  d.media = static_cast<double>(suma) / static_cast<double>(n * 3);
  d.fuera = static_cast<double>(fuera) / static_cast<double>(n);
  return d;
}

class DirTemporal {
 public:
  DirTemporal() {
    std::string plantilla = (fs::temp_directory_path() / "foreign-psd-XXXXXX").string();
    if (::mkdtemp(plantilla.data())) ruta_ = plantilla;
  }
  ~DirTemporal() {
    std::error_code ec;
    if (!ruta_.empty()) fs::remove_all(ruta_, ec);
  }
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

struct Doc {
  Lienzo lienzo;
  AlmacenEnMemoria almacen;
  Doc(std::uint32_t w, std::uint32_t h) : lienzo{w, h, {}} {}
  std::size_t bytes() const { return std::size_t{lienzo.ancho} * lienzo.alto * 4; }
  // A raster layer over the bytes; the reference holds until the next layer is stacked.
  Capa& capa(std::string nombre, Bytes pixeles) {
    lienzo.apilar(Capa::raster(std::move(nombre), almacen.insertar(std::move(pixeles))));
    return lienzo.capas.back();
  }
};

// An opaque layer of one colour, `alto` rows by `ancho` columns at the top-left corner.
inline platform::psd::Layer capa_plana(std::string nombre, std::int32_t alto, std::int32_t ancho, std::uint8_t r,
                                       std::uint8_t g, std::uint8_t b) {
  platform::psd::Layer l;
  l.name = std::move(nombre);
  l.blend_key = "norm";
  l.rect = {0, 0, alto, ancho};
  const std::size_t n = static_cast<std::size_t>(alto) * static_cast<std::size_t>(ancho);
  l.channels = {{0, Bytes(n, r)}, {1, Bytes(n, g)}, {2, Bytes(n, b)}, {-1, Bytes(n, 255)}};
  return l;
}

// ---- hand-made files -----------------------------------------------------------------
struct RecordMano {
  std::string nombre;
  std::string clave = "norm";
  std::uint32_t seccion = 0;  // 1 open group, 3 bounding divider
  std::string clave_seccion;  // the group's key in its divider block
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
};

inline void be16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void texto(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

inline RecordMano capa_mano(std::string nombre, std::string clave, std::int32_t lado) {
  RecordMano r;
  r.nombre = std::move(nombre);
  r.clave = std::move(clave);
  r.bottom = r.right = lado;
  return r;
}
// The divider below a group's layers, and the group's own record above them.
inline RecordMano fin_grupo() {
  RecordMano r;
  r.nombre = "</Layer group>";
  r.seccion = 3;
  return r;
}
inline RecordMano grupo_mano(std::string nombre, std::string clave) {
  RecordMano r;
  r.nombre = std::move(nombre);
  r.seccion = 1;
  r.clave_seccion = std::move(clave);
  return r;
}

// An RGB file with raw channels (every sample 0x80) and no merged image.
inline Bytes psd_mano(std::uint32_t w, std::uint32_t h, const std::vector<RecordMano>& recs) {
  Bytes info;
  be16(info, static_cast<std::uint16_t>(recs.size()));
  Bytes canales;
  for (const RecordMano& r : recs) {
    for (std::int32_t v : {r.top, r.left, r.bottom, r.right}) be32(info, static_cast<std::uint32_t>(v));
    const std::uint64_t area = std::uint64_t(r.bottom - r.top) * std::uint64_t(r.right - r.left);
    be16(info, 4);
    for (std::int16_t id : {-1, 0, 1, 2}) {
      be16(info, static_cast<std::uint16_t>(id));
      be32(info, static_cast<std::uint32_t>(2 + area));
      be16(canales, 0);
      canales.insert(canales.end(), area, 0x80);
    }
    texto(info, "8BIM");
    texto(info, r.clave);
    info.insert(info.end(), {255, 0, 0x08, 0});
    Bytes extra;
    be32(extra, 0);
    be32(extra, 0);
    extra.push_back(static_cast<std::uint8_t>(r.nombre.size()));
    texto(extra, r.nombre);
    while (extra.size() % 4) extra.push_back(0);
    if (r.seccion) {
      texto(extra, "8BIMlsct");
      be32(extra, r.clave_seccion.empty() ? 4 : 12);
      be32(extra, r.seccion);
      if (!r.clave_seccion.empty()) texto(extra, "8BIM" + r.clave_seccion);
    }
    be32(info, static_cast<std::uint32_t>(extra.size()));
    info.insert(info.end(), extra.begin(), extra.end());
  }
  info.insert(info.end(), canales.begin(), canales.end());
  if (info.size() % 2) info.push_back(0);

  Bytes f;
  texto(f, "8BPS");
  be16(f, 1);
  f.insert(f.end(), 6, 0);
  be16(f, 3);
  be32(f, h);
  be32(f, w);
  be16(f, 8);
  be16(f, 3);
  be32(f, 0);
  be32(f, 0);
  be32(f, static_cast<std::uint32_t>(4 + info.size() + 4));
  be32(f, static_cast<std::uint32_t>(info.size()));
  f.insert(f.end(), info.begin(), info.end());
  be32(f, 0);
  return f;
}

inline std::size_t be32_en(const Bytes& f, std::size_t at) {
  return std::size_t{f[at]} << 24 | std::size_t{f[at + 1]} << 16 | std::size_t{f[at + 2]} << 8 | f[at + 3];
}
// Where the length of the layer and mask section sits.
inline std::size_t campo_capas(const Bytes& f) {
  std::size_t at = 26;
  for (int k = 0; k < 2; ++k) at += 4 + be32_en(f, at);
  return at;
}
// Where the layer section ends: a cut there leaves a file without its merged image.
inline std::size_t fin_de_capas(const Bytes& f) {
  const std::size_t at = campo_capas(f);
  return at + 4 + be32_en(f, at);
}

}  // namespace prueba
