// Secondary windows: opening, closing, their frames and their reduced input (keys, left
// clicks and drags, drops, the wheel on scroll chains, pointer-move handlers).
#include <fmt/core.h>

#include "state.hpp"
#include "platform/sys.hpp"
#include "quandor_compositor/render/capas.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_hal/aviso.hpp"
#include "quandor_ui/milestones.hpp"
#include "quandor_ui/keys.hpp"
#include "rueda.hpp"
#include "runtime.hpp"

namespace quandor_ui {

namespace pw = platform::window;
namespace hit = quandor_compositor::hit;

// An id that is already open only gets its window focused, so no second entry with that id is
// added. The new entry is pushed last, once both window and surface exist: a failure on the way is
// logged and leaves the list untouched, and render_secondary can use sec.surface without checking
// it.
void Runtime::open_window(pw::ActiveLoop& loop, const ue::OpenWindow& e) {
  if (!state) return;
  for (auto& s : secondaries)
    if (s.id == e.id) {
      s.window->focus_window();
      return;
    }
  auto win = loop.create_window({e.title, e.width, e.height});
  if (!win) {
    quandor_hal::aviso::write_line("open_window: no pude crear la ventana: " + win.error());
    return;
  }
  // Headless runs draw into an offscreen image of the window's size.
  auto [w, h] = (*win)->inner_size();
  // Holds an error until one of the three branches below replaces it, so a single check covers
  // both the offscreen and the window path.
  std::expected<Surface, std::string> surface = std::unexpected(std::string());
  if (options_.offscreen) {
    surface = Surface::offscreen(*state->hal, w, h);
  } else if (auto s = quandor_hal::WindowSurface::create(*state->hal, *win)) {
    surface = Surface::from_surface(std::move(*s));
  } else {
    surface = std::unexpected(s.error().display());
  }
  if (!surface) {
    quandor_hal::aviso::write_line("open_window: no pude crear la surface: " + surface.error());
    return;
  }
  (*win)->set_visible(true);
  (*win)->request_redraw();
  SecondaryState s;
  s.window = *win;
  s.surface = std::move(*surface);
  s.typesetter = std::make_unique<quandor_text::Typesetter>();
  s.id = e.id;
  secondaries.push_back(std::move(s));
}

// An unknown id changes nothing. Erasing moves later entries down, so an index or a SecondaryState
// reference taken before the call may afterwards name another window or none.
void Runtime::close_window(std::uint64_t id) {
  std::erase_if(secondaries, [&](const SecondaryState& s) { return s.id == id; });
}

// Draws the whole window anew; there is no partial repaint. Input handlers run their hit tests on
// render_cache, which is replaced only at the very end, so a frame that cannot be acquired leaves
// the previous nodes and boxes in force. An index past the end is ignored.
void Runtime::render_secondary(std::size_t index) {
  if (!state || index >= secondaries.size()) return;
  RuntimeState& st = *state;
  SecondaryState& sec = secondaries[index];
  View view = app_.view_window(st.modelo());
  auto acquired = sec.surface->acquire(*st.hal);
  if (!acquired) {
    using K = quandor_hal::SurfaceError::Kind;
    // An occluded window asks for no redraw, since it would keep retrying while hidden. The other
    // failures drop this frame and try again on the next redraw.
    if (acquired.error().kind == K::Occluded) return;
    sec.window->request_redraw();
    if (acquired.error().kind == K::DeviceLost) {
      // The rebuild after the primary window's next frame remakes this surface too.
      st.device_lost = true;
      st.window->request_redraw();
    }
    return;
  }
  quandor_hal::Frame frame = std::move(*acquired);
  const float w = float(frame.width), h = float(frame.height);

  sec.layout_tree.clear();
  RenderCache::Part part;
  part.mounted = quandor_compositor::montaje::mount(sec.layout_tree, std::move(view));
  auto layout = sec.layout_tree.compute_with_measure_reciclando(
      part.mounted.root, w, h, quandor_compositor::medicion::standard_measure(part.mounted, *sec.typesetter),
      std::nullopt);
  if (!layout) platform::sys::fatal("layout secundario");
  part.layout = std::move(*layout);

  const float cx = float(sec.cursor.first), cy = float(sec.cursor.second);
  const auto hover = hit::hit_test_hover(part.mounted.nodes, part.layout, cx, cy);
  std::optional<std::size_t> drop;
  // A drop target is looked up only while a drag carries a key; a drag without one is painted with
  // no target.
  if (sec.drag && sec.drag->drag_key) drop = hit::hit_test_drop(part.mounted.nodes, part.layout, cx, cy);
  sec.scene.reset();
  platform::geometry::Affine xf;
  quandor_compositor::rango::paint_range(sec.scene, part.mounted.nodes, part.layout, *sec.typesetter, hover, drop, 0,
                                         part.mounted.nodes.size(), xf);
  const quandor_raster::TargetFrame dest{frame.intermediate, frame.width, frame.height};
  // A render error is logged but does not stop the frame: it is still presented and its layout
  // still becomes the one for hit tests.
  if (auto r = st.renderer->render(*st.hal, sec.scene, dest, {0, 0, 0, 1}); !r)
    quandor_hal::aviso::write_line("render secundario error: " + r.error().display());

  // GPU painters work on the same intermediate image, after the scene has been rendered into it
  // and before it is presented. The encoder is created only when some node has such a painter, and
  // submitted only when paint_gpu returns true.
  if (quandor_compositor::capas::has_gpu_painter(part.mounted.nodes)) {
    if (auto enc = st.hal->device.create_encoder("quandor-ui-sec-gpu")) {
      platform::gpu::GraphicsDevice* dev = &st.hal->device;
      if (quandor_compositor::capas::paint_gpu(part.mounted.nodes, part.layout, dev, dev, &*enc,
                                               const_cast<platform::gpu::Image*>(&frame.intermediate), frame.width,
                                               frame.height))
        (void)dev->submit_and_wait(std::move(*enc));
    }
  }
  eventloop::notificar_present(*sec.window);
  sec.surface->present(std::move(frame), *st.hal);
  // Hit tests now match what was just presented. Nodes and boxes of the earlier frame are gone
  // after this assignment.
  sec.render_cache = std::move(part);
}

// The update runs first so that the render shows its effect. That render replaces render_cache, so
// a caller must be done with references into the cache before it calls this.
void Runtime::dispatch_and_render_secondary(std::size_t index, Msg message) {
  dispatch_model(std::move(message));
  render_secondary(index);
}

namespace {
// Turns a window position into one relative to the box's top left corner: with the box at (100,
// 50), a pointer at (112, 58) gives (12, 8).
std::pair<float, float> local(const quandor_layout::Rect& box, std::pair<double, double> p) {
  return {float(p.first) - box.x, float(p.second) - box.y};
}
}  // namespace

// The index must name a live entry, as it is not checked here. An empty Msg from a key or
// input-method handler means there is nothing to apply, and then no frame is drawn.
void Runtime::secondary_window_event(std::size_t index, const pw::WindowEvent& event) {
  SecondaryState& sec = secondaries[index];
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, pw::ev::Resized>) {
          // The surface takes the new size before the render, because the frame acquired there
          // decides the size used for layout.
          if (state) sec.surface->resize(*state->hal, e.width, e.height);
          render_secondary(index);
        } else if constexpr (std::is_same_v<E, pw::ev::ScaleFactorChanged> ||
                             std::is_same_v<E, pw::ev::RedrawRequested>) {
          render_secondary(index);
        } else if constexpr (std::is_same_v<E, pw::ev::CloseRequested>) {
          // The id is passed by value, so it survives the erasure of the entry it came from. After
          // this call sec is dangling and must not be used.
          close_window(sec.id);
        } else if constexpr (std::is_same_v<E, pw::ev::Keyboard>) {
          // No focus traversal, copy or runtime repeat here.
          if (!state) return;
          if (Msg m = app_.on_key(state->modelo(), key_event(e.input, sec.modifiers)))
            dispatch_and_render_secondary(index, std::move(m));
        } else if constexpr (std::is_same_v<E, pw::ev::Ime>) {
          if (!state) return;
          if (Msg m = app_.on_ime(state->modelo(), ime_event(e))) dispatch_and_render_secondary(index, std::move(m));
        } else if constexpr (std::is_same_v<E, pw::ev::ModifiersChanged>) {
          // Kept per window, because key_event combines them with the keys that arrive later.
          sec.modifiers = platform_modifiers(e.modifiers);
        } else if constexpr (std::is_same_v<E, pw::ev::CursorMoved>) {
          secondary_pointer_moved(index, e.x, e.y);
        } else if constexpr (std::is_same_v<E, pw::ev::MouseWheel>) {
          secondary_wheel(index, e.delta);
        } else if constexpr (std::is_same_v<E, pw::ev::MouseInput>) {
          if (e.button != pw::MouseButton::Left) return;
          if (e.state == pw::ElementState::Pressed) secondary_left_press(index);
          else secondary_left_release(index);
        }
      },
      event);
}

