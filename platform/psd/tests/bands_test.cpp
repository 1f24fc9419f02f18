// A deferred read decodes each layer (and the merged image) a band of rows at a time: the bytes
// must be those of the whole planes decoded at once, on every fixture and every storage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

#include "platform/psd.hpp"
#include "psd_builder.hpp"

namespace {

using namespace psd_test;
using platform::psd::Pixels;
using testing::HasSubstr;

Bytes load(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The canvas rows of `rows`, taken in bands of `band` rows (the last one shorter); `bpp` bytes a
// pixel (1 for a mask).
Bytes by_bands(platform::psd::CanvasRows rows, const platform::psd::Document& doc, std::uint32_t band,
               std::size_t bpp = 4) {
  const std::size_t stride = std::size_t{doc.width} * bpp;
  Bytes out(stride * doc.height);
  for (std::uint32_t y = 0; y < doc.height; y += band) {
    const std::uint32_t n = std::min(band, doc.height - y);
    EXPECT_EQ(rows.row(), y);
    const auto r = rows.next(std::span(out).subspan(std::size_t{y} * stride, std::size_t{n} * stride));
    EXPECT_TRUE(r) << r.error().message();
  }
  return out;
}

// Reads `file` both ways and holds every layer's canvas and the merged image to be the same.
// Answers the number of layers compared, -1 when both refused the file.
int expect_same(const Bytes& file) {
  const auto whole = platform::psd::read(file);
  const auto deferred = platform::psd::read(file, {}, Pixels::Deferred);
  EXPECT_EQ(whole.has_value(), deferred.has_value());
  if (!whole || !deferred) {
    if (!whole && !deferred) {
      EXPECT_EQ(whole.error().message(), deferred.error().message());
    }
    return -1;
  }
  EXPECT_EQ(whole->layers.size(), deferred->layers.size());
  if (whole->layers.size() != deferred->layers.size()) return -1;
  const std::uint32_t h = whole->height;
  for (std::size_t i = 0; i < whole->layers.size(); ++i) {
    SCOPED_TRACE("layer " + std::to_string(i));
    const auto& a = whole->layers[i];
    const auto& b = deferred->layers[i];
    EXPECT_TRUE(b.deferred);
    if (!b.deferred) continue;
    EXPECT_TRUE(b.channels.empty());
    EXPECT_EQ(a.has_pixels(), b.has_pixels());
    const std::uint64_t planes = std::accumulate(a.channels.begin(), a.channels.end(), std::uint64_t{0},
                                                 [](std::uint64_t s, const auto& c) { return s + c.plane.size(); });
    EXPECT_EQ(b.deferred->plane_bytes, planes);
    EXPECT_EQ(a.mask.has_value(), b.mask.has_value());
    if (a.mask && b.mask) {
      // Left in the file, the mask comes to the canvas the whole plane gives, in any bands.
      EXPECT_FALSE(a.mask->deferred);
      EXPECT_TRUE(b.mask->deferred);
      EXPECT_TRUE(b.mask->plane.empty());
      EXPECT_EQ(b.mask->plane_bytes(), a.mask->plane.size());
      EXPECT_EQ(b.mask->default_color, a.mask->default_color);
      const auto want = platform::psd::canvas_mask(*whole, *a.mask);
      EXPECT_TRUE(want);
      if (want) {
        for (std::uint32_t band : {1u, 3u, 256u, h}) {
          SCOPED_TRACE("mask, band " + std::to_string(band));
          auto rows = platform::psd::CanvasRows::of_mask(*deferred, *b.mask);
          EXPECT_TRUE(rows) << rows.error().message();
          if (rows) {
            EXPECT_EQ(by_bands(std::move(*rows), *deferred, band, 1), *want);
          }
        }
        const auto again = platform::psd::canvas_mask(*deferred, *b.mask);
        EXPECT_TRUE(again);
        if (again) {
          EXPECT_EQ(*again, *want);
        }
      }
    }
    const auto expected = platform::psd::canvas_rgba(*whole, a);
    EXPECT_TRUE(expected);
    if (!expected) continue;
    for (std::uint32_t band : {1u, 3u, 256u, h}) {
      SCOPED_TRACE("band " + std::to_string(band));
      auto rows = platform::psd::CanvasRows::of_layer(*deferred, b);
      EXPECT_TRUE(rows) << rows.error().message();
      if (rows) {
        EXPECT_EQ(by_bands(std::move(*rows), *deferred, band), *expected);
      }
    }
    const auto again = platform::psd::canvas_rgba(*deferred, b);
    EXPECT_TRUE(again);
    if (again) {
      EXPECT_EQ(*again, *expected);
    }
  }
  EXPECT_EQ(whole->groups.size(), deferred->groups.size());
  for (std::size_t i = 0; i < std::min(whole->groups.size(), deferred->groups.size()); ++i) {
    SCOPED_TRACE("group " + std::to_string(i));
    const auto& a = whole->groups[i].mask;
    const auto& b = deferred->groups[i].mask;
    EXPECT_EQ(a.has_value(), b.has_value());
    if (!a || !b) continue;
    EXPECT_TRUE(b->deferred && b->plane.empty());
    EXPECT_EQ(b->plane_bytes(), a->plane.size());
    const auto want = platform::psd::canvas_mask(*whole, *a);
    const auto got = platform::psd::canvas_mask(*deferred, *b);
    EXPECT_TRUE(want && got);
    if (want && got) {
      EXPECT_EQ(*got, *want);
    }
    auto rows = platform::psd::CanvasRows::of_mask(*deferred, *b);
    EXPECT_TRUE(rows);
    if (rows && want) {
      EXPECT_EQ(by_bands(std::move(*rows), *deferred, 2, 1), *want);
    }
  }
  EXPECT_TRUE(deferred->merged.empty());
  EXPECT_FALSE(whole->merged_deferred);
  EXPECT_EQ(platform::psd::has_merged(*whole), !whole->merged.empty());
  EXPECT_EQ(platform::psd::has_merged(*deferred), !whole->merged.empty());
  const int layers = static_cast<int>(whole->layers.size());
  if (whole->merged.empty()) return layers;
  for (std::uint32_t band : {1u, 7u, h}) {
    SCOPED_TRACE("merged, band " + std::to_string(band));
    auto rows = platform::psd::CanvasRows::of_merged(*deferred);
    EXPECT_TRUE(rows) << rows.error().message();
    if (rows) {
      EXPECT_EQ(by_bands(std::move(*rows), *deferred, band), whole->merged);
    }
  }
  return layers;
}

TEST(Bands, EveryFixtureDecodesAsItsWholePlanes) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(TEST_DATA_DIR))
    if (e.path().extension() == ".psd" || e.path().extension() == ".psb") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 20u);
  int layers = 0;
  for (const auto& p : files) {
    SCOPED_TRACE(p.filename().string());
    layers += std::max(0, expect_same(load(p)));
  }
  EXPECT_GE(layers, 30);
}

