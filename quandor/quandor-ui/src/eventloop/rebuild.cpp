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
void retry(RuntimeState& st, const std::string& linea) {
  quandor_hal::aviso::write_line(linea);
  st.device_lost = true;
  st.rebuild_retry = st.reloj() + kRetryPause;
}
}  // namespace

void Runtime::rebuild_gpu_after_device_loss() {
  if (!state) return;
  RuntimeState& st = *state;
  st.device_lost = false;
  std::shared_ptr<platform::window::Window> window = st.window;
  st.surface->soltar_vk_surface();

  // A new stack and surface; settings such as the back end are read again here.
  std::optional<quandor_hal::Hal> hal;
  std::optional<Superficie> surface;
  if (st.surface->is_window_surface()) {
    auto made = quandor_hal::recreate_for_window(window);
    if (!made) {
      retry(st, "quandor-ui: rebuild de device tras DeviceLost falló: " + made.error().display() +
                        "; reintento al próximo frame");
      return;
    }
    hal.emplace(std::move(made->first));
    surface.emplace(Superficie::from_surface(std::move(made->second)));
  } else {
    // Headless runs: a new device and an offscreen image of the current size.
    auto made = quandor_hal::Hal::new_generico(nullptr);
    if (!made) {
      retry(st, "quandor-ui: rebuild de device tras DeviceLost falló: " + made.error().display() +
                        "; reintento al próximo frame");
      return;
    }
    hal.emplace(std::move(*made));
    auto [w, h] = window->inner_size();
    auto off = Superficie::offscreen(*hal, w, h);
    if (!off) {
      retry(st, "quandor-ui: rebuild de device tras DeviceLost falló: " + off.error() +
                        "; reintento al próximo frame");
      return;
    }
    surface.emplace(std::move(*off));
  }
  auto renderer = quandor_raster::Renderer::create(*hal);
  if (!renderer) {
    retry(st, "quandor-ui: renderer cpu+subida no reinicializó tras DeviceLost: " + renderer.error().display() +
                      "; reintento al próximo frame");
    return;
  }

  // The new objects in place of the old, then the post-compositors on the new device.
  const std::uint64_t presented = st.surface->presented;
  st.surface = std::move(surface);
  st.surface->presented = presented;
  st.renderer = std::move(*renderer);
  st.hal = std::move(hal);
  redraw::create_post_compositors(st);
  quandor_hal::DEVICE_PERDIDO_GLOBAL.store(false);
  st.over_scratch.reset();
  st.over_fingerprint.reset();

  // The next frame is built in full.
  st.invalidar_render();
  st.last_frame.reset();
  st.last_fingerprint.reset();
  st.acquire_failures = 0;
  st.window->request_redraw();

  for (auto& sec : secondaries) {
    std::expected<Superficie, std::string> s = std::unexpected(std::string());
    if (sec.surface->is_window_surface()) {
      sec.surface->soltar_vk_surface();
      if (auto w = quandor_hal::WindowSurface::create(*st.hal, sec.window)) s = Superficie::from_surface(std::move(*w));
      else s = std::unexpected(w.error().display());
    } else {
      auto [w, h] = sec.window->inner_size();
      s = Superficie::offscreen(*st.hal, w, h);
    }
    if (!s) {
      quandor_hal::aviso::write_line(
          "quandor-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: " + s.error());
      continue;
    }
    sec.surface = std::move(*s);
    sec.render_cache.reset();
    sec.window->request_redraw();
  }
  quandor_hal::aviso::write_line("quandor-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+" +
                                     std::to_string(secondaries.size()) + " secundaria/s).");
}

}  // namespace quandor_ui