// A drag's motion, else the hover and the pointer-move handler under the pointer.
void Runtime::secondary_pointer_moved(std::size_t index, double px, double py) {
  SecondaryState& sec = secondaries[index];
  // Stored before any early return: wheel, press and release events take their position from here.
  sec.cursor = {px, py};
  if (sec.drag) {
    DragState& d = *sec.drag;
    const double dx = px - d.last.first, dy = py - d.last.second;
    // Moving the reference point on each event makes every message carry only the step since the
    // last one: from (10, 10) to (14, 9) gives dx = 4 and dy = -1. A zero step sends nothing.
    d.last = sec.cursor;
    if ((dx != 0 || dy != 0) && state)
      if (Msg m = input::drag_motion_message(d, dx, dy, state->reloj()))
        dispatch_and_render_secondary(index, std::move(m));
    // Hover and pointer-move handlers are left alone while a drag is running.
    return;
  }
  if (!sec.render_cache) return;
  const auto& p = *sec.render_cache;
  const float x = float(px), y = float(py);
  const auto hover = hit::hit_test_hover(p.mounted.nodes, p.layout, x, y);
  const bool changed = hover != sec.hovered;
  sec.hovered = hover;
  // The message is built completely before it is dispatched, since the render that follows
  // replaces the cache p refers to.
  Msg m;
  if (const auto i = hit::hit_test_pointer_move(p.mounted.nodes, p.layout, x, y))
    if (const auto& handler = p.mounted.nodes[*i].raro().on_pointer_move)
      if (const auto box = p.layout.get(p.mounted.nodes[*i].layout_id))
        m = (*handler)(x - box->x, y - box->y, box->w, box->h);
  if (m) dispatch_and_render_secondary(index, std::move(m));
  else if (changed) sec.window->request_redraw();
}

