// Tagged blocks of layer records that change the picture beyond the layer's pixels: fill
// opacity, vector masks, fill-layer settings, mask parameters and layer effects, read from
// hand-made files; the hostile ones must be ignored, never read past their end.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>

#include "platform/psd.hpp"
#include "descriptor_builder.hpp"
#include "psd_builder.hpp"

namespace {

using namespace psd_test;

// The 20 × 10 canvas is part of the expected values: VectorMask gets its pixel coordinates by
// multiplying path fractions by these two sizes, so changing them changes that test.
File one_layer(Bytes blocks) {
  File f;
  f.width = 20, f.height = 10;
  f.layers.push_back(raw_layer(0, 0, 2, 2, {{0, 10}, {1, 20}, {2, 30}, {-1, 40}}));
  f.layers[0].blocks = std::move(blocks);
  return f;
}

// A failed read records a test failure and gives back an empty Layer, so the caller's checks still
// run instead of touching a document that is not there. Tests that need the document itself or the
// name of the case call read directly.
platform::psd::Layer read_one(const File& f) {
  const auto doc = platform::psd::read(build(f));
  EXPECT_TRUE(doc) << doc.error().message();
  return doc ? doc->layers.at(0) : platform::psd::Layer{};
}

// The opacity is the first of the block's four bytes. A missing block and an empty one must both
// give 255, so that a layer without the setting stays fully opaque.
TEST(Blocks, FillOpacity) {
  EXPECT_EQ(read_one(one_layer(block("iOpa", {128, 0, 0, 0}))).fill_opacity, 128);
  EXPECT_EQ(read_one(one_layer({})).fill_opacity, 255);
  EXPECT_EQ(read_one(one_layer(block("iOpa", {}))).fill_opacity, 255);  // empty: the default
}

// ---- descriptors, written as the format has them
Bytes doub(double v) {
  // The value goes out as its 64 raw bits, behind the four-letter tag that tells the reader which
  // kind of value follows.
  Bytes o;
  text(o, "doub");
  be(o, std::bit_cast<std::uint64_t>(v), 8);
  return o;
}
// Keys are four characters, filled up with spaces, and must match exactly. Nothing is limited
// here, so tests can pass 300 or a NaN and see what the reader makes of them.
Bytes rgb(double r, double g, double b) {
  return objc(descriptor("RGBC", {{"Rd  ", doub(r)}, {"Grn ", doub(g)}, {"Bl  ", doub(b)}}));
}

// The three components cover a fraction that must survive (12.5), a plain value (200) and one
// above the range (300, read as 255).
TEST(Blocks, SolidFillAndEmptyChannels) {
  File f = one_layer(block("SoCo", versioned(descriptor("null", {{"Clr ", rgb(12.5, 200, 300)}}))));
  // Saved without pixels: each channel a compression code and nothing more.
  for (auto& c : f.layers[0].channels) c.data.clear();
  const auto l = read_one(f);
  ASSERT_TRUE(l.fill);
  EXPECT_EQ(l.fill->kind, platform::psd::Fill::Kind::Solid);
  EXPECT_DOUBLE_EQ(l.fill->color.r, 12.5);
  EXPECT_DOUBLE_EQ(l.fill->color.g, 200);
  EXPECT_DOUBLE_EQ(l.fill->color.b, 255);  // clamped
  EXPECT_FALSE(l.has_pixels());
  // A document made by hand is enough for canvas_rgba here. At 2 × 2 pixels with four bytes each,
  // the canvas has the 16 bytes compared below.
  platform::psd::Document doc;
  doc.width = 2, doc.height = 2;
  const auto canvas = platform::psd::canvas_rgba(doc, l);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(*canvas, Bytes(16, 0));  // transparent, not opaque black
}

// Path coordinates are fixed point with 24 fractional bits: 0.5 × 16777216 = 8388608, written as
// 00 80 00 00. The cast goes through a signed integer first because converting a negative double
// straight to an unsigned type is undefined.
Bytes fixed(double v) {
  Bytes o;
  be(o, static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 16777216.0)), 4);
  return o;
}
// Each path record takes 26 bytes: a two-byte selector and 24 of content. Shorter bodies are
// filled with zeros; a body over 24 bytes would be cut by the resize without a word. A knot fills
// the 24 exactly.
Bytes record(std::uint16_t selector, const Bytes& body) {
  Bytes o;
  be(o, selector, 2);
  append(o, body);
  o.resize(26, 0);
  return o;
}
// A layer's mask data with its parameters: the rectangle, the default colour, then the
// parameter flags, a density and a feather.
Bytes mask_with_parameters(std::array<int, 4> rect, std::uint8_t color, std::uint8_t which, std::uint8_t density,
                           double feather) {
  // Density and feather are both written whatever the flags say, so `which` must hold one density
  // bit and one feather bit. The tests use 0x01 | 0x02 for the user mask and 0x04 | 0x08 for the
  // vector mask.
  Bytes mask;
  for (int v : rect) be(mask, static_cast<std::uint32_t>(v), 4);
  mask.push_back(color);
  mask.push_back(0x10);  // parameters follow
  mask.push_back(which);
  mask.push_back(density);
  be(mask, std::bit_cast<std::uint64_t>(feather), 8);
  return mask;
}
// A knot is three points, each with y before x: the handle before, the anchor and the handle
// after. The y grows by 0.01 from point to point so a reader that mixes them up is caught; the
// anchor therefore lies at y + 0.01, not at y.
Bytes knot(double x, double y) {
  Bytes o;
  for (int k = 0; k < 3; ++k) {
    append(o, fixed(y + 0.01 * k));
    append(o, fixed(x));
  }
  return o;
}

