#include "quandor_hal/window.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "quandor_hal/aviso.hpp"

namespace quandor_hal {

namespace {

using platform::gpu::AlphaMode;
using platform::gpu::SwapStatus;
using platform::gpu::TextureFormat;

std::expected<platform::gpu::Image, std::string> make_intermediate(Hal& hal, std::uint32_t w, std::uint32_t h) {
  auto img = hal.device.create_image(w, h, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                                     platform::gpu::kImageSampled | platform::gpu::kImageStorage | platform::gpu::kImageRender,
                                     "quandor-intermediate");
  if (!img) return std::unexpected(img.error().message());
  return std::move(*img);
}

std::string_view backend_and_type(const GraphicsAdapterInfo& a) { return platform::gpu::device_type_name(a.type); }

AlphaMode preferred_alpha(const std::vector<AlphaMode>& offered) {
  for (AlphaMode m : {AlphaMode::PreMultiplied, AlphaMode::PostMultiplied, AlphaMode::Inherit, AlphaMode::Auto})
    if (std::find(offered.begin(), offered.end(), m) != offered.end()) return m;
  return offered.empty() ? AlphaMode::Auto : offered.front();
}

// Vulkan has no occluded status: a minimised window (no extent) is one.
bool without_extent(std::pair<std::uint32_t, std::uint32_t> size) { return size.first == 0 || size.second == 0; }

}  // namespace

// ---- what both kinds share ----

namespace detail {

std::expected<std::pair<platform::gpu::Image, platform::gpu::Image>, std::string> SurfaceCore::intermediates(
    Hal& hal, std::uint32_t w, std::uint32_t h) {
  auto a = make_intermediate(hal, w, h);
  if (!a) return std::unexpected(a.error());
  auto b = make_intermediate(hal, w, h);
  if (!b) return std::unexpected(b.error());
  return std::pair{std::move(*a), std::move(*b)};
}

std::expected<SurfaceCore, HalError> SurfaceCore::create(Hal& hal, platform::gpu::WindowTarget target, std::uint32_t w,
                                                         std::uint32_t h, std::string_view format_label, Alpha alpha) {
  if (!target || !target.has_surface()) return std::unexpected(HalError{HalError::Kind::CreateSurface, "no surface"});
  SurfaceCore s;
  s.target = std::move(target);
  w = std::max(w, 1u), h = std::max(h, 1u);
  auto caps = s.target.caps();
  if (!caps) return std::unexpected(HalError{HalError::Kind::CreateSurface, caps.error()});
  const auto format = formato_de_swapchain(caps->formats, format_label);
  if (!format)
    return std::unexpected(HalError{HalError::Kind::CreateSurface,
                                    "la superficie no expone formatos (adapter Vulkan/" +
                                        std::string(backend_and_type(hal.adapter())) +
                                        "): el compositor no la soporta por Vulkan WSI"});
  s.config.format = *format;
  s.config.width = w, s.config.height = h;
  s.config.present_mode = choose_present_mode(caps->present_modes);
  if (alpha == Alpha::Preferred) s.config.alpha = preferred_alpha(caps->alpha_modes);
  else s.config.alpha = caps->alpha_modes.empty() ? AlphaMode::Auto : caps->alpha_modes.front();
  if (auto c = s.target.configure(s.config); !c) return std::unexpected(HalError{HalError::Kind::CreateSurface, c.error()});
  auto images = intermediates(hal, w, h);
  if (!images) return std::unexpected(HalError{HalError::Kind::CreateSurface, images.error()});
  s.intermediate = std::move(images->first);
  s.overlay = std::move(images->second);
  s.partial_blit = hal.adapter().type == platform::gpu::DeviceType::Cpu;
  return s;
}

std::expected<Frame, SurfaceError> SurfaceCore::acquire(std::string_view kind, const Recreate& recreate,
                                                        const std::function<void()>& on_failure) {
  using K = SurfaceError::Kind;
  // The frame's size is its images' (they are the configured size unless a raw surface could
  // not remake them on resize).
  auto frame_of = [&](std::uint32_t index) {
    return Frame{index, intermediate, overlay, intermediate.width(), intermediate.height(), std::nullopt, {}};
  };
  auto a = target.acquire();
  switch (a.status) {
    case SwapStatus::Success:
    case SwapStatus::Suboptimal: return frame_of(a.index);
    case SwapStatus::Timeout: return std::unexpected(SurfaceError{K::Timeout, {}});
    case SwapStatus::DeviceLost:
      report_device_lost("Unknown", a.name);
      return std::unexpected(SurfaceError{K::DeviceLost, {}});
    case SwapStatus::Other: return std::unexpected(SurfaceError{K::Other, a.name});
    case SwapStatus::Outdated:
    case SwapStatus::Lost: break;
  }
  // Recovery: reconfigure, else a new surface, else the stack must be rebuilt.
  const std::string status = a.name;
  if (auto c = target.configure(config); !c) {
    const std::string first = c.error();
    if (auto made = recreate(); !made) {
      aviso::escribir("quandor-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost", status, first,
                      made.error());
      if (on_failure) on_failure();
      return std::unexpected(SurfaceError{K::DeviceLost, {}});
    }
    aviso::escribir("quandor-hal: {} RECREADA tras {} (reconfigure falló: {})", kind, status, first);
  }
  a = target.acquire();
  switch (a.status) {
    case SwapStatus::Success:
    case SwapStatus::Suboptimal: return frame_of(a.index);
    case SwapStatus::Timeout: return std::unexpected(SurfaceError{K::Timeout, {}});
    case SwapStatus::Other: return std::unexpected(SurfaceError{K::Other, a.name});
    default: return std::unexpected(SurfaceError{K::DeviceLost, {}});
  }
}

void PendingRows::reiniciar(std::uint32_t n, std::uint32_t alto) {
  alto_ = alto;
  filas_.assign(n, Filas{0, alto});
}

void PendingRows::anotar(std::optional<Filas> cambiadas) {
  Filas c = cambiadas.value_or(Filas{0, alto_});
  c.second = std::min(c.second, alto_);
  if (c.first >= c.second) return;
  for (Filas& p : filas_) p = p.first < p.second ? Filas{std::min(p.first, c.first), std::max(p.second, c.second)} : c;
}

PendingRows::Filas PendingRows::tomar(std::uint32_t i) {
  if (i >= filas_.size()) return {0, alto_};
  return std::exchange(filas_[i], Filas{0, 0});
}

void PendingRows::lose(std::uint32_t i) {
  if (i < filas_.size()) filas_[i] = {0, alto_};
}

SwapStatus SurfaceCore::blit(const Frame& f, std::string* name) {
  if (!partial_blit) return target.blit(f.index, f.intermediate, name);
  const std::uint32_t n = target.image_count(), h = f.intermediate.height();
  // A new swapchain or a new intermediate image: no image holds the picture.
  if (target.swapchain_serial() != seen_serial || f.intermediate.id() != seen_intermediate ||
      pendientes.imagenes() != n || pendientes.alto() != h) {
    pendientes.reiniciar(n, h);
    seen_serial = target.swapchain_serial();
    seen_intermediate = f.intermediate.id();
  } else {
    pendientes.anotar(f.cambiadas);
  }
  const auto rows = pendientes.tomar(f.index);
  SwapStatus s = SwapStatus::Success;
  if (rows == PendingRows::Filas{0, h}) s = target.blit(f.index, f.intermediate, name);
  else if (rows.first < rows.second) s = target.blit_rows(f.index, f.intermediate, rows.first, rows.second, name);
  if (s != SwapStatus::Success) pendientes.lose(f.index);
  return s;
}

bool SurfaceCore::present(Frame&& frame, bool stop_when_lost) {
  const Frame f = std::move(frame);
  std::string name;
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  if (blit(f, &name) == SwapStatus::DeviceLost) report_device_lost("Unknown", name);
  const auto t1 = Clock::now();
  blit_us = std::chrono::duration<double, std::micro>(t1 - t0).count();
  entrega_us = 0;
  // The flag is read once, after the blit went in.
  if (stop_when_lost && DEVICE_PERDIDO_GLOBAL.load(std::memory_order_relaxed)) return false;
  if (target.queue_present(f.index, &name) == SwapStatus::DeviceLost) report_device_lost("Unknown", name);
  entrega_us = std::chrono::duration<double, std::micro>(Clock::now() - t1).count();
  return true;
}

std::vector<platform::gpu::PixelBox> copy_rows(std::span<const std::uint8_t> rgba, std::size_t src_stride,
                                                  std::span<std::uint8_t> bgrx, std::size_t dst_stride,
                                                  std::uint32_t width, std::uint32_t y0, std::uint32_t y1,
                                                  std::uint32_t joint) {
  std::vector<platform::gpu::PixelBox> out;
  std::optional<platform::gpu::PixelBox> run;
  std::uint32_t last_changed = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* s = rgba.data() + std::size_t(y - y0) * src_stride;
    std::uint8_t* d = bgrx.data() + std::size_t(y) * dst_stride;
    std::uint32_t first = width, last = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t v, old;
      std::memcpy(&v, s + std::size_t(x) * 4, 4);
      std::memcpy(&old, d + std::size_t(x) * 4, 4);
      // R and B trade places; G and the fourth byte stay.
      v = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
      if (v == old) continue;
      std::memcpy(d + std::size_t(x) * 4, &v, 4);
      first = std::min(first, x), last = x;
    }
    if (first == width) continue;
    if (run && y - last_changed > joint) {
      out.push_back(*run);
      run.reset();
    }
    if (!run) run = platform::gpu::PixelBox{first, y, last + 1, y + 1};
    run->x0 = std::min(run->x0, first), run->x1 = std::max(run->x1, last + 1), run->y1 = y + 1;
    last_changed = y;
  }
  if (run) out.push_back(*run);
  return out;
}

}  // namespace detail

