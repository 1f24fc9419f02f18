// The scene renderer and the atlas on the window stack's device (lavapipe in CI): what is
// uploaded equals the CPU raster, images are announced once per data id, atlas regions are
// cut to the atlas and short sources refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/testkit/salida.hpp"
#include "quandor_raster/renderer.hpp"

using namespace platform::scene;
using platform::gpu::TextureFormat;
using quandor_raster::RasterError;
using quandor_raster::Renderer;
namespace atlas = quandor_raster::gpu_atlas;

namespace {

std::optional<quandor_hal::Hal> hal() {
  auto h = quandor_hal::Hal::new_generico();
  if (!h) return std::nullopt;
  return std::move(*h);
}

using platform::testkit::captured;

Scene sample(const std::shared_ptr<const ImageData>& img) {
  Scene s;
  s.draw_blurred_rounded_rect(Affine::identity(), Rect{8, 8, 40, 30}, {0, 0, 0, 0.6f}, 4, 3);
  s.fill(Fill::NonZero, Affine::identity(),
         Gradient{Linear{{0, 0}, {64, 0}}, Extend::Pad, {{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 1}}}}, std::nullopt,
         RoundedRect::from_rect(Rect{8, 8, 40, 30}, 4));
  if (img) s.draw_image({img}, Affine::translate(44, 30));
  return s;
}

}  // namespace

TEST(RasterError, DisplayAndDebugForms) {
  EXPECT_EQ((RasterError{RasterError::Kind::Init, "x"}).display(), "quandor-raster: init: x");
  EXPECT_EQ((RasterError{RasterError::Kind::Render, "y"}).display(), "quandor-raster: render: y");
  EXPECT_EQ((RasterError{RasterError::Kind::Render, "y"}).debug(), "Render(\"y\")");
  EXPECT_EQ((RasterError{RasterError::Kind::Init, "x"}).debug(), "Init(\"x\")");
}

TEST(AtlasRegion, CutToTheAtlasWithTheBytesItNeeds) {
  using atlas::upload_region;
  const auto r = upload_region(256, 250, 0, 10, 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->w, 6u);  // the 6-byte-wide region
  EXPECT_EQ(r->needed, 256u);
  const auto last = upload_region(256, 3, 254, 4, 9);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->h, 2u);
  EXPECT_EQ(last->needed, 255u * 256 + 3 + 4);
  EXPECT_FALSE(upload_region(256, 256, 0, 4, 4).has_value());
  EXPECT_FALSE(upload_region(256, 0, 0, 0, 4).has_value());
  EXPECT_FALSE(upload_region(256, 0, 300, 4, 4).has_value());
}

TEST(Renderer, TheUploadEqualsTheCpuRasterAndImagesAreAnnouncedOnce) {
  auto h = hal();
  if (!h) GTEST_SKIP() << "no Vulkan device";
  std::optional<Renderer> r;
  const std::string line = captured([&] {
    auto made = Renderer::create(*h);
    ASSERT_TRUE(made.has_value());
    r = std::move(*made);
  });
  EXPECT_EQ(line.rfind("quandor-raster: escenas rasterizadas en la CPU (cairo) y subidas a la GPU sobre Vulkan · ", 0), 0u)
      << line;
  EXPECT_NE(line.find(" (" + std::string(platform::gpu::device_type_name(h->adapter().type)) + ")\n"), std::string::npos);

  auto target = h->device.create_image(64, 48, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                                       platform::gpu::kImageSampled | platform::gpu::kImageStorage |
                                           platform::gpu::kImageRender,
                                       "quandor-intermediate");
  ASSERT_TRUE(target.has_value());
  std::vector<std::uint8_t> px(8 * 8 * 4, 200);
  const auto img = ImageData::create(8, 8, px);
  const Scene s = sample(img);
  ASSERT_TRUE(r->render_to_view(*h, s, *target, 64, 48, {0, 0, 0, 0}).has_value());
  auto back = h->device.read_image(*target);
  ASSERT_TRUE(back.has_value());
  Rasterizer cpu;
  EXPECT_EQ(*back, cpu.render(s, 64, 48, {0, 0, 0, 0}).value());
  EXPECT_EQ(r->announced(), std::vector<std::uint64_t>{img->id()});

  ASSERT_TRUE(r->render(*h, s, {*target, 64, 48}, {0, 0, 0, 1}).has_value());
  EXPECT_EQ(r->announced().size(), 1u);  // once per data id, not per frame
  EXPECT_EQ(h->device.read_image(*target).value(), cpu.render(s, 64, 48, {0, 0, 0, 1}).value());
  // A frame with no image, ramp or glyph run forgets them all.
  Scene plain;
  plain.fill(Fill::NonZero, Affine::identity(), Color{1, 1, 1, 1}, std::nullopt, Rect{0, 0, 4, 4});
  ASSERT_TRUE(r->render_to_view(*h, plain, *target, 64, 48, {0, 0, 0, 1}).has_value());
  EXPECT_TRUE(r->announced().empty());
  ASSERT_TRUE(r->render_to_view(*h, s, *target, 32, 24, {0, 0, 0, 1}).has_value());  // a part of the target
  EXPECT_EQ(r->announced().size(), 1u);

  // Targets it cannot write.
  auto small = h->device.create_image(16, 16, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm), 0, "small");
  auto r8 = h->device.create_image(64, 48, TextureFormat::of(TextureFormat::Kind::R8Unorm), 0, "r8");
  ASSERT_TRUE(small && r8);
  EXPECT_EQ(r->render_to_view(*h, s, *small, 64, 48, {}).error().kind, RasterError::Kind::Render);
  EXPECT_EQ(r->render_to_view(*h, s, *r8, 64, 48, {}).error().kind, RasterError::Kind::Render);
}

