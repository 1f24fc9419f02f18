// Pointer input of the primary window: presses, releases, clicks, drags, drops, hover and
// text selection, hit-tested against the trees of the last full frame.
#include <cmath>

#include <fmt/core.h>

#include "platform/encoding.hpp"
#include "platform/sys.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_hal/aviso.hpp"
#include "quandor_ui/selection.hpp"
#include "quandor_ui/vigia.hpp"
#include "runtime.hpp"

namespace quandor_ui {

namespace hit = quandor_compositor::hit;
using quandor_compositor::DragPhase;
using quandor_compositor::MountedNode;

namespace input {

namespace {

// `previous` lends its storage; memo subtrees come from the frames' registry, so a click
// inside one finds its node.
RenderCache::Part mount_part(App&, RuntimeState& st, View view, float w, float h, const char* error,
                          std::optional<quandor_compositor::Mounted> previous = std::nullopt) {
  std::vector<quandor_compositor::memo::MemoRecord> memos;
  quandor_compositor::memo::take_memo_builders(view, memos);
  RenderCache::Part p;
  quandor_layout::LayoutTree tree;
  p.mounted = quandor_compositor::retenido::mount_incremental_reciclando(tree, std::move(view), std::nullopt,
                                                                         std::move(previous))
                  .mounted;
  auto layout = tree.compute_with_measure_reciclando(
      p.mounted.root, w, h, quandor_compositor::medicion::standard_measure(p.mounted, *st.typesetter), std::nullopt);
  if (!layout) platform::sys::fatal(error);
  p.layout = std::move(*layout);
  if (!memos.empty())
    quandor_compositor::memo::splice_memos(std::move(memos), p.mounted, p.layout, st.memos, *st.typesetter);
  return p;
}

// Both trees of the current model at the window's inner size.
std::pair<RenderCache::Part, std::optional<RenderCache::Part>> current_trees(App& app, RuntimeState& st) {
  const auto [iw, ih] = st.window->inner_size();
  const float w = float(iw), h = float(ih);
  View main = helpers::resolve_layout_builders(app, st.modelo(), w, h, *st.typesetter);
  std::optional<View> overlay = vigia::aplicar_view_overlay(app, st.modelo());
  RenderCache::Part m = mount_part(app, st, std::move(main), w, h, "layout", std::exchange(st.prev_mounted, std::nullopt));
  std::optional<RenderCache::Part> o;
  if (overlay) o = mount_part(app, st, std::move(*overlay), w, h, "layout overlay");
  return {std::move(m), std::move(o)};
}

}  // namespace

void build_hit_cache(App& app, RuntimeState& st) {
  auto [main, overlay] = current_trees(app, st);
  RenderCache cache;
  cache.main = std::move(main);
  if (overlay) {
    cache.overlay_hover = hit::hit_test_hover(overlay->mounted.nodes, overlay->layout, float(st.cursor.first),
                                              float(st.cursor.second));
    cache.overlay = std::move(overlay);
  }
  st.render_cache.reset();
  st.render_cache = std::move(cache);
}

std::optional<ClickHit> lookup_click_hit(const std::vector<MountedNode>& nodes,
                                         const quandor_layout::ComputedLayout& layout, float x, float y) {
  return click_hit_at(nodes, layout, hit::hit_test_click(nodes, layout, x, y));
}

std::optional<ClickHit> click_hit_at(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                                     std::optional<std::size_t> i) {
  if (!i) return std::nullopt;
  const MountedNode& n = nodes[*i];
  ClickHit c;
  c.drag_key = n.raro().drag_key;
  c.on_click = n.on_click.clone();
  c.draggable = n.raro().draggable;
  c.draggable_at = n.raro().draggable_at;
  c.draggable_velocity = n.raro().draggable_velocity;
  c.on_click_at = n.raro().on_click_at;
  if (auto box = layout.get(n.layout_id)) {
    c.has_box = true;
    c.box = *box;
  }
  return c;
}

bool click_diag_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("MEDIA_CLICK_DIAG");
    return v && platform::encoding::valid_utf8(v);
  }();
  return on;
}

}  // namespace input