// ---- window surfaces ----

std::expected<WindowSurface, HalError> WindowSurface::create(Hal& hal, std::shared_ptr<platform::gpu::NativeWindow> window) {
  if (choose_path(hal.adapter().type, requested_path()) == PresentPath::SharedMemory) {
    auto presenter = window->pixel_presenter();
    if (presenter) {
      const auto [w0, h0] = window->inner_size();
      const std::uint32_t w = std::max(w0, 1u), h = std::max(h0, 1u);
      auto images = detail::SurfaceCore::intermediates(hal, w, h);
      if (!images) return std::unexpected(HalError{HalError::Kind::CreateSurface, images.error()});
      WindowSurface s;
      s.window_ = std::move(window);
      s.ruta_ = PresentPath::SharedMemory;
      s.core_.config.width = w, s.core_.config.height = h;
      s.core_.intermediate = std::move(images->first);
      s.core_.overlay = std::move(images->second);
      s.presenter_ = std::move(*presenter);
      return s;
    }
    aviso::escribir("quandor-hal: sin imagen compartida con el servidor de ventanas ({}); presento por el swapchain",
                    presenter.error());
  }
  auto target = hal.device.create_window_target(*window);
  if (!target) return std::unexpected(HalError{HalError::Kind::CreateSurface, target.error()});
  return from_surface(hal, std::move(window), std::move(*target));
}