namespace {

struct Provider final : atlas::AtlasProvider {
  platform::gpu::TextureLayout layout_;
  platform::gpu::Sampler sampler_;
  const platform::gpu::TextureLayout& layout() const override { return layout_; }
  const platform::gpu::Sampler& sampler() const override { return sampler_; }
};

std::optional<Provider> provider(platform::gpu::GraphicsDevice& device) {
  auto l = device.create_texture_layout("atlas-layout");
  auto s = device.create_sampler(platform::gpu::Filter::Linear, "atlas-sampler");
  if (!l || !s) return std::nullopt;
  Provider p;
  p.layout_ = std::move(*l);
  p.sampler_ = std::move(*s);
  return p;
}

}  // namespace

TEST(Atlas, TheBindGroupHoldsTheAtlasAndTheProvidersSampler) {
  auto h = hal();
  if (!h) GTEST_SKIP() << "no Vulkan device";
  auto p = provider(h->device);
  ASSERT_TRUE(p.has_value());
  auto a = atlas::AtlasTextura::create(h->device, *p, 64);
  ASSERT_TRUE(a.has_value()) << a.error().display();
  const auto& bg = a->bind_group();
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg.label(), "quandor-raster-gpu-atlas-bg");
  EXPECT_EQ(bg.image().id(), a->image().id());
  EXPECT_TRUE(bg.sampler() == p->sampler_);
  EXPECT_TRUE(bg.layout() == p->layout_);
  EXPECT_EQ(a->image().format(), TextureFormat::of(TextureFormat::Kind::R8Unorm));

  // The group keeps what it binds alive: the provider may go first.
  const auto id = a->image().id();
  p.reset();
  EXPECT_TRUE(a->bind_group().sampler());
  EXPECT_EQ(a->bind_group().image().id(), id);

  // A provider without a layout or sampler is an init error, not a crash.
  Provider empty;
  auto bad = atlas::AtlasTextura::create(h->device, empty, 16);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, RasterError::Kind::Init);
}

TEST(Atlas, SideZeroIsOneAndUploadsAreCutOrRefused) {
  auto h = hal();
  if (!h) GTEST_SKIP() << "no Vulkan device";
  auto p = provider(h->device);
  ASSERT_TRUE(p.has_value());
  auto tiny = atlas::AtlasTextura::create(h->device, *p, 0);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->side(), 1u);
  EXPECT_EQ(tiny->image().width(), 1u);

  auto a = atlas::AtlasTextura::create(h->device, *p, 256);
  ASSERT_TRUE(a.has_value());
  std::vector<std::uint8_t> copy(256 * 256);
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = std::uint8_t(i * 7 + 1);
  ASSERT_TRUE(a->subir(h->device, copy, 250, 10, 10, 2));
  auto back = h->device.read_image(a->image());
  ASSERT_TRUE(back.has_value());
  for (std::uint32_t y = 9; y < 13; ++y)
    for (std::uint32_t x = 240; x < 256; ++x) {
      const bool in = x >= 250 && y >= 10 && y < 12;
      EXPECT_EQ((*back)[y * 256 + x], in ? copy[y * 256 + x] : 0) << x << "," << y;
    }
  // The last row it needs ends at byte 11·256 + 256: one byte fewer is refused, untouched.
  EXPECT_FALSE(a->subir(h->device, std::span(copy).first(11 * 256 + 255), 250, 0, 10, 12));
  EXPECT_TRUE(a->subir(h->device, copy, 300, 0, 4, 4));  // outside: nothing to do
}