namespace {

std::string debug_rect(const std::optional<quandor_layout::Rect>& r) {
  return r ? "Some(" + quandor_layout::debug(*r) + ")" : std::string("None");
}

void diagnostics(const RenderCache& cache, std::pair<double, double> cursor, bool built) {
  const auto [x, y] = cursor;
  quandor_hal::aviso::escribir("[click-diag] handle_left_press cursor=({:.0f},{:.0f}) cache={}", x, y,
                               built ? "frío→reconstruido" : "vigente");
  const auto& p = helpers::current_tree(cache);
  const auto& nodes = p.mounted.nodes;
  if (auto i = hit::hit_test_click(nodes, p.layout, float(x), float(y))) {
    const MountedNode& n = nodes[*i];
    quandor_hal::aviso::escribir(
        "[click-diag] cursor=({:.0f},{:.0f}) GANA idx={} rect={} on_click={} on_click_screen={} over_layer={}", x, y, *i,
        debug_rect(p.layout.get(n.layout_id)), bool(n.on_click), bool(n.raro().on_click_screen), n.over_layer);
  } else {
    quandor_hal::aviso::escribir("[click-diag] cursor=({:.0f},{:.0f}) sin hit", x, y);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].over_layer) continue;
    const auto r = p.layout.get(nodes[i].layout_id);
    if (!r) continue;
    const bool inside = double(r->x) <= x && x < double(r->x) + r->w && double(r->y) <= y && y < double(r->y) + r->h;
    if (!inside) continue;
    quandor_hal::aviso::escribir(
        "[click-diag]   over idx={} subtree_end={} rect=({:.0f},{:.0f},{:.0f},{:.0f}) → contiene el cursor", i,
        nodes[i].subtree_end, r->x, r->y, r->w, r->h);
  }
}

std::pair<float, float> local(const quandor_layout::Rect& box, std::pair<double, double> p) {
  return {float(p.first - box.x), float(p.second - box.y)};
}

}  // namespace

void Runtime::aplicar(Msg message, bool invalidate) {
  if (!state) return;
  RuntimeState& st = *state;
  Model m = std::move(st.modelo());
  st.model.reset();
  st.model = vigia::aplicar_update(app_, std::move(m), std::move(message), handle);
  if (invalidate) st.invalidar_render();
  st.window->request_redraw();
}

