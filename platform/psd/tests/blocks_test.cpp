// Tagged blocks of layer records that change the picture beyond the layer's pixels: fill
// opacity, vector masks, fill-layer settings, mask parameters and layer effects, read from
// hand-made files; the hostile ones must be refused or ignored, never read past their end.
#include <gtest/gtest.h>

#include "platform/psd.hpp"
#include "psd_builder.hpp"

namespace {

using namespace psd_test;

File one_layer(Bytes blocks) {
  File f;
  f.layers.push_back(raw_layer(0, 0, 2, 2, {{0, 10}, {1, 20}, {2, 30}, {-1, 40}}));
  f.layers[0].blocks = std::move(blocks);
  return f;
}

TEST(Blocks, FillOpacity) {
  const auto doc = platform::psd::read(build(one_layer(block("iOpa", {128, 0, 0, 0}))));
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->layers[0].fill_opacity, 128);
  const auto plain = platform::psd::read(build(one_layer({})));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->layers[0].fill_opacity, 255);
  // An empty block leaves the default.
  const auto empty = platform::psd::read(build(one_layer(block("iOpa", {}))));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->layers[0].fill_opacity, 255);
}

}  // namespace
