#pragma once
// Window surfaces: a window's swapchain, two intermediate images of its size (the scene's
// and the over layer's) and the blit between them, with the recovery of ordinary
// presentation failures. `WindowSurface` stands behind a window object; `RawSurface` behind
// raw Xlib handles that no window object owns.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gpu_graphics.hpp"
#include "quandor_hal/settings.hpp"
#include "quandor_hal/hal.hpp"
#include "quandor_hal/surface.hpp"

namespace quandor_hal {

struct Frame {
  std::uint32_t index = 0;  // of the swapchain image
  platform::gpu::Image intermediate, overlay;
  std::uint32_t width = 0, height = 0;
  // The rows [first, second) of `intermediate` that changed since this surface's previous
  // present, when the frame's maker vouches for them; absent means any row may have.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> cambiadas;
  // The picture `intermediate` holds, as rows of width × 4 bytes in its format, when the
  // frame's maker has it on the CPU and vouches that nothing else drew into the image (a
  // shared-image present then reads it here instead of back from the device); else empty.
  std::span<const std::uint8_t> pixeles;
};

namespace detail {

// The rows each swapchain image lacks, for surfaces whose images keep their pictures: a
// frame's changed rows are owed to every image, and an image is paid in full when it is
// blitted. Row ranges are [first, second); an empty range is (0, 0).
class PendingRows {
 public:
  using Filas = std::pair<std::uint32_t, std::uint32_t>;
  // `n` images that hold nothing yet, of `alto` rows.
  void reiniciar(std::uint32_t n, std::uint32_t alto);
  // A frame changed these rows (all of them when absent; rows past the height are dropped).
  void anotar(std::optional<Filas> cambiadas);
  // The rows image `i` must be given now (all for an image not known); it then lacks none.
  Filas tomar(std::uint32_t i);
  // Image `i` could not be given them: it lacks everything again.
  void lose(std::uint32_t i);
  std::size_t imagenes() const { return filas_.size(); }
  std::uint32_t alto() const { return alto_; }

 private:
  std::vector<Filas> filas_;
  std::uint32_t alto_ = 0;
};

// Rows [y0, y1) of an Rgba8 picture (`rgba`, `src_stride` bytes a row, its first row being
// y0) into the same rows of a B, G, R, X image (`bgrx`, `dst_stride` bytes a row, from row 0),
// `width` pixels a row. Only pixels that differ are written; the result is the boxes that
// changed, one for each run of changed rows that lie closer than `joint` rows apart, each as
// wide as its rows' changes reach.
std::vector<platform::gpu::PixelBox> copy_rows(std::span<const std::uint8_t> rgba, std::size_t src_stride,
                                                  std::span<std::uint8_t> bgrx, std::size_t dst_stride,
                                                  std::uint32_t width, std::uint32_t y0, std::uint32_t y1,
                                                  std::uint32_t joint = 16);

// What both kinds of surface share: the target and its configuration, the intermediate
// images, the acquire with its recovery, and the blit and present.
class SurfaceCore {
 public:
  enum class Alpha : std::uint8_t { First, Preferred };
  // Configured at w × h (0 becomes 1), format chosen for `format_label`, the chosen present
  // mode and alpha mode; then the two intermediate images.
  static std::expected<SurfaceCore, HalError> create(Hal& hal, platform::gpu::WindowTarget target, std::uint32_t w,
                                                     std::uint32_t h, std::string_view format_label, Alpha alpha);
  // Two intermediate images at w × h, or the first failure's text.
  static std::expected<std::pair<platform::gpu::Image, platform::gpu::Image>, std::string> intermediates(
      Hal& hal, std::uint32_t w, std::uint32_t h);

  // A new surface configured with the kept configuration, or the failure's text.
  using Recreate = std::function<std::expected<void, std::string>()>;
  // The swapchain image and its frame. An outdated or lost swapchain is reconfigured, else
  // remade through `recreate` (written as "<kind> RECREADA tras …"; its failure runs
  // `on_failure` and gives DeviceLost), then asked once more.
  std::expected<Frame, SurfaceError> acquire(std::string_view kind, const Recreate& recreate,
                                             const std::function<void()>& on_failure);
  // Blits the frame and presents it, unless `stop_when_lost` and the device is lost
  // (then false).
  bool present(Frame&& frame, bool stop_when_lost);
  // The blit of a frame onto its swapchain image: whole, or only its missing rows.
  platform::gpu::SwapStatus blit(const Frame& frame, std::string* name);

