#include <cmath>
#include <algorithm>
#include <vector>

#include "morvex_core/pixel.hpp"

namespace morvex_core::pixel {

namespace {

constexpr float kEps = 1.1920929e-7f;
constexpr float k1_3 = 0.33333334f;
constexpr float k1_6 = 0.16666667f;
constexpr float k2_3 = 0.6666667f;

// Like Rust's clamp: a NaN stays NaN (and becomes byte 0 below).
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Clamp, scale, round half away from zero; a NaN becomes 0. Written out instead of calling
// roundf because this runs once per channel of every pixel; x − trunc(x) is exact below 2^23.
inline std::uint8_t a_byte(float v) {
  float x = clamp01(v) * 255.0f;
  if (!(x == x)) return 0;
  int i = static_cast<int>(x);
  if (x - static_cast<float>(i) >= 0.5f) ++i;
  return static_cast<std::uint8_t>(i);
}

// fmaxf/fminf semantics (a NaN operand is skipped), inlined.
inline float max_f(float a, float b) { return a > b ? a : (b == b ? b : a); }
inline float min_f(float a, float b) { return a < b ? a : (b == b ? b : a); }

inline float ramp(float p, float q, float t) {
  if (t < 0.0f) t += 1.0f;
  else if (t > 1.0f) t -= 1.0f;
  if (t < k1_6) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < k2_3) return p + (q - p) * (k2_3 - t) * 6.0f;
  return p;
}

struct Hsl {
  float h, s, l;
};

inline Hsl rgb_a_hsl(const std::uint8_t* px) {
  float r = px[0] / 255.0f, g = px[1] / 255.0f, b = px[2] / 255.0f;
  float mx = max_f(max_f(r, g), b);
  float mn = min_f(min_f(r, g), b);
  float d = mx - mn;
  float l = (mx + mn) * 0.5f;
  if (std::fabs(d) < 0.000001f) return {0.0f, 0.0f, l};
  float h;
  if (std::fabs(mx - r) < 0.000001f) {
    h = (g - b) / d;
    if (g < b) h += 6.0f;
  } else if (std::fabs(mx - g) < 0.000001f) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  h = h / 6.0f;
  float s = l < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
  return {h, s, l};
}

inline void escribir(std::uint8_t* px, std::uint32_t rgb) {
  px[0] = static_cast<std::uint8_t>(rgb);
  px[1] = static_cast<std::uint8_t>(rgb >> 8);
  px[2] = static_cast<std::uint8_t>(rgb >> 16);
}

template <typename F>
void por_pixel(std::span<std::uint8_t> rgba, F f) {
  const std::size_t n = rgba.size() / 4;
  std::uint8_t* p = rgba.data();
  for (std::size_t i = 0; i < n; ++i, p += 4) f(p);
}

void aplicar_tabla(const std::array<std::uint8_t, 256>& t, std::span<std::uint8_t> rgba) {
  por_pixel(rgba, [&](std::uint8_t* p) {
    p[0] = t[p[0]];
    p[1] = t[p[1]];
    p[2] = t[p[2]];
  });
}

template <typename F>
std::array<std::uint8_t, 256> tabla_de(F f) {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = f(static_cast<std::uint8_t>(i));
  return t;
}

}  // namespace

std::uint32_t hsl_a_rgb(float h, float s, float l) {
  if (std::fabs(s) < 0.000001f) {
    std::uint32_t v = a_byte(l);
    return v | (v << 8) | (v << 16);
  }
  float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  float p = 2.0f * l - q;
  std::uint32_t r = a_byte(ramp(p, q, h + k1_3));
  std::uint32_t g = a_byte(ramp(p, q, h));
  std::uint32_t b = a_byte(ramp(p, q, h - k1_3));
  return r | (g << 8) | (b << 16);
}

