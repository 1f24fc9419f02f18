#version 450
// out[i] = in[i] + i + 1 for i below n; invocations past n write nothing.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer In { uint src[]; };
layout(std430, set = 0, binding = 1) buffer Out { uint dst[]; };
layout(std140, set = 0, binding = 2) uniform Params { uint n; uint stride; } P;

void main() {
  uint i = gl_GlobalInvocationID.y * P.stride + gl_GlobalInvocationID.x;
  if (i >= P.n) return;
  dst[i] = src[i] + i + 1u;
}
