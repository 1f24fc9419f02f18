// Files written by ImageMagick, GIMP and psd-tools (tests/data/make_fixtures.sh), checked against
// what psd-tools reads from the same files (tests/data/manifest.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "data_file.hpp"
#include "platform/psd.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::psd::Document;

// A lone "-" means no bytes. Otherwise two digits make one byte, so "0aff" gives {10, 255}; the
// bound i + 1 < size drops an odd last digit instead of reading half a pair.
Bytes unhex(const std::string& h) {
  Bytes out;
  if (h == "-") return out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}
// Names travel as hex because the manifest is split on whitespace: a space inside a name would
// otherwise shift the fields after it.
std::string unhex_text(const std::string& h) {
  Bytes b = unhex(h);
  return std::string(b.begin(), b.end());
}
// Blend keys are four characters and may end in a space, which >> would swallow; the manifest
// writes it as an underscore, so "mul_" becomes "mul ".
std::string key_of(std::string k) {
  for (char& c : k) c = c == '_' ? ' ' : c;
  return k;
}

struct ExpectedMask {
  platform::psd::Rect rect;
  int default_color = 0;
  Bytes plane;
};
// `group` holds the name of the enclosing group, or "-" at the top level, the same form
// group_name() gives for the document read.
struct ExpectedLayer {
  std::string name, key, group;
  int opacity = 0;
  bool visible = false, clipped = false;
  platform::psd::Rect rect;
  // Keyed by channel id, so the comparison does not depend on the order in which the channels are
  // stored.
  std::map<int, Bytes> channels;
  std::optional<ExpectedMask> mask;
};
struct ExpectedGroup {
  std::string key, parent;
  int opacity = 0;
  bool visible = false;
};
struct Expected {
  std::string file, mode;
  std::uint32_t width = 0, height = 0, depth = 0;
  std::vector<ExpectedLayer> layers;
  // Keyed by group name, so group names must be unique within a fixture: a second one would
  // replace the first and the counts would differ.
  std::map<std::string, ExpectedGroup> groups;
  std::vector<Bytes> merged;
  // Index into `merged` of the plane that holds alpha; empty when the merged image is expected to
  // be opaque.
  std::optional<int> alpha;
};

// Reads the manifest one line at a time, the first word choosing the kind. Lines carry no
// reference to their owner: "channel" and "mask" go to the last layer, the rest to the last file,
// so a "file" line must come first and a layer must precede its planes. A manifest that cannot be
// opened gives an empty list, which the count check in the test catches.
std::vector<Expected> manifest() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/manifest.txt");
  std::vector<Expected> files;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "file") {
      files.emplace_back();
      s >> files.back().file >> files.back().width >> files.back().height >> files.back().depth >>
          files.back().mode;
      continue;
    }
    Expected& f = files.back();
    if (kind == "layer") {
      ExpectedLayer l;
      std::string index, name, key, group;
      // The fields are positional. The two flags are extracted as bool, which accepts just 0 or 1;
      // anything else puts the stream in a failed state and leaves the later fields unread.
      s >> index >> name >> key >> l.opacity >> l.visible >> l.clipped >> l.rect.top >> l.rect.left >>
          l.rect.bottom >> l.rect.right >> group;
      l.name = unhex_text(name);
      l.key = key_of(key);
      // "-" is kept as it is, since unhex() would turn it into an empty string and it would no
      // longer match what group_name() returns.
      l.group = group == "-" ? "-" : unhex_text(group);
      f.layers.push_back(std::move(l));
    } else if (kind == "channel") {
      int id;
      std::string plane;
      s >> id >> plane;
      f.layers.back().channels[id] = unhex(plane);
    } else if (kind == "mask") {
      ExpectedMask m;
      std::string plane;
      s >> m.rect.top >> m.rect.left >> m.rect.bottom >> m.rect.right >> m.default_color >> plane;
      m.plane = unhex(plane);
      f.layers.back().mask = std::move(m);
    } else if (kind == "group") {
      std::string name, key, parent;
      ExpectedGroup g;
      s >> name >> key >> g.opacity >> g.visible >> parent;
      g.key = key_of(key);
      g.parent = parent == "-" ? "-" : unhex_text(parent);
      f.groups[unhex_text(name)] = g;
    } else if (kind == "merged") {
      int i;
      std::string plane;
      s >> i >> plane;
      // The index is read only to step over it; planes are stored in line order, so the lines must
      // come in ascending index for `alpha` to pick the right one.
      f.merged.push_back(unhex(plane));
    } else if (kind == "alpha") {
      std::string a;
      s >> a;
      if (a != "-") f.alpha = std::stoi(a);
    }
  }
  return files;
}

