#pragma once
// Rendering helpers shared by the picture tests. Goldens keep the rasteriser's premultiplied
// bytes as they are (PNG is only their container), so a comparison is byte for byte within a
// small tolerance; MORVEX_UPDATE_GOLDENS=1 writes them afresh into the source tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include "platform/scene.hpp"
#include "platform/scene_raster.hpp"

namespace golden {

using namespace platform::scene;

// The identity transform, and the inks the pictures are drawn in.
inline const Affine I = Affine::identity();
inline const Color kInk = Color::rgba8(30, 60, 200);
inline const Color kRed = Color::rgba8(220, 40, 40);

struct Picture {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> px;  // premultiplied RGBA
  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t(y) * w + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
};

inline Picture render(const Scene& s, std::uint32_t w, std::uint32_t h, Color base = {1, 1, 1, 1}) {
  Rasterizer r;
  auto px = r.render(s, w, h, base);
  EXPECT_TRUE(px.has_value());
  return {w, h, px ? std::move(*px) : std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
}

inline std::filesystem::path data_dir() { return TEST_DATA_DIR; }

inline bool updating() {
  const char* v = std::getenv("MORVEX_UPDATE_GOLDENS");
  return v && std::string(v) == "1";
}

// libpng's simplified interface: any PNG in, 8-bit RGBA out.
inline void write_png(const std::filesystem::path& path, const Picture& p) {
  std::filesystem::create_directories(path.parent_path());
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = p.w;
  img.height = p.h;
  img.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, p.px.data(), 0, nullptr)) << img.message;
}

inline std::optional<Picture> read_png(const std::filesystem::path& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  Picture p{img.width, img.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
  if (!png_image_finish_read(&img, nullptr, p.px.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return p;
}

struct Diff {
  int max = 0;             // largest channel difference
  double mean = 0;         // mean channel difference
  std::size_t over = 0;    // pixels with a channel off by more than the tolerance
};

inline Diff diff(const Picture& a, const Picture& b, int tolerance) {
  Diff d;
  double sum = 0;
  for (std::size_t i = 0; i < a.px.size(); i += 4) {
    int m = 0;
    for (int c = 0; c < 4; ++c) {
      const int v = std::abs(int(a.px[i + c]) - int(b.px[i + c]));
      m = std::max(m, v);
      sum += v;
    }
    d.max = std::max(d.max, m);
    if (m > tolerance) ++d.over;
  }
  d.mean = a.px.empty() ? 0 : sum / double(a.px.size());
  return d;
}

// Compares with data/golden/<name>.png; pixmap-library and SIMD differences stay within 2.
inline void expect_golden(const std::string& name, const Picture& got) {
  const auto path = data_dir() / "golden" / (name + ".png");
  if (updating()) {
    write_png(path, got);
    return;
  }
  const auto want = read_png(path);
  ASSERT_TRUE(want.has_value()) << "missing golden " << path;
  ASSERT_EQ(want->w, got.w) << name;
  ASSERT_EQ(want->h, got.h) << name;
  const Diff d = diff(*want, got, 2);
  EXPECT_EQ(d.over, 0u) << name << ": " << d.over << " pixels off by more than 2 (max " << d.max << ")";
  if (d.over != 0) write_png(std::filesystem::path(TEST_BINARY_DIR) / ("got-" + name + ".png"), got);
}

}  // namespace golden
