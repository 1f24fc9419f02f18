// One composition: bands recorded in order (layers bottom to top, groups depth first) into one
// encoder, one submission, then each band's staging buffer read into the image.
#include <cassert>
#include <map>
#include <set>

#include "interno.hpp"
#include "morvex_core/pixel.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/fusion.hpp"
#include "platform/try.hpp"

namespace morvex_render_gpu {

namespace {

namespace gpu = platform::gpu;
using morvex_core::Capa;
using morvex_core::ClaseCapa;
using morvex_core::Id;
using morvex_core::Lienzo;
using morvex_core::ModoFusion;
using morvex_core::OpLocal;

// The dissolve case, sent in place of its index and never read by the dissolve shader.
constexpr std::uint32_t kModoDisolver = 4294967295u;

template <typename T>
std::span<const std::uint8_t> bytes_de(const T& v) {
  return {reinterpret_cast<const std::uint8_t*>(&v), sizeof v};
}

// Everything a GPU call can fail with while recording or reading back means the work could
// not be done on the device: the editor composes on the CPU instead.
Error fallo_gpu(const gpu::Error&) { return Error::Readback{}; }

// MVX_TRY for the GPU layer's results.
#define MVX_GPU(lhs, expr)                                                  \
  auto MVX_CAT(mvx_gpu_, __LINE__) = (expr);                                \
  if (!MVX_CAT(mvx_gpu_, __LINE__))                                         \
    return std::unexpected(fallo_gpu(MVX_CAT(mvx_gpu_, __LINE__).error())); \
  lhs = std::move(*MVX_CAT(mvx_gpu_, __LINE__))

// The recording of one composition.
class Grabacion {
 public:
  Grabacion(Compositor::Impl& c, const Lienzo& lienzo, const morvex_tiles::FuenteBuffers& fuente,
            gpu::Encoder encoder, gpu::Buffer dummy, gpu::Buffer dummy_f32)
      : c_(c), lienzo_(lienzo), fuente_(fuente), enc_(std::move(encoder)),
        dummy_(std::move(dummy)), dummy_f32_(std::move(dummy_f32)) {}

  gpu::Encoder& encoder() { return enc_; }

