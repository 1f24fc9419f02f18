#include <gtest/gtest.h>

#include "reading.hpp"
#include "quandor_icons/view.hpp"

using namespace quandor_icons;

TEST(IconView, FullSizeWithAPainterAndNothingElse) {
  const quandor_compositor::View v = icon_view(Icon::check, {1, 0, 0, 1}, 1.6f);
  using platform::layout::Dimension;
  EXPECT_EQ(v.style.size.width, Dimension::percent(100));
  EXPECT_EQ(v.style.size.height, Dimension::percent(100));
  EXPECT_TRUE(v.kids.empty());
  EXPECT_FALSE(v.text_spec);
  EXPECT_FALSE(v.semantics);
  ASSERT_TRUE(v.painter);
  quandor_compositor::View fresh = quandor_compositor::View::new_();
  fresh.style.size = v.style.size;
  EXPECT_TRUE(fresh.style == v.style) << "only the size differs from a fresh view";

  // In a 30 × 20 box the icon takes the centred 20 × 20 square.
  platform::scene::Scene s;
  quandor_text::Typesetter ts;
  (*v.painter)(s, ts, {0, 0, 30, 20});
  const auto d = lectura::leer(s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].transform.m[0], 20.0f / 24.0f);
  EXPECT_FLOAT_EQ(d[0].transform.m[4], 5.0f);
  EXPECT_FLOAT_EQ(d[0].transform.m[5], 0.0f);
  EXPECT_FLOAT_EQ(d[0].width(), 1.6f);
  EXPECT_EQ(d[0].color[0], 1.0f);
}
