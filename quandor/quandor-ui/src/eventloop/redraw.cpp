// One frame of the primary window, its stages numbered as the frame runs them. A frame whose
// scene differs from the last only in revised images is rasterised and uploaded over what
// changed, as long as no GPU pass drew over the intermediate image since.
#include <atomic>
#include <cstdlib>

#include "a11y_rt.hpp"
#include "estado.hpp"
#include "fantasma.hpp"
#include "pasos_gpu.hpp"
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
#include "quandor_ui/hitos.hpp"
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

constexpr platform::scene::Color kNegro{0, 0, 0, 1};
constexpr platform::scene::Color kSeleccion{0.337255f, 0.580392f, 0.964706f, 0.313726f};

bool cheap_path_open(const RuntimeState& st) {
  if (!st.render_cache || !st.last_frame || st.long_press || st.drag) return false;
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
void avalar_intermedia(RuntimeState& st, const quandor_hal::Frame& frame) {
  if (st.last_frame && !st.last_frame->used_passes) st.renderer->destino_intacto(frame.intermediate);
}

// The rows of the intermediate image this frame changed: those its render wrote, unless a
// GPU pass drew too (then any row may have changed).
std::optional<std::pair<std::uint32_t, std::uint32_t>> cambiadas(std::pair<std::uint32_t, std::uint32_t> escritas,
                                                                  bool used_passes) {
  if (used_passes) return std::nullopt;
  return escritas;
}

// On the shared image a frame without GPU passes is presented from the renderer's CPU raster,
// so the upload waits until a pass is about to read the intermediate image (PasosGpu).
bool diferir_subida(const RuntimeState& st) { return st.surface->ruta() == quandor_hal::RutaPresente::MemoriaCompartida; }

void present(RuntimeState& st, quandor_hal::Frame&& frame) {
  eventloop::timing_primer_present();
  eventloop::notificar_present(*st.window);
  st.surface->present(std::move(frame), *st.hal);
}

}  // namespace

namespace {

// Exit snapshots of the nodes that may leave, then the ghosts of those that have.
void pintar_salidas(RuntimeState& st, RenderCache::Parte& parte, quandor_compositor::Instante t_anim, float w,
                    float h) {
  for (const auto& e : st.anims.live_exit_nodes(parte.mounted.nodes, t_anim)) {
    auto& node = parte.mounted.nodes[e.index];
    if (!node.raro().enter) platform::sys::fatal("nodo exit lleva anim");
    const auto box = parte.layout.get(node.layout_id);
    const float px = box ? box->x + box->w / 2 : 0.0f, py = box ? box->y + box->h / 2 : 0.0f;
    auto underlay = std::move(node.underlay);
    platform::scene::Scene fresh;
    platform::geometry::Affine xf;
    quandor_compositor::rango::paint_range(fresh, parte.mounted.nodes, parte.layout, *st.typesetter, std::nullopt,
                                           std::nullopt, e.index, e.subtree_end, xf);
    node.underlay = std::move(underlay);
    st.anims.store_live_exit_en(e.key, std::move(fresh), px, py, *node.raro().enter, t_anim);
  }
  st.anims.replay_ghosts(st.scene, t_anim, w, h);
}

// The view-text selection, over the text it covers.
void pintar_seleccion(RuntimeState& st, const RenderCache::Parte& parte) {
  if (!st.selection) return;
  for (const auto& n : parte.mounted.nodes) {
    if (n.raro().selectable != st.selection->key) continue;
    const auto box = parte.layout.get(n.layout_id);
    if (!n.text || n.text->runs || n.text->spans || !box) return;
    const auto layout = helpers::build_selectable_layout(*st.typesetter, *n.text, box->w);
    for (const auto& r : st.selection->sel.geometry(layout))
      st.scene.fill(platform::scene::Fill::NonZero, platform::geometry::Affine::identity(), kSeleccion, std::nullopt,
                    platform::geometry::Rect{r.x0 + box->x, r.y0 + box->y, r.x1 + box->x, r.y1 + box->y});
    return;
  }
}

}  // namespace

