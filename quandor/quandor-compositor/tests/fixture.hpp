/*
 * Carries a View through the whole pipeline: mounted into a node list, laid out with text measured
 * by the shared typesetter, recorded into a Scene, then rasterised into a Picture that can be
 * probed by pixel or held against a stored PNG. A second path does the same up to layout and then
 * splices memos, with a registry the caller keeps between frames. The stream helpers inspect a
 * Scene's encoding directly, without rasterising. Several helpers report a failure through gtest
 * and still return a usable value, so the calling test runs on after it.
 */
#pragma once
// Shared by the compositor tests: a private fontconfig set-up (only the colour-emoji file, so
// nothing depends on the machine's fonts), a process-wide typesetter, small images, and
// rasterising a scene against committed golden pictures.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene.hpp"
#include "platform/scene_raster.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_text/typesetter.hpp"

#include "platform/testkit/fuentes.hpp"

#include "kids.hpp"

namespace qc_fixture {

// A run of text set in bold over its first two characters.
inline quandor_compositor::TextSpan bold_span() {
  quandor_compositor::TextSpan s;
  s.weight = 700.0f;
  s.end = 2;
  return s;
}

inline void use_private_fontconfig() { platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH); }

// The font set-up has to come before the static is constructed on the first call, so that the
// typesetter starts with the private configuration. Later calls run the set-up again and return
// the same object, which every test in the process shares.
inline quandor_text::Typesetter& typesetter() {
  use_private_fontconfig();
  static quandor_text::Typesetter ts;
  return ts;
}

// A w × h image of one straight-alpha colour.
inline platform::scene::ImageBrush solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                               std::uint8_t b, std::uint8_t a = 255) {
  // Widening w first keeps the product out of 32-bit arithmetic, where 65536 × 65536 would wrap to
  // 0.
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return platform::scene::ImageBrush{platform::scene::ImageData::create(w, h, std::move(px))};
}

// Left half one colour, right half another.
inline platform::scene::ImageBrush split_image(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> left,
                                               std::array<std::uint8_t, 4> right) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Integer halving gives the odd column to the right side: at width 5, columns 0 and 1 are
      // left and 2 to 4 are right.
      const auto& c = x < w / 2 ? left : right;
      std::copy(c.begin(), c.end(), px.begin() + (std::size_t(y) * w + x) * 4);
    }
  return platform::scene::ImageBrush{platform::scene::ImageData::create(w, h, std::move(px))};
}

// An absolutely placed box.
inline quandor_compositor::View at(float x, float y, float w, float h) {
  using platform::layout::Dimension;
  // The inset order is left, right, top, bottom. Only left and top are pinned; right and bottom
  // stay auto, so the explicit width and height decide the size.
  return quandor_compositor::View::new_()
      .position(platform::layout::Position::absolute)
      .inset({Dimension::px(x), Dimension::autom(), Dimension::px(y), Dimension::autom()})
      .width_px(w)
      .height_px(h);
}

// The mounted list and the layout are kept beside the scene, so a test can look up the node and
// box behind what was drawn.
struct Painted {
  quandor_compositor::Mounted mounted;
  quandor_layout::ComputedLayout layout;
  platform::scene::Scene scene;
};

// Mounts, lays out at w × h and paints the whole list.
inline Painted paint(quandor_compositor::View v, float w, float h, std::optional<std::size_t> hovered = {},
                     std::optional<std::size_t> drop = {}) {
  Painted p;
  quandor_layout::LayoutTree tree;
  p.mounted = quandor_compositor::montaje::mount(tree, std::move(v));
  auto& ts = typesetter();
  const auto& m = p.mounted;
  // The measure function is made from the list already stored in p, so mounting has to be finished
  // first.
  const auto measure = quandor_compositor::medicion::standard_measure(m, ts);
  auto r = tree.compute_with_measure_reciclando(p.mounted.root, w, h, measure, std::nullopt);
  EXPECT_TRUE(r.has_value());
  // On a failed layout p.layout stays empty and painting still runs; the expectation above has
  // already recorded the failure.
  if (r) p.layout = std::move(*r);
  platform::geometry::Affine xf;
  quandor_compositor::rango::paint_range(p.scene, p.mounted.nodes, p.layout, ts, hovered, drop, 0,
                                         p.mounted.nodes.size(), xf);
  return p;
}

// A redraw with memos, in its order: take the builders, mount, lay out, splice.
struct MemoFrame {
  quandor_compositor::Mounted m;
  quandor_layout::ComputedLayout l;
};
// The registry belongs to the caller: passing the same one to successive calls plays successive
// redraws, while the tree and the records live for one call only.
inline MemoFrame memo_frame(quandor_compositor::View root, quandor_compositor::memo::MemoRegistry& reg, float w = 400,
                            float h = 300) {
  using namespace quandor_compositor;
  std::vector<memo::MemoRecord> records;
  // Has to happen while root is still whole, since the mount below consumes it by move.
  memo::take_memo_builders(root, records);
  quandor_layout::LayoutTree tree;
  MemoFrame f;
  f.m = montaje::mount(tree, std::move(root));
  auto& ts = typesetter();
  auto l = tree.compute_with_measure_reciclando(f.m.root, w, h, medicion::standard_measure(f.m, ts), std::nullopt);
  EXPECT_TRUE(l.has_value());
  if (l) f.l = std::move(*l);
  // Comes last because it needs both the mounted list and its finished layout; the records are
  // used up here.
  memo::splice_memos(std::move(records), f.m, f.l, reg, ts);
  return f;
}

