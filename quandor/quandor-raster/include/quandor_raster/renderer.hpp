#pragma once
// The scene renderer on a window's GPU stack: scenes are rasterised on the CPU
// (platform/scene) and uploaded through a staging buffer into an Rgba8 target image.
// The last raster of each target is kept under (scene fingerprint, width, height, base): an
// unchanged frame costs an upload, not a rasterisation. That holds because image data is
// immutable and every buffer has an id of its own, which is what the fingerprint reads.
// A scene that differs from the kept one in some draws or layers (changed, added or taken
// away) is drawn again over the boxes of those draws and the clips of those layers, cut to the
// clips around them (for an image replaced by a revision of itself, over what the revision
// changed); when the caller vouches that the target still holds the last upload, only the rows
// that changed are uploaded.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu_graphics.hpp"
#include "platform/scene.hpp"
#include "platform/scene_raster.hpp"
#include "quandor_hal/hal.hpp"

namespace quandor_raster {

namespace damage {
// One draw of a kept scene, without holding what it draws by identity: keeping an image alive
// would make its next revision copy the pixels instead of taking them.
struct Trace {
  std::uint64_t huella = 0;  // everything the draw reads but its image's id
  std::uint64_t imagen = 0;  // its image's id, 0 for none
  bool capa = false;         // a layer's start or end
  bool cierre = false;       // a layer's end
  platform::geometry::Rect caja;             // the device box it can reach
  platform::geometry::Affine to_device;  // image space to device space (image draws)
  bool relleno = false;  // the image pads only its own rectangle (no repeat, no larger shape)
};
}  // namespace damage

struct RasterError {
  enum class Kind : std::uint8_t { Init, Render };
  Kind kind = Kind::Render;
  std::string message;
  // "quandor-raster: init: …", "quandor-raster: render: …".
  std::string display() const;
  // "Init(\"…\")", "Render(\"…\")".
  std::string debug() const;
};

// What a frame offers the renderer: the image the scene goes into and its size.
struct TargetFrame {
  platform::gpu::Image intermediate;
  std::uint32_t width = 0, height = 0;
};

class Renderer {
 public:
  // Writes the adapter line ("quandor-raster: … sobre Vulkan · <adapter> (<type>)").
  static std::expected<Renderer, RasterError> create(const quandor_hal::Hal& hal);

  // The scene at width × height over `base` into `target`, which must be an Rgba8Unorm image
  // at least that large.
  std::expected<void, RasterError> render_to_view(quandor_hal::Hal& hal, const platform::scene::Scene& scene,
                                                  const platform::gpu::Image& target, std::uint32_t width,
                                                  std::uint32_t height, platform::scene::Color base,
                                                  bool defer_upload = false);

  // render_to_view into the frame's intermediate image at the frame's size. With
  // `defer_upload` the rows stay owed to the image (its picture is then `pixeles_de`) until
  // `completar_subidas`: for a frame whose picture may never be wanted on the device.
  std::expected<void, RasterError> render(quandor_hal::Hal& hal, const platform::scene::Scene& scene,
                                          const TargetFrame& frame, platform::scene::Color base,
                                          bool defer_upload = false) {
    return render_to_view(hal, scene, frame.intermediate, frame.width, frame.height, base, defer_upload);
  }
  // Uploads the rows every target is owed, before anything on the device reads the targets.
  std::expected<void, RasterError> completar_subidas(quandor_hal::Hal& hal);

  // Nothing but this renderer has written into `target` since its last render there: that
  // render's next one uploads only the rows that changed, or nothing when none did. Without
  // this promise every render uploads the whole frame.
  void target_intact(const platform::gpu::Image& target);
  // Every render draws and uploads the whole frame (to compare the two ways).
  void whole_frames_only(bool on) { complete_ = on; }

  // Image data ids announced so far, in order of first appearance; a scene without any
  // image, ramp or glyph run empties the list.
  const std::vector<std::uint64_t>& announced() const { return announced_; }

