// The GPU settings as tables: value → effect → the exact warning (or none).
#include "platform/testkit/salida.hpp"
#include "quandor_hal/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

using namespace quandor_hal;
using platform::gpu::DeviceType;
using K = TextureFormat::Kind;

namespace {

using platform::testkit::captured;

// Sets (or, with nullopt, removes) one variable for the scope.
struct Env {
  // Kept as a bare pointer, not a copy, so the name must outlive the scope; the tests here pass
  // string literals.
  const char* name;
  // An empty string is set as an empty value, which differs from nullopt, where the variable does
  // not exist at all. The 1 makes setenv replace a value already present.
  Env(const char* n, std::optional<std::string> v) : name(n) {
    if (v) setenv(n, v->c_str(), 1);
    else unsetenv(n);
  }
  // Leaves the variable absent rather than putting back what it held before, so the next row
  // starts without it.
  ~Env() { unsetenv(name); }
};

// Lets the tables leave out the newline that ends each warning. An empty entry stays empty and so
// demands that nothing at all was printed.
std::string line(const std::string& s) { return s.empty() ? s : s + "\n"; }

TextureFormat f(K k) { return TextureFormat::of(k); }

}  // namespace

// Names match in any case, and the blanks trimmed around them include U+00A0 and U+3000. The
// warning for an unknown name quotes the value as it was given: " Metal" is reported as « Metal»,
// its space kept.
TEST(Ajustes, BackendOverride) {
  struct Case {
    std::optional<std::string> value;
    // nullopt stands for unset, unknown and non-Unicode values alike; only the warning tells an
    // unknown name from the other two.
    std::optional<Backends> want;
    std::string warning;
  };
  const Backends vk{Backends::Vulkan}, gl{Backends::Gl};
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {" Vulkan ", vk, "quandor-hal: backend Backends(VULKAN) pedido por QUANDOR_GPU_BACKEND"},
      {"VK", vk, "quandor-hal: backend Backends(VULKAN) pedido por QUANDOR_GPU_BACKEND"},
      {"\u00a0vulkan\u3000", vk, "quandor-hal: backend Backends(VULKAN) pedido por QUANDOR_GPU_BACKEND"},
      {"gles", gl, "quandor-hal: backend Backends(GL) pedido por QUANDOR_GPU_BACKEND"},
      {"EGL", gl, "quandor-hal: backend Backends(GL) pedido por QUANDOR_GPU_BACKEND"},
      {"primary", Backends::primary(),
       "quandor-hal: backend Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU) pedido por QUANDOR_GPU_BACKEND"},
      {"\tAll\n", Backends::all(),
       "quandor-hal: backend Backends(VULKAN | GL | METAL | DX12 | BROWSER_WEBGPU) pedido por QUANDOR_GPU_BACKEND"},
      {"dx12", std::nullopt, "quandor-hal: backend «dx12» (QUANDOR_GPU_BACKEND) no reconocido; uso el default (PRIMARY)"},
      {" Metal", std::nullopt, "quandor-hal: backend « Metal» (QUANDOR_GPU_BACKEND) no reconocido; uso el default (PRIMARY)"},
      {"  ", std::nullopt, "quandor-hal: backend «  » (QUANDOR_GPU_BACKEND) no reconocido; uso el default (PRIMARY)"},
      {"\xff", std::nullopt, ""},  // not Unicode: the default, silently
      {"vk\xed\xa0\x80", std::nullopt, ""},  // a surrogate is not Unicode either
  };
  for (const Case& c : cases) {
    // Must be a named object: a temporary would unset the variable again before the setting is
    // read. It is destroyed at the end of each pass.
    Env e("QUANDOR_GPU_BACKEND", c.value);
    std::optional<Backends> got;
    // One call yields both results: the lambda stores the value outside while captured returns the
    // text. The comparison is exact, so any extra output fails the row.
    EXPECT_EQ(captured([&] { got = backend_override(); }), line(c.warning)) << c.value.value_or("<unset>");
    EXPECT_EQ(got, c.want) << c.value.value_or("<unset>");
  }
}

