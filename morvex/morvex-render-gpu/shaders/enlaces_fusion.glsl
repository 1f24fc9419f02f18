// The bindings of the blend and dissolve shaders, and their shared reads.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) buffer Acc { vec4 acc[]; };
layout(std430, set = 0, binding = 1) readonly buffer Src { uint src[]; };
layout(std430, set = 0, binding = 2) readonly buffer Mask { uint mask[]; };
layout(std430, set = 0, binding = 3) readonly buffer Clip { float clip[]; };
layout(std430, set = 0, binding = 4) buffer Cobertura { float cobertura[]; };
layout(std140, set = 0, binding = 5) uniform Params {
  uint modo;
  uint has_mask;
  uint has_clip;
  uint n;
  float opacidad;
  uint stride;
  uint seed_lo;
  uint seed_hi;
  uint band_offset;
  uint src_es_f32;
  uint _p1;
  uint _p2;
} P;
layout(std430, set = 0, binding = 6) readonly buffer SrcF32 { vec4 src_f32[]; };

// Only the binding that `src_es_f32` names is read: the other is a placeholder too small to
// be indexed at i.
vec4 fuente(uint i) {
  if (P.src_es_f32 != 0u) return src_f32[i];
  uint w = src[i];
  return vec4(byte_f(w & 0xffu), byte_f((w >> 8) & 0xffu), byte_f((w >> 16) & 0xffu),
              byte_f(w >> 24));
}

float factor_mascara(uint i) {
  return P.has_mask != 0u ? byte_f(byte_empaquetado(mask[i >> 2], i)) : 1.0;
}

float factor_clip(uint i) { return P.has_clip != 0u ? clip[i] : 1.0; }

// ((s.a · opacity) · mask) · clip, multiplied in this order.
float alfa_efectiva(float sa, uint i) {
  precise float a = ((sa * P.opacidad) * factor_mascara(i)) * factor_clip(i);
  return a;
}
