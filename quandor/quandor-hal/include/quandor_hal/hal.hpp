#pragma once
// The GPU stack of a window: the device (with its instance, adapter and queue) that the scene
// renderer, the post-compositors and the surfaces share.
#include <expected>

#include "platform/gpu_graphics.hpp"
#include "quandor_hal/settings.hpp"

namespace quandor_hal {

struct Hal {
  platform::gpu::GraphicsDevice device;
  MemoryHint memory_hint = MemoryHint::Performance;
  Limits limits;

  const GraphicsAdapterInfo& adapter() const noexcept { return device.adapter(); }

  // The set-up: power preference and back-end override from the
  // environment, PRIMARY then ALL when nothing is overridden (an override gets no retry),
  // the limits computed and checked, the memory hint resolved. Vulkan requests no limits and
  // has no device-lost callback: failed results are the errors, and a lost device is
  // reported through `report_device_lost` by whoever meets it.
  // With a window, the instance gets its window system's extensions (for its surfaces).
  static std::expected<Hal, HalError> new_generico(const platform::gpu::NativeWindow* window = nullptr);
};

}  // namespace quandor_hal
