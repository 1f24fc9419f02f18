#pragma once
// The graphics half of the GPU layer: the vocabulary a window's GPU stack is chosen and
// configured with (back-end sets, power preferences, memory hints, present modes, texture
// formats, adapter facts and device limits) and the choice of a graphics adapter. The
// compute device of gpu.hpp is separate and unchanged.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>
#include <span>
#include <string>
#include <utility>

#include "platform/gpu.hpp"

namespace platform::gpu {

// A set of back ends. Only Vulkan exists on Linux; the others are named so that settings
// can ask for them (and find no adapter).
struct Backends {
  enum Bit : std::uint8_t { Vulkan = 1, Metal = 2, Dx12 = 4, Gl = 8, BrowserWebGpu = 16 };
  std::uint8_t bits = 0;

  static constexpr Backends primary() { return {Vulkan | Metal | Dx12 | BrowserWebGpu}; }
  static constexpr Backends all() { return {Vulkan | Metal | Dx12 | Gl | BrowserWebGpu}; }
  constexpr bool contains(Bit b) const { return (bits & b) != 0; }
  friend constexpr bool operator==(Backends, Backends) = default;
  // "Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU)".
  std::string debug() const;
};

enum class PowerPreference : std::uint8_t { LowPower, HighPerformance };
enum class MemoryHint : std::uint8_t { Performance, MemoryUsage };
enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox };

// Texture formats by their WebGPU names; any other Vulkan format is `Other` with its number
// (two such formats are equal only when their numbers are).
struct TextureFormat {
  enum class Kind : std::uint8_t {
    Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb, Rgb10a2Unorm, Rgba16Float, R8Unorm, Other,
  };
  Kind kind = Kind::Rgba8Unorm;
  std::uint32_t vk_format = 0;  // only for Other

  static constexpr TextureFormat of(Kind k) { return {k, 0}; }
  friend constexpr bool operator==(TextureFormat, TextureFormat) = default;
  // "Bgra8UnormSrgb"; Other prints "Other(<vulkan number>)".
  std::string name() const;
};

// "DiscreteGpu", "IntegratedGpu", "VirtualGpu", "Cpu", "Other".
std::string_view device_type_name(DeviceType t) noexcept;

struct GraphicsAdapterInfo {
  std::string name;
  Backends::Bit backend = Backends::Vulkan;
  DeviceType type = DeviceType::Other;
  std::uint32_t max_texture_1d = 0, max_texture_2d = 0, max_texture_3d = 0;
};

// The limits a device is asked for (and checked against what the adapter has).
struct Limits {
  std::uint32_t max_texture_dimension_1d = 8192;
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_storage_buffers_per_shader_stage = 8;
  std::uint32_t max_storage_textures_per_shader_stage = 4;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint32_t max_uniform_buffer_binding_size = 65536;
  std::uint32_t max_storage_buffer_binding_size = 134217728;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 268435456;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_inter_stage_shader_variables = 16;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_color_attachment_bytes_per_sample = 32;
  std::uint32_t max_compute_workgroup_storage_size = 16384;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroup_size_x = 256;
  std::uint32_t max_compute_workgroup_size_y = 256;
  std::uint32_t max_compute_workgroup_size_z = 64;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
  std::uint32_t max_non_sampler_bindings = 1000000;
  std::uint32_t max_binding_array_elements = 0;
  std::uint32_t max_immediate_size = 0;
  friend bool operator==(const Limits&, const Limits&) = default;
};

// What the graphics adapter choice sees of one physical device.
struct GraphicsCandidate {
  DeviceType type = DeviceType::Other;
  bool graphics = false;  // a queue family with graphics
  bool present = false;   // and it can present to the surface asked about
};

// The index of the device to use, or -1. HighPerformance prefers discrete, then integrated;
// LowPower the other way round; virtual and other devices follow, and CPU drivers (lavapipe)
// come last but count. With `need_present`, only devices that can present qualify.
int choose_graphics_adapter(std::span<const GraphicsCandidate> candidates, PowerPreference pref,
                            bool need_present) noexcept;

// ---- the graphics device (offscreen so far) ----

