/*
 * Exercises the view builders by chaining calls and then reading the resulting fields directly,
 * with no mounting, layout or painting. Builders are called on a temporary or a moved view, and
 * the result carries on the chain. Text, semantics and the less common properties live in separate
 * records that are absent at first, and the tests pin down which calls create them and with what
 * defaults. The rest covers clamping, replacement, message payloads and the census of a tree.
 */
#include "quandor_compositor/view.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace quandor_compositor;

namespace {
const Color kRed{1, 0, 0, 1};
// A message payload of a type of its own, so that the tests can get it back by asking for exactly
// that type.
struct Click {
  int n = 0;
};
}  // namespace

TEST(View, NewViewHasTheDefaults) {
  View v = View::new_();
  EXPECT_EQ(v.style, Style{});
  EXPECT_FALSE(v.on_click_msg.has_value());
  EXPECT_TRUE(v.kids.empty());
  EXPECT_FALSE(v.text_spec || v.painter || v.semantics || v.rare || v.alpha_v || v.background_v ||
               v.hover_background_v);
  EXPECT_EQ(v.radius_v, 0);
  EXPECT_FALSE(v.over_layer_v || v.clip_v);
}

TEST(View, TextBuilders) {
  View v = View::new_().text("hola", 14, kRed);
  ASSERT_TRUE(v.text_spec);
  EXPECT_EQ(v.text_spec->text, "hola");
  EXPECT_EQ(v.text_spec->size, 14);
  EXPECT_EQ(v.text_spec->color, kRed);
  EXPECT_EQ(v.text_spec->align, 1);
  EXPECT_EQ(v.text_spec->weight, 400);
  EXPECT_FLOAT_EQ(v.text_spec->line_height, 1.2f);
  EXPECT_EQ(v.text_spec->stretch, 100);

  EXPECT_EQ(View::new_().text_aligned("a", 10, kRed, 0).text_spec->align, 0);

  // A limit of 0 is raised to 1, so an ellipsis always leaves at least one line.
  View e = View::new_().text("a", 10, kRed).ellipsis(0);
  EXPECT_EQ(e.text_spec->max_lines, 1u);
  EXPECT_TRUE(e.text_spec->ellipsis);
  EXPECT_EQ(View::new_().text("a", 10, kRed).ellipsis(3).text_spec->max_lines, 3u);
  // A new text replaces the whole record.
  View r = std::move(e).text("b", 10, kRed);
  EXPECT_FALSE(r.text_spec->max_lines);
  EXPECT_FALSE(r.text_spec->ellipsis);
  // Without a text there is nothing to limit.
  EXPECT_FALSE(View::new_().ellipsis(3).text_spec);
  // Text fields without a text stay without one.
  EXPECT_FALSE(View::new_().font_weight(700).no_wrap(true).text_spec);
}

TEST(View, AlphaIsClamped) {
  // NaN needs its own row because it fails ordinary comparisons; it has to end up as 0 and not
  // pass through.
  struct Case {
    float in, want;
  } cases[] = {{-0.5f, 0}, {2.0f, 1}, {0.25f, 0.25f}, {std::nanf(""), 0}};
  for (auto c : cases) EXPECT_EQ(*View::new_().alpha(c.in).alpha_v, c.want) << c.in;
}

TEST(View, ChildrenReplacesTheList) {
  std::vector<View> a;
  a.push_back(View::new_());
  a.push_back(View::new_());
  std::vector<View> b;
  b.push_back(View::new_().radius(3));
  View v = View::new_().children(std::move(a)).children(std::move(b));
  ASSERT_EQ(v.kids.size(), 1u);
  EXPECT_EQ(v.kids[0].radius_v, 3);
}

// A plain clickable text with a background must not pay for the rare record, so the pointer has to
// stay null after all of these calls.
TEST(View, CommonBuildersAllocateNoRareRecord) {
  View v = View::new_().on_click(Click{1}).text("x", 10, kRed).background(kRed).radius(4).alpha(0.5f).clip(true);
  EXPECT_FALSE(v.rare);
  ASSERT_TRUE(v.on_click_msg.como<Click>());
  EXPECT_EQ(v.on_click_msg.como<Click>()->n, 1);
  // A clone carries both the payload's type and its value.
  EXPECT_EQ(v.on_click_msg.clone().como<Click>()->n, 1);
}

