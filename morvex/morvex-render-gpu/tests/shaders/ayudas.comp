#version 450
// The shaders' shared helpers on test values: byte_f of every byte, and cuantizar of the
// values given.
#extension GL_GOOGLE_include_directive : require
#include "../../shaders/comun.glsl"

layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Valores { float valores[]; };
layout(std430, set = 0, binding = 1) buffer Bytes { uint bytes[]; };
layout(std430, set = 0, binding = 2) buffer Cuantos { uint cuantos[]; };

void main() {
  const uint i = gl_GlobalInvocationID.x;
  if (i < 256u) bytes[i] = floatBitsToUint(byte_f(i));
  if (i < uint(valores.length())) cuantos[i] = cuantizar(valores[i]);
}
