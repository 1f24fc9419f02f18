#version 450
// Adds one to every counter below n: chained dispatches show whether each saw the last.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) buffer Counters { uint counters[]; };
layout(std140, set = 0, binding = 1) uniform Params { uint n; uint stride; } P;

void main() {
  uint i = gl_GlobalInvocationID.y * P.stride + gl_GlobalInvocationID.x;
  if (i >= P.n) return;
  counters[i] += 1u;
}
