#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu.hpp"

std::span<const std::uint8_t> gpu_test_contar();
std::span<const std::uint8_t> gpu_test_indices();

namespace {

using namespace platform::gpu;

TEST(ChooseAdapter, TakesTheBestTypeTheClassAdmits) {
  using T = DeviceType;
  struct Case {
    std::vector<AdapterCandidate> devices;
    AdapterClass cls;
    int expected;
  };
  const Case cases[] = {
      {{}, AdapterClass::Any, -1},
      {{{T::Cpu, true}}, AdapterClass::Hardware, -1},
      {{{T::Cpu, true}}, AdapterClass::Any, 0},
      {{{T::Cpu, true}, {T::Integrated, true}, {T::Discrete, true}}, AdapterClass::Hardware, 2},
      {{{T::Cpu, true}, {T::Integrated, true}}, AdapterClass::Any, 1},
      {{{T::Discrete, false}, {T::Integrated, true}}, AdapterClass::Hardware, 1},
      {{{T::Virtual, true}, {T::Other, true}}, AdapterClass::Hardware, 0},
      {{{T::Other, true}, {T::Cpu, true}}, AdapterClass::Hardware, -1},
      {{{T::Cpu, true}, {T::Other, true}}, AdapterClass::Any, 1},
      {{{T::Cpu, false}}, AdapterClass::Any, -1},
      {{{T::Integrated, true}, {T::Integrated, true}}, AdapterClass::Any, 0},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(choose_adapter(cases[k].devices, cases[k].cls), cases[k].expected) << "case " << k;
}

// Sets an environment variable for the scope and puts the old value back.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvScope() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Device, WithoutDriversThereIsNoAdapter) {
  const EnvScope files("VK_DRIVER_FILES", "/nonexistent/morvex-no-driver.json");
  const EnvScope icd("VK_ICD_FILENAMES", "/nonexistent/morvex-no-driver.json");
  for (AdapterClass cls : {AdapterClass::Hardware, AdapterClass::Any}) {
    auto d = Device::create({"morvex-test", cls, {}});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, Error::Kind::NoAdapter);
    EXPECT_EQ(d.error().message(), "no GPU adapter");
  }
}

// Whether some Vulkan driver (a module exporting the loader's entry point) is mapped now.
bool driver_mapped() {
  std::vector<std::string> paths;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) -> int {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        return 0;
      },
      &paths);
  return std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
    void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
    const bool driver = h && dlsym(h, "vk_icdGetInstanceProcAddr");
    if (h) dlclose(h);
    return driver;
  });
}

// What a driver keeps in its globals would otherwise be reported at exit as the leak of an
// unknown module, which no suppression can name.
TEST(Device, UnderAddressSanitizerADriverStaysMappedOnceItsDeviceIsGone) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only a sanitizer build keeps the drivers mapped";
#endif
  {
    auto d = Device::create({"morvex-test", AdapterClass::Any, {}});
    if (!d && d.error().kind == Error::Kind::NoAdapter) GTEST_SKIP() << "no Vulkan device on this machine";
    ASSERT_TRUE(d) << d.error().message();
  }
  EXPECT_TRUE(driver_mapped());
}

class Gpu : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceOptions o{"morvex-test-device", AdapterClass::Any,
                    [this](std::string_view l) { labels_.emplace_back(l); }};
    auto d = Device::create(o);
    if (!d && d.error().kind == Error::Kind::NoAdapter)
      GTEST_SKIP() << "no Vulkan device on this machine (install mesa-vulkan-drivers for lavapipe)";
    ASSERT_TRUE(d) << d.error().message();
    dev_ = std::move(*d);
  }

  Buffer params(std::uint32_t n, std::uint32_t stride) {
    std::uint32_t p[4] = {n, stride, 0, 0};
    auto b = dev_.create_buffer_init({reinterpret_cast<const std::uint8_t*>(p), sizeof p},
                                     kUniform, "morvex-test-params");
    EXPECT_TRUE(b);
    return *b;
  }

  std::vector<std::uint32_t> read_words(const Buffer& b, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    auto r = b.read(0, {reinterpret_cast<std::uint8_t*>(out.data()), n * 4});
    EXPECT_TRUE(r) << r.error().message();
    return out;
  }

  Device dev_;
  std::vector<std::string> labels_;
};

