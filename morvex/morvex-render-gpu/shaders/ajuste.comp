#version 450
// An adjustment layer over the composite so far: the 8-bit kernel's colour for the quantised
// accumulator, mixed back into the unquantised one by opacity · mask · clip. Alpha is left
// alone and no coverage is written.
#extension GL_GOOGLE_include_directive : require
#include "comun.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) buffer Acc { vec4 acc[]; };
layout(std430, set = 0, binding = 1) readonly buffer Lut { uint lut[]; };
layout(std430, set = 0, binding = 2) readonly buffer Mask { uint mask[]; };
layout(std430, set = 0, binding = 3) readonly buffer Clip { float clip[]; };
layout(std140, set = 0, binding = 4) uniform AjusteParams {
  uint op_kind;  // 0 per-channel table, 1 saturation, 2 hue
  uint has_mask;
  uint has_clip;
  uint n;
  float opacidad;
  float param;  // saturation factor, or hue shift in turns
  uint stride;
  uint _p;
} P;

const float K1_3 = 0.33333334;
const float K1_6 = 0.16666667;
const float K2_3 = 0.6666667;

float max_f(float a, float b) { return a > b ? a : b; }
float min_f(float a, float b) { return a < b ? a : b; }

float ramp(float p, float q, float t0) {
  precise float t = t0;
  if (t < 0.0) t += 1.0;
  else if (t > 1.0) t -= 1.0;
  precise float r;
  if (t < K1_6) r = p + (q - p) * 6.0 * t;
  else if (t < 0.5) r = q;
  else if (t < K2_3) r = p + (q - p) * (K2_3 - t) * 6.0;
  else r = p;
  return r;
}

// RGB bytes to hue, saturation and lightness, as the 8-bit kernel computes them.
vec3 rgb_a_hsl(uvec3 px) {
  precise float r = byte_f(px.r), g = byte_f(px.g), b = byte_f(px.b);
  precise float mx = max_f(max_f(r, g), b);
  precise float mn = min_f(min_f(r, g), b);
  precise float d = mx - mn;
  precise float l = (mx + mn) * 0.5;
  if (abs(d) < 0.000001) return vec3(0.0, 0.0, l);
  precise float h;
  precise float dmr = mx - r;
  precise float dmg = mx - g;
  if (abs(dmr) < 0.000001) {
    h = (g - b) / d;
    if (g < b) h += 6.0;
  } else if (abs(dmg) < 0.000001) {
    h = (b - r) / d + 2.0;
  } else {
    h = (r - g) / d + 4.0;
  }
  h = h / 6.0;
  precise float s = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
  return vec3(h, s, l);
}

uvec3 hsl_a_rgb(float h, float s, float l) {
  if (abs(s) < 0.000001) return uvec3(cuantizar(l));
  precise float q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
  precise float p = 2.0 * l - q;
  precise float hr = h + K1_3;
  precise float hb = h - K1_3;
  return uvec3(cuantizar(ramp(p, q, hr)), cuantizar(ramp(p, q, h)), cuantizar(ramp(p, q, hb)));
}

void main() {
  const uint i = indice_pixel(P.stride);
  if (i >= P.n) return;
  const float m = P.has_mask != 0u ? byte_f(byte_empaquetado(mask[i >> 2], i)) : 1.0;
  const float c = P.has_clip != 0u ? clip[i] : 1.0;
  precise float h = (m * P.opacidad) * c;
  if (!(h > 0.0)) return;

  precise vec4 base = acc[i];
  const uvec3 q = uvec3(cuantizar(base.r), cuantizar(base.g), cuantizar(base.b));
  uvec3 j;
  if (P.op_kind == 0u) {
    j = uvec3(byte_empaquetado(lut[q.r >> 2], q.r), byte_empaquetado(lut[q.g >> 2], q.g),
              byte_empaquetado(lut[q.b >> 2], q.b));
  } else if (P.op_kind == 1u) {
    const vec3 hsl = rgb_a_hsl(q);
    precise float s = clamp01(clamp01(hsl.y) * P.param);
    j = hsl_a_rgb(hsl.x, s, min_f(hsl.z, 1.0));
  } else if (P.op_kind == 2u) {
    const vec3 hsl = rgb_a_hsl(q);
    // The remainder modulo 1 in [0, 1): x − floor(x) is exact, as the host's fmod is.
    precise float x = hsl.x + P.param;
    precise float giro = x - floor(x);
    j = hsl_a_rgb(giro, clamp01(hsl.y), min_f(hsl.z, 1.0));
  } else {
    j = q;
  }
  precise vec4 r = base;
  for (int k = 0; k < 3; ++k) {
    precise float v = clamp01(byte_f(j[k]) * h + base[k] * (1.0 - h));
    r[k] = v;
  }
  acc[i] = r;
}