// The block is a version, a flags word and then records of 26 bytes. A subpath record announces
// how many knots follow it, so the order of the appends below matters.
TEST(Blocks, VectorMask) {
  Bytes vm;
  be(vm, 3, 4);
  be(vm, 1 | 4, 4);  // inverted, disabled
  append(vm, record(6, {}));
  // The value 1 in record 8 is what the starts_full check below looks for.
  append(vm, record(8, {0, 1}));
  // Two 16-bit numbers: the knot count, 2, and the operation, 2. Selector 0 opens a closed
  // subpath, and the knots after it carry selectors 1 and 2; both kinds must land in the same
  // subpath.
  append(vm, record(0, {0, 2, 0, 2}));  // two knots, subtract
  append(vm, record(1, knot(0.5, 0.25)));
  append(vm, record(2, knot(1.0, 0.5)));
  // One knot, and an operation of 0xFFFF that has to be read as a signed 16-bit number to give the
  // -1 expected below.
  append(vm, record(3, {0, 1, 0xFF, 0xFF}));  // open, joined to the shape before
  append(vm, record(4, knot(0.25, 1.0)));
  vm.push_back(0);  // a partial record at the end is ignored
  // The vector mask's density and feather sit in the mask data's parameters.
  File f = one_layer(block("vsms", vm));
  // The rectangle is empty and no mask channel is added: the mask data is here only to carry the
  // parameters, which must reach the vector mask.
  f.layers[0].mask = mask_with_parameters({0, 0, 0, 0}, 255, 0x04 | 0x08, 77, 2.5);
  const auto l = read_one(f);
  ASSERT_TRUE(l.vector_mask);
  const auto& m = *l.vector_mask;
  EXPECT_TRUE(m.inverted);
  EXPECT_TRUE(m.disabled);
  EXPECT_TRUE(m.starts_full);
  EXPECT_EQ(m.density, 77);
  EXPECT_DOUBLE_EQ(m.feather, 2.5);
  ASSERT_EQ(m.subpaths.size(), 2u);
  EXPECT_TRUE(m.subpaths[0].closed);
  EXPECT_EQ(m.subpaths[0].operation, 2);
  ASSERT_EQ(m.subpaths[0].knots.size(), 2u);
  // Fractions of the canvas (20 × 10) become pixels; vertical first in the file.
  EXPECT_DOUBLE_EQ(m.subpaths[0].knots[0].anchor.x, 10);
  // For the first knot the anchor's y is 0.25 + 0.01 = 0.26, times the height 10 = 2.6. Fixed
  // point cuts off less than 1/16777216, under 6e-7 after scaling, hence the 1e-6 tolerance. The x
  // of 0.5 has an exact form and needs none.
  EXPECT_NEAR(m.subpaths[0].knots[0].anchor.y, 2.6, 1e-6);
  EXPECT_NEAR(m.subpaths[0].knots[0].before.y, 2.5, 1e-6);
  EXPECT_NEAR(m.subpaths[0].knots[0].after.y, 2.7, 1e-6);
  EXPECT_FALSE(m.subpaths[1].closed);
  EXPECT_EQ(m.subpaths[1].operation, -1);
  EXPECT_EQ(m.subpaths[1].knots.size(), 1u);
}

