// Formats read our own way for speed and memory: Radiance HDR a scanline at a time through a
// tone table, and an animated WebP's first frame decoded into its rectangle alone. Each gives,
// byte for byte, what the libraries' whole-image paths give (stb_image; libwebp's animation
// decoder).
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <memory>
#include <string>

#include "internal.hpp"
#include "platform/codecs.hpp"
#include "support.hpp"

using namespace platform::codecs;
using namespace test_support;

namespace {

struct Rgbe {
  std::uint8_t r, g, b, e;
};

// One channel of a scanline in the adaptive run-length form: runs of three or more as runs,
// the rest as literals.
void put_plane(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& p) {
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t run = 1;
    while (i + run < p.size() && run < 127 && p[i + run] == p[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(128 + run)), out.push_back(p[i]);
      i += run;
      continue;
    }
    std::size_t n = 0;
    while (i + n < p.size() && n < 128) {
      std::size_t ahead = 1;
      while (i + n + ahead < p.size() && ahead < 3 && p[i + n + ahead] == p[i + n]) ++ahead;
      if (ahead >= 3) break;
      ++n;
    }
    if (n == 0) n = 1;
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(i), p.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
}

// Rows from `flat_from` on are written flat, as a file that gives up run-length encoding does.
std::vector<std::uint8_t> hdr_file(std::uint32_t w, std::uint32_t h, Rgbe (*pixel)(std::uint32_t, std::uint32_t),
                                   std::uint32_t flat_from, const std::string& head = "FORMAT=32-bit_rle_rgbe\n") {
  const std::string top = "#?RADIANCE\n# made by a test\n" + head + "\n-Y " + std::to_string(h) + " +X " +
                          std::to_string(w) + "\n";
  std::vector<std::uint8_t> b(top.begin(), top.end());
  for (std::uint32_t y = 0; y < h; ++y) {
    if (y >= flat_from) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const Rgbe p = pixel(x, y);
        b.insert(b.end(), {p.r, p.g, p.b, p.e});
      }
      continue;
    }
    b.insert(b.end(), {2, 2, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
    for (int c = 0; c < 4; ++c) {
      std::vector<std::uint8_t> plane;
      for (std::uint32_t x = 0; x < w; ++x) {
        const Rgbe p = pixel(x, y);
        plane.push_back(c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.e);
      }
      put_plane(b, plane);
    }
  }
  return b;
}

// Every exponent that matters (black, deep shadow, around 1.0, far past white), flat runs and
// noise side by side.
Rgbe varied(std::uint32_t x, std::uint32_t y) {
  const auto e = static_cast<std::uint8_t>(x % 5 == 0 ? 0 : 110 + (x * 3 + y * 7) % 40);
  return {static_cast<std::uint8_t>(x / 20 * 37 + y), static_cast<std::uint8_t>((x * 97 + y * 31) % 256),
          static_cast<std::uint8_t>(x < 150 ? 200 : x % 256), e};
}

}  // namespace

TEST(Hdr, EqualsStbImageToTheByte) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  const Case cases[] = {
      {"ImageMagick's file (7 wide: flat)", fixture("hdr_rgb.hdr")},
      {"run-length scanlines", hdr_file(300, 6, varied, 6)},
      {"the narrowest run-length width", hdr_file(8, 3, varied, 3)},
      {"flat although wide enough for runs", hdr_file(40, 4, varied, 0)},
      {"run-length scanlines 64 wide", hdr_file(64, 5, varied, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ours = decode(c.file);
    ASSERT_TRUE(ours) << ours.error().mensaje();
    const auto stb = platform::codecs::detail::decode_stb(c.file);
    ASSERT_TRUE(stb) << stb.error().mensaje();
    EXPECT_EQ(*ours, *stb);
  }
  // A flat scanline among run-length ones is read where it stands (stb_image would start over
  // at the top of the image there).
  EXPECT_EQ(decode(hdr_file(64, 5, varied, 2)), decode(hdr_file(64, 5, varied, 5)));
}

TEST(Hdr, BrokenFilesAreErrors) {
  auto with = [](std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  auto cut = [](std::vector<std::uint8_t> b, std::size_t keep) {
    b.resize(keep);
    return b;
  };
  const auto good = hdr_file(16, 2, varied, 2);
  const std::size_t head = std::string("#?RADIANCE\n# made by a test\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 16\n").size();
  // The last scanline's exponent plane is one literal run of 16 bytes: its count byte sits
  // 17 bytes from the end.
  const std::size_t count = good.size() - 17;
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"no FORMAT line", hdr_file(16, 2, varied, 2, "")},
      {"another format", hdr_file(16, 2, varied, 2, "FORMAT=32-bit_rle_xyze\n")},
      {"a run of no length", with(good, count, 0)},
      {"a literal run past the row's end", with(good, count, 17)},
      {"a repeat past the row's end", with(good, count, 128 + 17)},
      {"a scanline of another length", with(good, head + 3, 17)},
      {"cut inside the last scanline", cut(good, good.size() - 5)},
      {"cut inside the header", cut(good, 20)},
  };
  ASSERT_TRUE(decode(good));
  for (const auto& [what, file] : cases) {
    SCOPED_TRACE(what);
    const auto r = decode(file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Malformed) << r.error().mensaje();
  }
  std::string other = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 2 +X 2\n" + std::string(16, 'x');
  EXPECT_FALSE(decode(std::vector<std::uint8_t>(other.begin(), other.end())));
}

