// The over-layer pass (in the redraw, after the filters): views marked over and over painters, painted into a
// scene of their own at the corner of a 32-px-snapped box, rendered into a scratch texture
// kept between frames, and blended into the frame's intermediate image above the GPU passes.
// An unchanged over scene (same fingerprint, same scratch size) is not rendered again.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "over.hpp"
#include "gpu_steps.hpp"
#include "platform/encoding.hpp"
#include "platform/numeric.hpp"
#include "platform/sys.hpp"
#include "quandor_raster/huella.hpp"
#include "quandor_ui/milestones.hpp"

namespace quandor_ui::redraw {

namespace capas = quandor_compositor::capas;
using capas::OverBox;

// The pass's switches (QUANDOR_OVER_OFF, _FULLFRAME, _NOCACHE, QUANDOR_DEBUG_OVER).
namespace switches {
namespace {
bool switched_on(const char* name) {
  const char* v = std::getenv(name);
  return v && platform::encoding::valid_utf8(v);
}
}  // namespace
// Each read once per process.
bool over_off() {
  static const bool on = switched_on("QUANDOR_OVER_OFF");
  return on;
}
bool over_fullframe() {
  static const bool on = switched_on("QUANDOR_OVER_FULLFRAME");
  return on;
}
bool over_nocache() {
  static const bool on = switched_on("QUANDOR_OVER_NOCACHE");
  return on;
}
bool over_debug() { return capas::debug_over_enabled(); }
}  // namespace switches

namespace over {

namespace {
float smaller(float main, float v) { return v < main ? v : main; }
float greater(float main, float v) { return v > main ? v : main; }
}  // namespace

std::optional<OverBox> box_union(const std::optional<OverBox>& main, const std::optional<OverBox>& overlay) {
  if (!main) return overlay;
  if (!overlay) return main;
  const auto& a = *main;
  const auto& b = *overlay;
  return OverBox{smaller(a[0], b[0]), smaller(a[1], b[1]), greater(a[2], b[2]), greater(a[3], b[3])};
}

std::optional<quandor_hal::RectF> recorte(const std::optional<OverBox>& box, float W, float H, bool fullframe) {
  if (fullframe || !box) return std::nullopt;
  const auto& b = *box;
  // Raised to at least 0; NaN stays as computed (and then fails the emptiness test).
  auto at_least_0 = [](float v) { return v < 0.0f ? 0.0f : v; };
  const float x0 = at_least_0(std::floor(b[0] / 32.0f) * 32.0f);
  const float y0 = at_least_0(std::floor(b[1] / 32.0f) * 32.0f);
  const float x1 = std::min(std::ceil(b[2] / 32.0f) * 32.0f, W);
  const float y1 = std::min(std::ceil(b[3] / 32.0f) * 32.0f, H);
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return quandor_hal::RectF{x0, y0, x1 - x0, y1 - y0};
}

std::string clip_line(const quandor_hal::RectF& c, std::uint32_t W, std::uint32_t H) {
  namespace num = platform::numeric;
  const float pct = c[2] * c[3] / (float(W) * float(H)) * 100.0f;
  return "[over] recorte " + num::texto(c[2]) + "x" + num::texto(c[3]) + " en (" + num::texto(c[0]) + "," +
         num::texto(c[1]) + ") \u2014 " + num::fijo(pct, 1) + "% del frame " + std::to_string(W) + "x" +
         std::to_string(H);
}

std::string change_line(bool unchanged, std::uint32_t sw, std::uint32_t sh, bool reuse, const std::string& segmentos,
                         const std::string& coords) {
  return std::string("[over] ") + (unchanged ? "ACIERTO" : "falla  ") + " scratch " + std::to_string(sw) + "x" +
         std::to_string(sh) + " reusa=" + (reuse ? "true" : "false") + " cambió: " + segmentos + " | " + coords;
}

std::uint32_t scratch_side(float v) { return platform::numeric::sat_u32(v < 1.0f ? 1.0f : v); }

bool run_painters(platform::scene::Scene& scene, const std::vector<quandor_compositor::MountedNode>& nodes,
                     const quandor_layout::ComputedLayout& layout, quandor_text::Typesetter& ts, float ox, float oy) {
  struct Clip {
    std::size_t fin;  // the clipping node's subtree end
    double x0, y0, x1, y1;
  };
  std::vector<Clip> open;  // the clipping nodes above the current one, outermost first
  bool ran = false;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    while (!open.empty() && open.back().fin <= i) open.pop_back();
    const auto& n = nodes[i];
    const auto r = layout.get(n.layout_id);
    if (!r) continue;
    if (n.raro().paint_over) {
      const quandor_compositor::PaintRect caja{r->x - ox, r->y - oy, r->w, r->h};
      if (!n.clip) {
        (*n.raro().paint_over)(scene, ts, caja);
      } else {
        double x0 = r->x, y0 = r->y, x1 = double(r->x) + r->w, y1 = double(r->y) + r->h;
        for (const auto& a : open) {
          x0 = std::max(x0, a.x0), y0 = std::max(y0, a.y0);
          x1 = std::min(x1, a.x1), y1 = std::min(y1, a.y1);
        }
        // Nothing of the node is visible: an empty clip keeps the painter's side effects.
        x1 = std::max(x1, x0), y1 = std::max(y1, y0);
        scene.push_layer(platform::scene::BlendMode{}, 1.0f, platform::geometry::Affine::identity(),
                         platform::scene::Rect{x0 - ox, y0 - oy, x1 - ox, y1 - oy});
        (*n.raro().paint_over)(scene, ts, caja);
        scene.pop_layer();
      }
      ran = true;
    }
    if (n.clip)
      open.push_back({std::max(n.subtree_end, i + 1), r->x, r->y, double(r->x) + r->w, double(r->y) + r->h});
  }
  return ran;
}

}  // namespace over