  // Renders that rasterised the scene, and renders that uploaded a kept raster instead.
  std::uint64_t rasterizados() const { return rasterized_; }
  std::uint64_t reutilizados() const { return reused_; }
  // Of those that rasterised, the renders that drew only the rectangles that changed (none
  // when the changes lie outside the frame).
  std::uint64_t parciales() const { return partial_; }
  // The last render: the rows it wrote (uploaded or owed), how long the upload took (µs) and
  // whether it rasterised only what changed.
  std::uint32_t uploaded_rows() const { return uploaded_rows_; }
  // The rows [first, second) the last render wrote into its target (none when equal).
  std::pair<std::uint32_t, std::uint32_t> uploaded_range() const { return {first_uploaded_row_, first_uploaded_row_ + uploaded_rows_}; }
  double upload_us() const { return upload_us_; }
  bool was_partial() const { return was_partial_; }
  // The last raster kept for `target` (rows of its render's width × 4 bytes, Rgba8), which
  // the target holds since that render succeeded unless something else drew into it; empty
  // when none is kept or the last upload there failed. Valid until the next render.
  std::span<const std::uint8_t> pixeles_de(const platform::gpu::Image& target) const;
  // At most this many targets keep their last raster (the least recently rendered goes).
  static constexpr std::size_t kKeptTargets = 4;

 private:
  struct Guardado {
    std::uint64_t target = 0;  // the target image's id
    std::uint64_t huella = 0;
    std::uint32_t width = 0, height = 0;
    platform::scene::Color base;
    bool valido = false;
    std::vector<std::uint8_t> pixels;
    std::vector<damage::Trace> trazos;  // the draws `pixels` are of
    bool uploaded = false;   // the target holds `pixels` but for the rows `due`
    std::pair<std::uint32_t, std::uint32_t> due{0, 0};  // rows owed to the target, not uploaded yet
    platform::gpu::Image creditor;                          // the target while rows are owed to it
    bool intact = false;  // promised by target_intact for the next render
  };
  Guardado& saved_of(std::uint64_t target);
  std::expected<void, RasterError> upload_due(quandor_hal::Hal& hal, const platform::gpu::Image& target, Guardado& g);

  platform::scene::Rasterizer raster_;
  std::vector<Guardado> guardados_;  // the most recently rendered last
  std::vector<std::uint64_t> announced_;
  std::uint64_t rasterized_ = 0, reused_ = 0, partial_ = 0;
  std::uint32_t uploaded_rows_ = 0, first_uploaded_row_ = 0;
  double upload_us_ = 0;
  bool complete_ = false, was_partial_ = false;
};

// The text of the adapter line, without its prefix.
std::string adapter_line(const platform::gpu::GraphicsAdapterInfo& adapter);

namespace gpu_atlas {

// The part of a sub-rectangle that lies inside an atlas of side s, and the bytes a source
// (a CPU copy of the whole atlas, s bytes a row) must hold for it.
struct Region {
  std::uint32_t x, y, w, h;
  std::uint64_t needed;
};
std::optional<Region> upload_region(std::uint32_t side, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                       std::uint32_t h);

// What an atlas's bind group is made with, owned by whoever draws with the atlas.
class AtlasProvider {
 public:
  virtual ~AtlasProvider() = default;
  virtual const platform::gpu::TextureLayout& layout() const = 0;
  virtual const platform::gpu::Sampler& sampler() const = 0;
};

// A square single-channel 8-bit texture, side ≥ 1, and its bind group "quandor-raster-gpu-atlas-bg"
// (binding 0 the texture's view, binding 1 the provider's sampler).
class AtlasTextura {
 public:
  static std::expected<AtlasTextura, RasterError> create(platform::gpu::GraphicsDevice& device,
                                                         const AtlasProvider& provider, std::uint32_t side);
  std::uint32_t side() const { return side_; }
  const platform::gpu::Image& image() const { return image_; }
  const platform::gpu::TextureBindGroup& bind_group() const { return bind_group_; }
  // Uploads the sub-rectangle, cut to the atlas. A source shorter than the last row it needs
  // is refused (false), as is an upload the device rejects; an empty region does nothing.
  bool subir(platform::gpu::GraphicsDevice& device, std::span<const std::uint8_t> source, std::uint32_t x,
             std::uint32_t y, std::uint32_t w, std::uint32_t h);

 private:
  platform::gpu::Image image_;
  platform::gpu::TextureBindGroup bind_group_;
  std::uint32_t side_ = 1;
  std::vector<std::uint8_t> tight_;
};

}  // namespace gpu_atlas

}  // namespace quandor_raster
