// The runtime: the event loop's handler, the primary window's events and the entry point.
#include <cstdio>
#include <cstdlib>

#include "state.hpp"
#include "eventloop/a11y_rt.hpp"
#include "eventloop/gpu_steps.hpp"
#include "rueda.hpp"
#include "platform/sys.hpp"
#include "platform/window_posicion.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_hal/aviso.hpp"
#include "quandor_ui/geometria.hpp"
#include "quandor_ui/milestones.hpp"
#include "quandor_ui/perf.hpp"
#include "quandor_ui/run.hpp"
#include "quandor_ui/keys.hpp"
#include "quandor_ui/vigia.hpp"
#include "runtime.hpp"

namespace quandor_ui {

namespace pw = platform::window;

Runtime::Runtime(App& app, Handle handle, RuntimeOptions options)
    : app_(app), options_(options), handle(std::move(handle)) {}

Runtime::~Runtime() {
  // The handle first, then the window state, then a parked model.
  handle = Handle();
  secondaries.clear();
  if (state) geometria::publicar_tamano_ventana(std::nullopt);
  state.reset();
  parked_model.reset();
}

// Everything is built in a local RuntimeState that becomes the member only on the last line, so
// the other handlers see either no state or a complete one. A call while a state exists does
// nothing, and a failure to create the window or a graphics object is fatal.
void Runtime::resumed(pw::ActiveLoop& loop) {
  if (state) return;
  eventloop::timing_hito("resumed:entrada");
  auto st = std::make_unique<RuntimeState>();
  st->reloj = options_.reloj;
  st->anims = quandor_compositor::AnimRegistry(options_.reloj);
  auto win = loop.create_window({app_.title(), 1180, 720});
  if (!win) platform::sys::fatal("create window");
  st->window = *win;
  // The accessibility adapter must be attached before the window is first shown.
  st->a11y = eventloop::adapter_for(options_, handle, st->window->id());
  if (auto p = pw::posicion(*st->window); p && st->a11y) st->a11y->posicion_ventana(p->first, p->second);
  st->a11y_tree_id = st->window->id() + 1;
  st->window->set_visible(true);
  eventloop::timing_hito("resumed:antes-de-Hal");
  // The Hal comes before the surface and the renderer because both are created from it.
  auto hal = quandor_hal::Hal::new_generico(st->window.get());
  if (!hal) platform::sys::fatal("hal");
  st->hal = std::move(*hal);
  eventloop::timing_hito("resumed:Hal-listo");
  auto [w, h] = st->window->inner_size();
  auto surface = options_.offscreen ? Surface::offscreen(*st->hal, w, h) : Surface::of_window(*st->hal, st->window);
  if (!surface) platform::sys::fatal("surface");
  st->surface = std::move(*surface);
  geometria::publicar_tamano_ventana(geometria::WindowSize{float(st->surface->width()), float(st->surface->height())});
  auto renderer = quandor_raster::Renderer::create(*st->hal);
  if (!renderer) platform::sys::fatal("renderer");
  st->renderer = std::move(*renderer);
  eventloop::timing_hito("resumed:renderer-listo");
  redraw::create_post_compositors(*st);
  st->typesetter = std::make_unique<quandor_text::Typesetter>();
  st->window->request_redraw();
  if (perf::boundary_hint()) st->boundary_detector.emplace();
  // A model parked by suspended carries on where it was; the application's init runs only when
  // there is none.
  if (parked_model) {
    st->model = std::move(*parked_model);
    parked_model.reset();
  } else {
    st->model = vigia::aplicar_init(app_, handle);
  }
  state = std::move(st);
}

void Runtime::suspended(pw::ActiveLoop&) {
  // Secondary windows live only with the primary one: a resume does not reopen them.
  secondaries.clear();
  if (state) {
    // The model has to be moved out before the state that owns it is destroyed, or the application
    // would start afresh on the next resume.
    parked_model = std::move(state->model);
    state.reset();
    geometria::publicar_tamano_ventana(std::nullopt);
  }
  // A touch whose end is never delivered would otherwise keep its claim and block later touches in
  // window_event.
  active_touch.reset();
}

// Runs one message through the application's update. The model is moved out for the call and
// state->model stays empty until it returns, so nothing reached from the update may read the model
// through the state. Without a state the message is dropped.
void Runtime::dispatch_model(Msg message, std::source_location loc) {
  if (!state) return;
  Model m = std::move(state->modelo());
  state->model.reset();
  state->model = vigia::aplicar_update(app_, std::move(m), std::move(message), handle, loc);
  state->invalidar_render();
  state->window->request_redraw();
}

void Runtime::aplicar_file_drop(const std::string& path) {
  if (!state) return;
  dispatch_model(app_.on_file_drop(path));
}

void Runtime::window_event(pw::ActiveLoop& loop, pw::WindowId id, const pw::WindowEvent& event) {
  // Event time for the profiler; a redraw is a frame of its own.
  std::optional<perf::CronometroOtros> stopwatch;
  if (!std::holds_alternative<pw::ev::RedrawRequested>(event)) stopwatch.emplace();
  // Only ids of secondary windows are looked up; an event with any other id is handled as the
  // primary window's.
  for (std::size_t i = 0; i < secondaries.size(); ++i)
    if (secondaries[i].window->id() == id) {
      secondary_window_event(i, event);
      return;
    }
  // Touches stand in for the mouse: one active touch point at a time.
  if (auto* t = std::get_if<pw::ev::Touch>(&event)) {
    // Read before the claim below, so it is true only for a touch that was already being followed.
    const bool active = active_touch && *active_touch == t->id;
    if (!active_touch && t->phase == pw::TouchPhase::Started) active_touch = t->id;
    // While finger 7 is down, events from finger 8 stop here. Once 7 lifts, 8 still can't take
    // over by moving, because only a Started phase claims the slot.
    if (!active_touch || *active_touch != t->id) return;
    switch (t->phase) {
      case pw::TouchPhase::Started:
        // The move comes first so that the press lands at the touch point and not at the previous
        // cursor position.
        handle_primary_window_event(loop, pw::ev::CursorMoved{t->x, t->y});
        handle_primary_window_event(loop, pw::ev::MouseInput{pw::ElementState::Pressed, pw::MouseButton::Left});
        break;
      case pw::TouchPhase::Moved:
        if (active) handle_primary_window_event(loop, pw::ev::CursorMoved{t->x, t->y});
        break;
      case pw::TouchPhase::Ended:
      case pw::TouchPhase::Cancelled:
        // The claim is released before the handlers run. A cancelled touch ends like a lifted one,
        // with a left release at its last position, so the press does not stay down.
        active_touch.reset();
        handle_primary_window_event(loop, pw::ev::CursorMoved{t->x, t->y});
        handle_primary_window_event(loop, pw::ev::MouseInput{pw::ElementState::Released, pw::MouseButton::Left});
        break;
    }
    return;
  }
  handle_primary_window_event(loop, event);
}

void Runtime::handle_primary_window_event(pw::ActiveLoop& loop, const pw::WindowEvent& event) {
  if (!state) return;  // a dropped path or a key is simply released
  RuntimeState& st = *state;
  (void)st.modelo();
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, pw::ev::Resized>) {
          st.surface->resize(*st.hal, e.width, e.height);
          // The size is read back from the surface after the resize, not taken from the event, so
          // what is published is what the surface really has.
          geometria::publicar_tamano_ventana(
              geometria::WindowSize{float(st.surface->width()), float(st.surface->height())});
          st.window->request_redraw();
        } else if constexpr (std::is_same_v<E, pw::ev::CloseRequested>) {
          loop.exit();
        } else if constexpr (std::is_same_v<E, pw::ev::DroppedFile>) {
          aplicar_file_drop(e.path);
        } else if constexpr (std::is_same_v<E, pw::ev::Focused>) {
          if (!e.focused) handle_focus_lost();
        } else if constexpr (std::is_same_v<E, pw::ev::Keyboard>) {
          helpers::depurar_tecla(e.input, st.modifiers);
          if (e.input.state == pw::ElementState::Pressed) perf::record_key();
          handle_key(loop, e.input);
        } else if constexpr (std::is_same_v<E, pw::ev::Ime>) {
          if (Msg m = app_.on_ime(st.modelo(), ime_event(e))) dispatch_model(std::move(m));
        } else if constexpr (std::is_same_v<E, pw::ev::ModifiersChanged>) {
          // Key, wheel and repeat handling read the modifiers from here, so they reflect the last
          // change event.
          st.modifiers = platform_modifiers(e.modifiers);
        } else if constexpr (std::is_same_v<E, pw::ev::CursorMoved>) {
          // A default Instant means that the move carries no receive time, so it yields no sample.
          if (st.drag && e.recibido != pw::Instant{}) perf::record_sample(e.recibido);
          handle_pointer_moved(e.x, e.y);
        } else if constexpr (std::is_same_v<E, pw::ev::MouseInput>) {
          const bool down = e.state == pw::ElementState::Pressed;
          switch (e.button) {
            case pw::MouseButton::Left: down ? handle_left_press() : handle_left_release(); break;
            case pw::MouseButton::Right: down ? handle_right_press() : handle_right_release(); break;
            case pw::MouseButton::Middle: if (down) handle_middle_press(); break;
            default: break;
          }
        } else if constexpr (std::is_same_v<E, pw::ev::Moved>) {
          if (st.a11y) st.a11y->posicion_ventana(e.x, e.y);
        } else if constexpr (std::is_same_v<E, pw::ev::ScaleFactorChanged>) {
          st.window->request_redraw();
        } else if constexpr (std::is_same_v<E, pw::ev::RedrawRequested>) {
          redraw::handle_redraw(app_, st, handle, [this](float dx, float dy) { process_wheel(dx, dy); });
          // The loss flag is read only after the frame has returned, so the GPU objects are not
          // rebuilt while the redraw is still using them.
          if (state && state->device_lost) rebuild_gpu_after_device_loss();
        } else if constexpr (std::is_same_v<E, pw::ev::MouseWheel>) {
          handle_wheel(e.delta);
        } else if constexpr (std::is_same_v<E, pw::ev::Pinch>) {
          handle_pinch(e);
        } else if constexpr (std::is_same_v<E, pw::ev::Rotation>) {
          handle_rotation(e);
        }
        // Everything else is ignored here.
      },
      event);
}

