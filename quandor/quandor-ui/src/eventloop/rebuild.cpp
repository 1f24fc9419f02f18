// The GPU stack's rebuild after a device loss: every GPU object of the primary window made
// again from the window (device, surface, renderer, post-compositors), the secondary windows'
// surfaces on the new device, and the same model, views and interaction state. A failed
// attempt leaves the primary surface released, so the next frame's acquire reports the loss
// again and the rebuild is retried after that frame.
#include <chrono>

#include "state.hpp"
#include "gpu_steps.hpp"
#include "quandor_hal/settings.hpp"
#include "quandor_hal/aviso.hpp"
#include "runtime.hpp"
#include "secondary.hpp"

namespace quandor_ui {

namespace {
// The next attempt follows the next frame. That frame is asked for a little later rather than
// at once: a stack that cannot be made fails in microseconds, and asking again at once would
// spin the loop and starve the window's input.
constexpr std::chrono::milliseconds kRetryPause{100};
void retry(RuntimeState& st, const std::string& line) {
  quandor_hal::aviso::write_line(line);
  st.device_lost = true;
  st.rebuild_retry = st.reloj() + kRetryPause;
}
}  // namespace

namespace {

// The new device and primary surface; members in the order of their making, so a failed
// rebuild drops the surface before the device it was made on.
struct NewStack {
  std::optional<quandor_hal::Hal> hal;
  std::optional<Surface> surface;
};

void retry_after_failure(RuntimeState& st, const std::string& error) {
  retry(st, "quandor-ui: rebuild de device tras DeviceLost falló: " + error + "; reintento al próximo frame");
}

// A new stack and surface; settings such as the back end are read again here. Empty (and a
// retry planned) when either cannot be made.
std::optional<NewStack> make_stack(RuntimeState& st, const std::shared_ptr<platform::window::Window>& window) {
  NewStack made_stack;
  if (st.surface->is_window_surface()) {
    auto made = quandor_hal::recreate_for_window(window);
    if (!made) {
      retry_after_failure(st, made.error().display());
      return std::nullopt;
    }
    made_stack.hal.emplace(std::move(made->first));
    made_stack.surface.emplace(Surface::from_surface(std::move(made->second)));
  } else {
    // Headless runs: a new device and an offscreen image of the current size.
    auto made = quandor_hal::Hal::new_generico(nullptr);
    if (!made) {
      retry_after_failure(st, made.error().display());
      return std::nullopt;
    }
    made_stack.hal.emplace(std::move(*made));
    auto [w, h] = window->inner_size();
    auto off = Surface::offscreen(*made_stack.hal, w, h);
    if (!off) {
      retry_after_failure(st, off.error());
      return std::nullopt;
    }
    made_stack.surface.emplace(std::move(*off));
  }
  return made_stack;
}

// The new objects in place of the old, then the post-compositors on the new device; the next
// frame is built in full.
void install_stack(RuntimeState& st, NewStack& made, quandor_raster::Renderer&& renderer) {
  const std::uint64_t presented = st.surface->presented;
  st.surface = std::move(made.surface);
  st.surface->presented = presented;
  st.renderer = std::move(renderer);
  st.hal = std::move(made.hal);
  redraw::create_post_compositors(st);
  quandor_hal::DEVICE_PERDIDO_GLOBAL.store(false);
  st.over_scratch.reset();
  st.over_fingerprint.reset();

  st.invalidar_render();
  st.last_frame.reset();
  st.last_fingerprint.reset();
  st.acquire_failures = 0;
  st.window->request_redraw();
}

// A secondary window's surface on the new device; one that cannot be made is reported and the
// window keeps its old one.
void remake_secondary_surface(RuntimeState& st, SecondaryState& sec) {
  std::expected<Surface, std::string> s = std::unexpected(std::string());
  if (sec.surface->is_window_surface()) {
    sec.surface->soltar_vk_surface();
    if (auto w = quandor_hal::WindowSurface::create(*st.hal, sec.window)) s = Surface::from_surface(std::move(*w));
    else s = std::unexpected(w.error().display());
  } else {
    auto [w, h] = sec.window->inner_size();
    s = Surface::offscreen(*st.hal, w, h);
  }
  if (!s) {
    quandor_hal::aviso::write_line(
        "quandor-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: " + s.error());
    return;
  }
  sec.surface = std::move(*s);
  sec.render_cache.reset();
  sec.window->request_redraw();
}

}  // namespace

void Runtime::rebuild_gpu_after_device_loss() {
  if (!state) return;
  RuntimeState& st = *state;
  st.device_lost = false;
  std::shared_ptr<platform::window::Window> window = st.window;
  st.surface->soltar_vk_surface();

  std::optional<NewStack> made = make_stack(st, window);
  if (!made) return;
  auto renderer = quandor_raster::Renderer::create(*made->hal);
  if (!renderer) {
    retry(st, "quandor-ui: renderer cpu+subida no reinicializó tras DeviceLost: " + renderer.error().display() +
                      "; reintento al próximo frame");
    return;
  }
  install_stack(st, *made, std::move(*renderer));

  for (auto& sec : secondaries) remake_secondary_surface(st, sec);
  quandor_hal::aviso::write_line("quandor-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+" +
                                     std::to_string(secondaries.size()) + " secundaria/s).");
}

}  // namespace quandor_ui
