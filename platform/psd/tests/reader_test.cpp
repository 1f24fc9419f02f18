// The reader on hand-made files: broken and hostile ones, groups from balanced and unbalanced
// dividers, names, keys and the merged image's transparency.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/psd.hpp"
#include "psd_builder.hpp"

namespace {

using namespace psd_test;
using platform::psd::Document;
using platform::psd::Limits;
using testing::HasSubstr;

std::string error_of(const Bytes& file, const Limits& limits = {}) {
  const auto doc = platform::psd::read(file, limits);
  return doc ? "(leído)" : doc.error().message();
}

File one_layer() {
  File f;
  f.layers.push_back(raw_layer(0, 0, 2, 2, {{0, 10}, {1, 20}, {2, 30}, {-1, 40}}));
  return f;
}

TEST(Reader, SmallFileReads) {
  const auto doc = platform::psd::read(build(one_layer()));
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->layers.size(), 1u);
  EXPECT_EQ(doc->layers[0].name, "capa");
  ASSERT_EQ(doc->layers[0].channels.size(), 4u);
  EXPECT_EQ(doc->layers[0].channels[3].plane, (Bytes{40, 40, 40, 40}));
  EXPECT_EQ(doc->merged, (Bytes{7, 7, 7, 255, 7, 7, 7, 255, 7, 7, 7, 255, 7, 7, 7, 255}));
}

// The layout of the editor's own PSD export, written out by hand: full-canvas raw channels,
// flags 0x08 (0x0A hidden), the UTF-8 name padded to four bytes and no Unicode block, and a
// merged image of three raw planes.
TEST(Reader, ReadsTheEditorsExportLayout) {
  Bytes f;
  text(f, "8BPS");
  be(f, 1, 2);
  be(f, 0, 6);
  be(f, 3, 2);
  be(f, 1, 4);  // height
  be(f, 2, 4);  // width
  be(f, 8, 2);
  be(f, 3, 2);
  be(f, 0, 4);
  be(f, 0, 4);
  struct Out {
    std::string key, name;
    std::uint8_t opacity, flags;
  };
  const Out outs[] = {{"norm", "abc", 255, 0x08}, {"mul ", "sombra ñ", 128, 0x0A}};
  Bytes records, channels;
  for (const Out& o : outs) {
    for (std::uint32_t v : {0u, 0u, 1u, 2u}) be(records, v, 4);
    be(records, 4, 2);
    for (std::int16_t id : {0, 1, 2, -1}) {
      be(records, static_cast<std::uint16_t>(id), 2);
      be(records, 2 + 2, 4);
    }
    text(records, "8BIM");
    text(records, o.key);
    records.push_back(o.opacity);
    records.push_back(0);
    records.push_back(o.flags);
    records.push_back(0);
    const std::size_t padded = (1 + o.name.size() + 3) / 4 * 4;
    be(records, 8 + padded, 4);
    be(records, 0, 4);
    be(records, 0, 4);
    records.push_back(static_cast<std::uint8_t>(o.name.size()));
    text(records, o.name);
    records.insert(records.end(), padded - 1 - o.name.size(), 0);
    for (std::uint8_t v : {200, 100, 50, 255}) {
      be(channels, 0, 2);
      channels.insert(channels.end(), 2, static_cast<std::uint8_t>(v - o.opacity % 7));
    }
  }
  const std::size_t info = 2 + records.size() + channels.size();
  be(f, 4 + info + 4, 4);
  be(f, info, 4);
  be(f, 2, 2);
  append(f, records);
  append(f, channels);
  be(f, 0, 4);
  be(f, 0, 2);
  for (std::uint8_t v : {9, 8, 7}) f.insert(f.end(), 2, v);

  const auto doc = platform::psd::read(f);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->layers.size(), 2u);
  EXPECT_EQ(doc->layers[0].name, "abc");
  EXPECT_EQ(doc->layers[1].name, "sombra ñ");
  EXPECT_EQ(doc->layers[1].blend_key, "mul ");
  EXPECT_EQ(doc->layers[1].opacity, 128);
  EXPECT_TRUE(doc->layers[0].visible);
  EXPECT_FALSE(doc->layers[1].visible);
  const auto img = platform::psd::canvas_rgba(*doc, doc->layers[1]);
  ASSERT_TRUE(img);
  EXPECT_EQ(*img, (Bytes{200 - 2, 100 - 2, 50 - 2, 255 - 2, 200 - 2, 100 - 2, 50 - 2, 255 - 2}));
  EXPECT_EQ(doc->merged, (Bytes{9, 8, 7, 255, 9, 8, 7, 255}));
}