namespace {

// An animation on a canvas of cw × ch whose frames are the lossless fixture's bitstream (7 × 5)
// at the given even offsets.
std::vector<std::uint8_t> animation(std::uint32_t cw, std::uint32_t ch,
                                    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> at,
                                    std::uint32_t frame_w = 7, std::uint32_t frame_h = 5) {
  const auto still = fixture("webp_lossless.webp");
  const std::vector<std::uint8_t> vp8l(still.begin() + 12, still.end());  // the VP8L chunk
  std::vector<std::uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  le(body, 10, 4), le(body, 0x12, 4), le(body, cw - 1, 3), le(body, ch - 1, 3);
  body.insert(body.end(), {'A', 'N', 'I', 'M'});
  le(body, 6, 4), le(body, 0, 4), le(body, 0, 2);
  for (const auto& [x, y] : at) {
    body.insert(body.end(), {'A', 'N', 'M', 'F'});
    le(body, static_cast<std::uint32_t>(16 + vp8l.size()), 4);
    le(body, x / 2, 3), le(body, y / 2, 3), le(body, frame_w - 1, 3), le(body, frame_h - 1, 3), le(body, 100, 3);
    body.push_back(0);
    body.insert(body.end(), vp8l.begin(), vp8l.end());
  }
  std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
  le(b, static_cast<std::uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// libwebp's own answer: the animation decoder's first frame.
std::optional<RgbaImage> anim_decoder_first_frame(const std::vector<std::uint8_t>& file) {
  WebPAnimDecoderOptions opts;
  if (!WebPAnimDecoderOptionsInit(&opts)) return std::nullopt;
  opts.color_mode = MODE_RGBA;
  opts.use_threads = 0;
  const WebPData data{file.data(), file.size()};
  std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> dec(WebPAnimDecoderNew(&data, &opts),
                                                                        WebPAnimDecoderDelete);
  WebPAnimInfo info;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info) || !WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp))
    return std::nullopt;
  RgbaImage img{info.canvas_width, info.canvas_height, {}};
  img.pixels.assign(frame, frame + std::size_t{info.canvas_width} * info.canvas_height * 4);
  return img;
}

}  // namespace

TEST(WebpAnimation, FirstFrameEqualsLibwebpsAnimationDecoder) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  const Case cases[] = {
      {"Pillow's animation", fixture("webp_animated.webp")},
      {"a frame inside a larger canvas, then another", animation(16, 12, {{4, 2}, {0, 0}})},
      {"a frame at the canvas's far corner", animation(11, 9, {{4, 4}})},
      {"a frame header smaller than its bitstream", animation(16, 12, {{0, 0}}, 3, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ours = decode(c.file);
    ASSERT_TRUE(ours) << ours.error().mensaje();
    const auto ref = anim_decoder_first_frame(c.file);
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ours, *ref);
  }
}