  platform::gpu::WindowTarget target;
  // On a CPU device the swapchain images are plain memory that keeps its pictures, so each
  // present blits only the rows its image lacks: `pendientes[i]` are the rows changed since
  // image i was last written (all of them after a new swapchain or a new intermediate).
  bool partial_blit = false;
  PendingRows pendientes;
  std::uint64_t seen_serial = 0, seen_intermediate = 0;
  // The last present's two halves in µs, for the frame profiler: the blit onto the swapchain
  // image and the hand-over to the presentation engine.
  double blit_us = 0, entrega_us = 0;
  platform::gpu::SwapchainConfig config;
  platform::gpu::Image intermediate, overlay;
};

}  // namespace detail

class WindowSurface {
 public:
  // The window's surface on the stack's device, on the route `choose_path` gives: a shared
  // image when the window offers one (else, with a warning, the swapchain), or the swapchain,
  // configured at the window's size (a side of 0 becomes 1) with the chosen format, present
  // mode and the first offered alpha mode.
  static std::expected<WindowSurface, HalError> create(Hal& hal, std::shared_ptr<platform::gpu::NativeWindow> window);
  // The same on a surface already made for the window.
  static std::expected<WindowSurface, HalError> from_surface(Hal& hal, std::shared_ptr<platform::gpu::NativeWindow> window,
                                                             platform::gpu::WindowTarget surface);

  void resize(Hal& hal, std::uint32_t width, std::uint32_t height);
  std::expected<Frame, SurfaceError> acquire(Hal& hal);
  void present(Frame&& frame, Hal& hal);
  void soltar_vk_surface();

  std::uint32_t width() const { return core_.config.width; }
  std::uint32_t height() const { return core_.config.height; }
  const platform::gpu::SwapchainConfig& config() const { return core_.config; }
  bool device_lost() const { return device_lost_; }
  PresentPath ruta() const { return ruta_; }
  // The last present's two halves in µs: on the swapchain the blit and the hand-over; on a
  // shared image the read-back of the changed rows and the server's copy of their boxes.
  double blit_us() const { return core_.blit_us; }
  double entrega_us() const { return core_.entrega_us; }
  // Pixels the last present sent to the window system (every pixel on the swapchain).
  std::uint64_t pixels_sent() const { return sent_; }

 private:
  bool present_shared(Frame&& frame, Hal& hal);

  std::shared_ptr<platform::gpu::NativeWindow> window_;
  detail::SurfaceCore core_;
  bool device_lost_ = false;
  PresentPath ruta_ = PresentPath::Swapchain;
  // The shared route: the window system's image, which holds the last picture sent, the
  // intermediate image that picture came from, and the read-back rows.
  std::unique_ptr<platform::gpu::PixelPresenter> presenter_;
  std::uint64_t intermediate_sent_ = 0;
  std::vector<std::uint8_t> reading_;
  std::uint64_t sent_ = 0;
};

// A surface made from raw Xlib handles. Unlike a window surface it is told its size, prefers
// a premultiplied alpha mode, recovers by remaking its surface from the handles, keeps no
// lost-device state and always presents.
class RawSurface {
 public:
  // `surface` made for the handles (GraphicsDevice::create_window_target over an
  // XlibRawWindow of them); width × height with 0 becoming 1.
  static std::expected<RawSurface, HalError> from_surface(Hal& hal, platform::gpu::WindowTarget surface,
                                                          platform::gpu::XlibHandles handles, std::uint32_t width,
                                                          std::uint32_t height);
  // A new surface from the handles, configured; it replaces the old one only on success.
  std::expected<void, std::string> recreate();

  void resize(Hal& hal, std::uint32_t width, std::uint32_t height);
  std::expected<Frame, SurfaceError> acquire(Hal& hal);
  void present(Frame&& frame, Hal& hal);

  std::uint32_t width() const { return core_.config.width; }
  std::uint32_t height() const { return core_.config.height; }
  const platform::gpu::SwapchainConfig& config() const { return core_.config; }
  const platform::gpu::XlibHandles& handles() const { return window_.handles(); }

 private:
  explicit RawSurface(platform::gpu::XlibHandles handles) : window_(handles) {}
  platform::gpu::XlibRawWindow window_;
  detail::SurfaceCore core_;
};

// The rebuild after a device loss: a new stack for the window and a new surface on it.
std::expected<std::pair<Hal, WindowSurface>, HalError> recreate_for_window(
    std::shared_ptr<platform::gpu::NativeWindow> window);

}  // namespace quandor_hal