namespace {

// The nodes under the pointer on the hit-test trees a press or a move found, walked once for
// all of its lookups (a walk visits every mounted node: each out-of-view row of a long list
// too), and walked again only if those trees were replaced.
struct NodesUnderPointer {
  NodesUnderPointer(float px, float py) : x(px), y(py) {}
  float x = 0, y = 0;
  const MountedNode* lista = nullptr;
  std::size_t n = 0;
  hit::Punto point;
  const hit::Punto& en(const RenderCache::Part& p) {
    if (p.mounted.nodes.data() != lista || p.mounted.nodes.size() != n) {
      point = hit::nodes_at(p.mounted.nodes, p.layout, x, y);
      lista = p.mounted.nodes.data();
      n = p.mounted.nodes.size();
    }
    return point;
  }
};

// A node that asks for the click in screen coordinates takes the press whole, whatever its
// callable answers. False when there is none under the pointer.
bool screen_click(RuntimeState& st, NodesUnderPointer& under) {
  const auto& p = helpers::current_tree(*st.render_cache);
  const float x = under.x, y = under.y;
  const auto i = hit::hit_test_pred(under.en(p), p.mounted.nodes, hit::is_click);
  if (!i || !p.mounted.nodes[*i].raro().on_click_screen) return false;
  const MountedNode& n = p.mounted.nodes[*i];
  const auto box = p.layout.get(n.layout_id);
  Msg m = box && box->w > 0.5f ? (*n.raro().on_click_screen)(box->x, box->y, box->w, box->h)
                               : (*n.raro().on_click_screen)(x, y, 0, 0);
  if (m) st.pending_click = PendingClick{std::move(m), std::nullopt, st.cursor, false};
  return true;
}

// Focus moves to the focusable node under the pointer. True when it moved (the caches are
// emptied then).
bool focus_under(RuntimeState& st, NodesUnderPointer& under) {
  const auto& p = helpers::current_tree(*st.render_cache);
  const auto key = hit::hit_test_focusable(under.en(p), p.mounted.nodes);
  if (!key || st.focus == key) return false;
  st.focus = key;
  st.invalidar_render();
  st.window->request_redraw();
  return true;
}

// A press on plain selectable text starts a selection; elsewhere it ends the old one. True when
// the selection changed (the caches are emptied then).
bool select(RuntimeState& st, NodesUnderPointer& under, bool emptied) {
  bool started = false;
  if (!emptied) {
    const auto& p = helpers::current_tree(*st.render_cache);
    if (auto i = hit::hit_test_pred(under.en(p), p.mounted.nodes, hit::is_selectable)) {
      const MountedNode& n = p.mounted.nodes[*i];
      const auto box = p.layout.get(n.layout_id);
      if (n.text && !n.text->runs && !n.text->spans && box && n.raro().selectable) {
        const auto layout = helpers::build_selectable_layout(*st.typesetter, *n.text, box->w);
        const auto [lx, ly] = local(*box, st.cursor);
        st.selection = TextSelection{platform::text::Selection::from_point(layout, lx, ly), *n.raro().selectable, true};
        started = true;
      }
    }
  }
  if (!started && !st.selection) return false;
  if (!started) st.selection.reset();
  publicar_seleccion(std::nullopt);
  st.invalidar_render();
  st.window->request_redraw();
  return true;
}

// What a press starts besides its click, every hit taken on the cached trees before any
// message runs.
struct Gestures {
  Msg double_tap;
  std::optional<PendingLongPress> long_press;
  std::optional<quandor_compositor::RippleSpec> ripple;
  std::array<float, 4> ripple_at{};
  std::optional<input::ClickHit> click;
  std::optional<Instant> deadline;  // of a click a double tap may still replace
  bool suppressed = false;          // this press completed a deferring double tap
};

Gestures take_gestures(RuntimeState& st, NodesUnderPointer& under, Instant now) {
  Gestures g;
  const auto pos = st.cursor;
  const auto& p = helpers::current_tree(*st.render_cache);
  const auto& nodes = p.mounted.nodes;
  const auto& point = under.en(p);
  const auto dt = hit::hit_test_pred(point, nodes, hit::is_double_tap);
  const auto lp = hit::hit_test_pred(point, nodes, hit::is_long_press);
  const auto rp = hit::hit_test_pred(point, nodes, hit::is_ripple);
  g.click = input::click_hit_at(nodes, p.layout, hit::hit_test_pred(point, nodes, hit::is_click));
  auto in_box = [&](const MountedNode& n) {
    const auto box = p.layout.get(n.layout_id);
    if (!box) return std::array<float, 4>{0, 0, 0, 0};
    const auto [lx, ly] = local(*box, pos);
    return std::array<float, 4>{lx, ly, box->w, box->h};
  };
  if (dt && (nodes[*dt].raro().on_double_tap_at || nodes[*dt].raro().on_double_tap)) {
    const MountedNode& n = nodes[*dt];
    if (double_tap_qualifies(st.last_tap, now, pos.first, pos.second)) {
      st.last_tap.reset();
      if (n.raro().double_tap_defers_click) {
        st.pending_click.reset();
        g.suppressed = true;
      }
      const auto b = in_box(n);
      g.double_tap = n.raro().on_double_tap_at ? (*n.raro().on_double_tap_at)(b[0], b[1], b[2], b[3])
                                               : n.raro().on_double_tap.clone();
    } else {
      st.last_tap = Tap{now, pos.first, pos.second};
      if (n.raro().double_tap_defers_click) g.deadline = now + gestures::kDeferredClick;
    }
  }
  if (lp && (nodes[*lp].raro().on_long_press_at || nodes[*lp].raro().on_long_press)) {
    const MountedNode& n = nodes[*lp];
    const auto b = in_box(n);
    g.long_press = PendingLongPress{n.raro().on_long_press_at ? Msg() : n.raro().on_long_press.clone(),
                                    n.raro().on_long_press_at, b[0], b[1], b[2], b[3], now + gestures::kLongPress, pos};
  }
  if (rp && nodes[*rp].raro().ripple) {
    g.ripple = nodes[*rp].raro().ripple;
    g.ripple_at = in_box(nodes[*rp]);
  }
  return g;
}

}  // namespace

