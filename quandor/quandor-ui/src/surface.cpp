/*
 * Puts two frame targets behind one interface: a window surface that does the work itself, or a
 * pair of offscreen images for headless runs. Whether `window_` is set picks the branch in each
 * method, so a factory fills either that or the images with their size. A frame is acquired,
 * rendered into and handed back to present, which for images only counts it.
 */
#include "state.hpp"

namespace quandor_ui {

namespace {
// Both sides are raised to at least 1, so a 0x0 request still creates a 1x1 image.
std::expected<platform::gpu::Image, std::string> imagen(quandor_hal::Hal& hal, std::uint32_t w, std::uint32_t h) {
  auto img = hal.device.create_image(std::max(w, 1u), std::max(h, 1u),
                                     platform::gpu::TextureFormat::of(platform::gpu::TextureFormat::Kind::Rgba8Unorm),
                                     platform::gpu::kImageSampled | platform::gpu::kImageStorage |
                                         platform::gpu::kImageRender | platform::gpu::kImageCopySrc |
                                         platform::gpu::kImageCopyDst,
                                     "quandor-intermediate");
  if (!img) return std::unexpected(std::string("offscreen image"));
  return std::move(*img);
}
}  // namespace

std::expected<Surface, std::string> Surface::of_window(quandor_hal::Hal& hal,
                                                              std::shared_ptr<platform::gpu::NativeWindow> window) {
  auto s = quandor_hal::WindowSurface::create(hal, std::move(window));
  if (!s) return std::unexpected(std::string("surface"));
  Surface out;
  out.window_ = std::move(*s);
  return out;
}

std::expected<Surface, std::string> Surface::offscreen(quandor_hal::Hal& hal, std::uint32_t w, std::uint32_t h) {
  auto img = imagen(hal, w, h);
  if (!img) return std::unexpected(img.error());
  auto overlay = imagen(hal, w, h);
  if (!overlay) return std::unexpected(overlay.error());
  Surface out;
  out.image_ = std::move(*img);
  out.overlay_ = std::move(*overlay);
  out.w_ = std::max(w, 1u);
  out.h_ = std::max(h, 1u);
  return out;
}

Surface Surface::from_surface(quandor_hal::WindowSurface surface) {
  Surface out;
  out.window_ = std::move(surface);
  return out;
}

void Surface::soltar_vk_surface() {
  if (window_) window_->soltar_vk_surface();
}

std::expected<quandor_hal::Frame, quandor_hal::SurfaceError> Surface::acquire(quandor_hal::Hal& hal) {
  if (window_) return window_->acquire(hal);
  // Queued failures go first, one per acquisition: with two queued, the third call is the first to
  // give a frame.
  if (!fallos.empty()) {
    auto e = std::move(fallos.front());
    fallos.pop_front();
    return std::unexpected(std::move(e));
  }
  return quandor_hal::Frame{0, image_, overlay_, w_, h_, std::nullopt, {}};
}

void Surface::present(quandor_hal::Frame&& frame, quandor_hal::Hal& hal) {
  ++presented;
  if (window_) window_->present(std::move(frame), hal);
}

void Surface::resize(quandor_hal::Hal& hal, std::uint32_t w, std::uint32_t h) {
  if (window_) {
    window_->resize(hal, w, h);
    return;
  }
  // Both images are made before either is replaced. If one fails, the old pair and its size stay
  // in use together, and the caller is not told.
  auto img = imagen(hal, w, h);
  auto overlay = imagen(hal, w, h);
  if (img && overlay) {
    image_ = std::move(*img);
    overlay_ = std::move(*overlay);
    w_ = std::max(w, 1u);
    h_ = std::max(h, 1u);
  }
}

std::uint32_t Surface::width() const { return window_ ? window_->width() : w_; }
std::uint32_t Surface::height() const { return window_ ? window_->height() : h_; }

}  // namespace quandor_ui