void Runtime::secondary_wheel(std::size_t index, const pw::ScrollDelta& delta) {
  SecondaryState& sec = secondaries[index];
  const auto [dx, dy] = rueda::normalizar(delta);
  if (!sec.render_cache) return;
  const auto& p = *sec.render_cache;
  const float x = float(sec.cursor.first), y = float(sec.cursor.second);
  const auto chain = hit::hit_test_scroll_chain(p.mounted.nodes, p.layout, x, y);
  // The chain is consumed once, against the layout from before the event; each non-empty message
  // is then applied and drawn before the next.
  for (auto& m : hit::consume_scroll_chain(p.mounted.nodes, chain, dx, dy))
    if (m) dispatch_and_render_secondary(index, std::move(m));
}

// A press starts a drag on a draggable node, else clicks at once.
void Runtime::secondary_left_press(std::size_t index) {
  SecondaryState& sec = secondaries[index];
  if (!sec.render_cache) return;
  const auto& p = *sec.render_cache;
  auto click = input::lookup_click_hit(p.mounted.nodes, p.layout, float(sec.cursor.first), float(sec.cursor.second));
  if (!click) return;
  DragState d;
  d.drag_key = click->drag_key;
  d.last = sec.cursor;
  // The order sets the precedence when a node has several drag handlers: velocity (kind 2), then
  // position (kind 1), then plain (kind 0). A positional handler without a box falls through to
  // the plain one, or to a click. The drag key was copied beforehand, so all three kinds can end
  // in a drop.
  if (click->draggable_velocity) {
    d.kind = 2;
    d.draggable_velocity = click->draggable_velocity;
  } else if (click->draggable_at && click->has_box) {
    const auto [lx, ly] = local(click->box, sec.cursor);
    // A positional drag also reports the press itself, before any motion. Only the model is
    // updated here; the redraw requested at the end of the method shows the result.
    if (click->on_click_at)
      if (Msg m = (*click->on_click_at)(lx, ly, click->box.w, click->box.h)) dispatch_model(std::move(m));
    d.kind = 1;
    d.draggable_at = click->draggable_at;
    // Where inside the box the pointer took hold, relative to its corner.
    d.local_x = lx;
    d.local_y = ly;
  } else if (click->draggable) {
    d.kind = 0;
    d.draggable = click->draggable;
  } else {
    Msg m;
    // The positional click wins over the plain one but needs a box to compute its coordinates;
    // without one, on_click is used. No drag is stored, so the matching release does nothing.
    if (click->on_click_at && click->has_box) {
      const auto [lx, ly] = local(click->box, sec.cursor);
      m = (*click->on_click_at)(lx, ly, click->box.w, click->box.h);
    } else {
      m = std::move(click->on_click);
    }
    if (m) dispatch_and_render_secondary(index, std::move(m));
    return;
  }
  sec.drag = std::move(d);
  sec.window->request_redraw();
}

// A release ends the drag: the drop under the pointer first, then the drag's end.
void Runtime::secondary_left_release(std::size_t index) {
  SecondaryState& sec = secondaries[index];
  if (!sec.drag || !state) return;
  DragState d = std::move(*sec.drag);
  // The drag is taken out before any message is sent, so the final render no longer looks for a
  // drop target.
  sec.drag.reset();
  if (d.drag_key && sec.render_cache) {
    const auto& p = *sec.render_cache;
    if (const auto i = hit::hit_test_drop(p.mounted.nodes, p.layout, float(sec.cursor.first), float(sec.cursor.second)))
      if (const auto& on_drop = p.mounted.nodes[*i].raro().on_drop)
        if (Msg m = (*on_drop)(*d.drag_key)) dispatch_model(std::move(m));
  }
  if (Msg m = input::drag_end_message(d, true, state->reloj())) dispatch_model(std::move(m));
  // Drawn once after both messages, and even when neither produced one, so that the drop highlight
  // goes away.
  render_secondary(index);
}

}  // namespace quandor_ui