namespace {

using Clock = std::chrono::steady_clock;
double us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

// What changed in the over scene since the last trace: the segments and the first six
// differing path coordinates.
void change_trace(RuntimeState& st, const platform::scene::Scene& s, bool unchanged, std::uint32_t sw,
                     std::uint32_t sh, bool reuse) {
  namespace num = platform::numeric;
  const auto tramos = quandor_raster::huella::huella_por_tramo(s);
  std::string segmentos;
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    if (tramos[i].second == st.over_debug_hashes[i]) continue;
    if (!segmentos.empty()) segmentos += ",";
    segmentos += tramos[i].first;
  }
  if (segmentos.empty()) segmentos = "nada";
  for (std::size_t i = 0; i < tramos.size(); ++i) st.over_debug_hashes[i] = tramos[i].second;

  auto coords = quandor_raster::huella::coords_de_paths(s);
  std::string text;
  int written = 0;
  const std::size_t n = std::min(coords.size(), st.over_debug_coords.size());
  for (std::size_t i = 0; i < n && written < 6; ++i) {
    const float a = st.over_debug_coords[i], b = coords[i];
    if (a == b) continue;  // NaN never equals: it always differs
    if (!text.empty()) text += " ";
    text += "[" + std::to_string(i) + "] " + num::texto(a) + "\u2192" + num::texto(b);
    ++written;
  }
  st.over_debug_coords = std::move(coords);
  eventloop::aviso_error(over::change_line(unchanged, sw, sh, reuse, segmentos, text));
}

std::expected<platform::gpu::Image, platform::gpu::Error> create_scratch(RuntimeState& st, std::uint32_t w,
                                                                       std::uint32_t h) {
  namespace g = platform::gpu;
  return st.hal->device.create_image(w, h, g::TextureFormat::of(g::TextureFormat::Kind::Rgba8Unorm),
                                     // Copy-in too: the scene renderer uploads its raster.
                                     g::kImageSampled | g::kImageStorage | g::kImageRender | g::kImageCopyDst,
                                     "quandor-ui-over-scratch");
}

}  // namespace