// Channel -2 holds the user mask's pixels. Its four bytes must agree with the 2 × 2 rectangle in
// the mask data.
TEST(Blocks, UserMaskParameters) {
  File f = one_layer({});
  f.layers[0].channels.push_back({-2, 0, Bytes(4, 9)});
  f.layers[0].mask = mask_with_parameters({0, 0, 2, 2}, 0, 0x01 | 0x02, 128, 3.0);
  const auto l = read_one(f);
  ASSERT_TRUE(l.mask);
  EXPECT_EQ(l.mask->density, 128);
  EXPECT_DOUBLE_EQ(l.mask->feather, 3.0);
  EXPECT_EQ(l.mask->plane, Bytes(4, 9));
}

// Both the type and the value go through id because the tests use four-character codes as well as
// longer names such as strokeStyleAlignOutside.
Bytes enumerated(const std::string& type, const std::string& value) {
  Bytes o;
  text(o, "enum");
  id(o, type);
  id(o, value);
  return o;
}
// The items follow the count with nothing between them, so each must already start with its own
// type tag, as the results of objc do.
Bytes vlls(const std::vector<Bytes>& items) {
  Bytes o;
  text(o, "VlLs");
  be(o, items.size(), 4);
  for (const Bytes& i : items) append(o, i);
  return o;
}