void Runtime::handle_left_press() {
  if (!state) return;
  RuntimeState& st = *state;
  (void)st.modelo();
  bool built = false;
  if (!st.render_cache) {
    input::build_hit_cache(app_, st);
    built = true;
  }
  if (input::click_diag_enabled()) diagnostics(*st.render_cache, st.cursor, built);
  const auto pos = st.cursor;
  const float x = float(pos.first), y = float(pos.second);

  NodesUnderPointer under(x, y);
  if (screen_click(st, under)) return;
  bool emptied = focus_under(st, under);
  emptied = select(st, under, emptied) || emptied;

  const Instant now = st.reloj();
  Gestures g;
  if (!emptied) {
    g = take_gestures(st, under, now);
    if (g.double_tap) aplicar(std::move(g.double_tap));
    if (g.long_press) st.long_press = std::move(g.long_press);
    if (g.ripple) {
      st.ripples.trigger(g.ripple->key, g.ripple_at[0], g.ripple_at[1], g.ripple->color, g.ripple->duration, now);
      st.invalidar_render();
      st.window->request_redraw();
    }
  } else {
    // The focus or the selection changed what is shown: the click is looked up on trees of
    // the current model, built for this lookup only.
    auto [main, overlay] = input::current_trees(app_, st);
    const auto& p = overlay ? *overlay : main;
    g.click = input::lookup_click_hit(p.mounted.nodes, p.layout, x, y);
  }

  std::shared_ptr<const quandor_compositor::CargaArrastre> payload;
  if (st.render_cache) {
    const auto& p = helpers::current_tree(*st.render_cache);
    if (auto i = hit::hit_test_pred(under.en(p), p.mounted.nodes, hit::is_click)) payload = p.mounted.nodes[*i].raro().drag_payload;
  }
  if (g.click) start_click(*g.click, std::move(payload), pos, g.deadline, g.suppressed);
}

// The press's click: a drag of one of three kinds, or a click message that waits for the
// release (and for a double tap's deadline).
void Runtime::start_click(input::ClickHit& click, std::shared_ptr<const quandor_compositor::CargaArrastre> payload,
                           std::pair<double, double> pos, std::optional<Instant> deadline, bool suppressed) {
  RuntimeState& st = *state;
  const float x = float(pos.first), y = float(pos.second);
  auto pendiente = [&](Msg m) {
    if (!m || suppressed) return;
    st.pending_click = PendingClick{std::move(m), deadline, pos, false};
  };
  auto make_drag = [&](std::uint8_t kind) {
    DragState d;
    d.kind = kind;
    d.drag_key = click.drag_key;
    d.payload = payload;
    d.last = pos;
    return d;
  };
  if (click.draggable_velocity) {
    DragState d = make_drag(2);
    d.draggable_velocity = click.draggable_velocity;
    st.drag = std::move(d);
    st.window->request_redraw();
  } else if (click.draggable_at && click.has_box) {
    const auto [lx, ly] = local(click.box, pos);
    if (click.on_click_at) {
      Msg m = (*click.on_click_at)(lx, ly, click.box.w, click.box.h);
      if (m && !suppressed) {
        if (click.drag_key || deadline) pendiente(std::move(m));
        else aplicar(std::move(m));
      }
    }
    DragState d = make_drag(1);
    d.draggable_at = click.draggable_at;
    d.local_x = lx;
    d.local_y = ly;
    st.drag = std::move(d);
    st.window->request_redraw();
  } else if (click.draggable) {
    DragState d = make_drag(0);
    d.draggable = click.draggable;
    st.drag = std::move(d);
    if (click.drag_key && st.render_cache) {
      const auto& m = st.render_cache->main;
      const auto target = hit::hit_test_drop(m.mounted.nodes, m.layout, x, y);
      if (target != st.render_cache->hover_drop) {
        st.render_cache->hover_drop = target;
        st.window->request_redraw();
      }
    }
  } else if (click.on_click_at && click.has_box) {
    const auto [lx, ly] = local(click.box, pos);
    pendiente((*click.on_click_at)(lx, ly, click.box.w, click.box.h));
  } else if (click.on_click) {
    pendiente(std::move(click.on_click));
  }
}