namespace {
// Decides which held keys repeat. The six named keys do so under any modifiers; others need text
// and no ctrl, alt or meta. Shift is allowed, so Shift+A repeats, while Ctrl+A does not and
// Ctrl+ArrowLeft does.
bool arm_repeat(const pw::KeyboardInput& in, const quandor_entrada::Modifiers& mods) {
  if (in.logical.kind == pw::LogicalKey::Kind::Named)
    for (const char* k : {"ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Backspace", "Delete"})
      if (in.logical.value == k) return true;
  return in.text && !in.text->empty() && !mods.ctrl && !mods.alt && !mods.meta;
}
}  // namespace

namespace helpers {
// Compares the first byte only, folding ASCII case, so "C" matches 'c', and so does a longer
// string that begins with it. Named keys never match.
bool key_is_char(const quandor_entrada::Key& key, char c) {
  const auto* s = std::get_if<std::string>(&key);
  if (!s || s->empty()) return false;
  auto low = [](char x) { return x >= 'A' && x <= 'Z' ? char(x - 'A' + 'a') : x; };
  return low((*s)[0]) == low(c);
}
}  // namespace helpers

// Needs a live state, which the caller has checked. The repeat bookkeeping comes first, so it also
// happens for keys that focus movement or copying then consumes.
void Runtime::handle_key(pw::ActiveLoop& loop, const pw::KeyboardInput& in) {
  RuntimeState& st = *state;
  const bool pressed = in.state == pw::ElementState::Pressed;
  if (in.repeat) {
    // The first repeat sent by the platform turns off the runtime's own for as long as this state
    // lives; with both, each held key would repeat twice over.
    st.platform_repeats = true;
    st.key_repeat.reset();
  } else if (pressed && !st.platform_repeats) {
    // The latest press owns the repeat: holding A and then pressing B repeats B after 600 ms, and
    // pressing a key that does not repeat stops it.
    if (arm_repeat(in, st.modifiers)) st.key_repeat = KeyRepeat{in, st.reloj() + std::chrono::milliseconds(600), false};
    else st.key_repeat.reset();
  } else if (!pressed && st.key_repeat) {
    const auto& h = st.key_repeat->held.logical;
    // Only the release of the held key stops the repeat, so letting go of A while B repeats
    // changes nothing. Named and character keys are compared by value, the other kinds by code.
    const bool same = h.kind == in.logical.kind &&
                      (h.kind == pw::LogicalKey::Kind::Named || h.kind == pw::LogicalKey::Kind::Character ? h.value == in.logical.value
                                                                                                     : h.code == in.logical.code);
    if (same) st.key_repeat.reset();
  }
  const quandor_entrada::Key key = tecla_de_plataforma(in.logical);
  if (pressed && st.render_cache && std::get_if<quandor_entrada::NamedKey>(&key) &&
      std::get<quandor_entrada::NamedKey>(key) == quandor_entrada::NamedKey::Tab) {
    const auto& m = st.render_cache->main;
    const auto order = quandor_compositor::hit::focus_order(m.mounted.nodes, m.layout);
    // Tab is consumed only if something can take the focus; otherwise it goes on to the
    // application like any other key.
    if (!order.empty()) {
      st.focus = quandor_compositor::hit::next_focus(order, st.focus, st.modifiers.shift);
      st.invalidar_render();
      st.window->request_redraw();
      return;
    }
  }
  if (pressed && (st.modifiers.ctrl || st.modifiers.meta) && helpers::key_is_char(key, 'c') && st.selection &&
      st.render_cache) {
    // The copy consumes the key only when the selected node is still in the cache and its range
    // holds text. In every other case the application receives the shortcut.
    if (auto node = helpers::selectable_by_key(*st.render_cache, st.selection->key))
      if (auto text = helpers::range_text(node->first.text, st.selection->sel); text && !text->empty()) {
        loop.set_clipboard_text(*text);  // failures are the clipboard's, and ignored
        return;
      }
  }
  // Releases arrive here too, including the release of a Tab or C whose press was consumed above.
  Msg m = app_.on_key(st.modelo(), key_event(in, st.modifiers));
  if (m) dispatch_model(std::move(m));
}

