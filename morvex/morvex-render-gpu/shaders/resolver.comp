#version 450
// The only quantisation: the band's f32 accumulator to packed RGBA8, R in the lowest byte.
#extension GL_GOOGLE_include_directive : require
#include "comun.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Acc { vec4 acc[]; };
layout(std430, set = 0, binding = 1) buffer Salida { uint salida[]; };
layout(std140, set = 0, binding = 2) uniform Params {
  uint n;
  uint stride;
  uint _p0;
  uint _p1;
} P;

void main() {
  const uint i = indice_pixel(P.stride);
  if (i >= P.n) return;
  const vec4 v = acc[i];
  salida[i] = cuantizar(v.r) | (cuantizar(v.g) << 8) | (cuantizar(v.b) << 16) |
              (cuantizar(v.a) << 24);
}