// `planes` planes of rows × `row` stored bytes each, under one compression code.
Bytes encode(const Bytes& raw, std::size_t row, std::size_t rows, std::uint16_t compression, int count_bytes) {
  if (compression == 0) return raw;
  if (compression == 1) {
    Bytes counts, data;
    for (std::size_t y = 0; y < rows; ++y) {
      const std::size_t before = data.size();
      psd_test::pack_row(raw.data() + y * row, row, data);
      psd_test::be(counts, data.size() - before, count_bytes);
    }
    psd_test::append(counts, data);
    return counts;
  }
  Bytes src = raw;
  if (compression == 3)  // 8-bit prediction: each byte less the one to its left
    for (std::size_t y = 0; y < rows; ++y)
      for (std::size_t x = row - 1; x > 0; --x) src[y * row + x] = static_cast<std::uint8_t>(raw[y * row + x] - raw[y * row + x - 1]);
  uLongf n = compressBound(src.size());
  Bytes out(n);
  compress2(out.data(), &n, src.data(), src.size(), 6);
  out.resize(n);
  return out;
}

// Stored samples of a plane that varies along both axes, with runs; `bytes` a sample.
Bytes pattern(std::size_t w, std::size_t h, int bytes, int seed) {
  Bytes out;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const auto v = static_cast<std::uint8_t>(x < w / 2 ? seed * 37 + y * 11 : (x * 29 + y * 7 + seed) % 251);
      for (int b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(v + b * 3));
    }
  return out;
}