TEST(Renderer, AnUnchangedFrameUploadsTheKeptRasterOfItsTarget) {
  auto h = hal();
  if (!h) GTEST_SKIP() << "no Vulkan device";
  std::optional<Renderer> r;
  captured([&] { r = std::move(*Renderer::create(*h)); });
  auto make_target = [&] {
    return h->device
        .create_image(64, 48, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                      platform::gpu::kImageSampled | platform::gpu::kImageStorage | platform::gpu::kImageRender, "t")
        .value();
  };
  const auto a = make_target(), b = make_target();
  std::vector<std::uint8_t> px(8 * 8 * 4, 200);
  const auto img = ImageData::create(8, 8, px);
  const Scene s = sample(img);
  Rasterizer cpu;
  const auto want = cpu.render(s, 64, 48, {0, 0, 0, 1}).value();

  struct Step {
    const char* name;
    const platform::gpu::Image* target;
    Scene scene;
    std::uint32_t w;
    Color base;
    bool reused;
  };
  Scene other = sample(nullptr);
  Scene same_pixels_new_buffer = sample(ImageData::create(8, 8, px));
  Step steps[] = {
      {"first render", &a, sample(img), 64, {0, 0, 0, 1}, false},
      {"the same scene again", &a, sample(img), 64, {0, 0, 0, 1}, true},
      {"another base colour", &a, sample(img), 64, {0, 0, 0, 0}, false},
      {"back to the first base", &a, sample(img), 64, {0, 0, 0, 1}, false},
      {"another size", &a, sample(img), 32, {0, 0, 0, 1}, false},
      {"another target", &b, sample(img), 64, {0, 0, 0, 1}, false},
      {"the first target, unchanged since", &a, sample(img), 32, {0, 0, 0, 1}, true},
      {"another scene", &a, std::move(other), 32, {0, 0, 0, 1}, false},
      {"equal pixels in a new buffer", &a, std::move(same_pixels_new_buffer), 32, {0, 0, 0, 1}, false},
  };
  for (auto& st : steps) {
    SCOPED_TRACE(st.name);
    const auto before = r->rasterizados();
    ASSERT_TRUE(r->render_to_view(*h, st.scene, *st.target, st.w, 48 * st.w / 64, st.base).has_value());
    EXPECT_EQ(r->rasterizados() - before, st.reused ? 0u : 1u);
  }
  EXPECT_EQ(r->reutilizados(), 2u);

  // What a reused frame uploads is the raster itself, whatever the target held meanwhile.
  ASSERT_TRUE(r->render_to_view(*h, s, a, 64, 48, {0, 0, 0, 1}).has_value());
  ASSERT_TRUE(r->render_to_view(*h, s, b, 64, 48, {0, 0, 0, 1}).has_value());
  std::vector<std::uint8_t> junk(64 * 48 * 4, 7);
  ASSERT_TRUE(h->device.write_image(a, 0, 0, 64, 48, junk, 64 * 4).has_value());
  const auto reused = r->reutilizados();
  ASSERT_TRUE(r->render_to_view(*h, s, a, 64, 48, {0, 0, 0, 1}).has_value());
  EXPECT_EQ(r->reutilizados(), reused + 1);
  EXPECT_EQ(h->device.read_image(a).value(), want);

  // Only the most recently rendered targets keep their raster.
  std::vector<platform::gpu::Image> more;
  for (std::size_t i = 0; i < Renderer::kKeptTargets; ++i) {
    more.push_back(make_target());
    ASSERT_TRUE(r->render_to_view(*h, s, more.back(), 64, 48, {0, 0, 0, 1}).has_value());
  }
  const auto rasters = r->rasterizados();
  ASSERT_TRUE(r->render_to_view(*h, s, a, 64, 48, {0, 0, 0, 1}).has_value());
  EXPECT_EQ(r->rasterizados(), rasters + 1);
}