TEST_F(Gpu, ChainedDispatchesSeeEachOthersWrites) {
  // A counter buffer in device memory, zeroed on the device, counted up by eight dispatches
  // and copied out: every step reads the previous one's result, so each needs its barrier.
  constexpr std::uint32_t n = 1000, steps = 8;
  auto bgl = dev_.create_bind_group_layout(
      std::array{BindingType::StorageReadWrite, BindingType::Uniform}, "morvex-test-bgl");
  ASSERT_TRUE(bgl);
  auto pl = dev_.create_pipeline_layout(*bgl, "morvex-test-pl");
  auto sm = dev_.create_shader_module(gpu_test_contar(), "morvex-test-contar");
  ASSERT_TRUE(pl && sm);
  auto pipe = dev_.create_compute_pipeline(*pl, *sm, "main", "morvex-test-pipeline");
  ASSERT_TRUE(pipe) << pipe.error().message();

  auto counters = dev_.create_buffer(n * 4, Memory::Device, kStorage | kCopySrc | kCopyDst,
                                     "morvex-test-counters");
  auto out = dev_.create_buffer(n * 4, Memory::Readback, kCopyDst, "morvex-test-out");
  ASSERT_TRUE(counters && out);
  // 16 groups of 64 in x: the grid is a rectangle with invocations past n.
  const Buffer p = params(n, 8 * 64);
  auto bg = dev_.create_bind_group(*bgl, std::array{*counters, p}, "morvex-test-bg");
  ASSERT_TRUE(bg);

  auto enc = dev_.create_encoder("morvex-test-encoder");
  ASSERT_TRUE(enc);
  enc->fill_zero(*counters);
  for (std::uint32_t s = 0; s < steps; ++s) enc->dispatch("morvex-test-pass", *pipe, *bg, 8, 2, 1);
  enc->copy(*counters, 0, *out, 0, n * 4);
  // fill → first dispatch, each dispatch → the next, the last → the copy.
  EXPECT_EQ(enc->barriers(), steps + 1);
  ASSERT_TRUE(dev_.submit_and_wait(std::move(*enc)));

  const auto w = read_words(*out, n);
  for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(w[i], steps) << "counter " << i;
}

TEST_F(Gpu, InvocationsPastTheCountWriteNothingAndIndependentWorkNeedsNoBarrier) {
  constexpr std::uint32_t n = 130;  // three groups, the last two thirds idle
  auto bgl = dev_.create_bind_group_layout(
      std::array{BindingType::StorageRead, BindingType::StorageReadWrite, BindingType::Uniform},
      "morvex-test-bgl");
  ASSERT_TRUE(bgl);
  auto pl = dev_.create_pipeline_layout(*bgl, "morvex-test-pl");
  auto sm = dev_.create_shader_module(gpu_test_indices(), "morvex-test-indices");
  auto pipe = dev_.create_compute_pipeline(*pl, *sm, "main", "morvex-test-pipeline");
  ASSERT_TRUE(pipe) << pipe.error().message();

  std::vector<std::uint32_t> in(n);
  for (std::uint32_t i = 0; i < n; ++i) in[i] = 1000 * i;
  auto src = dev_.create_buffer_init({reinterpret_cast<const std::uint8_t*>(in.data()), n * 4},
                                     kStorage, "morvex-test-src");
  ASSERT_TRUE(src);
  const Buffer p = params(n, 64);
  // Two outputs one group longer than n, written by two dispatches that share only what
  // they read.
  std::vector<Buffer> outs, backs;
  auto enc = dev_.create_encoder("morvex-test-encoder");
  ASSERT_TRUE(enc);
  for (int k = 0; k < 2; ++k) {
    auto o = dev_.create_buffer((n + 64) * 4, Memory::Device, kStorage | kCopySrc | kCopyDst,
                                "morvex-test-out");
    auto b = dev_.create_buffer((n + 64) * 4, Memory::Readback, kCopyDst, "morvex-test-back");
    ASSERT_TRUE(o && b);
    outs.push_back(*o);
    backs.push_back(*b);
    enc->fill_zero(*o);
  }
  const std::uint32_t before = enc->barriers();
  EXPECT_EQ(before, 0u);
  for (int k = 0; k < 2; ++k) {
    auto bg = dev_.create_bind_group(*bgl, std::array{*src, outs[k], p}, "morvex-test-bg");
    ASSERT_TRUE(bg);
    enc->dispatch("morvex-test-pass", *pipe, *bg, 3, 1, 1);
  }
  // One barrier after the fills covers both dispatches; one before the two copies.
  EXPECT_EQ(enc->barriers(), 1u);
  for (int k = 0; k < 2; ++k) enc->copy(outs[k], 0, backs[k], 0, (n + 64) * 4);
  EXPECT_EQ(enc->barriers(), 2u);
  ASSERT_TRUE(dev_.submit_and_wait(std::move(*enc)));

  for (int k = 0; k < 2; ++k) {
    const auto w = read_words(backs[k], n + 64);
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(w[i], 1000 * i + i + 1) << "pixel " << i;
    for (std::uint32_t i = n; i < n + 64; ++i) ASSERT_EQ(w[i], 0u) << "past the count " << i;
  }
}