// Three settings that share a pattern but differ in their fallbacks. Here the warnings quote the
// value trimmed and lowered, so " Turbo " is reported as «turbo».
TEST(Ajustes, PowerMemoryAndColour) {
  using P = PowerPreference;
  struct PowerCase {
    std::optional<std::string> value;
    P want;
    std::string warning;
  };
  const PowerCase power[] = {
      {std::nullopt, P::HighPerformance, ""},
      {"", P::HighPerformance, ""},
      {"InTeGrAdA", P::LowPower, ""},
      {" ahorro ", P::LowPower, ""},
      {"discreta", P::HighPerformance, ""},
      {" Turbo ", P::HighPerformance, "quandor-hal: QUANDOR_GPU_POWER=«turbo» no reconocido; uso HighPerformance"},
  };
  for (const auto& c : power) {
    Env e("QUANDOR_GPU_POWER", c.value);
    P got{};
    EXPECT_EQ(captured([&] { got = power_preference_override(); }), line(c.warning)) << c.value.value_or("<unset>");
    EXPECT_EQ(got, c.want) << c.value.value_or("<unset>");
  }

  using M = MemoryHint;
  // The adapter's type decides only when the setting gives no answer. Unset, Cpu gives MemoryUsage
  // and Discrete gives Performance; "RAM" on a Discrete adapter still gives MemoryUsage. The
  // unknown "mucha" warns and then falls back to the type.
  struct MemCase {
    std::optional<std::string> value;
    DeviceType type;
    M want;
    std::string warning;
  };
  const MemCase mem[] = {
      {std::nullopt, DeviceType::Cpu, M::MemoryUsage, ""},
      {std::nullopt, DeviceType::Discrete, M::Performance, ""},
      {"", DeviceType::Cpu, M::MemoryUsage, ""},
      {"RAM", DeviceType::Discrete, M::MemoryUsage, ""},
      {"velocidad", DeviceType::Cpu, M::Performance, ""},
      {"mucha", DeviceType::Integrated, M::Performance, "quandor-hal: QUANDOR_GPU_MEM=«mucha» no reconocido; autodetecto"},
  };
  for (const auto& c : mem) {
    Env e("QUANDOR_GPU_MEM", c.value);
    GraphicsAdapterInfo a;
    // The only field set, so the rows of one setting differ by device type alone.
    a.type = c.type;
    M got{};
    EXPECT_EQ(captured([&] { got = resolver_memory_hint(a); }), line(c.warning)) << c.value.value_or("<unset>");
    EXPECT_EQ(got, c.want) << c.value.value_or("<unset>");
  }

  struct ColorCase {
    std::optional<std::string> value;
    // nullopt means no colour was asked for, as with unset or blank. An unknown value is not the
    // same: "12" warns and counts as a request for Srgb8.
    std::optional<ColorTarget> want;
    std::string warning;
  };
  const ColorCase color[] = {
      {std::nullopt, std::nullopt, ""},
      {" ", std::nullopt, ""},
      {"8", ColorTarget::Srgb8, ""},
      {"10BIT", ColorTarget::Rgb10, ""},
      {" HDR", ColorTarget::Float16, ""},
      {"f16", ColorTarget::Float16, ""},
      {"12", ColorTarget::Srgb8, "quandor-hal: QUANDOR_COLOR=«12» no reconocido; uso srgb8"},
  };
  for (const auto& c : color) {
    Env e("QUANDOR_COLOR", c.value);
    std::optional<ColorTarget> got;
    EXPECT_EQ(captured([&] { got = objetivo_pedido(); }), line(c.warning)) << c.value.value_or("<unset>");
    EXPECT_EQ(got, c.want) << c.value.value_or("<unset>");
  }
}