namespace input {
Msg drag_end_message(const DragState& d, bool with_velocity, Instant now) {
  switch (d.kind) {
    case 0: return (*d.draggable)(DragPhase::End, 0, 0);
    case 1: return (*d.draggable_at)(DragPhase::End, 0, 0, d.local_x, d.local_y);
    default: {
      const auto v = with_velocity ? compute_drag_velocity(d.samples, now) : std::pair<float, float>{0, 0};
      return (*d.draggable_velocity)(DragPhase::End, 0, 0, v.first, v.second);
    }
  }
}

Msg drag_motion_message(DragState& d, double dx, double dy, Instant now) {
  switch (d.kind) {
    case 0: return (*d.draggable)(DragPhase::Move, float(dx), float(dy));
    case 1: return (*d.draggable_at)(DragPhase::Move, float(dx), float(dy), d.local_x, d.local_y);
    default:
      push_velocity_sample(d.samples, {now, dx, dy});
      return (*d.draggable_velocity)(DragPhase::Move, float(dx), float(dy), 0, 0);
  }
}
}  // namespace input

void Runtime::finish_drag(DragState d, bool with_velocity) {
  if (Msg m = input::drag_end_message(d, with_velocity, state->reloj())) aplicar(std::move(m));
}

void Runtime::handle_left_release() {
  if (!state) return;
  RuntimeState& st = *state;
  (void)st.modelo();
  const auto pos = st.cursor;
  const float x = float(pos.first), y = float(pos.second);
  if (st.cursor_code != hit::kNoCursor) {
    st.cursor_code = hit::kNoCursor;
    std::uint8_t code = 0;
    if (st.render_cache) {
      const auto& p = helpers::current_tree(*st.render_cache);
      code = hit::hit_test_cursor(p.mounted.nodes, p.layout, x, y);
    }
    st.window->set_cursor(helpers::cursor_icon(code));
  }
  st.long_press.reset();
  st.drag_out_done = false;

  if (auto click = std::exchange(st.pending_click, std::nullopt)) {
    if (click->deadline && st.reloj() < *click->deadline) {
      click->released = true;
      st.pending_click = std::move(click);
    } else {
      aplicar(std::move(click->msg));
    }
  }

  if (st.selection) {
    st.selection->selecting = false;
    // The moves emptied the cache when they extended the selection: without a frame in
    // between, the text is read from trees of the current model rather than lost.
    if (!st.render_cache) input::build_hit_cache(app_, st);
    publicar_seleccion(helpers::texto_de_seleccion(*st.render_cache, *st.selection));
  }

  if (auto d = std::exchange(st.drag, std::nullopt)) {
    if (d->drag_key) {
      if (!st.render_cache) input::build_hit_cache(app_, st);
      if (st.render_cache) {
        const auto& m = st.render_cache->main;
        if (auto t = hit::hit_test_drop(m.mounted.nodes, m.layout, x, y); t && m.mounted.nodes[*t].raro().on_drop) {
          Msg msg = (*m.mounted.nodes[*t].raro().on_drop)(*d->drag_key);
          if (msg) aplicar(std::move(msg));
        }
      }
    }
    finish_drag(std::move(*d), true);
    st.invalidar_render();
    st.window->request_redraw();
  }
}

void Runtime::handle_right_press() {
  if (!state) return;
  RuntimeState& st = *state;
  (void)st.modelo();
  if (!st.render_cache) input::build_hit_cache(app_, st);
  if (!st.render_cache) return;
  const auto pos = st.cursor;
  const float x = float(pos.first), y = float(pos.second);
  const auto& p = helpers::current_tree(*st.render_cache);
  const auto i = hit::hit_test_right_click(p.mounted.nodes, p.layout, x, y);
  if (!i) return;
  const MountedNode& n = p.mounted.nodes[*i];
  const auto box = p.layout.get(n.layout_id);
  Msg m;
  if (n.raro().on_right_click_screen) {
    m = (*n.raro().on_right_click_screen)(x, y, box ? box->w : 0, box ? box->h : 0);
  } else if (n.raro().on_right_click_at && box) {
    const auto [lx, ly] = local(*box, pos);
    m = (*n.raro().on_right_click_at)(lx, ly, box->w, box->h);
  } else {
    m = n.raro().on_right_click.clone();
  }
  if (m) st.pending_right_click = PendingRightClick{std::move(m), pos};
}