// Resolves a group index to its name. A bad index is reported and yields "?" so that nothing is
// read past the end; ASSERT_LT cannot be used here because it needs a function returning void.
std::string group_name(const Document& doc, std::optional<std::uint32_t> id) {
  if (!id) return "-";
  EXPECT_LT(*id, doc.groups.size());
  return *id < doc.groups.size() ? doc.groups[*id].name : "?";
}

void expect_rect(const platform::psd::Rect& a, const platform::psd::Rect& b) {
  EXPECT_EQ(a.top, b.top);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.bottom, b.bottom);
  EXPECT_EQ(a.right, b.right);
}

TEST(Fixtures, EveryFileReadsAsPsdToolsReadsIt) {
  const auto files = manifest();
  // Without this count, an empty manifest would skip the loop and the test would pass having
  // compared nothing.
  ASSERT_EQ(files.size(), 11u);
  for (const Expected& e : files) {
    SCOPED_TRACE(e.file);
    const auto doc = platform::psd::read(load(e.file));
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->width, e.width);
    EXPECT_EQ(doc->height, e.height);
    EXPECT_EQ(doc->depth, e.depth);
    EXPECT_EQ(doc->mode == platform::psd::ColorMode::Rgb ? "rgb" : "gray", e.mode);

    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(doc->layers.size(), e.layers.size());
    for (std::size_t i = 0; i < e.layers.size(); ++i) {
      const auto& got = doc->layers[i];
      const auto& want = e.layers[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.blend_key, want.key);
      EXPECT_EQ(got.opacity, want.opacity);
      EXPECT_EQ(got.visible, want.visible);
      EXPECT_EQ(got.clipped, want.clipped);
      expect_rect(got.rect, want.rect);
      EXPECT_EQ(group_name(*doc, got.group), want.group);
      std::map<int, Bytes> channels;
      for (const auto& ch : got.channels) channels[ch.id] = ch.plane;
      EXPECT_EQ(channels, want.channels);
      ASSERT_EQ(got.mask.has_value(), want.mask.has_value());
      if (want.mask) {
        expect_rect(got.mask->rect, want.mask->rect);
        EXPECT_EQ(got.mask->default_color, want.mask->default_color);
        EXPECT_EQ(got.mask->plane, want.mask->plane);
      }
    }

    ASSERT_EQ(doc->groups.size(), e.groups.size());
    for (const auto& g : doc->groups) {
      SCOPED_TRACE(g.name);
      // Stops here on an unknown name, as at() below would throw.
      ASSERT_TRUE(e.groups.contains(g.name));
      const auto& want = e.groups.at(g.name);
      EXPECT_EQ(g.blend_key, want.key);
      EXPECT_EQ(g.opacity, want.opacity);
      EXPECT_EQ(g.visible, want.visible);
      EXPECT_EQ(group_name(*doc, g.parent), want.parent);
    }

    // Widened before multiplying, so the product is not computed in 32 bits.
    const std::size_t n = std::size_t{e.width} * e.height;
    ASSERT_EQ(doc->merged.size(), n * 4);
    const bool rgb = e.mode == "rgb";
    for (std::size_t p = 0; p < n; ++p) {
      // The merged image is interleaved RGBA while the manifest has separate planes; a grey file
      // has its plane 0 expected in all three colours. ASSERT stops at the first wrong pixel
      // instead of reporting thousands.
      for (int k = 0; k < 3; ++k) ASSERT_EQ(doc->merged[p * 4 + k], e.merged[rgb ? k : 0][p]) << p;
      ASSERT_EQ(doc->merged[p * 4 + 3], e.alpha ? e.merged[*e.alpha][p] : 255) << p;
    }
  }
}

// What the writers were asked for, beyond what psd-tools can tell.
TEST(Fixtures, WhatTheWritersWereAskedFor) {
  const auto gimp = platform::psd::read(load("gimp.psd"));
  ASSERT_TRUE(gimp);
  ASSERT_EQ(gimp->layers.back().name, "ñandú 漢字");
  EXPECT_EQ(gimp->layers.back().opacity, 102);  // 40 %
  const auto& oculta = gimp->layers[gimp->layers.size() - 2];
  EXPECT_FALSE(oculta.visible);
  EXPECT_EQ(oculta.blend_key, "mul ");

  // ImageMagick stores some keys back to front; they read as the modes it was given.
  const auto im = platform::psd::read(load("im_layers.psd"));
  ASSERT_TRUE(im);
  EXPECT_EQ(im->layers[0].blend_key, "norm");
  EXPECT_EQ(im->layers[1].blend_key, "mul ");
  EXPECT_EQ(im->layers[1].name, "verde ñ");

  // A pass-through group that psd-tools wrote closed and hidden, holding a masked layer.
  const auto pt = platform::psd::read(load("pt_features.psd"));
  ASSERT_TRUE(pt);
  ASSERT_EQ(pt->groups.size(), 1u);
  EXPECT_EQ(pt->groups[0].blend_key, "pass");
  EXPECT_FALSE(pt->groups[0].open);
  EXPECT_FALSE(pt->groups[0].visible);
  EXPECT_EQ(pt->layers[2].mask->default_color, 255);
  EXPECT_TRUE(pt->layers[1].clipped);

  const auto flat = platform::psd::read(load("pt_flat.psd"));
  ASSERT_TRUE(flat);
  EXPECT_TRUE(flat->layers.empty());
  EXPECT_TRUE(flat->groups.empty());
}