  // The band's accumulator for the direct children of `padre`.
  std::expected<gpu::Buffer, Error> componer_lista(const std::optional<Id>& padre, const Band& b) {
    const std::uint32_t n = static_cast<std::uint32_t>(b.length);
    const std::uint32_t w = lienzo_.ancho;
    const auto y0 = static_cast<std::uint32_t>(b.offset / w);
    const auto y1 = static_cast<std::uint32_t>((b.offset + b.length) / w);
    const morvex_tiles::Ventana ventana{0, y0, w, y1, w, lienzo_.alto};
    if (!padre) compuestos_.clear();  // the cycle guard is per walk, as on the CPU

    MVX_GPU(gpu::Buffer acc, buffer_acc_cero(n));
    std::optional<gpu::Buffer> base;  // coverage of the last visible non-clipping layer
    // A coverage that is no base any more is written again by a later layer: the encoder
    // puts the barrier that orders that write after the reads.
    struct Devolver {
      Grabacion& g;
      std::uint32_t n;
      std::optional<gpu::Buffer>& base;
      ~Devolver() {
        if (base) g.libres_[n].push_back(std::move(*base));
      }
    } devolver{*this, n, base};
    for (std::size_t idx : lienzo_.hijos_directos(padre)) {
      const Capa& capa = lienzo_.capas[idx];
      if (!capa.visible) continue;
      const bool grupo = std::holds_alternative<ClaseCapa::Grupo>(capa.clase);
      // A group reachable from itself (a cycle of parents, or a repeated id) is composed once.
      if (grupo && !compuestos_.insert(capa.id).second) continue;

      std::optional<gpu::Buffer> mascara;
      if (capa.mascara) {
        auto bytes = morvex_render::region_de(fuente_, *capa.mascara, ventana, 1);
        if (!bytes) return std::unexpected(del_render(bytes.error()));
        bytes->resize((bytes->size() + 3) / 4 * 4, 0);
        MVX_GPU(mascara, buffer_storage(*bytes, "morvex-mask"));
      }
      const bool has_clip = capa.clipping && base.has_value();
      const gpu::Buffer& m = mascara ? *mascara : dummy_;
      const gpu::Buffer& clip = has_clip ? *base : dummy_;

      if (const auto* aj = std::get_if<ClaseCapa::Ajuste>(&capa.clase)) {
        auto r = despachar_ajuste(acc, aj->op, capa.opacidad, m, clip, capa.mascara.has_value(),
                                  has_clip, n);
        if (!r) return std::unexpected(r.error());
        continue;  // adjustments never change the clip base
      }

      gpu::Buffer src = dummy_, src_f32 = dummy_f32_;
      if (grupo) {
        auto hijo = componer_lista(capa.id, b);
        if (!hijo) return hijo;
        src_f32 = std::move(*hijo);
      } else {
        auto px = morvex_render::region_de(fuente_, capa.hash, ventana, 4);
        if (!px) return std::unexpected(del_render(px.error()));
        MVX_GPU(src, buffer_storage(*px, "morvex-src"));
      }
      MVX_GPU(gpu::Buffer cobertura, buffer_cobertura(n));

      Params p;
      const bool disolver = capa.modo == ModoFusion::Disolver;
      p.modo = disolver ? kModoDisolver : static_cast<std::uint32_t>(capa.modo);
      p.has_mask = capa.mascara ? 1 : 0;
      p.has_clip = has_clip ? 1 : 0;
      p.n = n;
      p.opacidad = morvex_render::opacidad_efectiva(capa.opacidad);
      const std::uint64_t seed = disolver ? morvex_render::semilla_disolver(capa.id) : 0;
      p.seed_lo = static_cast<std::uint32_t>(seed);
      p.seed_hi = static_cast<std::uint32_t>(seed >> 32);
      p.band_offset = static_cast<std::uint32_t>(b.offset);
      p.src_es_f32 = grupo ? 1 : 0;
      auto r = despachar(disolver ? c_.disolver : c_.blend, acc, src, src_f32, m, clip, cobertura, p);
      if (!r) return std::unexpected(r.error());
      if (!capa.clipping) {
        if (base) libres_[n].push_back(std::move(*base));
        base = std::move(cobertura);
      } else {
        libres_[n].push_back(std::move(cobertura));  // a clipped layer's coverage is never read
      }
    }
    return acc;
  }

  std::expected<void, Error> despachar(const gpu::ComputePipeline& pipeline, const gpu::Buffer& acc,
                                       const gpu::Buffer& src, const gpu::Buffer& src_f32,
                                       const gpu::Buffer& mascara, const gpu::Buffer& clip,
                                       const gpu::Buffer& cobertura, Params p) {
    const Rejilla g = rejilla(p.n, Compositor::kLimiteWorkgroups);
    p.stride = g.stride;
    MVX_GPU(gpu::Buffer u, c_.device.create_buffer_init(bytes_de(p), gpu::kUniform, "morvex-params"));
    MVX_GPU(gpu::BindGroup bg,
            c_.device.create_bind_group(
                c_.blend_bgl, std::array{acc, src, mascara, clip, cobertura, u, src_f32},
                "morvex-blend-bg"));
    enc_.dispatch("morvex-blend-pass", pipeline, bg, g.x, g.y, 1);
    return {};
  }

