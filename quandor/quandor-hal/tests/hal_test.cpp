// Setting up the window stack's device as the environment steers it.
#include "quandor_hal/hal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quandor_hal;

namespace {
bool any_vulkan() {
  unsetenv("QUANDOR_GPU_BACKEND");
  return Hal::new_generico().has_value();
}
}  // namespace

TEST(Hal, BackendOverridesFindTheirAdapterOrNone) {
  if (!any_vulkan()) GTEST_SKIP() << "no Vulkan device";
  struct Case {
    const char* value;
    bool found;
  };
  // "gl" has no driver here and an override gets no retry; an unknown word falls back to
  // PRIMARY (then ALL), which finds the Vulkan device.
  for (auto [value, found] : {Case{"gl", false}, Case{"opengl", false}, Case{"vulkan", true}, Case{"dx12", true},
                              Case{"all", true}}) {
    setenv("QUANDOR_GPU_BACKEND", value, 1);
    auto h = Hal::new_generico();
    EXPECT_EQ(h.has_value(), found) << value;
    if (!found) {
      EXPECT_EQ(h.error(), (HalError{HalError::Kind::NoAdapter, {}})) << value;
    }
  }
  unsetenv("QUANDOR_GPU_BACKEND");
  auto h = Hal::new_generico();
  ASSERT_TRUE(h.has_value());
  EXPECT_GT(h->limits.max_texture_dimension_2d, 0u);
  EXPECT_EQ(h->limits.max_texture_dimension_2d & (h->limits.max_texture_dimension_2d - 1), 0u);
  if (h->adapter().type == platform::gpu::DeviceType::Cpu) {
    EXPECT_EQ(h->memory_hint, quandor_hal::MemoryHint::MemoryUsage);
  }
}