TEST_F(Gpu, ManySmallBuffersAndTheirContents) {
  // Far more small uploads than a driver need allow as separate allocations, each keeping
  // its own bytes, the padding of a short one zeroed.
  std::vector<Buffer> bufs;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const std::uint32_t v[3] = {i, ~i, i * 7};
    auto b = dev_.create_buffer_init({reinterpret_cast<const std::uint8_t*>(v), sizeof v},
                                     kStorage | kCopySrc, "morvex-test-small");
    ASSERT_TRUE(b) << "buffer " << i << ": " << b.error().message();
    bufs.push_back(*b);
  }
  auto back = dev_.create_buffer(5000 * 12, Memory::Readback, kCopyDst, "morvex-test-back");
  ASSERT_TRUE(back);
  auto enc = dev_.create_encoder("morvex-test-encoder");
  ASSERT_TRUE(enc);
  for (std::uint32_t i = 0; i < 5000; ++i) enc->copy(bufs[i], 0, *back, i * 12, 12);
  ASSERT_TRUE(dev_.submit_and_wait(std::move(*enc)));
  const auto w = read_words(*back, 5000 * 3);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(w[3 * i], i);
    ASSERT_EQ(w[3 * i + 1], ~i);
    ASSERT_EQ(w[3 * i + 2], i * 7);
  }
}

TEST(Recycling, ReusedAllocationsCarryOnlyTheirNewContents) {
  auto d = Device::create({"morvex-test-device", AdapterClass::Any, {}, 64u << 20});
  if (!d && d.error().kind == Error::Kind::NoAdapter)
    GTEST_SKIP() << "no Vulkan device on this machine (install mesa-vulkan-drivers for lavapipe)";
  ASSERT_TRUE(d) << d.error().message();
  // Sizes that reuse the last round's allocations (equal, or a little smaller), and one that
  // is too small to be given a large one.
  const std::size_t sizes[] = {1u << 20, 1u << 20, (1u << 20) - 4096, 300u << 10, 1u << 20};
  for (std::size_t k = 0; k < std::size(sizes); ++k) {
    SCOPED_TRACE(k);
    const std::size_t n = sizes[k];
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + k);
    auto up = d->create_buffer_init(bytes, kStorage | kCopySrc, "morvex-test-up");
    auto dev = d->create_buffer(n + 64, Memory::Device, kCopySrc | kCopyDst, "morvex-test-dev");
    auto back = d->create_buffer(n + 64, Memory::Readback, kCopyDst, "morvex-test-back");
    ASSERT_TRUE(up && dev && back);
    auto enc = d->create_encoder("morvex-test-encoder");
    ASSERT_TRUE(enc);
    enc->fill_zero(*dev);
    enc->copy(*up, 0, *dev, 32, n);
    enc->copy(*dev, 0, *back, 0, n + 64);
    ASSERT_TRUE(d->submit_and_wait(std::move(*enc)));
    std::vector<std::uint8_t> out(n + 64);
    ASSERT_TRUE(back->read(0, out));
    for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(out[i], 0) << i;
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[32 + i], bytes[i]) << i;
    for (std::size_t i = n + 32; i < n + 64; ++i) ASSERT_EQ(out[i], 0) << i;
  }
}

TEST_F(Gpu, ReadsOutsideAReadbackBufferAreRefused) {
  auto back = dev_.create_buffer(16, Memory::Readback, kCopyDst, "morvex-test-back");
  auto up = dev_.create_buffer_init(std::vector<std::uint8_t>(16, 1), kStorage, "morvex-test-up");
  ASSERT_TRUE(back && up);
  std::uint8_t out[17];
  EXPECT_FALSE(back->read(0, out));
  EXPECT_FALSE(back->read(16, std::span(out, 1)));
  EXPECT_TRUE(back->read(16, std::span(out, 0)));
  EXPECT_FALSE(up->read(0, std::span(out, 4)));  // not readback memory
}

TEST_F(Gpu, EveryObjectIsNamed) {
  auto bgl = dev_.create_bind_group_layout(std::array{BindingType::StorageReadWrite},
                                           "morvex-test-bgl");
  ASSERT_TRUE(bgl);
  auto b = dev_.create_buffer(64, Memory::Device, kStorage, "morvex-test-buf");
  ASSERT_TRUE(b);
  auto bg = dev_.create_bind_group(*bgl, std::array{*b}, "morvex-test-bg");
  auto enc = dev_.create_encoder("morvex-test-encoder");
  ASSERT_TRUE(bg && enc);
  ASSERT_TRUE(dev_.submit_and_wait(std::move(*enc)));
  for (const char* l : {"morvex-test-device", "morvex-test-device-queue", "morvex-test-bgl",
                        "morvex-test-buf", "morvex-test-bg", "morvex-test-encoder",
                        "morvex-test-encoder-fence"})
    EXPECT_NE(std::find(labels_.begin(), labels_.end(), l), labels_.end()) << l;
  for (const std::string& l : labels_) EXPECT_EQ(l.rfind("morvex-test-", 0), 0u) << l;
}

}  // namespace