// With no usable request the choice is Mailbox if offered, otherwise Fifo, even when Immediate is
// there. "vsync" yields Fifo from a list whose default is Mailbox, which shows that the setting
// was obeyed.
TEST(Ajustes, PresentModeIsHonouredOnlyWhenOffered) {
  using PM = PresentMode;
  struct Case {
    std::optional<std::string> value;
    std::vector<PM> offered;
    PM want;
  };
  const Case cases[] = {
      {std::nullopt, {PM::Fifo, PM::Mailbox}, PM::Mailbox},
      {std::nullopt, {PM::Fifo, PM::Immediate}, PM::Fifo},
      {"immediate", {PM::Fifo, PM::Mailbox}, PM::Mailbox},  // not offered: silently the default
      {"NoVsync", {PM::Fifo, PM::Immediate}, PM::Immediate},
      {"vsync", {PM::Fifo, PM::Mailbox}, PM::Fifo},
      {"fifo_relaxed", {PM::FifoRelaxed, PM::Fifo}, PM::FifoRelaxed},
      {"rápido", {PM::Fifo, PM::Mailbox}, PM::Mailbox},
  };
  for (const auto& c : cases) {
    Env e("QUANDOR_PRESENT_MODE", c.value);
    PM got{};
    // No row may print anything, not even the unknown "rápido"; this setting falls back without a
    // warning.
    EXPECT_EQ(captured([&] { got = choose_present_mode(c.offered); }), "");
    EXPECT_EQ(got, c.want) << c.value.value_or("<unset>");
  }
}

// Only the 2D size is rounded, and always downwards: 16000 becomes 8192 and 4097 becomes 4096,
// while 16384 is already a power of two and stays.
TEST(Ajustes, LimitsTakeTheAdaptersTextureSizesRoundedToAPowerOfTwo) {
  struct Case {
    std::uint32_t adapter, want;
  };
  // 0 has no power of two below it and must come back as 0.
  for (auto [adapter, want] : {Case{16000, 8192}, Case{16384, 16384}, Case{0, 0}, Case{1, 1}, Case{4097, 4096}}) {
    GraphicsAdapterInfo a;
    // Neither this nor 777 is a power of two, so rounding applied to the wrong dimension would
    // change them and fail the checks below.
    a.max_texture_1d = 12345;
    a.max_texture_2d = adapter;
    a.max_texture_3d = 777;
    const Limits l = limites_para(a);
    EXPECT_EQ(l.max_texture_dimension_2d, want) << adapter;
    EXPECT_EQ(l.max_texture_dimension_1d, 12345u);
    EXPECT_EQ(l.max_texture_dimension_3d, 777u);
    EXPECT_EQ(l.max_storage_buffer_binding_size, 134217728u);  // fixed, whatever the adapter
    // 2^28 bytes, twice the binding size above.
    EXPECT_EQ(l.max_buffer_size, 268435456u);
    EXPECT_EQ(l.max_immediate_size, 0u);
  }
}