  std::expected<void, Error> despachar_ajuste(const gpu::Buffer& acc, const OpLocal& op,
                                              float opacidad, const gpu::Buffer& mascara,
                                              const gpu::Buffer& clip, bool has_mask,
                                              bool has_clip, std::uint32_t n) {
    const PlanAjuste plan = plan_ajuste(op);
    if (!plan.efecto) return {};
    gpu::Buffer lut = dummy_;
    if (plan.kind == 0) {
      MVX_GPU(lut, buffer_storage(plan.tabla, "morvex-lut"));
    }
    const Rejilla g = rejilla(n, Compositor::kLimiteWorkgroups);
    AjusteParams p;
    p.op_kind = plan.kind;
    p.has_mask = has_mask ? 1 : 0;
    p.has_clip = has_clip ? 1 : 0;
    p.n = n;
    p.opacidad = morvex_render::opacidad_efectiva(opacidad);
    p.param = plan.param;
    p.stride = g.stride;
    MVX_GPU(gpu::Buffer u,
            c_.device.create_buffer_init(bytes_de(p), gpu::kUniform, "morvex-ajuste-params"));
    MVX_GPU(gpu::BindGroup bg, c_.device.create_bind_group(
                                   c_.ajuste_bgl, std::array{acc, lut, mascara, clip, u},
                                   "morvex-ajuste-bg"));
    enc_.dispatch("morvex-ajuste-pass", c_.ajuste, bg, g.x, g.y, 1);
    return {};
  }

  // The band's packed RGBA8 output.
  std::expected<gpu::Buffer, Error> resolver(const gpu::Buffer& acc, std::uint32_t n) {
    MVX_GPU(gpu::Buffer out, c_.device.create_buffer(std::uint64_t{n} * 4, gpu::Memory::Device,
                                                     gpu::kStorage | gpu::kCopySrc,
                                                     "morvex-resuelto"));
    const Rejilla g = rejilla(n, Compositor::kLimiteWorkgroups);
    const ResolverParams p{n, g.stride, 0, 0};
    MVX_GPU(gpu::Buffer u,
            c_.device.create_buffer_init(bytes_de(p), gpu::kUniform, "morvex-resolver-params"));
    MVX_GPU(gpu::BindGroup bg, c_.device.create_bind_group(
                                   c_.resolver_bgl, std::array{acc, out, u}, "morvex-resolver-bg"));
    enc_.dispatch("morvex-resolver-pass", c_.resolver, bg, g.x, g.y, 1);
    return out;
  }

 private:
  // Transparent black, zeroed on the device.
  std::expected<gpu::Buffer, gpu::Error> buffer_acc_cero(std::uint32_t n) {
    auto b = c_.device.create_buffer(std::uint64_t{n} * 16, gpu::Memory::Device,
                                     gpu::kStorage | gpu::kCopyDst, "morvex-acc");
    if (b) enc_.fill_zero(*b);
    return b;
  }
  // Every element below n is written by the blend or dissolve dispatch that follows, so the
  // coverage needs no clearing of its own, and one that is no longer read can serve again.
  std::expected<gpu::Buffer, gpu::Error> buffer_cobertura(std::uint32_t n) {
    if (auto& l = libres_[n]; !l.empty()) {
      gpu::Buffer b = std::move(l.back());
      l.pop_back();
      return b;
    }
    return c_.device.create_buffer(std::uint64_t{n} * 4, gpu::Memory::Device, gpu::kStorage,
                                   "morvex-cobertura");
  }
  std::expected<gpu::Buffer, gpu::Error> buffer_storage(std::span<const std::uint8_t> bytes,
                                                        std::string_view label) {
    return c_.device.create_buffer_init(bytes, gpu::kStorage, label);
  }