std::expected<WindowSurface, HalError> WindowSurface::from_surface(Hal& hal,
                                                                   std::shared_ptr<platform::gpu::NativeWindow> window,
                                                                   platform::gpu::WindowTarget surface) {
  const auto [w, h] = window->inner_size();
  auto core = detail::SurfaceCore::create(hal, std::move(surface), w, h, "ventana", detail::SurfaceCore::Alpha::First);
  if (!core) return std::unexpected(core.error());
  WindowSurface s;
  s.window_ = std::move(window);
  s.core_ = std::move(*core);
  return s;
}

void WindowSurface::resize(Hal& hal, std::uint32_t width, std::uint32_t height) {
  auto& c = core_;
  width = std::max(width, 1u), height = std::max(height, 1u);
  if (width == c.config.width && height == c.config.height) return;
  const bool compartida = ruta_ == PresentPath::SharedMemory;
  if (compartida ? !presenter_ : !c.target.has_surface()) return;  // waiting for the rebuild
  auto images = detail::SurfaceCore::intermediates(hal, width, height);
  if (!images) {
    aviso::escribir("quandor-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}", width, height,
                    images.error(), c.config.width, c.config.height);
    return;
  }
  c.config.width = width, c.config.height = height;
  // The shared image follows the first frame presented at the new size.
  if (!compartida)
    if (auto r = c.target.configure(c.config); !r)
      aviso::escribir("quandor-hal: configure en resize falló (surface perdida?): {}", r.error());
  c.intermediate = std::move(images->first);
  c.overlay = std::move(images->second);
}