// Rows [y0, y1) and columns [x0, x1) of a window's picture.
struct PixelBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// A window system's image in memory it shares with the display server (X11 MIT-SHM): the
// caller writes 32-bit pixels in memory order B, G, R, X into `pixels()` and sends boxes of
// them to the window. A window whose picture the server dropped (an expose) owes a whole send.
class PixelPresenter {
 public:
  virtual ~PixelPresenter() = default;
  // The image becomes w × h (its pixels undefined), or the failure's text.
  virtual std::expected<void, std::string> resize(std::uint32_t w, std::uint32_t h) = 0;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual std::span<std::uint8_t> pixels() = 0;
  virtual std::size_t stride() const = 0;
  // True once since the server last lost the window's picture (and after a resize).
  virtual bool take_whole_owed() = 0;
  // Sends the boxes (cut to the image) and returns once the server has copied them, or with
  // the failure's text.
  virtual std::expected<void, std::string> send(std::span<const PixelBox> boxes) = 0;
};

// The seam a window layer implements so that its windows get Vulkan surfaces.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // Instance extensions the window system needs ("VK_KHR_surface", "VK_KHR_xlib_surface"…).
  virtual std::vector<std::string> instance_extensions() const = 0;
  // A VkSurfaceKHR (as its 64-bit handle) on the VkInstance given, or the error text.
  virtual std::expected<std::uint64_t, std::string> create_surface(void* vk_instance) const = 0;
  // The inner size in physical pixels.
  virtual std::pair<std::uint32_t, std::uint32_t> inner_size() const = 0;
  // A shared-memory image of the window, or why there is none (the window system has no such
  // path, or the server refused it).
  virtual std::expected<std::unique_ptr<PixelPresenter>, std::string> pixel_presenter() const {
    return std::unexpected(std::string("the window system has no shared-memory images"));
  }
};

// Raw Xlib handles of a window that no window object stands behind: the `Display*` and the
// `Window` id.
struct XlibHandles {
  void* display = nullptr;
  std::uint64_t window = 0;
};

// The native-window seam over raw Xlib handles (VK_KHR_xlib_surface). The handles carry no
// size: inner_size is the one given here, set by the owner.
class XlibRawWindow final : public NativeWindow {
 public:
  explicit XlibRawWindow(XlibHandles handles, std::uint32_t width = 0, std::uint32_t height = 0)
      : handles_(handles), width_(width), height_(height) {}
  std::vector<std::string> instance_extensions() const override;
  std::expected<std::uint64_t, std::string> create_surface(void* vk_instance) const override;
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return {width_, height_}; }
  const XlibHandles& handles() const noexcept { return handles_; }

 private:
  XlibHandles handles_;
  std::uint32_t width_, height_;
};

struct GraphicsOptions {
  std::string label;
  Backends backends = Backends::primary();
  PowerPreference power = PowerPreference::HighPerformance;
  std::vector<std::string> instance_extensions;  // a window system's, for surfaces
};

enum class AlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceCaps {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<AlphaMode> alpha_modes;
};

struct SwapchainConfig {
  TextureFormat format;
  std::uint32_t width = 1, height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  AlphaMode alpha = AlphaMode::Opaque;
};

enum class SwapStatus : std::uint8_t { Success, Suboptimal, Timeout, Outdated, Lost, DeviceLost, Other };

struct Acquired {
  SwapStatus status = SwapStatus::Other;
  std::uint32_t index = 0;
  std::string name;  // the Vulkan result's name
};

// Image usage bits.
inline constexpr std::uint32_t kImageSampled = 1u << 0;
inline constexpr std::uint32_t kImageStorage = 1u << 1;
inline constexpr std::uint32_t kImageRender = 1u << 2;
inline constexpr std::uint32_t kImageCopySrc = 1u << 3;
inline constexpr std::uint32_t kImageCopyDst = 1u << 4;

// Bytes per pixel of the formats images can have; 0 for Other.
std::uint32_t bytes_per_pixel(TextureFormat f) noexcept;

namespace detail {
struct GraphicsCore;
struct ImageObj;
struct SamplerObj;
struct PassPipelineObj;
struct GraphicsEncoderObj;
struct WindowTargetObj;
struct TextureLayoutObj;
struct TextureBindGroupObj;
}  // namespace detail