TEST(WebpAnimation, AFramePastTheCanvasIsAnError) {
  const auto r = decode(animation(8, 8, {{4, 4}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Malformed) << r.error().mensaje();
}

namespace {

// Gathers the bands a decode hands over into one image.
class Gather final : public RowSink {
 public:
  explicit Gather(std::uint32_t rows) : rows_(rows) {}
  bool start(std::uint32_t w, std::uint32_t h) override {
    img.width = w, img.height = h;
    return true;
  }
  std::span<std::uint8_t> band(std::uint32_t y) override {
    band_.assign(std::size_t{img.width} * 4 * std::min(rows_, img.height - y), 0xEE);
    return band_;
  }
  bool commit(std::uint32_t, std::uint32_t n) override {
    img.pixels.insert(img.pixels.end(), band_.begin(), band_.begin() + std::ptrdiff_t{img.width} * 4 * n);
    ++commits;
    return true;
  }
  RgbaImage img;
  int commits = 0;

 private:
  std::uint32_t rows_;
  std::vector<std::uint8_t> band_;
};

std::expected<RgbaImage, Error> webp_fed(std::span<const std::uint8_t> file, std::size_t step) {
  return platform::codecs::detail::whole_image(
      [&](platform::codecs::detail::Rows& rows) { return platform::codecs::detail::decode_webp(file, rows, step); });
}

}  // namespace

// WebP goes through libwebp's incremental decoder, rows handed over as they complete, whatever
// the data it is fed at a time: the pixels of libwebp's one-shot decoder, to the byte, for
// lossy, lossy with alpha, lossless and the first frames of lossless and lossy animations.
TEST(WebpRows, EqualTheOneShotDecodeFedAnyAmountAtATime) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  const Case cases[] = {
      {"lossy", fixture("webp_lossy_rows.webp")},
      {"lossy with alpha", fixture("webp_lossy_alpha_rows.webp")},
      {"lossless with alpha", fixture("webp_lossless_rows.webp")},
      {"lossy 7 × 5", fixture("webp_lossy.webp")},
      {"lossless 7 × 5", fixture("webp_lossless.webp")},
      {"lossless animation", fixture("webp_animated.webp")},
      {"lossy animation with alpha", fixture("webp_animated_lossy_rows.webp")},
      {"a frame inside a larger canvas", animation(16, 12, {{4, 2}, {0, 0}})},
      {"a frame at the canvas's far corner", animation(11, 9, {{4, 4}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ref = platform::codecs::detail::decode_webp_one_shot(c.file);
    ASSERT_TRUE(ref) << ref.error().mensaje();
    EXPECT_EQ(decode(c.file), ref);
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{100}, c.file.size()}) {
      SCOPED_TRACE("fed " + std::to_string(step) + " bytes at a time");
      EXPECT_EQ(webp_fed(c.file, step), ref);
    }
    for (const std::uint32_t rows : {1u, 5u, 64u}) {
      Gather g(rows);
      ASSERT_TRUE(decode_into(c.file, g));
      EXPECT_EQ(g.img, *ref) << "in bands of " << rows;
    }
  }
}

// Cut anywhere, fed a byte at a time or whole, or damaged: refused as the one-shot decoder
// refuses it, in its words.
TEST(WebpRows, ACutOrDamagedFileIsRefusedAsTheOneShotDecoderRefusesIt) {
  for (const char* name : {"webp_lossy_rows.webp", "webp_lossy_alpha_rows.webp", "webp_lossless_rows.webp",
                           "webp_animated_lossy_rows.webp"}) {
    const auto whole = fixture(name);
    for (const std::size_t keep : {std::size_t{40}, whole.size() / 3, whole.size() * 2 / 3, whole.size() - 1}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
      const auto cut = std::span(whole).first(keep);
      const auto ref = platform::codecs::detail::decode_webp_one_shot(cut);
      ASSERT_FALSE(ref);
      EXPECT_EQ(ref.error().kind, Error::Kind::Malformed);
      for (const std::size_t step : {std::size_t{1}, std::size_t{0}}) EXPECT_EQ(webp_fed(cut, step), ref);
    }
  }
  // A first frame whose bitstream is damaged (its prefix codes overwritten) says so.
  auto damaged = animation(16, 12, {{0, 0}});
  for (std::size_t i = damaged.size() - 40; i < damaged.size() - 20; ++i) damaged[i] = 0xFF;
  const auto r = decode(damaged);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje(), "imagen dañada o no admitida: webp: primer cuadro ilegible");
  EXPECT_EQ(r, platform::codecs::detail::decode_webp_one_shot(damaged));
}

// An interlaced PNG keeps only its even rows until the last pass and hands every row over in
// it: the pixels libpng gives the whole image, for 8 and 16 bits, palette, grey, and pictures
// one pixel wide or high, whose passes are partly empty.
TEST(InterlacedPngRows, EqualTheWholeImageDecode) {
  for (const char* name : {"png_interlaced.png", "png_interlaced16_rows.png", "png_interlaced_grey_rows.png",
                           "png_interlaced_palette_rows.png", "png_interlaced_1x9.png", "png_interlaced_9x1.png"}) {
    SCOPED_TRACE(name);
    const auto file = fixture(name);
    const auto whole = platform::codecs::detail::decode_png_libpng_rows(file);
    ASSERT_TRUE(whole) << whole.error().mensaje();
    EXPECT_EQ(decode(file), whole);
    for (const std::uint32_t rows : {1u, 2u, 3u, 256u}) {
      Gather g(rows);
      ASSERT_TRUE(decode_into(file, g));
      EXPECT_EQ(g.img, *whole) << "in bands of " << rows;
    }
  }
}

// The larger fixtures against the independent reading beside them (Pillow's, or the pattern
// the lossless files were made from).
TEST(RowsFixtures, MatchAnIndependentReading) {
  const std::pair<const char*, int> cases[] = {
      {"webp_lossy_rows.webp", 2},           {"webp_lossy_alpha_rows.webp", 2},
      {"webp_lossless_rows.webp", 0},        {"webp_animated_lossy_rows.webp", 2},
      {"png_interlaced16_rows.png", 0},      {"png_interlaced_grey_rows.png", 0},
      {"png_interlaced_palette_rows.png", 0}, {"png_interlaced_1x9.png", 0},
      {"png_interlaced_9x1.png", 0},
  };
  for (const auto& [name, tolerance] : cases) {
    SCOPED_TRACE(name);
    Gather g(4);
    ASSERT_TRUE(decode_into(fixture(name), g));
    const std::string stem(name, std::string_view(name).rfind('.'));
    const auto ref = fixture(stem + ".rgba");
    ASSERT_EQ(g.img.pixels.size(), ref.size());
    EXPECT_LE(test_support::max_channel_diff(g.img.pixels, ref), tolerance);
  }
}