std::expected<Frame, SurfaceError> WindowSurface::acquire(Hal&) {
  using K = SurfaceError::Kind;
  if (device_lost_) return std::unexpected(SurfaceError{K::DeviceLost, {}});
  if (simulate_device_loss_trip::tripped()) return std::unexpected(SurfaceError{K::DeviceLost, {}});
  if (ruta_ == PresentPath::SharedMemory) {
    if (!presenter_) return std::unexpected(SurfaceError{K::DeviceLost, {}});
    if (without_extent(window_->inner_size())) return std::unexpected(SurfaceError{K::Occluded, {}});
    return Frame{0, core_.intermediate, core_.overlay, core_.intermediate.width(), core_.intermediate.height(),
                 std::nullopt, {}};
  }
  if (!core_.target.has_surface()) return std::unexpected(SurfaceError{K::DeviceLost, {}});
  if (without_extent(window_->inner_size())) return std::unexpected(SurfaceError{K::Occluded, {}});
  return core_.acquire(
      "WindowSurface",
      [this]() -> std::expected<void, std::string> {
        if (auto made = core_.target.recreate_surface(*window_); !made) return std::unexpected("create_surface: " + made.error());
        return core_.target.configure(core_.config);
      },
      [this] { core_.target.release_surface(); });
}

