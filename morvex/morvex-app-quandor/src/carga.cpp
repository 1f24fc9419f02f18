#include "carga.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "morvex_core/capa.hpp"
#include "platform/codecs.hpp"
#include "platform/encoding.hpp"
#include "platform/numeric.hpp"
#include "platform/unicode.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::carga {

namespace fs = std::filesystem;
using morvex_core::Capa;
using morvex_core::Lienzo;

namespace {

// Only regular files are read: a FIFO would block and a device could be endless.
bool es_regular(const fs::path& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string extension(const fs::path& ruta) {
  std::string e = ruta.extension().string();
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  if (!platform::encoding::valid_utf8(e)) return e;
  return platform::unicode::to_lower(e);
}

std::optional<Cargado> rama_raster(const fs::path& ruta) {
  auto img = cargar_png(ruta);
  if (!img) return std::nullopt;
  Cargado c;
  c.lienzo.ancho = img->ancho;
  c.lienzo.alto = img->alto;
  c.descripcion = "png cargado · " + std::to_string(img->ancho) + "×" + std::to_string(img->alto);
  auto hash = c.almacen.insertar(std::move(img->pixeles));
  c.lienzo.apilar(Capa::raster("fondo", hash));
  return c;
}

}  // namespace

std::optional<Imagen> cargar_png(const fs::path& ruta) {
  if (!es_regular(ruta)) return std::nullopt;
  auto img = platform::codecs::decode_file(ruta);
  if (!img) return std::nullopt;
  return Imagen{img->width, img->height, std::move(img->pixels)};
}

std::optional<Cargado> cargar_arg(const fs::path& ruta) {
  if (!es_regular(ruta)) return std::nullopt;
  const std::string ext = extension(ruta);
  std::optional<Cargado> c = rama_raster(ruta);
  if (!c || c->lienzo.capas.empty()) return std::nullopt;
  c->activa = c->lienzo.capas.front().id;
  return c;
}

std::optional<std::vector<std::uint8_t>> ajustar_a_lienzo(const std::vector<std::uint8_t>& pixeles,
                                                         std::uint32_t w, std::uint32_t h, std::uint32_t W,
                                                         std::uint32_t H) {
  if (w == W && h == H) return pixeles;
  if (w == 0 || h == 0 || W == 0 || H == 0) return std::nullopt;
  if (pixeles.size() < static_cast<std::uint64_t>(w) * h * 4) return std::nullopt;
  const std::uint64_t total = static_cast<std::uint64_t>(W) * H;
  if (W > platform::codecs::kMaxSide || H > platform::codecs::kMaxSide || total > platform::codecs::kMaxPixels)
    return std::nullopt;
  const float s = std::fmin(static_cast<float>(W) / static_cast<float>(w), static_cast<float>(H) / static_cast<float>(h));
  auto lado = [](float v, std::uint32_t max) {
    std::uint32_t n = platform::numeric::sat_u32(std::round(v));
    return std::clamp<std::uint32_t>(n, 1, max);
  };
  const std::uint32_t nw = lado(static_cast<float>(w) * s, W), nh = lado(static_cast<float>(h) * s, H);
  auto escalada = platform::codecs::resize_lanczos3(
      std::span(pixeles.data(), static_cast<std::size_t>(w) * h * 4), w, h, nw, nh);
  if (!escalada) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(total) * 4, 0);
  const std::uint32_t ox = (W - nw) / 2, oy = (H - nh) / 2;
  for (std::uint32_t y = 0; y < nh; ++y)
    std::memcpy(out.data() + ((static_cast<std::size_t>(oy) + y) * W + ox) * 4,
                escalada->pixels.data() + static_cast<std::size_t>(y) * nw * 4, static_cast<std::size_t>(nw) * 4);
  return out;
}

std::string titulo_de(const std::optional<fs::path>& ruta) {
  if (ruta && ruta->has_filename()) {
    std::string n = ruta->filename().string();
    if (platform::encoding::valid_utf8(n)) return n;
  }
  return vandu_localize::t("morvex-untitled");
}

}  // namespace morvex::carga
