#include "morvex_ops/raster_imagen.hpp"

#include <algorithm>
#include <cmath>

#include "morvex_ops/raster_vectorial.hpp"
#include "platform/codecs.hpp"
#include "platform/numeric.hpp"

namespace morvex_ops {

namespace {

// A picture of w × h that the map m can place on a canvas within the editor's limits.
bool se_puede_dibujar(std::span<const std::uint8_t> fuente, std::uint32_t w, std::uint32_t h,
                      const std::array<float, 6>& m, std::uint32_t ancho, std::uint32_t alto) {
  if (ancho == 0 || alto == 0 || ancho > kLadoMaximo || alto > kLadoMaximo ||
      std::uint64_t{ancho} * alto > kPixelesMaximos || w == 0 || h == 0 || fuente.size() != std::size_t{w} * h * 4)
    return false;
  const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
  return std::isfinite(det) && det != 0 && std::isfinite(m[4]) && std::isfinite(m[5]);
}

}  // namespace

std::vector<std::uint8_t> dibujar_imagen(std::span<const std::uint8_t> fuente, std::uint32_t w, std::uint32_t h,
                                         const std::array<float, 6>& m, std::uint32_t ancho, std::uint32_t alto) {
  if (!se_puede_dibujar(fuente, w, h, m, ancho, alto)) return {};
  const ImagenEnCaja en = dibujar_imagen_en_caja(fuente, w, h, m, ancho, alto);
  std::vector<std::uint8_t> out(std::size_t{ancho} * alto * 4, 0);
  const std::size_t fila = std::size_t{en.caja.x1 - en.caja.x0} * 4;
  for (std::uint32_t y = en.caja.y0; y < en.caja.y1; ++y)
    std::copy_n(en.pixeles.data() + (y - en.caja.y0) * fila, fila,
                out.data() + (std::size_t{y} * ancho + en.caja.x0) * 4);
  return out;
}

ImagenEnCaja dibujar_imagen_en_caja(std::span<const std::uint8_t> fuente, std::uint32_t w, std::uint32_t h,
                                    const std::array<float, 6>& m, std::uint32_t ancho, std::uint32_t alto) {
  return dibujar_imagen_en_caja(fuente, w, h, m, ancho, alto, nullptr);
}

namespace {

// The image as it is sampled, and the map from its pixels onto the canvas.
struct Muestra {
  std::span<const std::uint8_t> px;
  std::uint32_t w, h;
  double a, b, c, d, e, f;
};

// Drawn much smaller than it is, the image is reduced first: bilinear samples of a far larger
// picture would skip most of its pixels. The reduction is kept in `reducciones` while they have
// room, else in `reducida`.
void reducir_si_pequena(Muestra& s, ReduccionesImagen* reducciones, std::vector<std::uint8_t>& reducida) {
  const double ex = std::hypot(s.a, s.b), ey = std::hypot(s.c, s.d);
  if (!(ex < 0.5 || ey < 0.5)) return;
  const std::uint32_t w = s.w, h = s.h;
  const std::uint32_t nw = std::clamp<std::uint32_t>(platform::numeric::sat_u32(std::ceil(w * std::min(1.0, ex))), 1, w);
  const std::uint32_t nh = std::clamp<std::uint32_t>(platform::numeric::sat_u32(std::ceil(h * std::min(1.0, ey))), 1, h);
  const auto clave = std::tuple{s.px.data(), s.px.size(), nw, nh};
  const std::vector<std::uint8_t>* hecha = nullptr;
  if (reducciones)
    if (auto it = reducciones->hechas.find(clave); it != reducciones->hechas.end()) hecha = &it->second;
  if (!hecha)
    if (auto r = platform::codecs::resize_lanczos3(s.px, w, h, nw, nh)) {
      reducida = std::move(r->pixels);
      hecha = &reducida;
      if (reducciones && reducciones->bytes + reducida.size() <= ReduccionesImagen::kBytesMaximos) {
        reducciones->bytes += reducida.size();
        hecha = &reducciones->hechas.emplace(clave, std::move(reducida)).first->second;
      }
    }
  if (!hecha) return;
  s.a *= double(w) / nw, s.b *= double(w) / nw;
  s.c *= double(h) / nh, s.d *= double(h) / nh;
  s.w = nw, s.h = nh;
  s.px = *hecha;
}

// The canvas box the image's corners span, one pixel wider for the soft edge.
morvex_core::CajaPx caja_de_esquinas(const Muestra& s, std::uint32_t ancho, std::uint32_t alto) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [u, v] : {std::pair{0.0, 0.0}, {double(s.w), 0.0}, {0.0, double(s.h)}, {double(s.w), double(s.h)}}) {
    const double x = s.a * u + s.c * v + s.e, y = s.b * u + s.d * v + s.f;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  return {std::uint32_t(std::clamp(std::floor(x0) - 1, 0.0, double(ancho))),
          std::uint32_t(std::clamp(std::floor(y0) - 1, 0.0, double(alto))),
          std::uint32_t(std::clamp(std::ceil(x1) + 1, 0.0, double(ancho))),
          std::uint32_t(std::clamp(std::ceil(y1) + 1, 0.0, double(alto)))};
}

// One texel, premultiplied; the edge texels carry on outside, where coverage cuts them.
void texel(const Muestra& s, std::int64_t i, std::int64_t j, double* t) {
  i = std::clamp<std::int64_t>(i, 0, std::int64_t{s.w} - 1);
  j = std::clamp<std::int64_t>(j, 0, std::int64_t{s.h} - 1);
  const std::uint8_t* p = s.px.data() + (std::size_t(j) * s.w + std::size_t(i)) * 4;
  const double al = p[3] / 255.0;
  t[0] = p[0] * al, t[1] = p[1] * al, t[2] = p[2] * al, t[3] = p[3];
}

// Every pixel of the box sampled through the inverse map, bilinearly, its alpha cut by how
// much of it the image covers.
void muestrear(const Muestra& s, const morvex_core::CajaPx& caja, std::vector<std::uint8_t>& out) {
  const double a = s.a, b = s.b, c = s.c, d = s.d, e = s.e, f = s.f;
  const std::uint32_t w = s.w, h = s.h;
  const double det2 = a * d - b * c;
  // The inverse map, canvas to image.
  const double ia = d / det2, ib = -b / det2, ic = -c / det2, id = a / det2;
  const double ie = -(ia * e + ic * f), iff = -(ib * e + id * f);
  // How far one canvas pixel moves each image coordinate: distances to the image's edges in
  // canvas pixels, for the coverage of the pixels they cross.
  const double du = std::hypot(ia, ic), dv = std::hypot(ib, id);
  const std::uint32_t bw = caja.x1 - caja.x0;
  for (std::uint32_t y = caja.y0; y < caja.y1; ++y)
    for (std::uint32_t x = caja.x0; x < caja.x1; ++x) {
      const double X = x + 0.5, Y = y + 0.5;
      const double uc = ia * X + ic * Y + ie, vc = ib * X + id * Y + iff;
      const double cu = std::clamp(0.5 + std::min(uc, w - uc) / du, 0.0, 1.0);
      const double cv = std::clamp(0.5 + std::min(vc, h - vc) / dv, 0.0, 1.0);
      const double cobertura = cu * cv;
      if (!(cobertura > 0)) continue;
      const double u = uc - 0.5, v = vc - 0.5;
      const double fu = std::floor(u), fv = std::floor(v);
      const double tu = u - fu, tv = v - fv;
      const auto i = std::int64_t(fu), j = std::int64_t(fv);
      double t00[4], t10[4], t01[4], t11[4];
      texel(s, i, j, t00), texel(s, i + 1, j, t10), texel(s, i, j + 1, t01), texel(s, i + 1, j + 1, t11);
      double m[4];
      for (int k = 0; k < 4; ++k)
        m[k] = (t00[k] * (1 - tu) + t10[k] * tu) * (1 - tv) + (t01[k] * (1 - tu) + t11[k] * tu) * tv;
      if (m[3] <= 0) continue;
      std::uint8_t* o = out.data() + (std::size_t{y - caja.y0} * bw + (x - caja.x0)) * 4;
      for (int k = 0; k < 3; ++k) o[k] = std::uint8_t(std::clamp(m[k] / (m[3] / 255.0) + 0.5, 0.0, 255.0));
      o[3] = std::uint8_t(std::clamp(m[3] * cobertura + 0.5, 0.0, 255.0));
    }
}

}  // namespace

ImagenEnCaja dibujar_imagen_en_caja(std::span<const std::uint8_t> fuente, std::uint32_t w, std::uint32_t h,
                                    const std::array<float, 6>& m, std::uint32_t ancho, std::uint32_t alto,
                                    ReduccionesImagen* reducciones) {
  if (!se_puede_dibujar(fuente, w, h, m, ancho, alto)) return {};
  Muestra s{fuente, w, h, m[0], m[1], m[2], m[3], m[4], m[5]};
  std::vector<std::uint8_t> reducida;
  reducir_si_pequena(s, reducciones, reducida);
  const morvex_core::CajaPx caja = caja_de_esquinas(s, ancho, alto);
  if (caja.x1 <= caja.x0 || caja.y1 <= caja.y0) return {{}, {}, true};
  std::vector<std::uint8_t> out(std::size_t{caja.x1 - caja.x0} * (caja.y1 - caja.y0) * 4, 0);
  muestrear(s, caja, out);
  return {caja, std::move(out), true};
}

}  // namespace morvex_ops