void WindowSurface::present(Frame&& frame, Hal& hal) {
  const bool presented = ruta_ == PresentPath::SharedMemory ? present_shared(std::move(frame), hal)
                                                                   : core_.present(std::move(frame), true);
  if (ruta_ == PresentPath::Swapchain) sent_ = std::uint64_t(core_.config.width) * core_.config.height;
  if (!presented) {
    device_lost_ = true;
    aviso::escribir("quandor-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
  }
}

// The rows the frame may have changed are read back and written into the shared image where
// they differ from what it holds; the boxes they make go to the server. A window that lost
// its picture, a new size or a new intermediate image sends everything.
bool WindowSurface::present_shared(Frame&& frame, Hal& hal) {
  const Frame f = std::move(frame);
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  core_.blit_us = core_.entrega_us = 0;
  sent_ = 0;
  if (!presenter_) return true;
  auto& p = *presenter_;
  const std::uint32_t w = f.intermediate.width(), h = f.intermediate.height();
  bool whole = p.take_whole_owed();
  if (p.width() != w || p.height() != h) {
    if (auto r = p.resize(w, h); !r) {
      aviso::escribir("quandor-hal: la imagen compartida no pasa a {}x{} ({}); rehago la superficie", w, h, r.error());
      presenter_.reset();
      return true;
    }
    (void)p.take_whole_owed();
    whole = true;
  }
  whole = whole || f.intermediate.id() != intermediate_sent_;
  std::pair<std::uint32_t, std::uint32_t> filas{0, h};
  if (!whole && f.cambiadas) filas = {std::min(f.cambiadas->first, h), std::min(f.cambiadas->second, h)};
  std::vector<platform::gpu::PixelBox> cajas;
  if (filas.first < filas.second) {
    const std::size_t fila = std::size_t(w) * 4, bytes = fila * (filas.second - filas.first);
    std::span<const std::uint8_t> fuente;
    if (f.pixeles.size() == fila * h) {
      fuente = f.pixeles.subspan(fila * filas.first, bytes);  // what the image holds, without the trip to the device
    } else {
      reading_.resize(bytes);
      auto read = hal.device.read_image_rows(f.intermediate, filas.first, filas.second, reading_, fila);
      if (!read) {
        intermediate_sent_ = 0;
        if (read.error().text.find("VK_ERROR_DEVICE_LOST") != std::string::npos)
          report_device_lost("Unknown", read.error().message());
        return !DEVICE_PERDIDO_GLOBAL.load(std::memory_order_relaxed);
      }
      fuente = reading_;
    }
    cajas = detail::copy_rows(fuente, fila, p.pixels(), p.stride(), w, filas.first, filas.second);
  }
  if (whole) cajas = {platform::gpu::PixelBox{0, 0, w, h}};
  const auto t1 = Clock::now();
  core_.blit_us = std::chrono::duration<double, std::micro>(t1 - t0).count();
  core_.entrega_us = 0;
  // The flag is read once, after the frame's pixels came back.
  if (DEVICE_PERDIDO_GLOBAL.load(std::memory_order_relaxed)) return false;
  intermediate_sent_ = f.intermediate.id();
  if (auto r = p.send(cajas); !r) {
    // The next acquire answers DeviceLost and the stack, this surface with it, is made again.
    aviso::escribir("quandor-hal: la imagen compartida falló ({}); rehago la superficie", r.error());
    presenter_.reset();
    return true;
  }
  for (const auto& c : cajas) sent_ += std::uint64_t(c.x1 - c.x0) * (c.y1 - c.y0);
  core_.entrega_us = std::chrono::duration<double, std::micro>(Clock::now() - t1).count();
  return true;
}

void WindowSurface::soltar_vk_surface() {
  core_.target.release_surface();
  presenter_.reset();
}

std::expected<std::pair<Hal, WindowSurface>, HalError> recreate_for_window(
    std::shared_ptr<platform::gpu::NativeWindow> window) {
  auto hal = Hal::new_generico(window.get());
  if (!hal) return std::unexpected(hal.error());
  auto surface = WindowSurface::create(*hal, std::move(window));
  if (!surface) return std::unexpected(surface.error());
  return std::pair<Hal, WindowSurface>{std::move(*hal), std::move(*surface)};
}

// ---- raw surfaces ----

std::expected<RawSurface, HalError> RawSurface::from_surface(Hal& hal, platform::gpu::WindowTarget surface,
                                                             platform::gpu::XlibHandles handles, std::uint32_t width,
                                                             std::uint32_t height) {
  auto core =
      detail::SurfaceCore::create(hal, std::move(surface), width, height, "layer", detail::SurfaceCore::Alpha::Preferred);
  if (!core) return std::unexpected(core.error());
  RawSurface s(handles);
  s.core_ = std::move(*core);
  return s;
}

std::expected<void, std::string> RawSurface::recreate() {
  if (auto made = core_.target.replace_surface(window_); !made) return std::unexpected("create_surface_unsafe: " + made.error());
  return core_.target.configure(core_.config);
}

void RawSurface::resize(Hal& hal, std::uint32_t width, std::uint32_t height) {
  auto& c = core_;
  width = std::max(width, 1u), height = std::max(height, 1u);
  if (width == c.config.width && height == c.config.height) return;
  c.config.width = width, c.config.height = height;
  if (auto r = c.target.configure(c.config); !r) {
    if (auto again = recreate(); again)
      aviso::escribir("quandor-hal: surface RECREADA en resize (reconfigure falló: {})", r.error());
    else
      aviso::escribir("quandor-hal: configure en resize falló ({}); recrear también falló ({})", r.error(), again.error());
  }
  // The old images stay when new ones cannot be had; frames then keep the old size.
  auto images = detail::SurfaceCore::intermediates(hal, width, height);
  if (!images) {
    aviso::escribir("quandor-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}", width, height,
                    images.error(), c.intermediate.width(), c.intermediate.height());
    return;
  }
  c.intermediate = std::move(images->first);
  c.overlay = std::move(images->second);
}

std::expected<Frame, SurfaceError> RawSurface::acquire(Hal&) {
  using K = SurfaceError::Kind;
  if (simulate_device_loss_trip::tripped()) return std::unexpected(SurfaceError{K::DeviceLost, {}});
  if (auto e = core_.target.current_extent(); e && without_extent(*e)) return std::unexpected(SurfaceError{K::Occluded, {}});
  return core_.acquire("surface", [this] { return recreate(); }, {});
}

void RawSurface::present(Frame&& frame, Hal&) { core_.present(std::move(frame), false); }

}  // namespace quandor_hal