  Compositor::Impl& c_;
  const Lienzo& lienzo_;
  const morvex_tiles::FuenteBuffers& fuente_;
  gpu::Encoder enc_;
  gpu::Buffer dummy_, dummy_f32_;
  std::set<Id> compuestos_;
  std::map<std::uint32_t, std::vector<gpu::Buffer>> libres_;  // coverages by pixel count
};

}  // namespace

PlanAjuste plan_ajuste(const OpLocal& op) {
  PlanAjuste plan;
  // The kernel answers on no pixels whether the operation is a per-pixel colour change.
  if (!morvex_core::pixel::ajustar_rgb_inplace(op, {})) return plan;
  plan.efecto = true;
  if (const auto* s = std::get_if<OpLocal::Saturacion>(&op)) {
    plan.kind = 1;
    plan.param = s->valor;
  } else if (const auto* t = std::get_if<OpLocal::Tonalidad>(&op)) {
    plan.kind = 2;
    plan.param = t->valor / 360.0f;
  } else {
    // Every other colour operation depends on each channel alone: the kernel run over a grey
    // ramp gives its table.
    std::array<std::uint8_t, 256 * 4> rampa{};
    for (int k = 0; k < 256; ++k) {
      const auto v = static_cast<std::uint8_t>(k);
      rampa[4 * k] = rampa[4 * k + 1] = rampa[4 * k + 2] = v;
      rampa[4 * k + 3] = 255;
    }
    morvex_core::pixel::ajustar_rgb_inplace(op, rampa);
    for (int k = 0; k < 256; ++k) plan.tabla[k] = rampa[4 * k];
  }
  return plan;
}

std::expected<platform::codecs::RgbaImage, Error> Compositor::componer_con_bandas(
    const Lienzo& lienzo, const morvex_tiles::FuenteBuffers& fuente, std::vector<Band> bandas) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  const std::uint64_t pixeles = std::uint64_t{w} * h;
  if (pixeles == 0) return std::unexpected(Error::LienzoVacio{});
  // The CPU's limit on what one image may be; band offsets then fit the shaders' 32 bits.
  using platform::codecs::kMaxPixels;
  using platform::codecs::kMaxSide;
  if (w > kMaxSide || h > kMaxSide || pixeles > kMaxPixels)
    return std::unexpected(del_render(morvex_render::Error::Imagen{platform::codecs::Error{
        platform::codecs::Error::Kind::TooLarge, std::to_string(w) + "×" + std::to_string(h)}}));

  bandas = partir_bandas(std::move(bandas), w, filas_por_banda(w, kLimiteStorage));
  {
    std::uint64_t siguiente = 0;
    for (const Band& b : bandas) {
      assert(b.offset == siguiente && b.length > 0 && b.length % w == 0 &&
             "las bandas cubren las filas del lienzo en orden");
      siguiente = b.offset + b.length;
    }
    assert(siguiente == pixeles && "las bandas cubren las filas del lienzo en orden");
  }

  gpu::Device& d = impl_->device;
  MVX_GPU(gpu::Encoder enc, d.create_encoder("morvex-blend-encoder"));
  const std::array<std::uint8_t, 16> ceros{};
  MVX_GPU(gpu::Buffer dummy, d.create_buffer_init(std::span(ceros).first(4), gpu::kStorage, "morvex-dummy"));
  MVX_GPU(gpu::Buffer dummy_f32, d.create_buffer_init(ceros, gpu::kStorage, "morvex-dummy-f32"));
  Grabacion g(*impl_, lienzo, fuente, std::move(enc), std::move(dummy), std::move(dummy_f32));

  std::vector<std::pair<Band, gpu::Buffer>> staging;
  for (const Band& b : bandas) {
    auto acc = g.componer_lista(std::nullopt, b);
    if (!acc) return std::unexpected(acc.error());
    const auto n = static_cast<std::uint32_t>(b.length);
    auto out = g.resolver(*acc, n);
    if (!out) return std::unexpected(out.error());
    MVX_GPU(gpu::Buffer st, d.create_buffer(b.length * 4, gpu::Memory::Readback, gpu::kCopyDst,
                                            "morvex-blend-staging"));
    g.encoder().copy(*out, 0, st, 0, b.length * 4);
    staging.emplace_back(b, std::move(st));
  }
  if (auto r = d.submit_and_wait(std::move(g.encoder())); !r)
    return std::unexpected(fallo_gpu(r.error()));

  platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(pixeles * 4)};
  for (const auto& [b, st] : staging)
    if (!st.read(0, std::span(img.pixels).subspan(b.offset * 4, b.length * 4)))
      return std::unexpected(Error::Readback{});
  return img;
}

}  // namespace morvex_render_gpu