bool over_step(RuntimeState& st, GpuSteps& gpu, const quandor_hal::Frame& frame, const RenderCache::Part& main,
               const std::optional<RenderCache::Part>& overlay, std::optional<std::size_t> hover,
               std::optional<std::size_t> drop, std::optional<std::size_t> overlay_hover) {
  st.over_measures = {};
  const auto has_over = [](const RenderCache::Part& p) {
    return p.summary ? p.summary->over_layer || !p.summary->paint_over.empty() : capas::has_over_painter(p.mounted.nodes);
  };
  const bool with_over = has_over(main) || (overlay && has_over(*overlay));
  if (!with_over || switches::over_off()) return false;
  // The pass's times are always taken (four clock reads); the profiler reports them.
  const auto t0 = Clock::now();
  const float W = float(frame.width), H = float(frame.height);

  // The box of both trees, its clip and origin.
  std::optional<OverBox> box = capas::over_bbox(main.mounted.nodes, main.layout);
  if (overlay) box = over::box_union(box, capas::over_bbox(overlay->mounted.nodes, overlay->layout));
  std::optional<quandor_hal::RectF> clip = over::recorte(box, W, H, switches::over_fullframe());
  const float ox = clip ? (*clip)[0] : 0.0f, oy = clip ? (*clip)[1] : 0.0f;
  if (switches::over_debug() && clip) eventloop::aviso_error(over::clip_line(*clip, frame.width, frame.height));

  // The over content into its own scene.
  platform::scene::Scene s;
  bool pintado = over::run_painters(s, main.mounted.nodes, main.layout, *st.typesetter, ox, oy);
  pintado |= capas::paint_over_layers_at(s, main.mounted.nodes, main.layout, *st.typesetter, hover, drop, ox, oy);
  if (overlay) {
    pintado |= over::run_painters(s, overlay->mounted.nodes, overlay->layout, *st.typesetter, ox, oy);
    pintado |= capas::paint_over_layers_at(s, overlay->mounted.nodes, overlay->layout, *st.typesetter, overlay_hover,
                                           std::nullopt, ox, oy);
  }
  const auto t1 = Clock::now();
  st.over_measures.paint = us(t0, t1);
  if (!pintado) return false;

  // The scratch at the clip's size, kept while that size holds.
  const quandor_hal::RectF c = clip.value_or(quandor_hal::RectF{0, 0, W, H});
  const std::uint32_t sw = over::scratch_side(c[2]), sh = over::scratch_side(c[3]);
  const std::optional<std::uint64_t> f =
      switches::over_nocache() ? std::nullopt : quandor_raster::huella::huella_escena(s);
  bool reuse = false, unchanged = false;
  if (st.over_scratch && st.over_scratch->width == sw && st.over_scratch->height == sh) {
    reuse = true;
    unchanged = f && f == st.over_fingerprint;
  } else {
    st.over_scratch.reset();
    st.over_fingerprint.reset();
    auto img = create_scratch(st, sw, sh);
    if (!img) {
      // The device refuses the texture: nothing to blend this frame.
      eventloop::aviso_error("render over-layer error: " + img.error().message());
      return false;
    }
    st.over_scratch = RuntimeState::OverScratch{std::move(*img), sw, sh};
  }
  if (switches::over_debug()) change_trace(st, s, unchanged, sw, sh, reuse);
  if (!st.over_scratch) platform::sys::fatal("scratch recién puesta");

  // Render unless unchanged; a failed render forgets the fingerprint and still blends.
  const auto t2 = Clock::now();
  if (!unchanged) {
    if (auto r = st.renderer->render_to_view(*st.hal, s, st.over_scratch->image, sw, sh, {0, 0, 0, 0}); r) {
      st.over_fingerprint = f;
    } else {
      eventloop::aviso_error("render over-layer error: " + r.error().display());
      st.over_fingerprint.reset();
    }
  }
  const auto t3 = Clock::now();
  st.over_measures.tex = us(t1, t2);
  st.over_measures.raster = us(t2, t3);
  st.over_measures.cache = unchanged;

  // Blended over the frame in the clip.
  auto* enc = gpu.encoder();
  if (!enc || !st.overlay_compositor) return false;
  st.overlay_compositor->composite_rect(*st.hal, *enc, frame.intermediate, st.over_scratch->image, c, frame.width,
                                        frame.height);
  return true;
}

}  // namespace quandor_ui::redraw