// A layer lands on the canvas at its rectangle, cut where it leaves the canvas.
TEST(Fixtures, CanvasImages) {
  const auto pt = platform::psd::read(load("pt_features.psd"));
  ASSERT_TRUE(pt);
  const auto& fuera = pt->layers[3];  // (-2, -3) to (3, 10) on 8×6; red is 4 × index
  // The layer is 13 wide and starts at row -2, column -3, so canvas (0, 0) is its row 2, column 3:
  // index 2 × 13 + 3 = 29, red 116. Canvas (7, 2) is row 4, column 10: index 62, red 248, alpha
  // 534 % 256 = 22. Bottom is exclusive, so canvas row 3 is already outside and transparent.
  const auto img = platform::psd::canvas_rgba(*pt, fuera);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->size(), 8u * 6 * 4);
  auto px = [&](const Bytes& b, int x, int y) { return b.data() + (y * 8 + x) * 4; };
  EXPECT_EQ(px(*img, 0, 0)[0], (2 * 13 + 3) * 4);
  EXPECT_EQ(px(*img, 7, 2)[0], (4 * 13 + 10) * 4 % 256);
  EXPECT_EQ(px(*img, 7, 2)[3], ((4 * 13 + 10) * 7 + 100) % 256);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(px(*img, x, 3)[3], 0);

  // Grey repeats into R, G and B; no transparency channel means opaque.
  const auto gray = platform::psd::read(load("im_gray.psd"));
  ASSERT_TRUE(gray);
  const auto& gris = gray->layers[0];
  const auto g = platform::psd::canvas_rgba(*gray, gris);
  ASSERT_TRUE(g);
  // Column 2, row 1 of an 8-wide canvas is expected to show the layer's first sample, while the
  // canvas corner lies outside the layer and keeps alpha 0.
  const std::uint8_t* p = g->data() + (1 * 8 + 2) * 4;
  EXPECT_EQ(p[0], gris.channels[0].plane[0]);
  EXPECT_EQ(p[1], p[0]);
  EXPECT_EQ(p[2], p[0]);
  EXPECT_EQ(p[3], 255);
  EXPECT_EQ(g->data()[3], 0);
}

// The large-document variant of two fixtures holds the same documents: it reads to the same
// layers, groups, masks and merged image as its PSD twin.
TEST(Fixtures, PsbReadsAsItsPsdTwin) {
  for (const char* base : {"pt_features", "pt_gray16"}) {
    SCOPED_TRACE(base);
    const auto psd = platform::psd::read(load(std::string(base) + ".psd"));
    const auto psb = platform::psd::read(load(std::string(base) + ".psb"));
    ASSERT_TRUE(psd) << psd.error().message();
    ASSERT_TRUE(psb) << psb.error().message();
    EXPECT_EQ(psb->width, psd->width);
    EXPECT_EQ(psb->depth, psd->depth);
    EXPECT_EQ(psb->merged, psd->merged);
    ASSERT_EQ(psb->layers.size(), psd->layers.size());
    ASSERT_EQ(psb->groups.size(), psd->groups.size());
    for (std::size_t i = 0; i < psd->layers.size(); ++i) {
      const auto& a = psb->layers[i];
      const auto& b = psd->layers[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.blend_key, b.blend_key);
      // Group indices are compared directly, so both variants must list their groups in the same
      // order.
      EXPECT_EQ(a.group, b.group);
      expect_rect(a.rect, b.rect);
      ASSERT_EQ(a.channels.size(), b.channels.size());
      for (std::size_t k = 0; k < a.channels.size(); ++k) EXPECT_EQ(a.channels[k].plane, b.channels[k].plane);
      ASSERT_EQ(a.mask.has_value(), b.mask.has_value());
      if (a.mask) {
        EXPECT_EQ(a.mask->plane, b.mask->plane);
      }
    }
  }
}

}  // namespace
