#include "quandor_widget_rag_sidebar/state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace rs = quandor_widget_rag_sidebar;
using M = rs::RagSidebarMsg;
using quandor_entrada::ImeEvent;
using quandor_entrada::KeyEvent;

namespace {

void expect_same(const rs::RagSidebarState& a, const rs::RagSidebarState& b, const char* what) {
  EXPECT_EQ(a.selected, b.selected) << what;
  EXPECT_EQ(a.last, b.last) << what;
  EXPECT_EQ(a.search.text(), b.search.text()) << what;
  EXPECT_EQ(a.query, b.query) << what;
  EXPECT_EQ(a.width, b.width) << what;
  EXPECT_EQ(a.rail_outside, b.rail_outside) << what;
  EXPECT_EQ(a.fixed, b.fixed) << what;
  EXPECT_EQ(a.auto_hide, b.auto_hide) << what;
  EXPECT_EQ(a.two_step, b.two_step) << what;
  EXPECT_EQ(a.sixth_option, b.sixth_option) << what;
  EXPECT_EQ(a.options_open, b.options_open) << what;
  EXPECT_EQ(a.search_open, b.search_open) << what;
  EXPECT_EQ(a.pointer_inside, b.pointer_inside) << what;
}

namespace ev = quandor_widget_text_input::evento;

KeyEvent key(const char* s, bool ctrl = false) {
  KeyEvent k;
  k.key = std::string(s);
  k.text = s;
  k.modifiers.ctrl = ctrl;
  return k;
}

rs::TextInputEvent typed(const char* s, bool ctrl = false) { return ev::KeyInput{key(s, ctrl)}; }

}  // namespace

TEST(RagSidebarState, Defaults) {
  const rs::RagSidebarState s = rs::RagSidebarState::default_();
  EXPECT_FALSE(s.selected);
  EXPECT_FALSE(s.last);
  EXPECT_EQ(s.search.text(), "");
  EXPECT_EQ(s.query, "");
  EXPECT_EQ(s.width, 260.0f);
  EXPECT_FALSE(s.rail_outside);
  EXPECT_TRUE(s.fixed);
  EXPECT_FALSE(s.auto_hide || s.two_step || s.sixth_option || s.options_open || s.search_open ||
               s.pointer_inside);
}

