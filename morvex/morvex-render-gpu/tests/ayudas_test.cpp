// The shaders' shared helpers run on the device against the host's arithmetic.
#include <cmath>
#include <cstring>
#include <limits>

#include "doc.hpp"
#include "platform/gpu.hpp"

// Declared outside the namespaces because its definition has to match this global name. The shader
// reads the float values from its first buffer and writes 32-bit words to the other two: 256
// converted bytes, then one quantised result per value.
std::span<const std::uint8_t> morvex_prueba_ayudas();

namespace prueba {
namespace {

namespace gpu = platform::gpu;

TEST(AyudasShader, BytesAndTheQuantisationAreTheHosts) {
  auto dev = gpu::Device::create({"morvex-prueba", gpu::AdapterClass::Any, {}});
  // Only a missing adapter skips the test; any other failure to create the device fails it.
  if (!dev && dev.error().kind == gpu::Error::Kind::NoAdapter)
    GTEST_SKIP() << "no Vulkan device on this machine (mesa-vulkan-drivers has lavapipe)";
  ASSERT_TRUE(dev) << dev.error().message();

  // Every byte's exact half-step neighbours, the halves themselves, and the odd values.
  std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 1e-30f, 0.99999994f};
  // The value (k + 0.5) / 255 is where rounding passes from k to k + 1: for k = 127 it is 0.5. The
  // floats just below and above it expose a shader that rounds differently by a single step. With
  // the nine values above, the list has 9 + 4 × 255 = 1029 entries.
  for (int k = 0; k < 255; ++k) {
    const float mitad = (static_cast<float>(k) + 0.5f) / 255.0f;
    v.push_back(mitad);
    v.push_back(std::nextafter(mitad, 0.0f));
    v.push_back(std::nextafter(mitad, 1.0f));
    v.push_back(static_cast<float>(k) / 255.0f);
  }
  const auto n = static_cast<std::uint32_t>(v.size());

  using B = gpu::BindingType;
  auto bgl = dev->create_bind_group_layout(std::array{B::StorageRead, B::StorageReadWrite, B::StorageReadWrite},
                                           "morvex-prueba-bgl");
  ASSERT_TRUE(bgl);
  auto pl = dev->create_pipeline_layout(*bgl, "morvex-prueba-pl");
  auto sm = dev->create_shader_module(morvex_prueba_ayudas(), "morvex-prueba-ayudas");
  ASSERT_TRUE(pl && sm);
  auto pipe = dev->create_compute_pipeline(*pl, *sm, "main", "morvex-prueba-pipeline");
  ASSERT_TRUE(pipe) << pipe.error().message();
  auto valores = dev->create_buffer_init({reinterpret_cast<const std::uint8_t*>(v.data()), n * 4u},
                                         gpu::kStorage, "morvex-prueba-valores");
  // The shader writes to device memory, and the readback buffers below receive copies that the
  // host can read.
  auto bytes = dev->create_buffer(256 * 4, gpu::Memory::Device, gpu::kStorage | gpu::kCopySrc, "morvex-prueba-bytes");
  auto cuantos = dev->create_buffer(n * 4, gpu::Memory::Device, gpu::kStorage | gpu::kCopySrc, "morvex-prueba-cuantos");
  auto lb = dev->create_buffer(256 * 4, gpu::Memory::Readback, gpu::kCopyDst, "morvex-prueba-lb");
  auto lc = dev->create_buffer(n * 4, gpu::Memory::Readback, gpu::kCopyDst, "morvex-prueba-lc");
  ASSERT_TRUE(valores && bytes && cuantos && lb && lc);
  auto bg = dev->create_bind_group(*bgl, std::array{*valores, *bytes, *cuantos}, "morvex-prueba-bg");
  auto enc = dev->create_encoder("morvex-prueba-encoder");
  ASSERT_TRUE(bg && enc);
  // One dispatch fills both outputs, so it must cover the longer one, and at least 256 invocations
  // for the bytes. For 1029 values, (1029 + 63) / 64 gives 17 groups, or 1088 invocations.
  enc->dispatch("morvex-prueba-pass", *pipe, *bg, (std::max(n, 256u) + 63) / 64, 1, 1);
  enc->copy(*bytes, 0, *lb, 0, 256 * 4);
  enc->copy(*cuantos, 0, *lc, 0, n * 4);
  ASSERT_TRUE(dev->submit_and_wait(std::move(*enc)));

  std::vector<std::uint32_t> b(256), c(n);
  ASSERT_TRUE(lb->read(0, {reinterpret_cast<std::uint8_t*>(b.data()), b.size() * 4}));
  ASSERT_TRUE(lc->read(0, {reinterpret_cast<std::uint8_t*>(c.data()), c.size() * 4}));
  for (int k = 0; k < 256; ++k) {
    // The floats are compared as bit patterns, so a difference in the last bit fails where a
    // tolerance would hide it.
    const float host = static_cast<float>(k) / 255.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &host, 4);
    EXPECT_EQ(b[k], bits) << "byte " << k;
  }
  // The expected results come from the CPU's own quantiser, NaN, infinity and negative values
  // included, so no rounding rule is repeated here.
  for (std::uint32_t i = 0; i < n; ++i)
    EXPECT_EQ(c[i], morvex_render::cuantizar_valor(v[i])) << "value " << v[i] << " (#" << i << ")";
}

}  // namespace
}  // namespace prueba
