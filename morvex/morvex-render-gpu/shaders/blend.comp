#version 450
// One layer blended into the band's accumulator by its mode, opacity, mask and clip base.
// The formulas are the host compositor's, expression for expression.
#extension GL_GOOGLE_include_directive : require
#include "comun.glsl"
#include "enlaces_fusion.glsl"

// Ordered comparisons as the host writes its min and max: the first operand wins ties.
float max2(float a, float b) { return a < b ? b : a; }
float min2(float a, float b) { return b < a ? b : a; }

// The backdrop's edge first, as the host tests it.
float quemar(float s, float d) {
  precise float r = d >= 1.0 ? 1.0 : (s <= 0.0 ? 0.0 : clamp01(1.0 - (1.0 - d) / s));
  return r;
}
float sobreexponer(float s, float d) {
  precise float r = d <= 0.0 ? 0.0 : (s >= 1.0 ? 1.0 : clamp01(d / (1.0 - s)));
  return r;
}

float blend_ch(uint modo, float s, float d) {
  precise float r;
  switch (modo) {
    case 0u: r = s; break;
    case 1u: r = s * d; break;
    case 2u: r = 1.0 - (1.0 - s) * (1.0 - d); break;
    case 3u: r = d < 0.5 ? 2.0 * s * d : 1.0 - 2.0 * (1.0 - s) * (1.0 - d); break;
    case 4u: r = max2(s, d); break;
    case 5u: r = min2(s, d); break;
    case 6u: r = abs(s - d); break;
    case 7u: r = clamp01(s + d); break;
    case 8u: r = quemar(s, d); break;
    case 9u: r = clamp01(s + d - 1.0); break;
    case 10u: r = sobreexponer(s, d); break;
    case 11u: r = s < 0.5 ? 2.0 * s * d : 1.0 - 2.0 * (1.0 - s) * (1.0 - d); break;
    case 12u: {
      precise float g = d <= 0.25 ? ((16.0 * d - 12.0) * d + 4.0) * d : sqrt(d);
      r = s <= 0.5 ? clamp01(d - (1.0 - 2.0 * s) * d * (1.0 - d))
                   : clamp01(d + (2.0 * s - 1.0) * (g - d));
      break;
    }
    case 13u:
      // The top's edge first, unlike burn and dodge.
      if (s < 0.5) {
        precise float t = 2.0 * s;
        r = t <= EPS ? 0.0 : clamp01(1.0 - (1.0 - d) / t);
      } else {
        precise float t = 2.0 * s - 1.0;
        r = t >= 1.0 - EPS ? 1.0 : clamp01(d / (1.0 - t));
      }
      break;
    case 14u: r = clamp01(d + 2.0 * s - 1.0); break;
    case 15u: r = s < 0.5 ? min2(d, 2.0 * s) : max2(d, 2.0 * s - 1.0); break;
    case 16u: r = s + d >= 1.0 ? 1.0 : 0.0; break;
    case 17u: r = clamp01(s + d - 2.0 * s * d); break;
    case 18u: r = clamp01(d - s); break;
    case 19u: r = d <= 0.0 ? 0.0 : (s <= 0.0 ? 1.0 : clamp01(d / s)); break;
    default: r = s; break;
  }
  return r;
}

float lum(vec3 c) {
  precise float l = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
  return l;
}

float max3(vec3 c) { return max2(max2(c.r, c.g), c.b); }
float min3(vec3 c) { return min2(min2(c.r, c.g), c.b); }

float sat(vec3 c) {
  precise float s = max3(c) - min3(c);
  return s;
}

// A step whose divisor is not positive (every channel already equal to the luminance)
// leaves the colour as it is.
vec3 clip_color(vec3 c) {
  precise vec3 r = c;
  precise float l = lum(c);
  precise float n = min3(c);
  precise float x = max3(c);
  precise float ln = l - n;
  if (n < 0.0 && ln > 0.0)
    for (int k = 0; k < 3; ++k) {
      precise float v = l + (r[k] - l) * l / (l - n);
      r[k] = v;
    }
  precise float xl = x - l;
  if (x > 1.0 && xl > 0.0)
    for (int k = 0; k < 3; ++k) {
      precise float v = l + (r[k] - l) * (1.0 - l) / (x - l);
      r[k] = v;
    }
  return r;
}

vec3 set_lum(vec3 c, float l) {
  precise float d = l - lum(c);
  precise vec3 r = vec3(c.r + d, c.g + d, c.b + d);
  return clip_color(r);
}

// Stable: an element moves only past a strictly greater one, so equal channels keep their
// r, g, b order.
vec3 set_sat(vec3 c, float s) {
  int i0 = 0, i1 = 1, i2 = 2, t;
  if (c[i1] < c[i0]) { t = i0; i0 = i1; i1 = t; }
  if (c[i2] < c[i1]) {
    t = i1; i1 = i2; i2 = t;
    if (c[i1] < c[i0]) { t = i0; i0 = i1; i1 = t; }
  }
  precise float cmin = c[i0];
  precise float cmid = c[i1];
  precise float cmax = c[i2];
  precise vec3 r = vec3(0.0);
  if (cmax > cmin) {
    precise float m = (cmid - cmin) * s / (cmax - cmin);
    r[i1] = m;
    r[i2] = s;
  }
  return r;
}

vec3 mezclar(uint modo, vec3 s, vec3 d) {
  precise vec3 r;
  switch (modo) {
    case 20u: r = set_lum(set_sat(s, sat(d)), lum(d)); break;
    case 21u: r = set_lum(set_sat(d, sat(s)), lum(d)); break;
    case 22u: r = set_lum(s, lum(d)); break;
    case 23u: r = set_lum(d, lum(s)); break;
    case 24u: r = lum(s) < lum(d) ? s : d; break;
    case 25u: r = lum(s) > lum(d) ? s : d; break;
    default: r = vec3(blend_ch(modo, s.r, d.r), blend_ch(modo, s.g, d.g), blend_ch(modo, s.b, d.b));
  }
  return r;
}

// Over a partly transparent backdrop the layer's own colour shows through, in proportion to
// the backdrop's transparency: (1 − da) · s + da · B. Normal is s as it is.
vec3 mezclar_sobre(uint modo, vec3 s, vec3 d, float da) {
  if (modo == 0u) return s;
  precise vec3 b = mezclar(modo, s, d);
  precise float k = 1.0 - da;
  precise vec3 r;
  for (int c = 0; c < 3; ++c) {
    precise float v = k * s[c] + da * b[c];
    r[c] = v;
  }
  return r;
}

void main() {
  const uint i = indice_pixel(P.stride);
  if (i >= P.n) return;
  precise vec4 s = fuente(i);
  precise float sa = alfa_efectiva(s.a, i);
  cobertura[i] = sa;
  precise vec4 d = acc[i];
  precise float da = d.a;
  precise vec3 b = mezclar_sobre(P.modo, s.rgb, d.rgb, da);
  precise float out_a = (1.0 - sa) * da + sa;
  precise vec4 r = vec4(0.0, 0.0, 0.0, out_a);
  if (out_a > EPS) {
    for (int k = 0; k < 3; ++k) {
      precise float v = (b[k] * sa + (d[k] * da) * (1.0 - sa)) / out_a;
      r[k] = v;
    }
  }
  acc[i] = r;
}
