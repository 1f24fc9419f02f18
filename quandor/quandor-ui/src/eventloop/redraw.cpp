// One frame of the primary window, its stages numbered as the frame runs them. A frame whose
// scene differs from the last only in revised images is rasterised and uploaded over what
// changed, as long as no GPU pass drew over the intermediate image since.
#include <atomic>
#include <cstdlib>

#include "a11y_rt.hpp"
#include "state.hpp"
#include "fantasma.hpp"
#include "gpu_steps.hpp"
#include <fmt/core.h>

#include "platform/encoding.hpp"
#include "platform/sys.hpp"
#include "quandor_compositor/layout_builder.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_compositor/render/cache.hpp"
#include "quandor_compositor/render/capas.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/retenido.hpp"
#include "quandor_raster/huella.hpp"
#include "quandor_ui/geometria.hpp"
#include "quandor_ui/milestones.hpp"
#include "quandor_ui/perf.hpp"
#include "quandor_ui/vigia.hpp"

namespace quandor_ui {

void RuntimeState::invalidar_render() {
  if (!render_cache) return;
  prev_mounted = std::move(render_cache->main.mounted);
  prev_layout = std::move(render_cache->main.layout);
  render_cache.reset();
}

Model& RuntimeState::modelo() {
  if (!model || !model->has_value()) platform::sys::fatal("model");
  return *model;
}

namespace helpers {

View resolve_layout_builders(App& app, const Model& model, float w, float h, quandor_text::Typesetter& ts) {
  View v = vigia::aplicar_view(app, model);
  if (!quandor_compositor::layout_builder::has_layout_builder(v)) return v;
  // The builders' sizes come from a first layout of the declared tree.
  quandor_layout::LayoutTree tree;
  const auto mounted = quandor_compositor::montaje::mount(tree, std::move(v));
  auto layout = tree.compute_with_measure_reciclando(
      mounted.root, w, h, quandor_compositor::medicion::standard_measure(mounted, ts), std::nullopt);
  if (!layout) platform::sys::fatal("layout layout_builder pasada 1");
  const auto constraints = quandor_compositor::layout_builder::collect_builder_constraints(mounted.nodes, *layout);
  std::size_t cursor = 0;
  return quandor_compositor::layout_builder::expand_rec(vigia::aplicar_view(app, model), constraints, cursor);
}

}  // namespace helpers

namespace redraw {
namespace {

bool switch_on(const char* name) {
  const char* v = std::getenv(name);
  return v && platform::encoding::valid_utf8(v);
}

constexpr platform::scene::Color kBlack{0, 0, 0, 1};
constexpr platform::scene::Color kSelection{0.337255f, 0.580392f, 0.964706f, 0.313726f};

bool cheap_path_open(const RuntimeState& st) {
  if (!st.render_cache || !st.last_frame || st.long_press || st.drag || st.whole_frame) return false;
  const LastFrame& f = *st.last_frame;
  if (f.animating || f.rippling || f.had_overlay || f.used_passes) return false;
  return st.surface->width() == f.width && st.surface->height() == f.height;
}

// The ordinary acquire failures: three warnings of eight, redraws up to seven, then a rebuild.
void acquire_failed(RuntimeState& st, const quandor_hal::SurfaceError& e) {
  using K = quandor_hal::SurfaceError::Kind;
  if (e.kind == K::Occluded) {
    ++perf::OCLUIDOS;
    return;
  }
  if (e.kind == K::DeviceLost) {
    st.device_lost = true;
    return;
  }
  const std::uint32_t n = ++st.acquire_failures;
  if (n <= 3)
    eventloop::aviso_error(fmt::format("quandor-ui: acquire falló ({}), salteo el frame ({}/{})", e.display(), n, 8));
  if (n <= 7) {
    st.window->request_redraw();
    return;
  }
  eventloop::aviso_error(
      fmt::format("quandor-ui: {} acquire fallidos seguidos (último: {}) → rehago el stack GPU", 8, e.display()));
  st.acquire_failures = 0;
  st.device_lost = true;
}

// The intermediate image still holds the last raster unless a GPU pass drew over it: then
// only what changed goes up.
void vouch_intermediate(RuntimeState& st, const quandor_hal::Frame& frame) {
  if (st.last_frame && !st.last_frame->used_passes) st.renderer->target_intact(frame.intermediate);
}

// The rows of the intermediate image this frame changed: those its render wrote, unless a
// GPU pass drew too (then any row may have changed).
std::optional<std::pair<std::uint32_t, std::uint32_t>> cambiadas(std::pair<std::uint32_t, std::uint32_t> written,
                                                                  bool used_passes) {
  if (used_passes) return std::nullopt;
  return written;
}

// On the shared image a frame without GPU passes is presented from the renderer's CPU raster,
// so the upload waits until a pass is about to read the intermediate image (GpuSteps).
bool defer_upload(const RuntimeState& st) { return st.surface->ruta() == quandor_hal::PresentPath::SharedMemory; }

void present(RuntimeState& st, quandor_hal::Frame&& frame) {
  eventloop::timing_primer_present();
  eventloop::notificar_present(*st.window);
  st.surface->present(std::move(frame), *st.hal);
}

}  // namespace

namespace {

// Exit snapshots of the nodes that may leave, then the ghosts of those that have.
void paint_outputs(RuntimeState& st, RenderCache::Part& part, quandor_compositor::Instant t_anim, float w,
                    float h) {
  const auto* keyed = part.summary ? &part.summary->enter : nullptr;
  for (const auto& e : st.anims.live_exit_nodes(part.mounted.nodes, t_anim, keyed)) {
    auto& node = part.mounted.nodes[e.index];
    if (!node.raro().enter) platform::sys::fatal("nodo exit lleva anim");
    const auto box = part.layout.get(node.layout_id);
    const float px = box ? box->x + box->w / 2 : 0.0f, py = box ? box->y + box->h / 2 : 0.0f;
    auto underlay = std::move(node.underlay);
    platform::scene::Scene fresh;
    platform::geometry::Affine xf;
    quandor_compositor::rango::paint_range(fresh, part.mounted.nodes, part.layout, *st.typesetter, std::nullopt,
                                           std::nullopt, e.index, e.subtree_end, xf);
    node.underlay = std::move(underlay);
    st.anims.store_live_exit_en(e.key, std::move(fresh), px, py, *node.raro().enter, t_anim);
  }
  st.anims.replay_ghosts(st.scene, t_anim, w, h);
}

// The view-text selection, over the text it covers.
void paint_selection(RuntimeState& st, const RenderCache::Part& part) {
  if (!st.selection) return;
  for (const auto& n : part.mounted.nodes) {
    if (n.raro().selectable != st.selection->key) continue;
    const auto box = part.layout.get(n.layout_id);
    if (!n.text || n.text->runs || n.text->spans || !box) return;
    const auto layout = helpers::build_selectable_layout(*st.typesetter, *n.text, box->w);
    for (const auto& r : st.selection->sel.geometry(layout))
      st.scene.fill(platform::scene::Fill::NonZero, platform::geometry::Affine::identity(), kSelection, std::nullopt,
                    platform::geometry::Rect{r.x0 + box->x, r.y0 + box->y, r.x1 + box->x, r.y1 + box->y});
    return;
  }
}

}  // namespace

bool skip_habilitado() {
  static const bool on = switch_on("QUANDOR_SKIP");
  return on;
}

namespace {

// What one full frame carries from stage to stage.
struct AcquiredFrame {
  quandor_hal::Frame frame;
  float w = 0, h = 0;
  std::optional<perf::FrameMeter> med;
  perf::FrameSample sample;  // what only this frame knows, for the profiler
  quandor_compositor::Instant t_anim{};
  bool animating = false;
  float cx = 0, cy = 0;  // the pointer
  RenderCache::Part part;
  std::optional<RenderCache::Part> overlay_part;
  std::optional<std::size_t> overlay_hover, hover, drop;
  bool overlay_separate = false;
  bool render_ok = false;
  std::pair<std::uint32_t, std::uint32_t> written{};
  bool used_passes = false;