struct Broken {
  const char* what;
  std::function<void(File&)> make;
  const char* text;
};

TEST(Reader, BrokenFilesGiveTheirReason) {
  const Broken cases[] = {
      {"another signature", [](File& f) { f.signature = "8BPX"; }, "8BPS"},
      {"version 3", [](File& f) { f.version = 3; }, "versión 3 desconocida"},
      {"no channels", [](File& f) { f.channels = 0; }, "0 canales"},
      {"57 channels", [](File& f) { f.channels = 57; }, "57 canales"},
      {"zero width", [](File& f) { f.width = 0; }, "lienzo degenerado: 0×2"},
      {"a side over 30000", [](File& f) { f.width = 30001; }, "30000 píxeles por lado"},
      {"over 2^28 pixels",
       [](File& f) { f.width = f.height = 30000; f.image_data = false; }, "268435456 píxeles"},
      {"2-bit samples", [](File& f) { f.depth = 2; }, "profundidad de 2 bits no soportada"},
      {"Lab in floating point", [](File& f) { f.mode = 9; f.depth = 32; }, "modo de color Lab a 32 bits no soportado"},
      {"RGB in two channels", [](File& f) { f.channels = 2; }, "no bastan"},
      {"resources longer than the file", [](File& f) { f.resources_length = 1000; }, "recursos de imagen"},
      {"layer section longer than the file",
       [](File& f) { f.section_length = 100000; }, "información de capas y máscaras"},
      {"layer info longer than its section",
       [](File& f) { f.layer_info_length = 5000; }, "información de capas: se necesitan 5000"},
      {"more records than stored", [](File& f) { f.count = 3; }, "capa 1"},
      {"extra data longer than the record",
       [](File& f) { f.layers[0].extra_length = 4000; }, "capa 0, datos extra"},
      {"channel longer than what is left",
       [](File& f) { f.layers[0].channels[2].length = 900; }, "el canal 2 declara 900"},
      {"57 layer channels",
       [](File& f) { f.layers[0].channels.resize(57, {0, 0, Bytes(4, 0)}); }, "tiene 57 canales (máximo 56)"},
      {"bottom above top",
       [](File& f) { f.layers[0].top = 3; }, "rectángulo invertido (3, 0, 2, 2)"},
      {"right left of left",
       [](File& f) { f.layers[0].left = 5; f.layers[0].right = -5; }, "rectángulo invertido"},
      {"unknown compression",
       [](File& f) { f.layers[0].channels[0].compression = 9; }, "compresión 9"},
      {"channel without its code",
       [](File& f) { f.layers[0].channels[0].length = 1; }, "no tiene datos"},
      {"missing blend signature", [](File& f) { f.layers[0].signature = "XXXX"; }, "falta la firma de mezcla"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File f = one_layer();
    c.make(f);
    const Bytes file = build(f);
    EXPECT_THAT(error_of(file), HasSubstr(c.text));
    // The header's own faults are found from its 26 bytes alone, with the reader's words.
    const std::span<const std::uint8_t> cabeza(file.data(), std::min(file.size(), platform::psd::kHeaderBytes));
    const auto h = platform::psd::check_header(cabeza);
    // The first ten cases are the header's.
    const bool de_cabecera = &c - cases < 10;
    if (de_cabecera) {
      ASSERT_FALSE(h);
      EXPECT_THAT(h.error().text, HasSubstr(c.text));
    } else {
      EXPECT_TRUE(h) << h.error().text;
    }
  }
  EXPECT_TRUE(platform::psd::check_header(build(one_layer())));
  const Bytes entero = build(one_layer());
  EXPECT_FALSE(platform::psd::check_header(std::span(entero).first(25)));
}

// Sizes are weighed before any plane is allocated: these files are a few hundred bytes.
TEST(Reader, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  File big;
  big.width = big.height = 16384;  // exactly 2^28 pixels: allowed as a canvas
  big.image_data = false;
  for (int i = 0; i < 8; ++i) {
    Lay l{0, 0, 16384, 16384};
    for (std::int16_t id : {0, 1, 2, -1}) l.channels.push_back({id, 1, {}});  // RLE, no rows
    big.layers.push_back(l);
  }
  EXPECT_THAT(error_of(build(big)), HasSubstr("el documento necesita"));

  // A 30000×30000 canvas with many layers stops at the canvas size already.
  File wide = big;
  wide.width = wide.height = 30000;
  EXPECT_THAT(error_of(build(wide)), HasSubstr("píxeles"));

  // Rectangles at the extremes of 32 bits neither overflow nor pass.
  File extreme = one_layer();
  extreme.layers[0] = Lay{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  extreme.layers[0].channels.push_back({0, 1, {}});
  EXPECT_THAT(error_of(build(extreme)), HasSubstr("el documento necesita"));

  // The budget is the caller's to set.
  Limits tight;
  tight.max_bytes = 2 * 2 * 4 * 2 + 4 * 4;  // merged, one canvas image, four planes
  EXPECT_EQ(error_of(build(one_layer()), tight), "(leído)");
  tight.max_bytes -= 1;
  EXPECT_THAT(error_of(build(one_layer()), tight), HasSubstr("necesita 48 bytes en memoria y el límite es 47"));
}

// Every prefix of a good file is refused or, when it stops right before the image data, read
// without a merged image; none crashes (the fuzzer goes further).
TEST(Reader, EveryTruncationIsAnError) {
  std::vector<Bytes> files = {build(one_layer())};
  for (const char* name : {"gimp.psd", "pt_features.psd", "im_layers16.psd", "pt_gray16.psd", "pt_features.psb",
                           "im_indexed.psd", "pt_bitmap.psd", "pt_duotone.psd"}) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const Bytes& file : files) {
    ASSERT_TRUE(platform::psd::read(file));
    for (std::size_t n = 0; n < file.size(); ++n) {
      const auto doc = platform::psd::read(std::span(file).first(n));
      if (doc) {
        EXPECT_TRUE(doc->merged.empty()) << n;
      }
    }
  }
}

// ---- groups ------------------------------------------------------------------------------

struct Tree {
  std::vector<std::string> layer_groups;  // per layer: its group's name, "-" at the root
  std::vector<std::string> groups;        // per group: "name<parent"
};

Tree tree_of(const Document& d) {
  Tree t;
  auto name = [&](std::optional<std::uint32_t> id) { return id ? d.groups.at(*id).name : std::string("-"); };
  for (const auto& l : d.layers) t.layer_groups.push_back(name(l.group));
  for (std::size_t i = 0; i < d.groups.size(); ++i) {
    EXPECT_EQ(d.groups[i].id, i);
    t.groups.push_back(d.groups[i].name + "<" + name(d.groups[i].parent));
  }
  return t;
}

Lay px(const char* name) { return raw_layer(0, 0, 1, 1, {{0, 1}}, name); }
Lay divider() { return group_record(3, "</Layer group>"); }
Lay folder(const char* name) { return group_record(1, name); }

TEST(Reader, GroupsFromDividersBalancedOrNot) {
  struct {
    const char* what;
    std::vector<Lay> records;  // bottom first
    std::vector<std::string> layer_groups;
    std::vector<std::string> groups;
  } const cases[] = {
      {"nested", {px("a"), divider(), px("b"), divider(), px("c"), folder("in"), px("d"), folder("out"), px("e")},
       {"-", "out", "in", "out", "-"}, {"out<-", "in<out"}},
      {"empty group", {px("a"), divider(), folder("vacío"), px("b")}, {"-", "-"}, {"vacío<-"}},
      {"divider never closed", {divider(), px("a"), px("b")}, {"-", "-"}, {}},
      {"outer never closed", {divider(), divider(), px("a"), folder("in"), px("b")}, {"in", "-"}, {"in<-"}},
      {"group record without divider", {px("a"), folder("suelto"), px("b")}, {"-", "-"}, {"suelto<-"}},
      {"one divider, two records", {divider(), px("a"), folder("g1"), folder("g2")}, {"g1"}, {"g1<-", "g2<-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File f;
    f.layers = c.records;
    const auto doc = platform::psd::read(build(f));
    ASSERT_TRUE(doc) << doc.error().message();
    const Tree t = tree_of(*doc);
    EXPECT_EQ(t.layer_groups, c.layer_groups);
    EXPECT_EQ(t.groups, c.groups);
  }
}

TEST(Reader, GroupNestingIsBounded) {
  auto nested = [](int depth) {
    File f;
    for (int i = 0; i < depth; ++i) f.layers.push_back(divider());
    f.layers.push_back(px("fondo"));
    for (int i = 0; i < depth; ++i) f.layers.push_back(folder("g"));
    return build(f);
  };
  const auto ok = platform::psd::read(nested(256));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->groups.size(), 256u);
  EXPECT_EQ(ok->groups.back().parent, 254u);
  EXPECT_THAT(error_of(nested(257)), HasSubstr("más de 256 niveles"));
}

TEST(Reader, GroupRecordsGiveTheGroupsAttributes) {
  File f;
  Lay closed = group_record(2, "cerrado", "pass");
  closed.key = "norm";
  closed.opacity = 77;
  closed.flags = 0x02;
  Lay nested_key = group_record(1, "lsdk", "mul ");
  nested_key.blocks = section(1, "mul ", "lsdk");
  f.layers = {divider(), px("a"), closed, divider(), nested_key, px("b")};
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->groups.size(), 2u);
  EXPECT_EQ(doc->groups[0].blend_key, "pass");
  EXPECT_EQ(doc->groups[0].opacity, 77);
  EXPECT_FALSE(doc->groups[0].visible);
  EXPECT_FALSE(doc->groups[0].open);
  EXPECT_EQ(doc->groups[1].blend_key, "mul ");
  EXPECT_TRUE(doc->groups[1].open);
  EXPECT_EQ(doc->layers.size(), 2u);
}

// ---- names, keys, flags -------------------------------------------------------------------

TEST(Reader, Names) {
  struct {
    const char* what;
    std::string legacy;
    Bytes blocks;
    std::string name;
  } const cases[] = {
      {"Unicode name wins", "abc", luni(u"árbol"), "árbol"},
      {"surrogate pair", "x", luni(u"\U0001F600!"), "\xF0\x9F\x98\x80!"},
      {"lone surrogate", "x", luni(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b"},
      {"trailing NULs dropped", "x", luni(std::u16string{u'o', u'k', 0, 0}), "ok"},
      {"count past the block: legacy name", "viejo", luni(u"ab", 40), "viejo"},
      {"legacy UTF-8", "ñandú", {}, "ñandú"},
      {"legacy cut inside a character", "a\xC3", {}, "a"},
      {"legacy cut inside a character after NULs", std::string("a\0\xE5", 3), {}, "a"},
      {"legacy Latin-1", "ni\xF1o", {}, "niño"},
      {"legacy trailing NULs dropped", std::string("ok\0\0", 4), {}, "ok"},
      {"legacy NULs alone: no name", std::string(3, '\0'), {}, ""},
      {"no name", "", {}, ""},
      {"longest legacy name", std::string(300, 'x'), {}, std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File f = one_layer();
    f.layers[0].name = c.legacy;
    f.layers[0].blocks = c.blocks;
    const auto doc = platform::psd::read(build(f));
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->layers[0].name, c.name);
  }
}

TEST(Reader, KeysAndFlags) {
  File f = one_layer();
  f.layers.push_back(f.layers[0]);
  f.layers.push_back(f.layers[0]);
  f.layers[0].key = "mron";  // stored back to front
  f.layers[0].flags = 0x01 | 0x02;
  f.layers[0].clipping = 1;
  f.layers[1].key = "abcd";  // unknown: kept as it is
  f.layers[2].key = "lum ";
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->layers[0].blend_key, "norm");
  EXPECT_FALSE(doc->layers[0].visible);
  EXPECT_TRUE(doc->layers[0].transparency_locked);
  EXPECT_TRUE(doc->layers[0].clipped);
  EXPECT_EQ(doc->layers[1].blend_key, "abcd");
  EXPECT_TRUE(doc->layers[1].visible);
  EXPECT_EQ(doc->layers[2].blend_key, "lum ");
  EXPECT_TRUE(platform::psd::known_blend_key("pass"));
  EXPECT_FALSE(platform::psd::known_blend_key(""));
}

TEST(Reader, MaskPlaneAndGeometry) {
  File f = one_layer();
  Bytes mask;
  for (std::int32_t v : {1, 1, 3, 2}) be(mask, static_cast<std::uint32_t>(v), 4);
  mask.push_back(255);
  mask.push_back(0x01 | 0x02);
  mask.insert(mask.end(), 2, 0);
  f.layers[0].mask = mask;
  f.layers[0].channels.push_back({-2, 0, {5, 6}});
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& m = doc->layers[0].mask;
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rect.height(), 2u);
  EXPECT_EQ(m->default_color, 255);
  EXPECT_TRUE(m->relative);
  EXPECT_TRUE(m->disabled);
  EXPECT_FALSE(m->inverted);
  EXPECT_EQ(m->plane, (Bytes{5, 6}));
  EXPECT_EQ(doc->layers[0].channels.size(), 4u);  // the mask is not a colour channel
}

Bytes mask_data(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
               std::uint8_t default_color, std::uint8_t flags) {
  Bytes m;
  for (std::int32_t v : {top, left, bottom, right}) be(m, static_cast<std::uint32_t>(v), 4);
  m.push_back(default_color);
  m.push_back(flags);
  m.insert(m.end(), 2, 0);
  return m;
}

// A group's own record carries its clipping and its mask, which a group keeps as a layer does.
TEST(Reader, GroupMaskAndClipping) {
  File f;
  f.width = 3, f.height = 2;
  Lay folder = group_record(1, "g", "norm");
  folder.clipping = 1;
  folder.mask = mask_data(0, 1, 2, 2, 255, 0x04);
  folder.channels.push_back({-2, 0, {9, 8}});
  Lay sin_pixeles = group_record(1, "h", "norm");  // geometry without a mask channel
  sin_pixeles.mask = mask_data(0, 0, 1, 1, 0, 0);
  f.layers = {group_record(3, "</Layer group>"), raw_layer(0, 0, 2, 3, {{0, 1}, {1, 2}, {2, 3}}), folder,
              group_record(3, "</Layer group>"), sin_pixeles};
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->groups.size(), 2u);
  const auto& g = doc->groups[0];
  EXPECT_TRUE(g.clipped);
  ASSERT_TRUE(g.mask);
  EXPECT_TRUE(g.mask->inverted);
  EXPECT_EQ(g.mask->plane, (Bytes{9, 8}));
  EXPECT_FALSE(doc->groups[1].clipped);
  EXPECT_FALSE(doc->groups[1].mask);

  // On the canvas: the plane inside its rectangle, the default colour around it; a rectangle
  // that reaches outside the canvas is cut.
  const auto m = platform::psd::canvas_mask(*doc, *g.mask);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (Bytes{255, 9, 255, 255, 8, 255}));
  platform::psd::Mask fuera;
  fuera.rect = {-1, 2, 1, 5};
  fuera.plane = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(*platform::psd::canvas_mask(*doc, fuera), (Bytes{0, 0, 4, 0, 0, 0}));

  // A mask's canvas is weighed with its plane: a mask of 1×1 on a 1000×1000 canvas costs a
  // mebibyte before anything is decoded.
  File big = one_layer();
  big.width = big.height = 1000;
  big.image_data = false;
  big.layers[0].mask = mask_data(0, 0, 1, 1, 0, 0);
  big.layers[0].channels.push_back({-2, 0, {7}});
  Limits tight;
  tight.max_bytes = 1000 * 1000 * 4 * 2 + 16 + 1 + 1000 * 1000;  // canvases, planes, the mask's two
  EXPECT_EQ(error_of(build(big), tight), "(leído)");
  tight.max_bytes -= 1;
  EXPECT_THAT(error_of(build(big), tight), HasSubstr("el documento necesita"));
}