TEST(Blocks, Effects) {
  // This shadow asks for the global light (uglg) and also gives an angle of its own, 90. The
  // resource below says 45, so the angle read shows which of the two was used.
  const Bytes sombra = objc(descriptor("DrSh", {{"enab", boolean(true)},
                                                {"Md  ", enumerated("BlnM", "Mltp")},
                                                {"Clr ", rgb(1, 2, 3)},
                                                {"Opct", untf("#Prc", 75)},
                                                {"uglg", boolean(true)},
                                                {"lagl", untf("#Ang", 90)},
                                                {"Dstn", untf("#Pxl", 5)},
                                                {"Ckmt", untf("#Prc", 20)},
                                                {"blur", untf("#Pxl", 8)}}));
  // The paint type is a gradient (GrFl), which is why the stroke is expected with solid false.
  const Bytes trazo = objc(descriptor("FrFX", {{"enab", boolean(true)},
                                               {"Styl", enumerated("FStl", "InsF")},
                                               {"PntT", enumerated("FrFl", "GrFl")},
                                               {"Sz  ", untf("#Pxl", 3)}}));
  // Switched off, so it must not show up among the effects read.
  const Bytes apagado = objc(descriptor("IrSh", {{"enab", boolean(false)}}));
  const Bytes bisel = objc(descriptor("ebbl", {{"enab", boolean(true)}, {"Md  ", enumerated("BlnM", "raro")}}));
  // Four effects are expected from this block: two shadows from the list, the stroke and the
  // bevel, with the disabled inner shadow dropped. The scale of 200 % doubles lengths, so distance
  // 5 becomes 10 and size 8 becomes 16, while the spread of 20 % stays 0.2.
  File f = one_layer(lfx2({{"Scl ", untf("#Prc", 200)},
                           {"masterFXSwitch", boolean(true)},
                           {"dropShadowMulti", vlls({sombra, sombra})},
                           {"FrFX", trazo},
                           {"IrSh", apagado},
                           {"ebbl", bisel}}));
  // An image resource: signature, identifier, an empty name padded to two bytes, the data length
  // and the 32-bit angle.
  Bytes angulo;  // the global light at 45°
  text(angulo, "8BIM");
  be(angulo, 0x040D, 2);
  be(angulo, 0, 2);
  be(angulo, 4, 4);
  be(angulo, 45, 4);
  f.resources = angulo;
  const auto l = read_one(f);
  using Kind = platform::psd::Effect::Kind;
  ASSERT_EQ(l.effects.size(), 4u);
  EXPECT_EQ(l.effects[0].kind, Kind::DropShadow);
  EXPECT_EQ(l.effects[1].kind, Kind::DropShadow);
  // Descriptors and layer records name blend modes differently: Mltp in the descriptor must come
  // out as the record key, with its trailing space.
  EXPECT_EQ(l.effects[0].blend_key, "mul ");
  EXPECT_DOUBLE_EQ(l.effects[0].opacity, 0.75);
  EXPECT_DOUBLE_EQ(l.effects[0].angle, 45);  // the global one
  EXPECT_DOUBLE_EQ(l.effects[0].distance, 10);  // scaled by 200 %
  EXPECT_DOUBLE_EQ(l.effects[0].size, 16);
  EXPECT_DOUBLE_EQ(l.effects[0].spread, 0.2);
  EXPECT_DOUBLE_EQ(l.effects[0].color.b, 3);
  EXPECT_EQ(l.effects[2].kind, Kind::Stroke);
  EXPECT_EQ(l.effects[2].position, platform::psd::Effect::StrokePosition::Inside);
  EXPECT_FALSE(l.effects[2].solid);
  // An effect of a kind without its own enumerator is kept as Other along with its key, so it is
  // not lost silently.
  EXPECT_EQ(l.effects[3].kind, Kind::Other);
  EXPECT_EQ(l.effects[3].key, "ebbl");
  EXPECT_EQ(l.effects[3].blend_key, "");  // a mode we do not know

  // A group's record carries effects too.
  File g;
  // Records run from the bottom of the stack up: the closing marker (3) comes first, then the
  // contents, and the group's own record (1) last. That is why the effects are attached to the
  // back of the list.
  g.layers.push_back(group_record(3, "</Layer group>"));
  g.layers.push_back(raw_layer(0, 0, 1, 1, {{0, 1}, {1, 2}, {2, 3}}));
  g.layers.push_back(group_record(1, "grupo", "pass"));
  append(g.layers.back().blocks, lfx2({{"FrFX", objc(descriptor("FrFX", {{"enab", boolean(true)}}))}}));
  const auto gd = platform::psd::read(build(g));
  ASSERT_TRUE(gd) << gd.error().message();
  ASSERT_EQ(gd->groups.size(), 1u);
  ASSERT_EQ(gd->groups[0].effects.size(), 1u);
  EXPECT_EQ(gd->groups[0].effects[0].kind, Kind::Stroke);

  // A group with only the old effects block: its drop shadow is read, not lost.
  Bytes viejo;
  // The old block starts with a 16-bit version and a 16-bit count of effects; each effect then has
  // a signature, a key, a length and its body.
  be(viejo, 0, 2);
  be(viejo, 1, 2);
  text(viejo, "8BIM");
  text(viejo, "dsdw");
  Bytes dsdw(51, 0);
  // The numbers are 32-bit with the high byte first, so setting the last byte of each field is
  // enough: bytes 16 to 19 hold the distance, and 4 in byte 19 reads back as 4.
  dsdw[7] = 4;     // blur
  dsdw[15] = 120;  // angle
  dsdw[19] = 4;    // distance
  std::copy_n("8BIMnorm", 8, dsdw.begin() + 30);
  dsdw[38] = 1;    // enabled
  dsdw[40] = 255;  // opacity
  be(viejo, dsdw.size(), 4);
  append(viejo, dsdw);
  File gv;
  gv.layers.push_back(group_record(3, "</Layer group>"));
  gv.layers.push_back(raw_layer(0, 0, 1, 1, {{0, 1}, {1, 2}, {2, 3}}));
  gv.layers.push_back(group_record(1, "grupo", "norm"));
  append(gv.layers.back().blocks, block("lrFX", viejo));
  const auto gvd = platform::psd::read(build(gv));
  ASSERT_TRUE(gvd) << gvd.error().message();
  ASSERT_EQ(gvd->groups.at(0).effects.size(), 1u);
  EXPECT_EQ(gvd->groups[0].effects[0].kind, Kind::DropShadow);
  EXPECT_DOUBLE_EQ(gvd->groups[0].effects[0].distance, 4);

  // The master switch off: nothing draws.
  const auto off = read_one(one_layer(lfx2({{"masterFXSwitch", boolean(false)}, {"FrFX", trazo}})));
  EXPECT_TRUE(off.effects.empty());
  // Cut short: the block is left out.
  File corto = one_layer({});
  // The length is corrected after the cut so that the block still ends where it says and only the
  // descriptor inside is short. The header takes 12 bytes, with the length in bytes 8 to 11. Only
  // the low byte is rewritten, so the cut must not carry the length across a multiple of 256.
  Bytes b = lfx2({{"FrFX", trazo}});
  b.resize(b.size() - 5);
  b[11] = static_cast<std::uint8_t>(b.size() - 12);  // its length as it now is
  corto.layers[0].blocks = b;
  EXPECT_TRUE(read_one(corto).effects.empty());
}

