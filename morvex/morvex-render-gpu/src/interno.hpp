#pragma once
// The compositor's device objects, the parameter records the shaders read, and the pieces of
// the recording that the tests look at.
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "morvex_core/capa.hpp"
#include "morvex_render_gpu/compositor.hpp"
#include "platform/gpu.hpp"

// The four shaders' SPIR-V, compiled from shaders/*.comp at build time.
std::span<const std::uint8_t> morvex_shader_blend();
std::span<const std::uint8_t> morvex_shader_disolver();
std::span<const std::uint8_t> morvex_shader_ajuste();
std::span<const std::uint8_t> morvex_shader_resolver();

namespace morvex_render_gpu {

static_assert(std::endian::native == std::endian::little,
              "the parameter records are uploaded as they lie in memory");

// The blend and dissolve shaders' uniform record: twelve 4-byte members, no gaps.
struct Params {
  std::uint32_t modo = 0;  // ModoFusion index; 4294967295 for Disolver (not read)
  std::uint32_t has_mask = 0;
  std::uint32_t has_clip = 0;
  std::uint32_t n = 0;
  float opacidad = 0;  // clamped on the host
  std::uint32_t stride = 0;
  std::uint32_t seed_lo = 0;
  std::uint32_t seed_hi = 0;
  std::uint32_t band_offset = 0;
  std::uint32_t src_es_f32 = 0;
  std::uint32_t _p1 = 0;
  std::uint32_t _p2 = 0;
};
static_assert(sizeof(Params) == 48);

struct AjusteParams {
  std::uint32_t op_kind = 0;  // 0 table, 1 saturation, 2 hue
  std::uint32_t has_mask = 0;
  std::uint32_t has_clip = 0;
  std::uint32_t n = 0;
  float opacidad = 0;
  float param = 0;  // saturation factor, or hue shift in turns
  std::uint32_t stride = 0;
  std::uint32_t _p = 0;
};
static_assert(sizeof(AjusteParams) == 32);

struct ResolverParams {
  std::uint32_t n = 0;
  std::uint32_t stride = 0;
  std::uint32_t _p0 = 0;
  std::uint32_t _p1 = 0;
};
static_assert(sizeof(ResolverParams) == 16);

// A dispatch grid of 64-invocation workgroups covering n pixels: x groups per row (at most
// the workgroup limit), y rows, `stride` invocations per row.
struct Rejilla {
  std::uint32_t x = 1, y = 0, stride = 64;
  bool operator==(const Rejilla&) const = default;
};
Rejilla rejilla(std::uint32_t n, std::uint32_t limite);

// How an adjustment layer is dispatched: not at all (blur, opacity, mirrors), through a
// 256-entry table built with the 8-bit kernel, or by saturation or hue in the shader.
struct PlanAjuste {
  bool efecto = false;
  std::uint32_t kind = 0;
  float param = 0;
  std::array<std::uint8_t, 256> tabla{};
};
PlanAjuste plan_ajuste(const morvex_core::OpLocal& op);

// The bands a composition actually records: those given, each longer than `maximo` rows
// cut into pieces of `maximo` rows.
std::vector<Band> partir_bandas(std::vector<Band> bandas, std::uint32_t ancho,
                                std::uint64_t maximo_filas);
// Rows per band for the storage limit: as many as fit 7/8 of it at 16 bytes a pixel.
std::uint64_t filas_por_banda(std::uint32_t ancho, std::uint64_t limite_storage);

struct Compositor::Impl {
  platform::gpu::Device device;
  platform::gpu::ComputePipeline blend, disolver, ajuste, resolver;
  platform::gpu::BindGroupLayout blend_bgl, ajuste_bgl, resolver_bgl;
};

// `Compositor::nuevo` with a hook that sees every name given to a GPU object.
std::expected<Compositor, Error> crear(std::function<void(std::string_view)> on_label);

}  // namespace morvex_render_gpu