struct Storage {
  const char* what;
  std::uint16_t version, depth, mode, compression;
};

// Every compression at every depth a layer may have, PSD and PSB, with layers that reach out
// of the canvas on each side, one that misses it, channels that hold their code alone; each
// with a mask of its own rectangle (inside, past the edges, outside, empty), default colour
// black or white, disabled or inverted, one holding its code alone.
TEST(Bands, EveryStorageDecodesAsItsWholePlanes) {
  const Storage cases[] = {
      {"raw 8", 1, 8, 3, 0},       {"rle 8", 1, 8, 3, 1},       {"zip 8", 1, 8, 3, 2},
      {"zip prediction 8", 1, 8, 3, 3}, {"rle 16", 1, 16, 3, 1}, {"raw 32", 1, 32, 3, 0},
      {"psb rle 8", 2, 8, 3, 1},   {"psb raw 16", 2, 16, 3, 0}, {"grey rle 8", 1, 8, 1, 1},
      {"grey raw 32", 1, 32, 1, 0}, {"cmyk rle 8", 1, 8, 4, 1}, {"cmyk raw 16", 1, 16, 4, 0},
      {"lab rle 8", 1, 8, 9, 1},   {"indexed rle", 1, 8, 2, 1},
  };
  constexpr std::uint32_t W = 13, H = 11;
  for (const Storage& s : cases) {
    SCOPED_TRACE(s.what);
    File f;
    f.version = s.version;
    f.width = W, f.height = H, f.depth = s.depth, f.mode = s.mode;
    const int colours = s.mode == 4 ? 4 : s.mode == 3 || s.mode == 9 ? 3 : 1;
    f.channels = static_cast<std::uint16_t>(colours + 1);
    if (s.mode == 2) {
      for (int i = 0; i < 768; ++i) f.mode_data.push_back(static_cast<std::uint8_t>(i * 7));
      // The transparent index (resource 1047).
      f.resources = {'8', 'B', 'I', 'M', 0x04, 0x17, 0, 0, 0, 0, 0, 2, 0, 42};
    }
    const int bytes = s.depth / 8;
    const int count_bytes = s.version == 2 ? 4 : 2;
    const struct {
      std::int32_t top, left, bottom, right;
      bool empty_colour;
      std::int32_t mtop, mleft, mbottom, mright;
      std::uint8_t default_color, flags;  // flags: 2 disabled, 4 inverted
      bool empty_mask;
    } rects[] = {{0, 0, 11, 13, false, 0, 0, 11, 13, 0, 0, false},
                 {-4, -3, 6, 9, false, -2, -5, 14, 8, 255, 0, false},
                 {5, 7, 20, 17, true, 3, 4, 9, 30, 0, 2, true},
                 {12, 0, 15, 5, false, 12, 0, 15, 5, 255, 4, false},
                 {2, 2, 9, 4, false, 0, 0, 0, 0, 255, 0, false},
                 {1, 1, 10, 12, false, 4, 2, 10, 11, 0, 0, false}};
    for (const auto& r : rects) {
      Lay l(r.top, r.left, r.bottom, r.right);
      psd_test::be(l.mask, static_cast<std::uint32_t>(r.mtop), 4);
      psd_test::be(l.mask, static_cast<std::uint32_t>(r.mleft), 4);
      psd_test::be(l.mask, static_cast<std::uint32_t>(r.mbottom), 4);
      psd_test::be(l.mask, static_cast<std::uint32_t>(r.mright), 4);
      l.mask.push_back(r.default_color);
      l.mask.push_back(r.flags);
      psd_test::be(l.mask, 0, 2);
      std::vector<std::int16_t> ids;
      for (int c = 0; c < colours; ++c) ids.push_back(static_cast<std::int16_t>(c));
      ids.push_back(-1);
      ids.push_back(-2);
      for (std::int16_t id : ids) {
        const bool mask = id == -2;
        const std::size_t lw = static_cast<std::size_t>(mask ? r.mright - r.mleft : r.right - r.left);
        const std::size_t lh = static_cast<std::size_t>(mask ? r.mbottom - r.mtop : r.bottom - r.top);
        if ((r.empty_colour && id == 1) || (r.empty_mask && mask)) {
          l.channels.emplace_back(id, s.compression, Bytes{});  // its code alone
          continue;
        }
        // 32-bit samples as floats between 0 and 1 (and some beyond), so that none is NaN.
        Bytes raw;
        if (bytes == 4) {
          for (std::size_t i = 0; i < lw * lh; ++i) {
            const float v = static_cast<float>((i * 13 + static_cast<std::size_t>(id + 2) * 17) % 40) / 36.0f;
            std::uint32_t u;
            std::memcpy(&u, &v, 4);
            psd_test::be(raw, u, 4);
          }
        } else {
          raw = pattern(lw, lh, bytes, id + 2);
        }
        const std::uint16_t compression = bytes == 4 && s.compression == 3 ? 2 : s.compression;
        l.channels.emplace_back(id, compression, encode(raw, lw * bytes, lh, compression, count_bytes));
      }
      l.name = "capa";
      f.layers.push_back(std::move(l));
    }
    // The merged image under the same compression (prediction aside), its transparency kept.
    const std::uint16_t mc = s.compression >= 2 ? 0 : s.compression;
    f.merged_compression = mc;
    const Bytes merged_raw = pattern(W, H * f.channels, bytes == 4 ? 1 : bytes, 5);
    if (bytes == 4) {
      Bytes m;
      for (std::uint8_t v : merged_raw) {
        const float fv = static_cast<float>(v) / 255.0f;
        std::uint32_t u;
        std::memcpy(&u, &fv, 4);
        psd_test::be(m, u, 4);
      }
      f.merged = m;
    } else {
      f.merged = encode(merged_raw, W * bytes, H * f.channels, mc, count_bytes);
    }
    if (f.merged.empty()) f.merged = merged_raw;
    f.count = static_cast<std::int16_t>(-static_cast<int>(f.layers.size()));  // the first extra channel is transparency
    EXPECT_EQ(expect_same(psd_test::build(f)), 6);
    // The file alone, without its layers, is its merged image.
    f.layers.clear();
    f.count.reset();
    const Bytes flat = psd_test::build(f);
    EXPECT_EQ(expect_same(flat), 0);
    const auto doc = platform::psd::read(flat);
    EXPECT_TRUE(doc && !doc->merged.empty());
  }
}