// An effect's colour picked in Lab (D50): sRGB red, a mid grey and white, within a level.
TEST(Blocks, LabColourOfAnEffect) {
  // The first three numbers are the Lab input, the other three the expected sRGB levels.
  struct Caso {
    double l, a, b;
    double r, g, bl;
  };
  // For the grey, L 53.39 gives a luminance of (69.39 / 116)³ ≈ 0.214, which the sRGB curve turns
  // into about 127.5, within the tolerance of 128.
  for (const Caso& c : {Caso{54.29, 80.80, 69.89, 255, 0, 0}, Caso{53.39, 0, 0, 128, 128, 128},
                        Caso{100, 0, 0, 255, 255, 255}}) {
    const Bytes lab = objc(descriptor("LbCl", {{"Lmnc", doub(c.l)}, {"A   ", doub(c.a)}, {"B   ", doub(c.b)}}));
    const auto l = read_one(one_layer(lfx2({{"SoFi", objc(descriptor("SoFi", {{"enab", boolean(true)},
                                                                               {"Md  ", enumerated("BlnM", "Nrml")},
                                                                               {"Clr ", lab}}))}})));
    ASSERT_EQ(l.effects.size(), 1u);
    EXPECT_EQ(l.effects[0].blend_key, "norm");  // read, so drawn
    EXPECT_NEAR(l.effects[0].color.r, c.r, 1.5) << c.l;
    EXPECT_NEAR(l.effects[0].color.g, c.g, 1.5) << c.l;
    EXPECT_NEAR(l.effects[0].color.b, c.bl, 1.5) << c.l;
  }
}

TEST(Blocks, ShapeStroke) {
  // The stroke's paint is an object nested in the style, and a solid one here: both the solid flag
  // and the colour 9, 8, 7 must come from it.
  const Bytes contenido = objc(descriptor("solidColorLayer", {{"Clr ", rgb(9, 8, 7)}}));
  // Stroke and fill get opposite switches, so reading one in place of the other fails the test.
  // The opacity of 40 % is expected as the fraction 0.4.
  const auto l = read_one(one_layer(block(
      "vstk", versioned(descriptor("strokeStyle", {{"strokeEnabled", boolean(true)},
                                                    {"fillEnabled", boolean(false)},
                                                    {"strokeStyleLineWidth", untf("#Pxl", 3.5)},
                                                    {"strokeStyleLineAlignment",
                                                     enumerated("strokeStyleLineAlignment", "strokeStyleAlignOutside")},
                                                    {"strokeStyleLineJoinType",
                                                     enumerated("strokeStyleLineJoinType", "strokeStyleBevelJoin")},
                                                    {"strokeStyleOpacity", untf("#Prc", 40)},
                                                    {"strokeStyleContent", contenido}})))));
  ASSERT_TRUE(l.shape_stroke);
  const auto& s = *l.shape_stroke;
  EXPECT_TRUE(s.stroke_enabled);
  EXPECT_FALSE(s.fill_enabled);
  EXPECT_DOUBLE_EQ(s.width, 3.5);
  EXPECT_EQ(s.alignment, platform::psd::ShapeStroke::Alignment::Outside);
  EXPECT_EQ(s.join, platform::psd::ShapeStroke::Join::Bevel);
  EXPECT_DOUBLE_EQ(s.opacity, 0.4);
  EXPECT_TRUE(s.solid);
  EXPECT_DOUBLE_EQ(s.color.r, 9);
}