void Runtime::user_event(pw::ActiveLoop& loop, std::unique_ptr<pw::UserBox> box) {
  perf::CronometroOtros stopwatch;
  // A box of another type is ignored. The event stays owned by the box for the whole visit, so its
  // message can be moved out.
  auto* ub = dynamic_cast<UserEventBox*>(box.get());
  if (!ub) return;
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ue::Message>) {
          dispatch_model(std::move(e.msg));
        } else if constexpr (std::is_same_v<E, ue::Exit>) {
          loop.exit();
        } else if constexpr (std::is_same_v<E, ue::Minimize>) {
          if (state) state->window->set_minimized(e.on);
        } else if constexpr (std::is_same_v<E, ue::Fullscreen>) {
          if (state) state->window->set_fullscreen(e.on);
        } else if constexpr (std::is_same_v<E, ue::Accessibility>) {
          eventloop::serve_accessibility(*this, app_, e.event);
        } else if constexpr (std::is_same_v<E, ue::FileDropped>) {
          aplicar_file_drop(e.path);
        } else if constexpr (std::is_same_v<E, ue::PathRequest>) {
          // Answered at once with no path, so that whoever waits for the reply is not left
          // waiting.
          if (e.reply) e.reply->set_value(std::nullopt);
        } else if constexpr (std::is_same_v<E, ue::OpenWindow>) {
          open_window(loop, e);
        } else if constexpr (std::is_same_v<E, ue::CloseWindow>) {
          close_window(e.id);
        }
        // Wake only wakes the loop.
      },
      ub->event);
}