bool skip_habilitado() {
  static const bool on = switch_on("QUANDOR_SKIP");
  return on;
}

void handle_redraw(App& app, RuntimeState& st, const Handle& handle,
                   const std::function<void(float, float)>& rueda) {
  (void)handle;
  if (cheap_path_open(st)) {
    st.last_fingerprint.reset();
    ++perf::RETENIDOS;
    auto frame = st.surface->acquire(*st.hal);
    if (!frame && frame.error().kind == quandor_hal::SurfaceError::Kind::DeviceLost) {
      st.device_lost = true;
      return;
    }
    if (frame) {
      const quandor_raster::FrameDestino dest{frame->intermediate, frame->width, frame->height};
      avalar_intermedia(st, *frame);
      if (st.renderer->render(*st.hal, st.scene, dest, kNegro, diferir_subida(st))) {
        frame->cambiadas = cambiadas(st.renderer->rango_subido(), false);
        frame->pixeles = st.renderer->pixeles_de(frame->intermediate);
        present(st, std::move(*frame));
        if (perf::interval()) perf::sellar_fin();
        if (eventloop::modo_vsync_activo()) (void)st.modelo();
        return;
      }
    }
    // A failed cheap frame falls through to the full one, silently.
  }

  // 1–3: the model, the profiler's start, the surface texture.
  (void)st.modelo();
  std::optional<perf::MedidorCuadro> med;
  if (perf::interval()) med.emplace();
  auto acquired = st.surface->acquire(*st.hal);
  if (!acquired) {
    acquire_failed(st, acquired.error());
    return;
  }
  st.acquire_failures = 0;
  quandor_hal::Frame frame = std::move(*acquired);
  if (med) {
    med->marcar(perf::MedidorCuadro::View);
    perf::set_tam_view(sizeof(View));
  }
  const float w = float(frame.width), h = float(frame.height);

  // 5–7: the views; one instant is the clock of every animation of this frame.
  View main = helpers::resolve_layout_builders(app, st.modelo(), w, h, *st.typesetter);
  const quandor_compositor::Instante t_anim = st.reloj();
  bool animating = quandor_compositor::anim::reconcile_size_anim(main, st.size_anims, t_anim);
  std::optional<View> overlay = vigia::aplicar_view_overlay(app, st.modelo());

  // 8: memo builders leave the tree; their subtrees are built or reused after layout (13).
  std::vector<quandor_compositor::memo::MemoRecord> memos;
  quandor_compositor::memo::take_memo_builders(main, memos);

  // 9: the view census, once per process while profiling. 10–11: retained mounting keeps the
  // engine nodes while the tree keeps its
  // shape; the previous mounted list and layout map lend their storage.
  if (med && !perf::CENSO_HECHO.exchange(true)) {
    std::array<std::uint64_t, 2> censo{};
    quandor_compositor::censo_rec(main, censo);
    perf::set_censo(censo[0], censo[1]);
  }
  if (med) med->marcar(perf::MedidorCuadro::Mount);
  std::optional<quandor_compositor::Mounted> prev = std::exchange(st.prev_mounted, std::nullopt);
  std::optional<quandor_layout::ComputedLayout> prev_layout = std::exchange(st.prev_layout, std::nullopt);
  if (st.render_cache) {
    if (!prev) prev = std::move(st.render_cache->main.mounted);
    if (!prev_layout) prev_layout = std::move(st.render_cache->main.layout);
    st.render_cache.reset();
  }
  RenderCache::Parte parte;
  perf::FrameSample muestra;  // what only this frame knows, for the profiler
  muestra.mount_reciclo = prev.has_value();
  muestra.layout_reciclo = prev_layout.has_value();
  {
    auto r = quandor_compositor::retenido::mount_incremental_reciclando(
        st.layout_tree, std::move(main), std::exchange(st.retained, std::nullopt), std::move(prev));
    parte.mounted = std::move(r.mounted);
    st.retained = std::move(r.retained);
    muestra.layout_reuso = r.reused;
  }
  if (med) med->marcar(perf::MedidorCuadro::Layout);
  {
    auto layout = st.layout_tree.compute_with_measure_reciclando(
        parte.mounted.root, w, h, quandor_compositor::medicion::standard_measure(parte.mounted, *st.typesetter),
        std::move(prev_layout));
    if (!layout) platform::sys::fatal("layout");
    parte.layout = std::move(*layout);
  }
  // 12: layout (above). 13: the memo subtrees spliced after their placeholders.
  if (!memos.empty())
    quandor_compositor::memo::splice_memos(std::move(memos), parte.mounted, parte.layout, st.memos, *st.typesetter);

  // 14: enter/exit animations and heroes.
  if (med) med->marcar(perf::MedidorCuadro::Paint);
  const bool anims_running = st.anims.reconcile(parte.mounted.nodes, t_anim);
  st.anims.prepare_underlays(parte.mounted.nodes, t_anim);
  const bool heroes_running = st.heroes.reconcile(parte.mounted.nodes, parte.layout, t_anim);

  // 15: the overlay, mounted and laid out at the full window size, and its hover node.
  const float cx = float(st.cursor.first), cy = float(st.cursor.second);
  std::optional<RenderCache::Parte> overlay_parte;
  std::optional<std::size_t> overlay_hover;
  if (overlay) {
    st.overlay_layout_tree.clear();
    RenderCache::Parte o;
    o.mounted = quandor_compositor::montaje::mount(st.overlay_layout_tree, std::move(*overlay));
    auto layout = st.overlay_layout_tree.compute_with_measure_reciclando(
        o.mounted.root, w, h, quandor_compositor::medicion::standard_measure(o.mounted, *st.typesetter), std::nullopt);
    if (!layout) platform::sys::fatal("layout overlay");
    o.layout = std::move(*layout);
    overlay_hover = quandor_compositor::hit::hit_test_hover(o.mounted.nodes, o.layout, cx, cy);
    overlay_parte = std::move(o);
  }
  // 16: the main hover only without an overlay; the drop target of a drag from a drop source.
  // With GPU painters in the main tree the overlay is rendered apart, to lie above them.
  std::optional<std::size_t> hover, drop;
  if (!overlay_parte) hover = quandor_compositor::hit::hit_test_hover(parte.mounted.nodes, parte.layout, cx, cy);
  if (st.drag && st.drag->drag_key)
    drop = quandor_compositor::hit::hit_test_drop(parte.mounted.nodes, parte.layout, cx, cy);
  const bool overlay_separate = overlay_parte && quandor_compositor::capas::has_gpu_painter(parte.mounted.nodes);

  // 17: paint through the repaint cache.
  st.scene.reset();
  quandor_compositor::cache::paint_cached(st.scene, parte.mounted, parte.layout, *st.typesetter, hover, drop,
                                          st.repaint_cache);
  // 18: the boundary detector, when one is kept, and its hints every M frames.
  if (st.boundary_detector)
    perf::reportar_boundaries(st.boundary_detector->observar(parte.mounted, parte.layout, hover, drop));
  pintar_salidas(st, parte, t_anim, w, h);
  pintar_seleccion(st, parte);
  const bool rippling = st.ripples.paint(st.scene, parte.mounted.nodes, parte.layout, t_anim);
  // 22: the drag ghost at the pointer, for the surface's current size.
  if (st.drag && st.drag->payload)
    fantasma::pintar(st.scene, *st.typesetter, *st.drag->payload, cx, cy, float(st.surface->width()),
                     float(st.surface->height()));
  // 23: the overlay on top, in the same scene unless it is rendered apart.
  if (overlay_parte && !overlay_separate) pintar_overlay(st, *overlay_parte, overlay_hover);
  if (med) med->marcar(perf::MedidorCuadro::Render);

  // 24–25: fingerprint and render. A matching fingerprint changes nothing that is drawn.
  const auto f = quandor_raster::huella::huella_escena(st.scene);
  if (skip_habilitado() && f && st.last_fingerprint == std::make_tuple(*f, frame.width, frame.height))
    (void)st.modelo();
  if (f) st.last_fingerprint = std::make_tuple(*f, frame.width, frame.height);
  else st.last_fingerprint.reset();
  const quandor_raster::FrameDestino dest{frame.intermediate, frame.width, frame.height};
  avalar_intermedia(st, frame);
  const auto r = st.renderer->render(*st.hal, st.scene, dest, kNegro, diferir_subida(st));
  const bool render_ok = r.has_value();
  if (!r) {
    eventloop::aviso_error("render error: " + r.error().display());
    st.last_fingerprint.reset();
    (void)st.renderer->completar_subidas(*st.hal);  // the present reads the image back
  }
  // Taken now: the over layer and a separate overlay render into targets of their own.
  const auto escritas = st.renderer->rango_subido();
  muestra.subida = st.renderer->subida_us();
  muestra.filas = st.renderer->filas_subidas();
  muestra.parcial = st.renderer->fue_parcial();

  // 26–30: the separate overlay, backdrop blurs, filters and GPU painters, on one encoder.
  if (med) med->marcar(perf::MedidorCuadro::Passes);
  PasosGpu gpu(st);
  pasos_antes_del_over(st, gpu, frame, parte, overlay_parte, overlay_hover, overlay_separate);
  animating = animating || anims_running || heroes_running;
  // 32: the over layer, above the GPU painters.
  if (paso_over(st, gpu, frame, parte, overlay_parte, hover, drop, overlay_hover)) gpu.used_passes = true;
  // 33–34: the separate overlay over everything; one submission when anything was recorded.
  if (overlay_separate) componer_overlay(st, gpu, frame);
  if (med) med->marcar(perf::MedidorCuadro::Submit);
  gpu.submit();
  if (med) med->marcar(perf::MedidorCuadro::FinGpu);
  const bool used_passes = gpu.used_passes;

  // 35–39, with the profiler's sample (36).
  if (render_ok) frame.cambiadas = cambiadas(escritas, used_passes);
  // Without a GPU pass the intermediate image holds the raster as it is on the CPU.
  if (render_ok && !used_passes) frame.pixeles = st.renderer->pixeles_de(frame.intermediate);
  present(st, std::move(frame));
  if (med) {
    med->marcar(perf::MedidorCuadro::FinPresent);
    muestra.blit = st.surface->blit_us();
    muestra.entrega = st.surface->entrega_us();
    muestra.ruta = st.surface->ruta() == quandor_hal::RutaPresente::MemoriaCompartida ? 1 : 0;
    muestra.enviados = st.surface->pixeles_enviados();
    muestra.nodos = parte.mounted.nodes.size();
    muestra.boundary_hits = st.repaint_cache.hits;
    muestra.boundary_miss = st.repaint_cache.misses;
    muestra.over_paint = st.over_medidas.paint;
    muestra.over_tex = st.over_medidas.tex;
    muestra.over_raster = st.over_medidas.raster;
    muestra.over_cache = st.over_medidas.cache;
    med->enviar(muestra);
  }
  if (eventloop::modo_vsync_activo()) (void)st.modelo();
  if (rippling || animating) st.window->request_redraw();
  st.last_frame = LastFrame{dest.width, dest.height, animating, rippling, overlay_parte.has_value(), used_passes};
  // 40: the measured rectangles, for readers outside the frame. 41: the hit cache for input.
  geometria::publicar_cuadro(parte.mounted.nodes, parte.layout);
  st.render_cache = RenderCache{drop, std::move(overlay_parte), overlay_hover, std::move(parte)};
  // 42: the accessibility tree of this hit cache. 43: the wheel amounts that came before it,
  // as one.
  eventloop::push_a11y_tree(app, st);
  if (auto w = std::exchange(st.pending_wheel, std::nullopt)) rueda(w->first, w->second);
}

}  // namespace redraw
}  // namespace quandor_ui