// Rows are packed without padding, four bytes per pixel, top row first.
struct Picture {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> px;  // premultiplied RGBA
  // No bounds check, so x and y must lie inside the picture. In one 100 wide, (50, 20) starts at
  // byte (20 × 100 + 50) × 4 = 8200.
  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t(y) * w + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
};

// The default base is opaque white, which makes every pixel's alpha 255; a test that reads
// coverage from alpha passes a transparent base instead. If rasterising fails, the picture is
// zero-filled at full size, so later pixel reads stay in range.
inline Picture render(const platform::scene::Scene& s, std::uint32_t w, std::uint32_t h,
                      platform::scene::Color base = {1, 1, 1, 1}) {
  platform::scene::Rasterizer r;
  auto px = r.render(s, w, h, base);
  EXPECT_TRUE(px.has_value());
  return Picture{w, h, px ? std::move(*px) : std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
}

// Creates the parent folders first. The stride of 0 tells libpng that rows are tightly packed. The
// assertion leaves only this function, not the calling test.
inline void write_png(const std::filesystem::path& path, const Picture& p) {
  std::filesystem::create_directories(path.parent_path());
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = p.w;
  img.height = p.h;
  img.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, p.px.data(), 0, nullptr)) << img.message;
}

// Gives nullopt when the file is missing, is no PNG or breaks off while decoding, and leaves the
// caller to decide what that means.
inline std::optional<Picture> read_png(const std::filesystem::path& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  // Set between the two reads on purpose: the first fills in the file's own size and format, this
  // one asks libpng to convert to RGBA, and PNG_IMAGE_SIZE depends on it.
  img.format = PNG_FORMAT_RGBA;
  Picture p{img.width, img.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
  if (!png_image_finish_read(&img, nullptr, p.px.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return p;
}

// Compares with tests/data/golden/<name>.png (MORVEX_UPDATE_GOLDENS=1 rewrites it); channel
// differences of the rasteriser's anti-aliasing stay within 2.
inline void expect_golden(const std::string& name, const Picture& got) {
  const auto path = std::filesystem::path(TEST_DATA_DIR) / "golden" / (name + ".png");
  // Only the exact value 1 switches to rewriting; in that mode nothing is compared and the picture
  // just produced becomes the reference.
  const char* upd = std::getenv("MORVEX_UPDATE_GOLDENS");
  if (upd && std::string(upd) == "1") {
    write_png(path, got);
    return;
  }
  const auto want = read_png(path);
  ASSERT_TRUE(want.has_value()) << "missing golden " << path;
  // Both sizes must match before the loop, which indexes the stored pixels by the length of the
  // new ones.
  ASSERT_EQ(want->w, got.w) << name;
  ASSERT_EQ(want->h, got.h) << name;
  // Counts pixels, not channels: the break leaves after the first channel that is too far off. A
  // stored 200 against 202 passes, against 203 the pixel counts.
  std::size_t over = 0;
  for (std::size_t i = 0; i < got.px.size(); i += 4)
    for (int c = 0; c < 4; ++c)
      if (std::abs(int(want->px[i + c]) - int(got.px[i + c])) > 2) {
        ++over;
        break;
      }
  EXPECT_EQ(over, 0u) << name << ": " << over << " pixels differ";
  // Leaves the actual picture in the build directory, so it can be viewed beside the reference.
  if (over) write_png(std::filesystem::path(TEST_BINARY_DIR) / ("got-" + name + ".png"), got);
}

// ---- reading the recorded streams ----

inline std::vector<platform::scene::DrawTag> draw_tags(const platform::scene::Scene& s) {
  std::vector<platform::scene::DrawTag> out;
  for (auto t : s.encoding().draw_tags) out.push_back(platform::scene::DrawTag(t));
  return out;
}
// The encoding stores tags as raw numbers, hence the cast; each comparison adds 0 or 1.
inline std::size_t count_tag(const platform::scene::Scene& s, platform::scene::DrawTag tag) {
  std::size_t n = 0;
  for (auto t : s.encoding().draw_tags) n += platform::scene::DrawTag(t) == tag;
  return n;
}
// True if one recorded transform matches in all six coefficients. The wanted values are narrowed
// to float as in the stream, and the tolerance is absolute, so large offsets must agree as closely
// as small scales.
inline bool has_transform(const platform::scene::Scene& s, const platform::geometry::Affine& a) {
  const std::array<float, 6> want{float(a.a), float(a.b), float(a.c), float(a.d), float(a.e), float(a.f)};
  for (const auto& t : s.encoding().transforms) {
    bool eq = true;
    for (int i = 0; i < 6; ++i) eq = eq && std::abs(t.m[i] - want[i]) < 1e-4f;
    if (eq) return true;
  }
  return false;
}

// Colours the tests paint with.
inline const quandor_compositor::Color kWhite{1, 1, 1, 1}, kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1}, kBlack{0, 0, 0, 1};

}  // namespace qc_fixture

// The tests call these helpers unqualified.
using namespace qc_fixture;
