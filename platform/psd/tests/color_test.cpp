// The colour conversion run by parts on several threads gives the bytes one thread gives, in
// every mode that converts (through a profile, the ink formula, the palette, the sRGB curve).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "color.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::psd::detail::ColourSource;
using platform::psd::detail::Converter;
using platform::psd::detail::kCmyk;
using platform::psd::detail::kGrey;
using platform::psd::detail::kIndexed;
using platform::psd::detail::kLab;
using platform::psd::detail::kRgb;

// A file that cannot be opened gives no bytes rather than an error, which is why the thread test
// first asserts that its profiles are not empty.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR "/") + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The embedded profile of a fixture (resource 0x040F).
Bytes icc_of(const std::string& name) {
  // This looks for the first match of the signature and identifier anywhere in the bytes instead
  // of walking the file's sections, which is enough for fixtures.
  const Bytes f = fixture(name);
  const std::uint8_t tag[] = {'8', 'B', 'I', 'M', 0x04, 0x0F};
  for (std::size_t i = 0; i + 12 < f.size(); ++i) {
    if (std::memcmp(f.data() + i, tag, 6) != 0) continue;
    std::size_t at = i + 6;
    // The length byte and the name together take an even number of bytes: an empty name takes 2,
    // one of three letters 4, one of four letters 6.
    at += (1 + f[at] + 1) / 2 * 2;  // the Pascal name, padded to even
    const std::size_t n = std::size_t{f[at]} << 24 | std::size_t{f[at + 1]} << 16 | std::size_t{f[at + 2]} << 8 | f[at + 3];
    return Bytes(f.begin() + static_cast<std::ptrdiff_t>(at + 4), f.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
  }
  return {};
}

struct Converted {
  std::vector<Bytes> planes;
  Bytes alpha;
};

// The converter rewrites the planes in place, so the result starts as a copy of the input and runs
// with different thread counts all begin from the same bytes.
Converted convert(const ColourSource& src, const std::vector<Bytes>& planes, std::uint64_t pixels, std::uint32_t threads) {
  Converter c(src);
  c.set_threads(threads);
  Converted r{planes, {}};
  c.convert(r.planes, pixels, &r.alpha);
  return r;
}

// The run on one thread is the reference; the test compares runs with each other and does not
// judge whether the colours are right.
TEST(Colour, PartsOnThreadsGiveTheBytesOfOneThread) {
  const Bytes adobe = icc_of("im_adobe.psd"), cmyk = icc_of("im_cmyk_icc.psd");
  ASSERT_FALSE(adobe.empty());
  ASSERT_FALSE(cmyk.empty());
  Bytes palette(768);
  // 256 entries of three bytes. As 7 is odd, the products modulo 256 go through all byte values
  // before any repeats.
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
  struct Case {
    const char* what;
    ColourSource src;
  };
  const Case cases[] = {
      {"RGB through Adobe RGB", {kRgb, 8, adobe, {}, {}}},
      {"CMYK through its profile", {kCmyk, 8, cmyk, {}, {}}},
      {"CMYK by the ink formula", {kCmyk, 8, {}, {}, {}}},
      {"Lab", {kLab, 8, {}, {}, {}}},
      {"32-bit RGB, linear sRGB", {kRgb, 32, {}, {}, {}}},
      {"32-bit RGB, linear Adobe RGB", {kRgb, 32, adobe, {}, {}}},
      {"32-bit grey through the sRGB curve", {kGrey, 32, {}, {}, {}}},
      {"indexed with a transparent index", {kIndexed, 8, {}, palette, std::uint16_t{9}}},
  };
  // Parts of whole chunks and a short last one.
  const std::uint64_t pixels = 300007;
  // A fixed seed keeps the samples the same on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a real conversion both runs would just return their input and agree for no reason.
    // The probe also tells how many planes go in and how many come out.
    const Converter probe(c.src);
    ASSERT_TRUE(probe.changes());
    // Samples of a 32-bit source come in as two bytes each, 600014 per plane, and leave as one:
    // the output planes are checked for 300007 bytes at any depth.
    const std::uint64_t bytes = pixels * (c.src.depth == 32 ? 2 : 1);
    std::vector<Bytes> planes(probe.stored(), Bytes(bytes));
    for (Bytes& p : planes)
      for (std::uint8_t& v : p) v = static_cast<std::uint8_t>(rng());
    const Converted one = convert(c.src, planes, pixels, 1);
    const Converted four = convert(c.src, planes, pixels, 4);
    ASSERT_EQ(one.planes.size(), probe.answered());
    for (const Bytes& p : one.planes) EXPECT_EQ(p.size(), pixels);
    EXPECT_TRUE(one.planes == four.planes);
    EXPECT_TRUE(one.alpha == four.alpha);
  }
}

// A profile the file's mode would convert through but cannot is named, with what is done instead.
TEST(Colour, AnUnusableProfileIsNamed) {
  const Bytes adobe = icc_of("im_adobe.psd"), cmyk = icc_of("im_cmyk_icc.psd");
  // Longer than the 128-byte ICC header, but without the signature a profile must carry at byte
  // 36.
  const Bytes junk(200, 0x41);
  struct Case {
    const char* what;
    ColourSource src;
    std::string notice;
  };
  // An empty notice means nothing to report: the profile is usable, there is none, or, for grey,
  // the mode never looks at it, so even junk goes unmentioned.
  const Case cases[] = {
      {"junk in RGB", {kRgb, 8, junk, {}, {}},
       "el perfil ICC incrustado no se puede leer: los colores se leen como sRGB"},
      {"a CMYK profile in RGB", {kRgb, 8, cmyk, {}, {}},
       "el perfil ICC incrustado es de otro espacio de color: los colores se leen como sRGB"},
      {"an RGB profile in CMYK", {kCmyk, 8, adobe, {}, {}},
       "el perfil ICC incrustado es de otro espacio de color: las tintas se convierten por la fórmula simple"},
      {"usable RGB", {kRgb, 8, adobe, {}, {}}, ""},
      {"usable CMYK", {kCmyk, 8, cmyk, {}, {}}, ""},
      {"none", {kRgb, 8, {}, {}, {}}, ""},
      {"grey never converts through one", {kGrey, 8, junk, {}, {}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The notice is already there once the converter is built, before any pixel is converted.
    EXPECT_EQ(Converter(c.src).notice(), c.notice);
  }
}

}  // namespace