// ---- merged image --------------------------------------------------------------------------

Bytes alpha_ids_resource(std::vector<std::uint32_t> ids) {
  Bytes r;
  text(r, "8BIM");
  be(r, 0x041D, 2);
  be(r, 0, 2);  // empty name, padded
  be(r, ids.size() * 4, 4);
  for (auto v : ids) be(r, v, 4);
  return r;
}

TEST(Reader, MergedTransparency) {
  struct {
    const char* what;
    std::uint16_t channels;
    std::optional<std::int16_t> count;
    Bytes resources;
    int alpha;  // which stored channel becomes alpha, -1 for opaque
  } const cases[] = {
      {"three channels", 3, {}, {}, -1},
      {"an extra channel", 4, {}, {}, 3},
      {"negative layer count", 4, std::int16_t{-1}, alpha_ids_resource({5}), 3},
      {"only saved selections", 4, {}, alpha_ids_resource({5}), -1},
      {"transparency named by its id", 5, {}, alpha_ids_resource({9, 0}), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File f = one_layer();
    f.channels = c.channels;
    f.count = c.count;
    f.resources = c.resources;
    for (std::uint16_t ch = 0; ch < c.channels; ++ch) f.merged.insert(f.merged.end(), 4, 10 + ch);
    const auto doc = platform::psd::read(build(f));
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_EQ(doc->merged.size(), 16u);
    EXPECT_EQ(doc->merged[0], 10);
    EXPECT_EQ(doc->merged[2], 12);
    EXPECT_EQ(doc->merged[3], c.alpha < 0 ? 255 : 10 + c.alpha);
  }

  File none = one_layer();
  none.image_data = false;
  const auto doc = platform::psd::read(build(none));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->merged.empty());
}

