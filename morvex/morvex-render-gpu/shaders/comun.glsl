// Shared by the composition shaders. Every float operation is `precise` (no contraction into
// fused multiply-adds, no reassociation): the host compositor evaluates the same expressions
// in the same order in single precision, and the two must agree.
#include "bytes.glsl"

const float EPS = 1.1920929e-7;  // 2^-23, the f32 machine epsilon

// Clamp to [0, 1] as the host writes it (comparisons, not the built-in).
float clamp01(float v) {
  precise float r = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
  return r;
}

// The one quantisation: round(clamp(v) · 255), halves away from zero, NaN to 0. The
// fraction x − trunc(x) is exact below 2^23, so this is the host's rounding to the bit.
uint cuantizar(float v) {
  if (!(v > 0.0)) return 0u;
  if (v >= 1.0) return 255u;
  precise float x = v * 255.0;
  uint i = uint(x);
  precise float frac = x - float(i);
  if (frac >= 0.5) i += 1u;
  return i;
}

// Byte k of a buffer of bytes packed four to a word, lowest byte first.
uint byte_empaquetado(uint palabra, uint k) { return (palabra >> (8u * (k & 3u))) & 0xffu; }

// The pixel of this invocation in a grid of rows `stride` invocations wide.
uint indice_pixel(uint stride) {
  return gl_GlobalInvocationID.y * stride + gl_GlobalInvocationID.x;
}