// Malformed content blocks are left out; the rest of the file reads.
TEST(Blocks, HostileBlocksAreIgnored) {
  const Bytes good = descriptor("null", {{"Clr ", rgb(1, 2, 3)}});
  // Forty wrappers around a colour, and one more where the case is built, go past the depth the
  // reader accepts. Without a bound, recursion would grow with the file.
  Bytes deep = rgb(1, 2, 3);
  for (int i = 0; i < 40; ++i) deep = objc(descriptor("null", {{"Clr ", deep}}));
  // A descriptor with an empty name and a class, then a count of 4294967295 items with none behind
  // it.
  Bytes huge_count;
  be(huge_count, 0, 4);
  id(huge_count, "null");
  be(huge_count, 0xFFFFFFFFu, 4);
  Bytes huge_text = descriptor("null", {{"Nm  ", [] {
                                           Bytes o;
                                           text(o, "TEXT");
                                           be(o, 0x7FFFFFFFu, 4);
                                           return o;
                                         }()}});
  // A value of an unknown kind has no known length, so the reader cannot step over it to the next
  // item and has to give up the whole block.
  Bytes unknown = descriptor("null", {{"Clr ", [] {
                                         Bytes o;
                                         text(o, "zzzz");
                                         return o;
                                       }()}});
  // Unlike the damaged blocks, this one is well formed: the fill must be kept and only the bad
  // component replaced.
  Bytes nan_colour = descriptor("null", {{"Clr ", rgb(std::numeric_limits<double>::quiet_NaN(), 2, 3)}});
  struct Case {
    const char* what;
    Bytes block;
    bool fill;
  };
  // The good block is the control: it shows that the others lose their fill because of their
  // damage and not because of how they are wrapped.
  const std::vector<Case> cases = {
      {"good", block("SoCo", versioned(good)), true},
      {"cut short", block("SoCo", [&] { Bytes o = versioned(good); o.resize(o.size() - 3); return o; }()), false},
      {"wrong version", block("SoCo", [&] { Bytes o = versioned(good); o[3] = 17; return o; }()), false},
      {"nested past the bound", block("SoCo", versioned(descriptor("null", {{"Clr ", deep}}))), false},
      {"count past the end", block("SoCo", versioned(huge_count)), false},
      {"text past the end", block("SoCo", versioned(huge_text)), false},
      {"unknown value kind", block("SoCo", versioned(unknown)), false},
      {"colour not a number", block("SoCo", versioned(nan_colour)), true},
      {"vector mask too short", block("vmsk", {0, 0, 0, 3}), false},
      {"old effects cut short", block("lrFX", {0, 0, 0, 2, '8', 'B', 'I', 'M', 'd', 's', 'd', 'w', 0, 0, 0, 51}), false},
      {"old effects, an effect too short", block("lrFX", {0, 0, 0, 1, '8', 'B', 'I', 'M', 'd', 's', 'd', 'w', 0, 0, 0, 2, 0, 0}), false},
      {"vector mask of another version", block("vmsk", Bytes(8, 1)), false},
  };
  for (const Case& c : cases) {
    const auto doc = platform::psd::read(build(one_layer(c.block)));
    ASSERT_TRUE(doc) << c.what << ": " << doc.error().message();
    // The range checks below would also fail if a NaN came through, since a comparison with NaN is
    // false.
    EXPECT_EQ(doc->layers[0].fill.has_value(), c.fill) << c.what;
    if (doc->layers[0].fill) {
      EXPECT_GE(doc->layers[0].fill->color.r, 0) << c.what;  // a NaN becomes 0
      EXPECT_LE(doc->layers[0].fill->color.r, 255) << c.what;
    }
    EXPECT_FALSE(doc->layers[0].vector_mask) << c.what;
    EXPECT_TRUE(doc->layers[0].effects.empty()) << c.what;
  }
}

}  // namespace