TEST(Reader, SixteenBitLayersInTheirOwnBlock) {
  File f;
  f.depth = 16;
  Lay l{0, 0, 1, 2};
  l.channels.push_back({0, 0, {0xFF, 0xFF, 0x01, 0x01}});
  l.name = "honda";
  f.section_tail = block("Lr16", layer_info({l}));
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->layers.size(), 1u);
  EXPECT_EQ(doc->layers[0].name, "honda");
  EXPECT_EQ(doc->layers[0].channels[0].plane, (Bytes{255, 1}));
}

// The large-document variant: 8-byte section, layer-info and channel lengths, 8-byte lengths
// for the blocks that have them (here the 16-bit layers' block) and 4-byte PackBits row
// lengths, in the layers and in the merged image. Its header is checked like any other.
TEST(Reader, LargeDocumentVariant) {
  // One 16-bit row of two samples as PackBits: a literal run of four bytes.
  auto rle_row = [](std::uint8_t hi0, std::uint8_t lo0, std::uint8_t hi1, std::uint8_t lo1) {
    return Bytes{3, hi0, lo0, hi1, lo1};
  };
  auto rle_plane = [&](std::uint8_t v) {  // two rows, each with a 4-byte length
    Bytes d;
    for (int y = 0; y < 2; ++y) be(d, 5, 4);
    for (int y = 0; y < 2; ++y) append(d, rle_row(v, v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 1)));
    return d;
  };
  File f;
  f.version = 2;
  f.depth = 16;
  Lay l{0, 0, 2, 2};
  for (std::int16_t id : {0, 1, 2}) l.channels.push_back({id, 1, rle_plane(static_cast<std::uint8_t>(10 * (id + 1)))});
  l.name = "grande";
  f.section_tail = block("Lr16", layer_info({l}, {}, 2), {}, true);
  f.merged_compression = 1;
  for (int ch = 0; ch < 3; ++ch)
    for (int y = 0; y < 2; ++y) be(f.merged, 5, 4);
  for (int ch = 0; ch < 3; ++ch)
    for (int y = 0; y < 2; ++y) append(f.merged, rle_row(200, 200, 100, 100));
  const Bytes file = build(f);
  EXPECT_TRUE(platform::psd::check_header(file));
  const auto doc = platform::psd::read(file);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->layers.size(), 1u);
  EXPECT_EQ(doc->layers[0].name, "grande");
  ASSERT_EQ(doc->layers[0].channels.size(), 3u);
  EXPECT_EQ(doc->layers[0].channels[0].plane, (Bytes{10, 11, 10, 11}));
  EXPECT_EQ(doc->layers[0].channels[2].plane, (Bytes{30, 31, 30, 31}));
  EXPECT_EQ(doc->merged, (Bytes{200, 200, 200, 255, 100, 100, 100, 255, 200, 200, 200, 255, 100, 100, 100, 255}));
}

}  // namespace