TEST(View, RareRecordDefaults) {
  View v = View::new_().tooltip("ayuda");
  ASSERT_TRUE(v.rare);
  const ViewRare& r = *v.rare;
  EXPECT_EQ(r.tooltip, "ayuda");
  EXPECT_EQ(r.image_fit, 4);
  EXPECT_EQ(r.cursor, 21);
  EXPECT_FALSE(r.gradient_absolute || r.double_tap_defers_click);
  EXPECT_FALSE(r.gradient || r.image || r.mask_image || r.on_click_at || r.on_right_click || r.clip_path ||
               r.layout_builder || r.memo || r.shadow || r.border || r.transform || r.sticky || r.blend ||
               r.intrinsic_size || r.enter || r.focus_key || r.drag_payload);
  EXPECT_TRUE(r.masks.empty());
  EXPECT_TRUE(r.filters.empty());
}

// The record's presence tells that a builder ran, not that a value differs from the default.
TEST(View, AnyRareBuilderCreatesTheRecordEvenWithADefaultValue) {
  EXPECT_TRUE(View::new_().cursor(21).rare);
  EXPECT_TRUE(View::new_().image_fit(4).rare);
  EXPECT_TRUE(View::new_().gradient_absolute(false).rare);
}

TEST(View, ReplacedCallableIsReleased) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  View v = View::new_().on_click_at([token](float, float, float, float) { return Message(); });
  // From here on the stored callable holds the only strong reference, so the weak pointer tells
  // whether that callable is still alive.
  token.reset();
  EXPECT_FALSE(watch.expired());
  v = std::move(v).on_click_at([](float x, float, float, float) { return Message(int(x)); });
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(*(*v.rare->on_click_at)(7, 0, 0, 0).como<int>(), 7);
}

TEST(View, AnimatedEnter) {
  View v = View::new_().animated_enter(42, Duracion::ms(160));
  const AnimSpec& a = *v.rare->enter;
  EXPECT_EQ(a.key, 42u);
  // 160 ms is held as 0 seconds and 160,000,000 nanoseconds.
  EXPECT_EQ(a.duration, (Duracion{0, 160'000'000}));
  // Easings are compared by address, so an equal curve in another function would not pass.
  EXPECT_EQ(a.easing, &anim::ease_out_cubic);
  EXPECT_TRUE(a.animate_in && a.fade_in);
  EXPECT_FALSE(a.animate_out || a.ghost_underlay || a.hold_opacity);
  EXPECT_FALSE(a.from_transform || a.exit_transform || a.content_key);
}

TEST(View, Census) {
  std::vector<View> kids;
  kids.push_back(View::new_().tooltip("t"));
  kids.push_back(View::new_());
  std::array<std::uint64_t, 2> c{0, 0};
  censo_rec(View::new_().children(std::move(kids)), c);
  // The parent and its two children make 3 views, and only the child with the tooltip has a rare
  // record.
  EXPECT_EQ(c[0], 3u);
  EXPECT_EQ(c[1], 1u);
}

TEST(Semantics, Builders) {
  // Setting focus to false on a view without semantics creates no record, whereas
  // aria_pressed(false) below does: not pressed is a state of its own, stored as 0, while unset is
  // 2.
  EXPECT_FALSE(View::new_().aria_focused(false).semantics);
  View f = View::new_().aria_focused(true);
  ASSERT_TRUE(f.semantics);
  EXPECT_EQ(f.semantics->role, Role::Generic);
  EXPECT_EQ(f.semantics->focused, Tri::True);
  EXPECT_EQ(f.semantics->pressed, Tri::Unset);

  View p = View::new_().aria_pressed(false).role(Role::Button).aria_label("Guardar");
  EXPECT_EQ(std::uint8_t(p.semantics->pressed), 0);
  EXPECT_EQ(std::uint8_t(p.semantics->checked), 2);
  EXPECT_EQ(p.semantics->role, Role::Button);
  EXPECT_EQ(*p.semantics->label, "Guardar");

  // The numeric values are pinned, so inserting or reordering roles in the enum fails here.
  EXPECT_EQ(std::uint8_t(Role::Button), 0);
  EXPECT_EQ(std::uint8_t(Role::Splitter), 31);
  EXPECT_EQ(std::uint8_t(Role::Generic), 32);
  EXPECT_EQ(std::uint8_t(Role::ColumnHeader), 22);
}