void Runtime::about_to_wait(pw::ActiveLoop& loop) {
  perf::CronometroOtros stopwatch;
  if (!state) {
    loop.set_control_flow(pw::ControlFlow::wait());
    return;
  }
  RuntimeState& st = *state;
  const Instant now = st.reloj();
  // Key auto-repeat: a due repeat first costs one more pass of the loop, then fires.
  bool poll = false;
  // During the extra pass, a release that is already queued can still cancel the repeat before it
  // reaches the application.
  if (!st.platform_repeats && st.key_repeat && now >= st.key_repeat->deadline) {
    if (!st.key_repeat->fired) {
      st.key_repeat->fired = true;
      poll = true;
    } else {
      st.key_repeat->fired = false;
      // The next deadline counts from now, not from the old one, so a late pass brings no burst:
      // if the loop wakes 200 ms late, one repeat fires and the next is due 40 ms later.
      st.key_repeat->deadline = now + std::chrono::milliseconds(40);
      // The held key is combined with the modifiers of this moment, not with those of the original
      // press.
      auto ev = key_event(st.key_repeat->held, st.modifiers);
      ev.state = quandor_entrada::KeyState::Pressed;
      ev.repeat = true;
      Msg m = app_.on_key(st.modelo(), ev);
      if (m) dispatch_model(std::move(m));
      if (!state) return;
    }
  }
  if (st.rebuild_retry && now >= *st.rebuild_retry) {
    // Cleared first, so that a deadline already past does not keep waking the loop.
    st.rebuild_retry.reset();
    st.window->request_redraw();
  }
  if (st.long_press && now >= st.long_press->deadline) {
    // Taken out and cleared before the dispatch, so it can't fire twice and the update is free to
    // arm another. When there is a handler it builds the message from the stored position and
    // size; otherwise the ready-made message is sent.
    PendingLongPress lp = std::move(*st.long_press);
    st.long_press.reset();
    Msg m = lp.at ? (*lp.at)(lp.x, lp.y, lp.w, lp.h) : std::move(lp.msg);
    if (m) dispatch_model(std::move(m));
  }
  // A click still held down, or one without a deadline, stays pending however much time passes.
  if (state && st.pending_click && st.pending_click->released && st.pending_click->deadline &&
      now >= *st.pending_click->deadline) {
    Msg m = std::move(st.pending_click->msg);
    st.pending_click.reset();
    dispatch_model(std::move(m));
  }
  if (!state) return;
  if (poll) {
    loop.set_control_flow(pw::ControlFlow::poll());
    return;
  }
  // Sleep until the earliest deadline still pending.
  std::optional<Instant> next;
  // These conditions mirror the firing tests above. A deadline counted here but never consumed
  // there would lie in the past and make the loop spin.
  if (!st.platform_repeats && st.key_repeat) next = st.key_repeat->deadline;
  auto earliest = [&](Instant t) { next = next ? std::min(*next, t) : t; };
  if (st.long_press) earliest(st.long_press->deadline);
  if (st.pending_click && st.pending_click->released && st.pending_click->deadline)
    earliest(*st.pending_click->deadline);
  if (st.rebuild_retry) earliest(*st.rebuild_retry);
  // With a repeat due in 40 ms and a long press in 25, the loop wakes after 25. With nothing
  // pending it sleeps until an event arrives.
  loop.set_control_flow(next ? pw::ControlFlow::wait_until(*next) : pw::ControlFlow::wait());
}

void run_app(App& app) {
  eventloop::timing_hito("run:entrada");
  rueda::sembrar_politica_rueda();
  // A fatal error on any thread prints its report and ends the process with 101.
  platform::sys::install_fatal_handlers();
  auto loop = pw::create_event_loop();
  if (!loop) {
    quandor_hal::aviso::escribir(
        "quandor-ui · no pude crear el event loop ({}): no hay compositor/display accesible. Salgo sin panichear.",
        loop.error());
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit
    // flush before it.
    std::_Exit(3);
  }
  auto runtime = std::make_unique<Runtime>(app, Handle::proxy((*loop)->proxy()));
  auto r = (*loop)->run(*runtime);
  // The loop is destroyed while the runtime it was driving still exists; the runtime goes last. On
  // the error path below, the process ends without running the runtime's destructor.
  loop->reset();
  if (!r) {
    quandor_hal::aviso::escribir("quandor-ui · el event loop terminó con error: {}", r.error());
    std::fflush(stderr);
    std::_Exit(3);
  }
  runtime.reset();
}

}  // namespace quandor_ui