// A 2D image with one mip level and one sample, and its full view. Between commands it
// rests in the general layout, where it can be sampled, written as storage and copied.
class Image {
 public:
  Image() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  std::uint32_t width() const noexcept;
  std::uint32_t height() const noexcept;
  TextureFormat format() const noexcept;
  // An id that tells images apart (for tests and caches).
  std::uint64_t id() const noexcept;

 private:
  friend class GraphicsDevice;
  friend class GraphicsEncoder;
  friend class WindowTarget;
  std::shared_ptr<detail::ImageObj> obj_;
};

enum class Filter : std::uint8_t { Nearest, Linear };

// Clamp to edge on every axis, nearest mip filter, no comparison, no anisotropy.
class Sampler {
 public:
  Sampler() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // The same sampler object.
  friend bool operator==(const Sampler& a, const Sampler& b) noexcept { return a.obj_ == b.obj_; }

 private:
  friend class GraphicsDevice;
  friend class GraphicsEncoder;
  friend class TextureBindGroup;
  std::shared_ptr<detail::SamplerObj> obj_;
};

// The layout of a texture's bind group: a sampled image at binding 0 and a sampler at
// binding 1, seen by the fragment stage.
class TextureLayout {
 public:
  TextureLayout() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  friend bool operator==(const TextureLayout& a, const TextureLayout& b) noexcept { return a.obj_ == b.obj_; }

 private:
  friend class GraphicsDevice;
  friend class TextureBindGroup;
  std::shared_ptr<detail::TextureLayoutObj> obj_;
};

// A descriptor set on a TextureLayout; it keeps its image, sampler and layout alive.
class TextureBindGroup {
 public:
  TextureBindGroup() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  const std::string& label() const noexcept;
  // What it binds (for tests and callers that check what they were given).
  const TextureLayout& layout() const noexcept;
  const Image& image() const noexcept;       // binding 0, its full view
  const Sampler& sampler() const noexcept;   // binding 1

 private:
  friend class GraphicsDevice;
  std::shared_ptr<detail::TextureBindGroupObj> obj_;
};

// How a pass's output meets the target.
enum class Blend : std::uint8_t {
  Replace,
  PremultipliedOver,  // colour: src + dst·(1 − src.a); alpha likewise
  StraightOver,       // colour: src·src.a + dst·(1 − src.a); alpha: src.a + dst.a·(1 − src.a)
};

// A full-target pass: one bind group of a sampled image (binding 0), a sampler (1) and a
// uniform record (2); triangles, no culling, one Rgba8Unorm colour target drawn with dynamic
// rendering, viewport the whole target, scissor per pass.
struct PassPipelineDesc {
  std::span<const std::uint8_t> vertex, fragment;  // SPIR-V, entry points "main"
  Blend blend = Blend::Replace;
  bool uniform_in_vertex = false;  // else the fragment stage sees it
  std::string label;
};

class PassPipeline {
 public:
  PassPipeline() = default;

 private:
  friend class GraphicsDevice;
  friend class GraphicsEncoder;
  std::shared_ptr<detail::PassPipelineObj> obj_;
};

struct Scissor {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

struct Pass {
  const PassPipeline* pipeline = nullptr;
  const Image* target = nullptr;
  const Image* source = nullptr;
  const Sampler* sampler = nullptr;
  std::span<const std::uint8_t> uniforms;  // copied into a buffer of this pass's own
  std::optional<Scissor> scissor;          // none: the whole target
  std::uint32_t vertices = 3;
  std::string label;
};

// Passes recorded for one submission. Each pass gets its own uniform buffer and bind group,
// and a barrier before it, so a pass sees what the ones before it wrote.
class GraphicsEncoder {
 public:
  GraphicsEncoder() = default;
  std::expected<void, Error> draw(const Pass& pass);
  std::uint32_t passes() const noexcept;