// A format is chosen from the requested colour's chain, then from whatever the surface offers. An
// explicit request is reported even when granted; without one the choice is silent, even with
// nothing offered.
TEST(Ajustes, SwapchainFormatChainsAndTheirReports) {
  struct Case {
    std::optional<std::string> color;
    std::vector<TextureFormat> offered;
    // Empty only when the surface offers no format.
    std::optional<TextureFormat> want;
    std::string warning;
  };
  const Case cases[] = {
      {"hdr", {f(K::Bgra8UnormSrgb), f(K::Bgra8Unorm)}, f(K::Bgra8Unorm),
       "quandor-hal[ventana]: QUANDOR_COLOR=float16 DEGRADADO a Bgra8Unorm: la surface no ofrece ninguno de "
       "[Rgba16Float]; ofrece [Bgra8UnormSrgb, Bgra8Unorm]"},
      {std::nullopt, {f(K::Bgra8UnormSrgb)}, f(K::Bgra8UnormSrgb), ""},
      {std::nullopt, {f(K::Rgba8Unorm), f(K::Bgra8Unorm)}, f(K::Bgra8Unorm), ""},  // the chain's order decides
      {"10", {f(K::Bgra8Unorm), f(K::Rgb10a2Unorm)}, f(K::Rgb10a2Unorm),
       "quandor-hal[ventana]: QUANDOR_COLOR=rgb10 concedido: Rgb10a2Unorm"},
      {"f16", {f(K::Rgb10a2Unorm), f(K::Rgba16Float)}, f(K::Rgba16Float),
       "quandor-hal[ventana]: QUANDOR_COLOR=float16 concedido: Rgba16Float"},
      {"srgb", {f(K::Rgba8Unorm)}, f(K::Rgba8Unorm), "quandor-hal[ventana]: QUANDOR_COLOR=srgb8 concedido: Rgba8Unorm"},
      {"8", {}, std::nullopt, "quandor-hal[ventana]: QUANDOR_COLOR=srgb8: la surface no ofrece ningún formato"},
      {std::nullopt, {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Env e("QUANDOR_COLOR", c.color);
    std::optional<TextureFormat> got;
    // The second argument is the tag that appears in brackets in the report.
    EXPECT_EQ(captured([&] { got = formato_de_swapchain(c.offered, "ventana"); }), line(c.warning))
        << c.color.value_or("<unset>");
    EXPECT_EQ(got, c.want) << c.color.value_or("<unset>");
  }
  // The chain alone: no fallback to the first offered format.
  const std::vector<TextureFormat> srgb_only{f(K::Bgra8UnormSrgb)};
  // The same list gave Bgra8UnormSrgb through formato_de_swapchain above, with Srgb8 not even
  // requested.
  EXPECT_EQ(elegir_formato(srgb_only, ColorTarget::Srgb8), std::nullopt);
  const std::vector<TextureFormat> both{f(K::Rgba8Unorm), f(K::Rgb10a2Unorm)};
  // Rgba8Unorm is listed first, yet the Float16 chain reaches Rgb10a2Unorm before it.
  EXPECT_EQ(elegir_formato(both, ColorTarget::Float16), f(K::Rgb10a2Unorm));
}

TEST(Ajustes, ErrorTextsAndTheDeviceLostFlag) {
  // A default-constructed error is the NoAdapter kind.
  EXPECT_EQ(HalError{}.display(), "no GPU adapter available");
  EXPECT_EQ((HalError{HalError::Kind::RequestDevice, "x"}).display(), "request_device failed: x");
  EXPECT_EQ((HalError{HalError::Kind::CreateSurface, "y"}).display(), "create_surface failed: y");
  EXPECT_EQ(HalError{}.debug(), "NoAdapter");
  EXPECT_EQ((HalError{HalError::Kind::CreateSurface, "y"}).debug(), "CreateSurface(\"y\")");

  // The flag is global to the process, so it is cleared first; otherwise a true left by earlier
  // code would satisfy the check below.
  DEVICE_PERDIDO_GLOBAL = false;
  // The loss is reported twice on purpose: the second report must print its line too, not be
  // swallowed as a repeat.
  const std::string out = captured([] {
    report_device_lost("Unknown", "VK_ERROR_DEVICE_LOST");
    report_device_lost("Unknown", "VK_ERROR_DEVICE_LOST");
    report_uncaught_error("Validation", "bad");
  });
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  EXPECT_EQ(out,
            "quandor-hal: DEVICE PERDIDO (Unknown): VK_ERROR_DEVICE_LOST\n"
            "quandor-hal: DEVICE PERDIDO (Unknown): VK_ERROR_DEVICE_LOST\n"
            "quandor-hal: error Validation no capturado (no fatal, ignorado): bad\n");
  // Cleared again so that later tests in this process do not find the device marked as lost. The
  // EXPECT checks above do not end the test, so this runs even if they fail.
  DEVICE_PERDIDO_GLOBAL = false;
}