namespace {

// ---- odd files that still read ---------------------------------------------------------------

// A record without pixels whose rectangle is inverted (bottom -1, as one writer leaves it) is an
// empty layer; the file's other layers read as usual.
TEST(Reader, AnInvertedRectangleWithoutPixelsIsAnEmptyLayer) {
  File f = one_layer();
  Lay vacia{5, 3, -1, 3};
  for (std::int16_t id : {-1, 0, 1, 2}) vacia.channels.push_back({id, 0, {}});
  vacia.name = "vacía";
  f.layers.push_back(vacia);
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->layers.size(), 2u);
  EXPECT_EQ(doc->layers[1].rect.area(), 0u);
  EXPECT_EQ(doc->layers[1].rect.top, 5);
  EXPECT_EQ(doc->layers[1].rect.left, 3);
  const auto canvas = platform::psd::canvas_rgba(*doc, doc->layers[1]);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(*canvas, Bytes(16, 0));
  // With a channel that holds pixels the rectangle is still refused.
  f.layers[1].channels[1].data = Bytes(4, 9);
  EXPECT_THAT(error_of(build(f)), HasSubstr("capa 1: rectángulo invertido (5, 3, -1, 3)"));
}

// A merged image that does not decode is left out when the file has layers, and still refuses a
// file without them (its merged image is all it holds).
TEST(Reader, AMergedImageThatDoesNotDecodeIsLeftOutBesideLayers) {
  File f = one_layer();
  f.merged_compression = 1;
  f.merged = Bytes{0, 1};  // a row-count table far too short
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->layers.size(), 1u);
  EXPECT_TRUE(doc->merged.empty());
  f.layers.clear();
  EXPECT_THAT(error_of(build(f)), HasSubstr("imagen compuesta"));
}