 private:
  friend class GraphicsDevice;
  std::shared_ptr<detail::GraphicsEncoderObj> obj_;
};

// A window's Vulkan surface and its swapchain. Frames are blitted (converting the format)
// from an Rgba8Unorm image onto the acquired swapchain image, then presented.
class WindowTarget {
 public:
  WindowTarget() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  bool has_surface() const noexcept;
  std::expected<SurfaceCaps, std::string> caps() const;
  // (Re)creates the swapchain; the error text on failure.
  std::expected<void, std::string> configure(const SwapchainConfig& config);
  Acquired acquire();
  // Blits `source` onto the acquired image (submitted and waited for).
  SwapStatus blit(std::uint32_t index, const Image& source, std::string* name = nullptr);
  // Blits only rows [y0, y1) of `source` onto the acquired image, which must have been
  // presented before: the rest of its pixels are kept as they were.
  SwapStatus blit_rows(std::uint32_t index, const Image& source, std::uint32_t y0, std::uint32_t y1,
                       std::string* name = nullptr);
  // The swapchain's image count (0 without a swapchain), and a number that changes with
  // every swapchain made (its images' pictures are then gone).
  std::uint32_t image_count() const noexcept;
  std::uint64_t swapchain_serial() const noexcept;
  // Presents the acquired image.
  SwapStatus queue_present(std::uint32_t index, std::string* name = nullptr);
  // The surface's current extent; none when the window system leaves it to the swapchain.
  // A minimised window has 0 × 0.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> current_extent() const;
  // Destroys the swapchain and the surface now.
  void release_surface();
  // A new surface for the window on the same instance; the old one is released first.
  std::expected<void, std::string> recreate_surface(const NativeWindow& window);
  // A new surface for the window, made before the old one is released: when making it fails,
  // the old surface (and its swapchain) stay.
  std::expected<void, std::string> replace_surface(const NativeWindow& window);

 private:
  friend class GraphicsDevice;
  std::shared_ptr<detail::WindowTargetObj> obj_;
};

// A device with one graphics queue, for a window's stack. Used by one thread at a time.
class GraphicsDevice {
 public:
  GraphicsDevice() = default;
  // An instance on the back ends (only Vulkan has a driver here: any set without it finds no
  // adapter), the adapter choice by power preference, a device with a graphics queue.
  static std::expected<GraphicsDevice, Error> create(const GraphicsOptions& options);

  const GraphicsAdapterInfo& adapter() const noexcept;
  // Texture sizes the adapter allows (its own limits).
  std::expected<Image, Error> create_image(std::uint32_t width, std::uint32_t height, TextureFormat format,
                                           std::uint32_t usage, std::string_view label);
  // Copies a w × h region at (x, y) from `bytes` (rows of `bytes_per_row`) through a staging
  // buffer; waits for it. The region must lie inside the image and `bytes` must hold it.
  std::expected<void, Error> write_image(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                         std::uint32_t h, std::span<const std::uint8_t> bytes,
                                         std::size_t bytes_per_row);
  // The whole image, rows packed.
  std::expected<std::vector<std::uint8_t>, Error> read_image(const Image& image);
  // Rows [y0, y1) of the image into `dst`, `dst_stride` bytes a row; waits for them. The
  // rows must lie inside the image and `dst` must hold them.
  std::expected<void, Error> read_image_rows(const Image& image, std::uint32_t y0, std::uint32_t y1,
                                             std::span<std::uint8_t> dst, std::size_t dst_stride);

  std::expected<Sampler, Error> create_sampler(Filter filter, std::string_view label);
  std::expected<TextureLayout, Error> create_texture_layout(std::string_view label);
  // `image` (it must be sampled) at binding 0 and `sampler` at binding 1 of `layout`.
  std::expected<TextureBindGroup, Error> create_bind_group(const TextureLayout& layout, const Image& image,
                                                    const Sampler& sampler, std::string_view label);
  std::expected<PassPipeline, Error> create_pass_pipeline(const PassPipelineDesc& desc);
  std::expected<GraphicsEncoder, Error> create_encoder(std::string_view label);
  // The window's surface on this device's instance, checked for present support.
  std::expected<WindowTarget, std::string> create_window_target(const NativeWindow& window);
  // Ends the encoder, submits it and waits for its fence.
  std::expected<void, Error> submit_and_wait(GraphicsEncoder&& encoder);

 private:
  std::shared_ptr<detail::GraphicsCore> core_;
};

}  // namespace platform::gpu
