#version 450
// Dissolve: a pixel is covered by the layer's colour, fully opaque, when the layer's
// effective alpha exceeds a threshold drawn from its canvas index and the layer's seed.
#extension GL_GOOGLE_include_directive : require
#include "comun.glsl"
#include "enlaces_fusion.glsl"

// 64-bit words as (low, high) pairs, all arithmetic modulo 2^64.
uvec2 u64_add(uvec2 a, uvec2 b) {
  uint carry;
  const uint lo = uaddCarry(a.x, b.x, carry);
  return uvec2(lo, a.y + b.y + carry);
}

uvec2 u64_xor(uvec2 a, uvec2 b) { return a ^ b; }

// 0 < k < 32.
uvec2 u64_shr(uvec2 a, uint k) { return uvec2((a.x >> k) | (a.y << (32u - k)), a.y >> k); }

// The low 64 bits of a · b.
uvec2 u64_mul(uvec2 a, uvec2 b) {
  uint hi, lo;
  umulExtended(a.x, b.x, hi, lo);
  return uvec2(lo, hi + a.x * b.y + a.y * b.x);
}

// splitmix64 of seed + g · golden gamma; its top 24 bits as a number in [0, 1). The last
// xor-shift of splitmix64 cannot change the top 24 bits and is left out, as on the host.
float umbral(uvec2 seed, uint g) {
  uvec2 x = u64_add(seed, u64_mul(uvec2(g, 0u), uvec2(0x7F4A7C15u, 0x9E3779B9u)));
  x = u64_mul(u64_xor(x, u64_shr(x, 30u)), uvec2(0x1CE4E5B9u, 0xBF58476Du));
  x = u64_mul(u64_xor(x, u64_shr(x, 27u)), uvec2(0x133111EBu, 0x94D049BBu));
  // x >> 40 is the top 24 bits of the high word; the integer and its scaling are exact.
  precise float u = float(x.y >> 8) * 5.9604644775390625e-8;
  return u;
}

void main() {
  const uint i = indice_pixel(P.stride);
  if (i >= P.n) return;
  precise vec4 s = fuente(i);
  precise float alfa = alfa_efectiva(s.a, i);
  // The canvas index, not the band's: the pattern is the same however the canvas is split.
  const uint g = P.band_offset + i;
  if (alfa > umbral(uvec2(P.seed_lo, P.seed_hi), g)) {
    acc[i] = vec4(s.rgb, 1.0);
    cobertura[i] = 1.0;
  } else {
    cobertura[i] = 0.0;
  }
}