std::array<std::uint8_t, 256> lut_curva(std::span<const PuntoCurva> entrada) {
  std::array<std::uint8_t, 256> identidad{};
  for (int i = 0; i < 256; ++i) identidad[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

  // A NaN coordinate counts as 0: it would otherwise break the ordering the sort needs.
  auto limpio = [](float v) { return std::isnan(v) ? 0.0f : clamp01(v); };
  std::vector<PuntoCurva> pts;
  pts.reserve(entrada.size());
  for (const auto& p : entrada) pts.push_back({limpio(p.x), limpio(p.y)});
  if (pts.size() < 2) return identidad;
  std::stable_sort(pts.begin(), pts.end(), [](const PuntoCurva& a, const PuntoCurva& b) { return a.x < b.x; });
  std::vector<PuntoCurva> k;
  k.reserve(pts.size());
  for (const auto& p : pts)
    if (k.empty() || !(std::fabs(p.x - k.back().x) < 0.000001f)) k.push_back(p);
  const std::size_t n = k.size();
  if (n < 2) return identidad;

  std::vector<float> d(n - 1), m(n);
  for (std::size_t i = 0; i + 1 < n; ++i)
    d[i] = (k[i + 1].y - k[i].y) / std::fmax(k[i + 1].x - k[i].x, 0.000001f);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i) m[i] = (d[i - 1] + d[i]) * 0.5f;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (std::fabs(d[i]) < 1e-12f) {
      m[i] = 0.0f;
      m[i + 1] = 0.0f;
      continue;
    }
    float a = m[i] / d[i], b = m[i + 1] / d[i];
    float s2 = a * a + b * b;
    if (s2 > 9.0f) {
      float tau = 3.0f / std::sqrt(s2);
      m[i] = tau * a * d[i];
      m[i + 1] = tau * b * d[i];
    }
  }

  std::array<std::uint8_t, 256> out{};
  for (int i = 0; i < 256; ++i) {
    float t = static_cast<float>(i) / 255.0f;
    float v;
    if (t <= k[0].x) {
      v = k[0].y;
    } else if (t >= k[n - 1].x) {
      v = k[n - 1].y;
    } else {
      std::size_t s = 0;
      while (s + 2 < n && !(t <= k[s + 1].x)) ++s;
      float w = std::fmax(k[s + 1].x - k[s].x, 0.000001f);
      float u = clamp01((t - k[s].x) / w);
      float u2 = u * u, u3 = u2 * u;
      float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
      float h10 = u3 - 2.0f * u2 + u;
      float h01 = -2.0f * u3 + 3.0f * u2;
      float h11 = u3 - u2;
      v = h00 * k[s].y + h10 * w * m[s] + h01 * k[s + 1].y + h11 * w * m[s + 1];
    }
    out[static_cast<std::size_t>(i)] = a_byte(v);
  }
  return out;
}

bool tabla_por_canal(const OpLocal& op, std::array<std::uint8_t, 256>& tabla) {
  using O = OpLocal;
  if (std::holds_alternative<O::Invertir>(op)) {
    tabla = tabla_de([](std::uint8_t b) { return static_cast<std::uint8_t>(255 - b); });
  } else if (auto* br = std::get_if<O::Brillo>(&op)) {
    const float v = br->valor;
    tabla = tabla_de([v](std::uint8_t b) { return a_byte(b / 255.0f + v); });
  } else if (auto* co = std::get_if<O::Contraste>(&op)) {
    const float k = co->valor;
    tabla = tabla_de([k](std::uint8_t b) { return a_byte((b / 255.0f - 0.5f) * k + 0.5f); });
  } else if (auto* ni = std::get_if<O::Niveles>(&op)) {
    const float mn = ni->min;
    const float rango = std::fmax(ni->max - ni->min, 0.000001f);
    const float e = ni->gamma > kEps ? 1.0f / ni->gamma : 1.0f;
    tabla = tabla_de([=](std::uint8_t b) {
      float x = (b / 255.0f - mn) / rango;
      x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
      return a_byte(std::pow(x, e));
    });
  } else if (auto* cu = std::get_if<O::Curvas>(&op)) {
    tabla = lut_curva(cu->puntos);
  } else {
    return false;
  }
  return true;
}

bool ajustar_rgb_inplace(const OpLocal& op, std::span<std::uint8_t> rgba) {
  using O = OpLocal;
  std::array<std::uint8_t, 256> tabla;
  if (tabla_por_canal(op, tabla)) {
    // Every value-only kernel depends on the channel byte alone: 256 evaluations, then lookups.
    aplicar_tabla(tabla, rgba);
    return true;
  }
  if (auto* sa = std::get_if<O::Saturacion>(&op)) {
    const float f = sa->valor;
    por_pixel(rgba, [f](std::uint8_t* p) {
      Hsl c = rgb_a_hsl(p);
      float s = clamp01(clamp01(c.s) * f);
      escribir(p, hsl_a_rgb(c.h, s, min_f(c.l, 1.0f)));
    });
    return true;
  }
  if (auto* to = std::get_if<O::Tonalidad>(&op)) {
    const float giro = to->valor / 360.0f;
    por_pixel(rgba, [giro](std::uint8_t* p) {
      Hsl c = rgb_a_hsl(p);
      float h = std::fmod(c.h + giro, 1.0f);
      if (h < 0.0f) h += 1.0f;
      escribir(p, hsl_a_rgb(h, clamp01(c.s), min_f(c.l, 1.0f)));
    });
    return true;
  }
  return false;
}

}  // namespace morvex_core::pixel