// A file refused whole is refused deferred, in the same words; a broken merged image beside
// layers is left out either way.
TEST(Bands, BrokenChannelsAreRefusedAsWhole) {
  const auto base = [] {
    File f;
    f.width = 6, f.height = 4;
    Lay l(0, 0, 4, 6);
    for (std::int16_t id : {0, 1, 2, -1}) l.channels.emplace_back(id, 1, encode(pattern(6, 4, 1, id + 2), 6, 4, 1, 2));
    l.name = "capa";
    f.layers.push_back(l);
    f.layers.push_back(l);
    return f;
  };
  const struct {
    const char* what;
    std::function<void(File&)> make;
    const char* text;
  } cases[] = {
      {"a row count past the data", [](File& f) { f.layers[1].channels[2].data[3] = 200; }, "capa 1, canal 2: la fila 1 declara"},
      {"a row count short of its row", [](File& f) { f.layers[0].channels[1].data[1] -= 1; }, "capa 0, canal 1"},
      {"a truncated table", [](File& f) { f.layers[0].channels[3].data.resize(5); }, "la tabla RLE de 4 filas"},
      {"raw shorter than the plane", [](File& f) { f.layers[1].channels[0] = Chan(0, 0, Bytes(23, 1)); }, "sin comprimir"},
      {"zip that ends early",
       [](File& f) { f.layers[0].channels[0] = Chan(0, 2, encode(Bytes(20, 3), 20, 1, 2, 2)); }, "ZIP"},
      {"zip that runs long",
       [](File& f) { f.layers[0].channels[0] = Chan(0, 2, encode(Bytes(30, 3), 30, 1, 2, 2)); }, "más bytes"},
      {"an unknown compression", [](File& f) { f.layers[1].channels[3].compression = 7; }, "compresión 7"},
      {"a mask shorter than its plane",
       [](File& f) {
         f.layers[1].mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 6, 255, 0, 0, 0};
         f.layers[1].channels.emplace_back(-2, 0, Bytes(23, 1));
       },
       "capa 1, canal -2"},
      {"a mask whose rows run past its data",
       [](File& f) {
         f.layers[0].mask = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 0};
         Bytes m = encode(pattern(4, 2, 1, 9), 4, 2, 1, 2);
         m[1] = 90;
         f.layers[0].channels.emplace_back(-2, 1, m);
       },
       "capa 0, canal -2"},
      {"the merged image alone, truncated",
       [](File& f) { f.layers.clear(); f.merged_compression = 1; f.merged = {0, 1}; }, "imagen compuesta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File f = base();
    c.make(f);
    const Bytes file = psd_test::build(f);
    const auto whole = platform::psd::read(file);
    ASSERT_FALSE(whole);
    EXPECT_THAT(whole.error().message(), HasSubstr(c.text));
    const auto deferred = platform::psd::read(file, {}, Pixels::Deferred);
    ASSERT_FALSE(deferred);
    EXPECT_EQ(deferred.error().message(), whole.error().message());
  }
  File f = base();
  f.merged_compression = 1;
  f.merged = {0, 1};
  const Bytes broken_merged = psd_test::build(f);  // outlives the deferred document
  const auto deferred = platform::psd::read(broken_merged, {}, Pixels::Deferred);
  ASSERT_TRUE(deferred) << deferred.error().message();
  // Not decoded beside the layers, but its run lengths, which the data cannot hold, tell: it is
  // left out, with its reason, as the whole read leaves it.
  EXPECT_FALSE(deferred->merged_deferred);
  EXPECT_THAT(deferred->merged_unread, HasSubstr("imagen compuesta"));
  const auto decoded = platform::psd::read(broken_merged);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->merged_unread.empty());
  EXPECT_FALSE(platform::psd::has_merged(*deferred));
  EXPECT_FALSE(platform::psd::CanvasRows::of_merged(*deferred));
  // A whole document's layers are not rows of the file.
  const Bytes plain = psd_test::build(base());
  const auto whole = platform::psd::read(plain);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(platform::psd::CanvasRows::of_layer(*whole, whole->layers[0]));
  // A band past the canvas's last row is refused, not read past.
  auto rows = platform::psd::CanvasRows::of_layer(*deferred, deferred->layers[0]);
  ASSERT_TRUE(rows);
  Bytes five(6 * 4 * 5);
  EXPECT_FALSE(rows->next(five));
}

}  // namespace