void Runtime::handle_right_release() {
  if (!state) return;
  RuntimeState& st = *state;
  if (auto r = std::exchange(st.pending_right_click, std::nullopt)) aplicar(std::move(r->msg));
  st.invalidar_render();
  st.window->request_redraw();
}

void Runtime::handle_middle_press() {
  if (!state) return;
  RuntimeState& st = *state;
  (void)st.modelo();
  if (!st.render_cache) input::build_hit_cache(app_, st);
  const auto& p = helpers::current_tree(*st.render_cache);
  const auto i = hit::hit_test_middle_click(p.mounted.nodes, p.layout, float(st.cursor.first), float(st.cursor.second));
  if (i && p.mounted.nodes[*i].raro().on_middle_click) aplicar(p.mounted.nodes[*i].raro().on_middle_click.clone());
  st.invalidar_render();
  st.window->request_redraw();
}

void Runtime::handle_focus_lost() {
  if (!state) return;
  RuntimeState& st = *state;
  auto d = std::exchange(st.drag, std::nullopt);
  if (!d) return;
  finish_drag(std::move(*d), false);
  st.invalidar_render();
  st.window->request_redraw();
}

namespace {

// The selection being made follows the pointer, and what it covers is published.
void extend_selection_to_pointer(RuntimeState& st) {
  if (auto node = helpers::selectable_by_key(*st.render_cache, st.selection->key)) {
    const auto& [spec, box] = *node;
    const auto layout = helpers::build_selectable_layout(*st.typesetter, spec, box.w);
    const auto [lx, ly] = local(box, st.cursor);
    st.selection->sel = st.selection->sel.extend_to_point(layout, lx, ly);
    if (auto text = helpers::range_text(spec.text, st.selection->sel)) publicar_seleccion(std::move(text));
    st.invalidar_render();
    st.window->request_redraw();
  }
}

void cancel_gestures_past_slop(RuntimeState& st) {
  if (st.long_press && gestures::distance(st.cursor, st.long_press->pos) > gestures::kLongPressSlop) st.long_press.reset();
  // The slop cancels a click only while the button is down: a released click waiting for its
  // double-tap deadline was already made, and a user who clicks and moves on at once means it.
  if (st.pending_click && !st.pending_click->released &&
      gestures::distance(st.cursor, st.pending_click->pos) > gestures::kClickSlop)
    st.pending_click.reset();
  if (st.pending_right_click && gestures::distance(st.cursor, st.pending_right_click->pos) > gestures::kClickSlop)
    st.pending_right_click.reset();
}

// The drop target under a keyed drag, and the dwell message once the pointer has rested on
// one long enough.
struct DropUnderDrag {
  std::optional<std::size_t> target;
  Msg dwell;
};

DropUnderDrag track_drop_target(RuntimeState& st, DragState& dr, float x, float y) {
  DropUnderDrag out;
  const auto& mn = st.render_cache->main;
  out.target = hit::hit_test_drop(mn.mounted.nodes, mn.layout, x, y);
  const auto& target = out.target;
  if (target != st.render_cache->hover_drop) {
    st.render_cache->hover_drop = target;
    st.window->request_redraw();
  }
  if (!target) {
    dr.dwell.start.reset();
  } else if (!dr.dwell.start || dr.dwell.target != target) {
    dr.dwell = {st.reloj(), target, false};
  } else if (!dr.dwell.fired && st.reloj() - *dr.dwell.start >= gestures::kDropDwell) {
    dr.dwell.fired = true;
    out.dwell = mn.mounted.nodes[*target].raro().on_drop_hover.clone();
  }
  return out;
}

// A drag carrying files that leaves the window is handed to the desktop's compositor, once.
void hand_drag_out_of_window(RuntimeState& st, DragState& dr, double px, double py) {
  const double sw = st.surface->width(), sh = st.surface->height();
  const bool outside = px < 0 || py < 0 || px >= sw || py >= sh;
  if (st.drag_out_done || !outside || !dr.payload || dr.payload->paths.empty()) return;
  quandor_hal::aviso::escribir("quandor: arrastre entregado al compositor — {} archivo(s)", dr.payload->paths.size());
  if (st.puente) {
    st.puente->arrastrar(dr.payload->paths);
  } else {
    quandor_hal::aviso::escribir("quandor: …pero no hay puente (¿X11?), se queda adentro");
  }
  st.drag_out_done = true;
  dr.payload.reset();
  if (st.cursor_code != hit::kNoCursor) {
    st.cursor_code = hit::kNoCursor;
    st.window->set_cursor(platform::window::CursorIcon::Default);
  }
  st.window->request_redraw();
}

// The hover moved to another node: the cursor follows at once, the leave and enter messages
// are returned for the caller to apply in that order.
struct HoverChange {
  Msg leave, enter;
};

HoverChange move_hover(RuntimeState& st, NodesUnderPointer& under) {
  const auto& p = helpers::current_tree(*st.render_cache);
  const auto hover = hit::hit_test_pred(under.en(p), p.mounted.nodes, hit::is_hover);
  if (hover == st.hovered) return {};
  const auto& nodes = p.mounted.nodes;
  HoverChange out;
  out.leave = st.hovered && *st.hovered < nodes.size() ? nodes[*st.hovered].raro().on_pointer_leave.clone() : Msg();
  out.enter = hover ? nodes[*hover].raro().on_pointer_enter.clone() : Msg();
  st.window->set_cursor(helpers::cursor_icon(hit::hit_test_cursor(under.en(p), nodes)));
  st.hovered = hover;
  // The hit-test trees stay: a press that follows at once finds its node in them rather
  // than building the whole view again for it.
  st.whole_frame = true;
  st.window->request_redraw();
  return out;
}

// The pointer-move handler of the node under the pointer, at the pointer's local position.
Msg pointer_move_message(RuntimeState& st, NodesUnderPointer& under) {
  const auto& p = helpers::current_tree(*st.render_cache);
  const auto i = hit::hit_test_pred(under.en(p), p.mounted.nodes, hit::is_pointer_move);
  if (!i) return Msg();
  const MountedNode& n = p.mounted.nodes[*i];
  const auto box = p.layout.get(n.layout_id);
  if (!n.raro().on_pointer_move || !box) return Msg();
  const auto [lx, ly] = local(*box, st.cursor);
  return (*n.raro().on_pointer_move)(lx, ly, box->w, box->h);
}

}  // namespace

