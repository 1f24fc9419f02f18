// The frame's GPU passes over the intermediate image, and the post-compositors they use.
#include "gpu_steps.hpp"

#include "quandor_compositor/render/capas.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "platform/sys.hpp"
#include "quandor_hal/settings.hpp"
#include "quandor_ui/milestones.hpp"

namespace quandor_ui::redraw {

namespace {

using quandor_compositor::MountedNode;

constexpr platform::scene::Color kTransparent{0, 0, 0, 0};

quandor_hal::RectF caja(const quandor_layout::Rect& r) { return {r.x, r.y, r.w, r.h}; }

// The outermost nodes that `take` accepts and that have a box, each with its box; a taken
// node's subtree is passed over as a whole.
// With `candidates` (the summary's nodes that can be taken, in list order) only those are read:
// every other node would be passed over, so the same nodes are added.
template <class Take, class Add>
void walk_external(const RenderCache::Part& part, const std::vector<std::size_t>* candidates, Take take,
                       Add add) {
  const auto& nodes = part.mounted.nodes;
  if (candidates) {
    std::size_t next = 0;  // the first index outside the subtrees already added
    for (const std::size_t i : *candidates) {
      if (i < next || i >= nodes.size()) continue;
      const MountedNode& n = nodes[i];
      const auto box = take(n) ? part.layout.get(n.layout_id) : std::nullopt;
      if (!box) continue;
      add(n, caja(*box));
      next = std::max(i + 1, n.subtree_end);
    }
    return;
  }
  std::size_t i = 0;
  while (i < nodes.size()) {
    const MountedNode& n = nodes[i];
    const auto box = take(n) ? part.layout.get(n.layout_id) : std::nullopt;
    if (!box) {
      ++i;
      continue;
    }
    add(n, caja(*box));
    // A subtree end that does not move forward would walk in place.
    i = std::max(i + 1, n.subtree_end);
  }
}

// Every node with a GPU painter and a box, in list order, drawing into `target`.
void gpu_painters(RuntimeState& st, GpuSteps& gpu, const RenderCache::Part& part, const platform::gpu::Image& target,
                  std::uint32_t w, std::uint32_t h) {
  if (part.summary ? part.summary->gpu_painter.empty() : !quandor_compositor::capas::has_gpu_painter(part.mounted.nodes))
    return;
  auto* enc = gpu.encoder();
  if (!enc) return;
  platform::gpu::GraphicsDevice* dev = &st.hal->device;
  auto* view = const_cast<platform::gpu::Image*>(&target);
  const bool ran = part.summary ? quandor_compositor::capas::paint_gpu(part.mounted.nodes, part.summary->gpu_painter,
                                                                        part.layout, dev, dev, enc, view, w, h)
                                 : quandor_compositor::capas::paint_gpu(part.mounted.nodes, part.layout, dev, dev, enc,
                                                                        view, w, h);
  if (ran) gpu.used_passes = true;
}

}  // namespace

void create_post_compositors(RuntimeState& st) {
  st.overlay_compositor = quandor_hal::OverlayCompositor::create(*st.hal);
  st.blur = quandor_hal::BlurCompositor::create(*st.hal);
  st.color_filter = quandor_hal::ColorFilterCompositor::create(*st.hal);
}

void paint_overlay(RuntimeState& st, const RenderCache::Part& overlay, std::optional<std::size_t> overlay_hover) {
  platform::geometry::Affine xf;
  quandor_compositor::rango::paint_range(st.scene, overlay.mounted.nodes, overlay.layout, *st.typesetter, overlay_hover,
                                         std::nullopt, 0, overlay.mounted.nodes.size(), xf);
}

std::vector<BoxStep> background_blurs(const RenderCache::Part& part) {
  std::vector<BoxStep> out;
  walk_external(
      part, part.summary ? &part.summary->backdrop_blur : nullptr,
      [](const MountedNode& n) { return n.raro().backdrop_blur.has_value(); },
      [&](const MountedNode& n, quandor_hal::RectF box) { out.push_back({box, *n.raro().backdrop_blur}); });
  return out;
}

std::vector<BoxStep> filtros(const RenderCache::Part& part) {
  std::vector<BoxStep> out;
  walk_external(
      part, part.summary ? &part.summary->filters : nullptr, [](const MountedNode& n) { return !n.raro().filters.empty(); },
      [&](const MountedNode& n, quandor_hal::RectF box) {
        for (const auto& f : n.raro().filters) {
          if (const auto* b = std::get_if<quandor_compositor::FilterOp::Blur>(&f.op)) out.push_back({box, b->radius});
          else if (const auto* m = std::get_if<quandor_compositor::FilterOp::ColorMatrix>(&f.op)) out.push_back({box, m->m});
        }
      });
  return out;
}

platform::gpu::GraphicsEncoder* GpuSteps::encoder() {
  if (encoder_) return &*encoder_;
  if (refused_) return nullptr;
  // A pass reads the intermediate image: the rows the renderer still owes it go up first.
  if (auto r = st_.renderer->completar_subidas(*st_.hal); !r) eventloop::aviso_error("render error: " + r.error().display());
  auto e = st_.hal->device.create_encoder("quandor-ui-gpu-paint");
  if (!e) {
    refused_ = true;
    quandor_hal::report_uncaught_error("OutOfMemory", "quandor-ui-gpu-paint: " + e.error().message());
    return nullptr;
  }
  encoder_ = std::move(*e);
  return &*encoder_;
}

void GpuSteps::submit() {
  if (!encoder_) return;
  auto e = std::exchange(encoder_, std::nullopt);
  if (!used_passes) return;
  if (auto r = st_.hal->device.submit_and_wait(std::move(*e)); !r)
    quandor_hal::report_uncaught_error("Internal", "quandor-ui-gpu-paint: " + r.error().message());
}

void steps_before_over(RuntimeState& st, GpuSteps& gpu, const quandor_hal::Frame& frame,
                          const RenderCache::Part& main, const std::optional<RenderCache::Part>& overlay,
                          std::optional<std::size_t> overlay_hover, bool overlay_separate) {
  if (!st.blur || !st.color_filter || !st.overlay_compositor) platform::sys::fatal("post-compositores");
  const std::uint32_t w = frame.width, h = frame.height;
  // The overlay on a transparent image of its own, composited after the GPU painters; the
  // kept scene then holds only the overlay.
  if (overlay_separate && overlay) {
    st.scene.reset();
    paint_overlay(st, *overlay, overlay_hover);
    if (auto r = st.renderer->render_to_view(*st.hal, st.scene, frame.overlay, w, h, kTransparent); !r)
      eventloop::aviso_error("render overlay error: " + r.error().display());
  }

  auto aplicar = [&](const std::vector<BoxStep>& steps) {
    if (steps.empty()) return;
    gpu.used_passes = true;
    auto* enc = gpu.encoder();
    if (!enc) return;
    for (const BoxStep& p : steps) {
      if (const float* sigma = std::get_if<float>(&p.op)) st.blur->blur(*st.hal, *enc, frame.intermediate, w, h, p.box, *sigma);
      else st.color_filter->apply(*st.hal, *enc, frame.intermediate, w, h, p.box, std::get<std::array<float, 20>>(p.op));
    }
  };
  aplicar(background_blurs(main));
  aplicar(filtros(main));

  gpu_painters(st, gpu, main, frame.intermediate, w, h);
  if (overlay) gpu_painters(st, gpu, *overlay, overlay_separate ? frame.overlay : frame.intermediate, w, h);
}

void compose_overlay(RuntimeState& st, GpuSteps& gpu, const quandor_hal::Frame& frame) {
  gpu.used_passes = true;
  if (auto* enc = gpu.encoder()) st.overlay_compositor->composite(*st.hal, *enc, frame.intermediate, frame.overlay);
}

}  // namespace quandor_ui::redraw
