#include "quandor_hal/compositors.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "text.hpp"

std::span<const std::uint8_t> quandor_hal_fullscreen_vert();
std::span<const std::uint8_t> quandor_hal_overlay_vert();
std::span<const std::uint8_t> quandor_hal_overlay_frag();
std::span<const std::uint8_t> quandor_hal_blur_frag();
std::span<const std::uint8_t> quandor_hal_color_frag();

namespace quandor_hal {

namespace {

using platform::gpu::Blend;
using platform::gpu::Filter;
using platform::gpu::PassPipelineDesc;
using platform::gpu::TextureFormat;

template <std::size_t N>
std::span<const std::uint8_t> bytes_of(const std::array<float, N>& a) {
  return {reinterpret_cast<const std::uint8_t*>(a.data()), N * 4};
}

std::optional<platform::gpu::PassPipeline> pipeline(Hal& hal, std::span<const std::uint8_t> vs,
                                                    std::span<const std::uint8_t> fs, Blend blend, bool uniform_in_vertex,
                                                    const char* label) {
  auto p = hal.device.create_pass_pipeline({vs, fs, blend, uniform_in_vertex, label});
  if (!p) {
    report_uncaught_error("Validation", std::string(label) + ": " + p.error().message());
    return std::nullopt;
  }
  return std::move(*p);
}

platform::gpu::Sampler sampler(Hal& hal, Filter f, const char* label) {
  auto s = hal.device.create_sampler(f, label);
  if (!s) {
    report_uncaught_error("Validation", std::string(label) + ": " + s.error().message());
    return {};
  }
  return std::move(*s);
}

void draw(Hal&, GraphicsEncoder& enc, const platform::gpu::PassPipeline& p, const Image& target, const Image& source,
          const platform::gpu::Sampler& s, std::span<const std::uint8_t> uniforms, std::optional<Scissor> scissor,
          std::uint32_t vertices, const char* label) {
  platform::gpu::Pass pass{&p, &target, &source, &s, uniforms, scissor, vertices, label};
  if (auto r = enc.draw(pass); !r) report_uncaught_error("Validation", std::string(label) + ": " + r.error().message());
}

// The scratch of the target's size, made anew when the size changed.
bool ensure_scratch(Hal& hal, std::optional<CompositorScratch>& scratch, std::uint32_t w, std::uint32_t h,
                    const char* label) {
  if (scratch && scratch->width == w && scratch->height == h) return true;
  scratch.reset();
  auto img = hal.device.create_image(w, h, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                                     platform::gpu::kImageSampled | platform::gpu::kImageRender, label);
  if (!img) {
    report_uncaught_error("Validation", std::string(label) + ": " + img.error().message());
    return false;
  }
  scratch = CompositorScratch{std::move(*img), w, h};
  return true;
}

// Truncation toward zero with saturation: NaN and negatives give 0.
std::uint32_t a_u32(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 4294967295u;
  return std::uint32_t(v);
}

}  // namespace

std::optional<Scissor> recorte(RectF r, float width, float height) {
  const float x0 = std::max(r[0], 0.0f), y0 = std::max(r[1], 0.0f);
  const float x1 = std::max(std::min(r[0] + r[2], width), 0.0f), y1 = std::max(std::min(r[1] + r[3], height), 0.0f);
  const auto ix0 = a_u32(x0), iy0 = a_u32(y0);
  const auto ix1 = a_u32(x1), iy1 = a_u32(y1);
  if (ix1 <= ix0 || iy1 <= iy0) return std::nullopt;
  return Scissor{ix0, iy0, ix1 - ix0, iy1 - iy0};
}

float blur_radius(float sigma) { return std::min(std::ceil(3 * sigma), 32.0f); }

std::array<float, 8> blur_params(float dx, float dy, std::uint32_t width, std::uint32_t height, float sigma) {
  return {dx, dy, 1.0f / float(width), 1.0f / float(height), sigma, blur_radius(sigma), 0, 0};
}

std::array<float, 20> color_params(const std::array<float, 20>& m) {
  return {m[0], m[1], m[2],  m[3],  m[5],  m[6],  m[7],  m[8],  m[10], m[11],
          m[12], m[13], m[15], m[16], m[17], m[18], m[4], m[9], m[14], m[19]};
}

std::array<float, 4> ndc_of_rect(RectF r, std::uint32_t width, std::uint32_t height) {
  const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
  return {2 * r[0] / w - 1, 1 - 2 * r[1] / h, 2 * (r[0] + r[2]) / w - 1, 1 - 2 * (r[1] + r[3]) / h};
}

OverlayCompositor OverlayCompositor::create(Hal& hal) {
  OverlayCompositor c;
  if (const char* v = std::getenv("QUANDOR_OVERLAY_BLEND")) {
    std::string w(text_detail::recortar(v));
    for (char& ch : w)
      if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    c.straight_ = w == "straight";
  }
  c.pipeline_ = pipeline(hal, quandor_hal_overlay_vert(), quandor_hal_overlay_frag(),
                         c.straight_ ? Blend::StraightOver : Blend::PremultipliedOver, true, "quandor-overlay-pipe");
  c.sampler_ = sampler(hal, Filter::Nearest, "quandor-overlay-sampler");
  return c;
}

void OverlayCompositor::composite(Hal& hal, GraphicsEncoder& e, const Image& target, const Image& source) {
  composite_ndc(hal, e, target, source, {-1, 1, 1, -1});
}

void OverlayCompositor::composite_rect(Hal& hal, GraphicsEncoder& e, const Image& target, const Image& source,
                                       RectF rect, std::uint32_t width, std::uint32_t height) {
  composite_ndc(hal, e, target, source, ndc_of_rect(rect, width, height));
}

void OverlayCompositor::composite_ndc(Hal& hal, GraphicsEncoder& e, const Image& target, const Image& source,
                                      std::array<float, 4> dst) {
  if (!pipeline_) return;
  // Each composite carries its own rectangle: two in one submission keep theirs.
  draw(hal, e, *pipeline_, target, source, sampler_, bytes_of(dst), std::nullopt, 6, "quandor-overlay-composite-pass");
}

BlurCompositor BlurCompositor::create(Hal& hal) {
  BlurCompositor c;
  c.pipeline_ = pipeline(hal, quandor_hal_fullscreen_vert(), quandor_hal_blur_frag(), Blend::Replace, false,
                         "quandor-blur-pipe");
  c.sampler_ = sampler(hal, Filter::Linear, "quandor-blur-sampler");
  return c;
}

void BlurCompositor::blur(Hal& hal, GraphicsEncoder& e, const Image& target, std::uint32_t width,
                          std::uint32_t height, RectF rect, float sigma) {
  if (width == 0 || height == 0 || !(sigma > 0) || !pipeline_) return;
  const auto sc = recorte(rect, float(width), float(height));
  if (!sc) return;
  if (!ensure_scratch(hal, scratch_, width, height, "quandor-blur-scratch")) return;
  const auto h = blur_params(1, 0, width, height, sigma), v = blur_params(0, 1, width, height, sigma);
  const auto r = std::uint32_t(blur_radius(sigma));
  Scissor grown = *sc;
  grown.y = sc->y > r ? sc->y - r : 0;
  grown.h = std::min(sc->y + sc->h + r, height) - grown.y;
  draw(hal, e, *pipeline_, scratch_->image, target, sampler_, bytes_of(h), grown, 3, "quandor-blur-pass-h");
  draw(hal, e, *pipeline_, target, scratch_->image, sampler_, bytes_of(v), *sc, 3, "quandor-blur-pass-v");
}

ColorFilterCompositor ColorFilterCompositor::create(Hal& hal) {
  ColorFilterCompositor c;
  c.pipeline_ = pipeline(hal, quandor_hal_fullscreen_vert(), quandor_hal_color_frag(), Blend::Replace, false,
                         "quandor-color-filter-pipe");
  c.sampler_ = sampler(hal, Filter::Nearest, "quandor-color-filter-sampler");
  return c;
}

void ColorFilterCompositor::apply(Hal& hal, GraphicsEncoder& e, const Image& target, std::uint32_t width,
                                  std::uint32_t height, RectF rect, const std::array<float, 20>& matrix) {
  if (width == 0 || height == 0 || !pipeline_) return;
  const auto sc = recorte(rect, float(width), float(height));
  if (!sc) return;
  if (!ensure_scratch(hal, scratch_, width, height, "quandor-color-filter-scratch")) return;
  static const std::array<float, 20> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  const auto apply = color_params(matrix);
  draw(hal, e, *pipeline_, scratch_->image, target, sampler_, bytes_of(apply), *sc, 3, "quandor-color-filter-pass-apply");
  draw(hal, e, *pipeline_, target, scratch_->image, sampler_, bytes_of(kIdentity), *sc, 3,
       "quandor-color-filter-pass-copy");
}

}  // namespace quandor_hal
