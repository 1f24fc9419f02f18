#pragma once
// The GPU layer's settings and choices for a window's stack: the environment readers (read
// afresh at every call), the device limits, the swapchain format chains with their report,
// the present mode, the error type and the process-wide device-lost flag.
#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gpu_graphics.hpp"

namespace quandor_hal {

using platform::gpu::Backends;
using platform::gpu::GraphicsAdapterInfo;
using platform::gpu::Limits;
using platform::gpu::MemoryHint;
using platform::gpu::PowerPreference;
using platform::gpu::PresentMode;
using platform::gpu::TextureFormat;

struct HalError {
  enum class Kind : std::uint8_t { NoAdapter, RequestDevice, CreateSurface };
  Kind kind = Kind::NoAdapter;
  std::string text;  // empty for NoAdapter
  // "no GPU adapter available", "request_device failed: {}", "create_surface failed: {}".
  std::string display() const;
  // "NoAdapter", "RequestDevice(\"…\")", "CreateSurface(\"…\")".
  std::string debug() const;
  friend bool operator==(const HalError&, const HalError&) = default;
};

enum class ColorTarget : std::uint8_t { Srgb8, Rgb10, Float16 };
// "srgb8", "rgb10", "float16".
std::string_view texto(ColorTarget t) noexcept;

// Set when any device of this layer is lost; cleared by the rebuild once a new stack works.
extern std::atomic<bool> DEVICE_PERDIDO_GLOBAL;

// QUANDOR_GPU_BACKEND: an override of the back ends, with its warning.
std::optional<Backends> backend_override();
// QUANDOR_GPU_POWER: HighPerformance unless asked otherwise.
PowerPreference power_preference_override();
// QUANDOR_GPU_MEM, else MemoryUsage on a CPU device and Performance on any other.
MemoryHint resolver_memory_hint(const GraphicsAdapterInfo& adapter);
// QUANDOR_COLOR: the requested colour precision, if any.
std::optional<ColorTarget> objetivo_pedido();
// QUANDOR_PRESENT_MODE when the surface offers it, else Mailbox if offered, else Fifo.
PresentMode choose_present_mode(std::span<const PresentMode> available);

// How a window's frames reach the screen: the GPU's swapchain, or an image in memory shared
// with the window system, sent by the boxes that changed.
enum class PresentPath : std::uint8_t { Swapchain, SharedMemory };
// "swapchain", "shm".
std::string_view texto(PresentPath r) noexcept;
// QUANDOR_PRESENT_ROUTE: "shm" (also "memoria", "compartida", "mit-shm") or "swapchain"
// ("vulkan", "gpu"); unset or empty asks for nothing, any other word is reported and asks for
// nothing.
std::optional<PresentPath> requested_path();
// The route asked for, else shared memory on a CPU device (whose swapchain sends the whole
// window through the window system every frame) and the swapchain on any other.
PresentPath choose_path(platform::gpu::DeviceType device, std::optional<PresentPath> pedida);

// The adapter's texture sizes (the 2D one rounded down to a power of two) and fixed values
// for everything else.
Limits limites_para(const GraphicsAdapterInfo& adapter);

// The first format of the target's chain that the list offers.
std::optional<TextureFormat> elegir_formato(std::span<const TextureFormat> formats, ColorTarget target);
// The chain's first offered format, else the first offered one; with a colour request the
// report goes out as "quandor-hal[<label>]: <report>".
std::optional<TextureFormat> formato_de_swapchain(std::span<const TextureFormat> formats, std::string_view label);
std::string informe_formato(ColorTarget target, std::optional<TextureFormat> chosen,
                            std::span<const TextureFormat> offered);

// What the device-lost handler does: sets the flag, then writes
// "quandor-hal: DEVICE PERDIDO (<reason>): <message>". Safe from any thread.
void report_device_lost(std::string_view reason, std::string_view message) noexcept;
// What the uncaptured-error handler does: writes the error as a warning and goes on.
void report_uncaught_error(std::string_view kind, std::string_view text) noexcept;

}  // namespace quandor_hal