void Runtime::handle_pointer_moved(double px, double py) {
  if (!state) return;
  RuntimeState& st = *state;
  if (!std::isfinite(px) || !std::isfinite(py)) return;  // a broken platform position moves nothing
  st.cursor = {px, py};
  NodesUnderPointer under{float(px), float(py)};

  if (st.selection && st.selection->selecting && st.render_cache) extend_selection_to_pointer(st);
  cancel_gestures_past_slop(st);

  if (st.drag) {
    drag_pointer_moved(px, py);
  } else if (st.render_cache) {
    HoverChange change = move_hover(st, under);
    if (change.leave) aplicar(std::move(change.leave));
    if (change.enter) aplicar(std::move(change.enter));
  }

  if (st.render_cache)
    if (Msg m = pointer_move_message(st, under)) aplicar(std::move(m));
}

// A drag's motion; a keyed drag also tracks its drop target, its cursor and its way out of
// the window.
void Runtime::drag_pointer_moved(double px, double py) {
  RuntimeState& st = *state;
  DragState& d = *st.drag;
  const double dx = px - d.last.first, dy = py - d.last.second;
  d.last = st.cursor;
  if (dx != 0 || dy != 0) {
    Msg m = input::drag_motion_message(d, dx, dy, st.reloj());
    // Every frame of a drag is a full one: the caches need not be emptied here.
    if (m) aplicar(std::move(m), false);
  }
  if (st.drag && st.drag->drag_key) {
    DragState& dr = *st.drag;
    DropUnderDrag drop;
    if (st.render_cache) drop = track_drop_target(st, dr, float(px), float(py));
    const std::uint8_t code = st.modifiers.ctrl ? 8 : (st.render_cache && drop.target ? 6 : 9);
    if (code != st.cursor_code) {
      st.window->set_cursor(helpers::cursor_icon(code));
      st.cursor_code = code;
    }
    dr.over_target = drop.target.has_value();
    if (dr.payload) st.window->request_redraw();
    hand_drag_out_of_window(st, dr, px, py);
    if (drop.dwell) aplicar(std::move(drop.dwell), false);
  }
  st.window->request_redraw();
}

}  // namespace quandor_ui