  void marcar(perf::FrameMeter::Mark e) {
    if (med) med->marcar(e);
  }
};

// A frame whose scene is the last one's, at the same size and with nothing moving: rendered
// again without `view`. False when the full frame must run (a failed cheap frame falls
// through to it, silently).
bool retained_frame(RuntimeState& st) {
  if (!cheap_path_open(st)) return false;
  st.last_fingerprint.reset();
  ++perf::RETENIDOS;
  auto frame = st.surface->acquire(*st.hal);
  if (!frame && frame.error().kind == quandor_hal::SurfaceError::Kind::DeviceLost) {
    st.device_lost = true;
    return true;
  }
  if (!frame) return false;
  const quandor_raster::TargetFrame dest{frame->intermediate, frame->width, frame->height};
  vouch_intermediate(st, *frame);
  if (!st.renderer->render(*st.hal, st.scene, dest, kBlack, defer_upload(st))) return false;
  frame->cambiadas = cambiadas(st.renderer->uploaded_range(), false);
  frame->pixeles = st.renderer->pixeles_de(frame->intermediate);
  present(st, std::move(*frame));
  if (perf::interval()) perf::sellar_fin();
  if (eventloop::modo_vsync_activo()) (void)st.modelo();
  return true;
}

// The model, the profiler's start, the surface texture.
std::optional<AcquiredFrame> acquire_frame(RuntimeState& st) {
  (void)st.modelo();
  std::optional<perf::FrameMeter> med;
  if (perf::interval()) med.emplace();
  auto acquired = st.surface->acquire(*st.hal);
  if (!acquired) {
    acquire_failed(st, acquired.error());
    return std::nullopt;
  }
  st.acquire_failures = 0;
  std::optional<AcquiredFrame> c(std::in_place);
  c->frame = std::move(*acquired);
  c->med = std::move(med);
  if (c->med) {
    c->med->marcar(perf::FrameMeter::View);
    perf::set_tam_view(sizeof(View));
  }
  c->w = float(c->frame.width);
  c->h = float(c->frame.height);
  return c;
}

// The views (one instant is the clock of every animation of this frame), memo builders
// taken out, retained mounting (the engine nodes kept while the tree keeps its shape; the
// previous mounted list and layout map lend their storage), layout and the memo subtrees
// spliced after their placeholders. Returns the overlay's view.
std::optional<View> view_mount_layout(App& app, RuntimeState& st, AcquiredFrame& c) {
  View main = helpers::resolve_layout_builders(app, st.modelo(), c.w, c.h, *st.typesetter);
  c.t_anim = st.reloj();
  c.animating = quandor_compositor::anim::reconcile_size_anim(main, st.size_anims, c.t_anim);
  std::optional<View> overlay = vigia::aplicar_view_overlay(app, st.modelo());

  std::vector<quandor_compositor::memo::MemoRecord> memos;
  quandor_compositor::memo::take_memo_builders(main, memos);

  // The view census, once per process while profiling.
  if (c.med && !perf::CENSO_HECHO.exchange(true)) {
    std::array<std::uint64_t, 2> census{};
    quandor_compositor::censo_rec(main, census);
    perf::set_censo(census[0], census[1]);
  }
  c.marcar(perf::FrameMeter::Mount);
  std::optional<quandor_compositor::Mounted> prev = std::exchange(st.prev_mounted, std::nullopt);
  std::optional<quandor_layout::ComputedLayout> prev_layout = std::exchange(st.prev_layout, std::nullopt);
  if (st.render_cache) {
    if (!prev) prev = std::move(st.render_cache->main.mounted);
    if (!prev_layout) prev_layout = std::move(st.render_cache->main.layout);
    st.render_cache.reset();
  }
  c.sample.mount_reciclo = prev.has_value();
  c.sample.layout_reciclo = prev_layout.has_value();
  {
    auto r = quandor_compositor::retenido::mount_incremental_reciclando(
        st.layout_tree, std::move(main), std::exchange(st.retained, std::nullopt), std::move(prev));
    c.part.mounted = std::move(r.mounted);
    st.retained = std::move(r.retained);
    c.sample.layout_reuso = r.reused;
  }
  c.marcar(perf::FrameMeter::Layout);
  {
    auto layout = st.layout_tree.compute_with_measure_reciclando(
        c.part.mounted.root, c.w, c.h, quandor_compositor::medicion::standard_measure(c.part.mounted, *st.typesetter),
        std::move(prev_layout));
    if (!layout) platform::sys::fatal("layout");
    c.part.layout = std::move(*layout);
  }
  if (!memos.empty())
    quandor_compositor::memo::splice_memos(std::move(memos), c.part.mounted, c.part.layout, st.memos, *st.typesetter);
  else
    c.part.mounted.memo_runs.clear();  // a recycled list may still name the last frame's
  c.part.summary = quandor_compositor::summarize(c.part.mounted.nodes, c.part.mounted.memo_runs);
  return overlay;
}

// The overlay, mounted and laid out at the full window size, and its hover node; the
// main hover only without an overlay; the drop target of a drag from a drop source. With GPU
// painters in the main tree the overlay is rendered apart, to lie above them.
void overlay_and_hover(RuntimeState& st, AcquiredFrame& c, std::optional<View> overlay) {
  c.cx = float(st.cursor.first);
  c.cy = float(st.cursor.second);
  if (overlay) {
    st.overlay_layout_tree.clear();
    RenderCache::Part o;
    o.mounted = quandor_compositor::montaje::mount(st.overlay_layout_tree, std::move(*overlay));
    auto layout = st.overlay_layout_tree.compute_with_measure_reciclando(
        o.mounted.root, c.w, c.h, quandor_compositor::medicion::standard_measure(o.mounted, *st.typesetter),
        std::nullopt);
    if (!layout) platform::sys::fatal("layout overlay");
    o.layout = std::move(*layout);
    o.summary = quandor_compositor::summarize(o.mounted.nodes);
    c.overlay_hover = quandor_compositor::hit::hit_test_hover(o.mounted.nodes, o.layout, c.cx, c.cy);
    c.overlay_part = std::move(o);
  }
  if (!c.overlay_part) c.hover = quandor_compositor::hit::hit_test_hover(c.part.mounted.nodes, c.part.layout, c.cx, c.cy);
  if (st.drag && st.drag->drag_key)
    c.drop = quandor_compositor::hit::hit_test_drop(c.part.mounted.nodes, c.part.layout, c.cx, c.cy);
  c.overlay_separate = c.overlay_part && !c.part.summary->gpu_painter.empty();
}

// Paint through the repaint cache, the boundary detector's hints, exit ghosts, the
// selection, ripples, the drag ghost at the pointer (for the surface's current size) and the
// overlay on top, in the same scene unless it is rendered apart. True while ripples run.
bool pintar(RuntimeState& st, AcquiredFrame& c) {
  st.scene.reset();
  quandor_compositor::cache::paint_cached(st.scene, c.part.mounted, c.part.layout, *st.typesetter, c.hover, c.drop,
                                          st.repaint_cache);
  if (st.boundary_detector)
    perf::reportar_boundaries(st.boundary_detector->observar(c.part.mounted, c.part.layout, c.hover, c.drop));
  paint_outputs(st, c.part, c.t_anim, c.w, c.h);
  paint_selection(st, c.part);
  const bool rippling = st.ripples.paint(st.scene, c.part.mounted.nodes, c.part.layout, c.t_anim);
  if (st.drag && st.drag->payload)
    fantasma::pintar(st.scene, *st.typesetter, *st.drag->payload, c.cx, c.cy, float(st.surface->width()),
                     float(st.surface->height()));
  if (c.overlay_part && !c.overlay_separate) paint_overlay(st, *c.overlay_part, c.overlay_hover);
  return rippling;
}

// Fingerprint and render. A matching fingerprint changes nothing that is drawn.
void rasterize(RuntimeState& st, AcquiredFrame& c) {
  const auto f = quandor_raster::huella::huella_escena(st.scene);
  if (skip_habilitado() && f && st.last_fingerprint == std::make_tuple(*f, c.frame.width, c.frame.height))
    (void)st.modelo();
  if (f) st.last_fingerprint = std::make_tuple(*f, c.frame.width, c.frame.height);
  else st.last_fingerprint.reset();
  const quandor_raster::TargetFrame dest{c.frame.intermediate, c.frame.width, c.frame.height};
  vouch_intermediate(st, c.frame);
  const auto r = st.renderer->render(*st.hal, st.scene, dest, kBlack, defer_upload(st));
  c.render_ok = r.has_value();
  if (!r) {
    eventloop::aviso_error("render error: " + r.error().display());
    st.last_fingerprint.reset();
    (void)st.renderer->completar_subidas(*st.hal);  // the present reads the image back
  }
  // Taken now: the over layer and a separate overlay render into targets of their own.
  c.written = st.renderer->uploaded_range();
  c.sample.upload = st.renderer->upload_us();
  c.sample.rows = st.renderer->uploaded_rows();
  c.sample.partial = st.renderer->was_partial();
}

// The separate overlay, backdrop blurs, filters and GPU painters, the over layer above
// the GPU painters, the separate overlay over everything; one submission when anything was
// recorded.
void gpu_steps(RuntimeState& st, AcquiredFrame& c) {
  c.marcar(perf::FrameMeter::Passes);
  GpuSteps gpu(st);
  steps_before_over(st, gpu, c.frame, c.part, c.overlay_part, c.overlay_hover, c.overlay_separate);
  if (over_step(st, gpu, c.frame, c.part, c.overlay_part, c.hover, c.drop, c.overlay_hover)) gpu.used_passes = true;
  if (c.overlay_separate) compose_overlay(st, gpu, c.frame);
  c.marcar(perf::FrameMeter::Submit);
  gpu.submit();
  c.marcar(perf::FrameMeter::GpuEnd);
  c.used_passes = gpu.used_passes;
}

// Present, with the profiler's sample.
void present_frame(RuntimeState& st, AcquiredFrame& c) {
  if (c.render_ok) c.frame.cambiadas = cambiadas(c.written, c.used_passes);
  // Without a GPU pass the intermediate image holds the raster as it is on the CPU.
  if (c.render_ok && !c.used_passes) c.frame.pixeles = st.renderer->pixeles_de(c.frame.intermediate);
  present(st, std::move(c.frame));
  if (!c.med) return;
  c.med->marcar(perf::FrameMeter::PresentEnd);
  auto& m = c.sample;
  m.blit = st.surface->blit_us();
  m.handover = st.surface->entrega_us();
  m.path = st.surface->ruta() == quandor_hal::PresentPath::SharedMemory ? 1 : 0;
  m.sent = st.surface->pixels_sent();
  m.nodos = c.part.mounted.nodes.size();
  m.boundary_hits = st.repaint_cache.hits;
  m.boundary_miss = st.repaint_cache.misses;
  m.over_paint = st.over_measures.paint;
  m.over_tex = st.over_measures.tex;
  m.over_raster = st.over_measures.raster;
  m.over_cache = st.over_measures.cache;
  c.med->enviar(m);
}

}  // namespace

void handle_redraw(App& app, RuntimeState& st, const Handle&,
                   const std::function<void(float, float)>& rueda) {
  if (retained_frame(st)) return;
  auto c = acquire_frame(st);
  if (!c) return;
  st.whole_frame = false;
  auto overlay = view_mount_layout(app, st, *c);
  // Enter/exit animations and heroes.
  c->marcar(perf::FrameMeter::Paint);
  const auto& summary = *c->part.summary;
  const bool anims_running =
      st.anims.reconcile(c->part.mounted.nodes, c->t_anim, &summary.enter, c->part.mounted.memo_runs);
  st.anims.prepare_underlays(c->part.mounted.nodes, c->t_anim, &summary.enter);
  const bool heroes_running = st.heroes.reconcile(c->part.mounted.nodes, c->part.layout, c->t_anim, &summary.hero);
  overlay_and_hover(st, *c, std::move(overlay));
  const bool rippling = pintar(st, *c);
  c->marcar(perf::FrameMeter::Render);
  rasterize(st, *c);
  gpu_steps(st, *c);
  const bool animating = c->animating || anims_running || heroes_running;
  const std::uint32_t ancho = c->frame.width, alto = c->frame.height;
  present_frame(st, *c);
  if (eventloop::modo_vsync_activo()) (void)st.modelo();
  if (rippling || animating) st.window->request_redraw();
  st.last_frame = LastFrame{ancho, alto, animating, rippling, c->overlay_part.has_value(), c->used_passes};
  // The measured rectangles, for readers outside the frame, and the hit cache for input.
  geometria::publish_frame(c->part.mounted.nodes, c->part.layout, &c->part.summary->geometry);
  st.render_cache = RenderCache{c->drop, std::move(c->overlay_part), c->overlay_hover, std::move(c->part)};
  // The accessibility tree of this hit cache, then the wheel amounts that came before it, as one.
  eventloop::push_a11y_tree(app, st);
  if (auto w = std::exchange(st.pending_wheel, std::nullopt)) rueda(w->first, w->second);
}

}  // namespace redraw
}  // namespace quandor_ui