// What the reader still cannot open names its mode in words, from the header alone.
TEST(Reader, ModesItCannotOpenAreNamedInWords) {
  struct Caso {
    std::uint16_t mode, depth, channels;
    const char* text;
  };
  const Caso casos[] = {
      {5, 8, 3, "modo de color 5 desconocido"},
      {2, 16, 1, "modo de color indexado a 16 bits no soportado"},
      {0, 8, 1, "modo de color mapa de bits a 8 bits no soportado"},
      {3, 1, 3, "modo de color RGB a 1 bits no soportado"},
      {4, 32, 4, "modo de color CMYK a 32 bits no soportado"},
      {7, 32, 3, "modo de color multicanal a 32 bits no soportado"},
      {8, 32, 1, "modo de color duotono a 32 bits no soportado"},
      {4, 8, 3, "3 canales no bastan para el modo de color"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.text);
    File f;
    f.mode = c.mode;
    f.depth = c.depth;
    f.channels = c.channels;
    f.image_data = false;
    const Bytes file = build(f);
    EXPECT_EQ(error_of(file), c.text);
    const auto h = platform::psd::check_header(std::span(file).first(platform::psd::kHeaderBytes));
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().text, c.text);
  }
}

// 32-bit greyscale: linear light through the sRGB curve, transparency as it is, NaN and values
// out of [0, 1] clamped.
TEST(Reader, FloatingPointGreyIsLinearLight) {
  auto floats = [](std::initializer_list<float> vs) {
    Bytes b;
    for (float v : vs) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      be(b, bits, 4);
    }
    return b;
  };
  File f;
  f.mode = 1;
  f.depth = 32;
  f.channels = 1;
  f.width = 4;
  f.height = 1;
  Lay l{0, 0, 1, 4};
  l.channels.push_back({0, 0, floats({0.0f, 0.5f, 2.0f, std::nanf("")})});
  l.channels.push_back({-1, 0, floats({1.0f, 0.5f, 0.0f, -1.0f})});
  f.layers.push_back(l);
  f.merged = floats({0.2158f, 1.0f, 0.0031308f, 0.0f});
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->layers.size(), 1u);
  ASSERT_EQ(doc->layers[0].channels.size(), 2u);
  EXPECT_EQ(doc->layers[0].channels[0].plane, (Bytes{0, 188, 255, 0}));
  EXPECT_EQ(doc->layers[0].channels[1].plane, (Bytes{255, 128, 0, 0}));
  EXPECT_EQ(doc->merged, (Bytes{128, 128, 128, 255, 255, 255, 255, 255, 10, 10, 10, 255, 0, 0, 0, 255}));
}

// Indexed colour: each index through the palette (256 reds, then greens, then blues); the
// transparent index's pixels get no alpha.
TEST(Reader, IndexedColourThroughItsPaletteAndTransparentIndex) {
  File f;
  f.mode = 2;
  f.channels = 1;
  f.width = 3;
  f.height = 1;
  f.mode_data.assign(768, 0);
  for (int i = 0; i < 256; ++i) {
    f.mode_data[i] = static_cast<std::uint8_t>(i);
    f.mode_data[256 + i] = static_cast<std::uint8_t>(255 - i);
    f.mode_data[512 + i] = 7;
  }
  Bytes res;
  text(res, "8BIM");
  be(res, 0x0417, 2);
  be(res, 0, 2);  // empty name, padded
  be(res, 2, 4);
  be(res, 5, 2);  // index 5 shows as transparent
  f.resources = res;
  f.merged = {0, 5, 200};
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->mode, platform::psd::ColorMode::Indexed);
  EXPECT_EQ(doc->merged, (Bytes{0, 255, 7, 255, 5, 250, 7, 0, 200, 55, 7, 255}));
}

}  // namespace