TEST(RagSidebarState, EachMessageOnTheDefaultState) {
  struct Case {
    const char* what;
    M msg;
    std::size_t index;
    std::function<void(rs::RagSidebarState&)> expect;
  };
  const std::vector<Case> cases = {
      {"ToothClicked", {M::ToothClicked{7}}, 0,
       [](auto& s) { s.selected = s.last = 7, s.pointer_inside = true; }},
      {"SetRailOutside", {M::SetRailOutside{true}}, 1, [](auto& s) { s.rail_outside = true; }},
      {"SetSpaceFixed", {M::SetSpaceFixed{false}}, 2, [](auto& s) { s.fixed = false; }},
      {"ToggleSpaceFixed", {M::ToggleSpaceFixed{}}, 3, [](auto& s) { s.fixed = false; }},
      {"SetAutoHide", {M::SetAutoHide{true}}, 4, [](auto& s) { s.auto_hide = true; }},
      {"SetTwoSteps", {M::SetTwoSteps{true}}, 5, [](auto& s) { s.two_step = true; }},
      {"SetSixthOption", {M::SetSixthOption{true}}, 6, [](auto& s) { s.sixth_option = true; }},
      {"Resize", {M::Resize{-10}}, 7, [](auto& s) { s.width = 250; }},
      {"ToggleLayoutOptions", {M::ToggleLayoutOptions{}}, 8, [](auto& s) { s.options_open = true; }},
      {"SetSearchOpen", {M::SetSearchOpen{true}}, 9, [](auto& s) { s.search_open = true; }},
      {"SetSearchText", {M::SetSearchText{"hoja"}}, 10,
       [](auto& s) { s.search.set_text("hoja"), s.query = "hoja"; }},
      {"Search", {M::Search{typed("x")}}, 11, [](auto& s) { s.search.set_text("x"), s.query = "x"; }},
      {"CloseSearch", {M::CloseSearch{}}, 12, [](auto&) {}},
      {"PointerInside", {M::PointerInside{true}}, 13, [](auto& s) { s.pointer_inside = true; }},
      {"Dismiss", {M::Dismiss{}}, 14, [](auto&) {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.msg.v.index(), c.index) << c.what;
    rs::RagSidebarState got;
    got.update(c.msg);
    rs::RagSidebarState want;
    c.expect(want);
    expect_same(got, want, c.what);
  }
}

TEST(RagSidebarState, ResizeStaysWithinBounds) {
  struct Case {
    float delta, expected;
  };
  const Case cases[] = {{1000, 680}, {-1000, 150}, {420, 680}, {-110, 150}, {0.5f, 260.5f},
                        {std::numeric_limits<float>::infinity(), 680},
                        {std::numeric_limits<float>::quiet_NaN(), 260}};
  for (const Case& c : cases) {
    rs::RagSidebarState s;
    s.update({M::Resize{c.delta}});
    EXPECT_EQ(s.width, c.expected) << c.delta;
  }
}

TEST(RagSidebarState, ToothClicks) {
  using Opt = std::optional<std::uint64_t>;
  struct Case {
    const char* what;
    bool two_step;
    std::vector<std::uint64_t> clicks;
    Opt selected, last;
  };
  const Case cases[] = {
      {"one step: first click opens", false, {3}, 3, 3},
      {"one step: a second click closes and clears", false, {3, 3}, std::nullopt, std::nullopt},
      {"one step: another tooth switches", false, {3, 5}, 5, 5},
      {"two steps: a first click only selects", true, {3}, std::nullopt, 3},
      {"two steps: a second click opens", true, {3, 3}, 3, 3},
      {"two steps: switching while open takes one click", true, {3, 3, 5}, 5, 5},
      {"two steps: the shown tooth closes and stays selected", true, {3, 3, 3}, std::nullopt, 3},
      {"two steps: another tooth while closed only selects", true, {3, 5}, std::nullopt, 5},
  };
  for (const Case& c : cases) {
    rs::RagSidebarState s;
    s.two_step = c.two_step;
    for (auto t : c.clicks) s.update({M::ToothClicked{t}});
    EXPECT_EQ(s.selected, c.selected) << c.what;
    EXPECT_EQ(s.last, c.last) << c.what;
    EXPECT_TRUE(s.pointer_inside) << c.what;
  }
}

TEST(RagSidebarState, AutoHide) {
  rs::RagSidebarState s;
  s.update({M::ToothClicked{3}});
  s.update({M::SetAutoHide{true}});
  EXPECT_FALSE(s.selected);  // the drawer closes
  EXPECT_EQ(s.last, 3u);
  EXPECT_FALSE(s.pointer_inside);
  s.update({M::SetAutoHide{false}});
  EXPECT_TRUE(s.pointer_inside);
  EXPECT_FALSE(s.selected);
}

TEST(RagSidebarState, PointerEnterAndLeave) {
  using Opt = std::optional<std::uint64_t>;
  struct Case {
    const char* what;
    bool fixed, auto_hide, search_open, inside;
    Opt selected_before, expected;
  };
  const Case cases[] = {
      {"enter, fixed, auto-hide, closed: the remembered tooth opens", true, true, false, true,
       std::nullopt, 4},
      {"enter, fixed, auto-hide, open: stays", true, true, false, true, 9, 9},
      {"enter without auto-hide: stays closed", true, false, false, true, std::nullopt,
       std::nullopt},
      {"enter while floating: stays closed", false, true, false, true, std::nullopt, std::nullopt},
      {"leave with auto-hide closes", true, true, false, false, 4, std::nullopt},
      {"leave while floating closes", false, false, false, false, 4, std::nullopt},
      {"leave, fixed without auto-hide: stays", true, false, false, false, 4, 4},
      {"leave with the search box open keeps the drawer", false, true, true, false, 4, 4},
  };
  for (const Case& c : cases) {
    rs::RagSidebarState s;
    s.fixed = c.fixed;
    s.auto_hide = c.auto_hide;
    s.search_open = c.search_open;
    s.selected = c.selected_before;
    s.last = 4;
    s.update({M::PointerInside{c.inside}});
    EXPECT_EQ(s.selected, c.expected) << c.what;
    EXPECT_EQ(s.pointer_inside, c.inside) << c.what;
  }
}

TEST(RagSidebarState, Dismiss) {
  struct Case {
    const char* what;
    bool fixed, auto_hide, search_open, stays_open;
  };
  const Case cases[] = {
      {"fixed without auto-hide keeps the drawer", true, false, false, true},
      {"auto-hide closes it", true, true, false, false},
      {"floating closes it", false, false, false, false},
      {"the search box keeps it", false, true, true, true},
  };
  for (const Case& c : cases) {
    rs::RagSidebarState s;
    s.fixed = c.fixed;
    s.auto_hide = c.auto_hide;
    s.search_open = c.search_open;
    s.selected = s.last = 2;
    s.options_open = s.pointer_inside = true;
    s.update({M::Dismiss{}});
    EXPECT_EQ(s.selected.has_value(), c.stays_open) << c.what;
    EXPECT_EQ(s.last, 2u) << c.what;
    EXPECT_FALSE(s.options_open || s.pointer_inside) << c.what;
  }
}

TEST(RagSidebarState, SearchBox) {
  rs::RagSidebarState s;
  s.update({M::SetSearchOpen{true}});
  for (const char* k : {"c", "a", "p"}) s.update({M::Search{typed(k)}});
  EXPECT_EQ(s.query, "cap");
  // Without an instant, keys and input-method events still apply.
  rs::MemClipboard clip;
  s.update_en({M::Search{typed("a")}}, clip, std::nullopt);
  s.update_en({M::Search{ev::Ime{ImeEvent{ImeEvent::Kind::Commit, "ñ", {}}}}}, clip, std::nullopt);
  // ... but pointer events are ignored: this press would otherwise move the caret to 0.
  s.update_en({M::Search{ev::PointerDown{0, 0}}}, clip, std::nullopt);
  s.update_en({M::Search{typed("!")}}, clip, std::nullopt);
  EXPECT_EQ(s.query, "capañ!");
  s.update_en({M::Search{ev::PointerDown{0, 0}}}, clip, 1'000'000);
  s.update_en({M::Search{typed("¿")}}, clip, 2'000'000'000);
  EXPECT_EQ(s.query, "¿capañ!");
  EXPECT_EQ(s.search.text(), "¿capañ!");
  s.update({M::CloseSearch{}});
  EXPECT_EQ(s.search.text(), "");
  EXPECT_EQ(s.query, "");
  EXPECT_FALSE(s.search_open);
}

TEST(RagSidebarState, UpdateGivesEachMessageItsOwnClipboard) {
  // Select all, copy, go to the end, paste: only a clipboard that outlives the copy pastes.
  auto run = [](auto&& update) {
    rs::RagSidebarState s;
    s.update({M::SetSearchText{"hola"}});
    update(s, M{M::Search{typed("a", true)}});
    update(s, M{M::Search{typed("c", true)}});
    KeyEvent end;
    end.key = quandor_entrada::NamedKey::End;
    update(s, M{M::Search{ev::KeyInput{end}}});
    update(s, M{M::Search{typed("v", true)}});
    return s.query;
  };
  EXPECT_EQ(run([](rs::RagSidebarState& s, M m) { s.update(std::move(m)); }), "hola");
  rs::MemClipboard clip;
  EXPECT_EQ(run([&](rs::RagSidebarState& s, M m) { s.update_con_portapapeles(std::move(m), clip); }),
            "holahola");
  EXPECT_EQ(clip.held, "hola");
}
