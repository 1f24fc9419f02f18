#include "quandor_compositor/accesible.hpp"

#include <gtest/gtest.h>

#include "quandor_compositor/render/montaje.hpp"

#include "kids.hpp"

using namespace quandor_compositor;

namespace {
Mounted mount(View v) {
  static quandor_layout::LayoutTree tree;
  return montaje::mount(tree, std::move(v));
}
}  // namespace

TEST(Accesible, DirectChildrenSkipHiddenSubtrees) {
  // 0 root: 1 (hidden, with 2), 3 (plain, with 4), 5 (labelled)
  Mounted m = mount(View::new_().children(kids(View::new_().aria_hidden(true).children(kids(View::new_())),
                                               View::new_().children(kids(View::new_())),
                                               View::new_().aria_label("x"))));
  EXPECT_EQ(accesible::direct_children(m.nodes, 0), (std::vector<std::size_t>{3, 5}));
  EXPECT_EQ(accesible::direct_children(m.nodes, 3), (std::vector<std::size_t>{4}));
  EXPECT_TRUE(accesible::direct_children(m.nodes, 5).empty());
}

TEST(AccesibleDeathTest, DirectChildrenOutOfRangeStops) {
  Mounted m = mount(View::new_());
  EXPECT_DEATH(accesible::direct_children(m.nodes, 5), "out of range");
}

TEST(Accesible, Label) {
  const Color c{0, 0, 0, 1};
  Mounted m = mount(View::new_().children(kids(View::new_().text("texto", 10, c),           // 1 no semantics
                                               View::new_().tooltip("tip"),                 // 2 no semantics
                                               View::new_().role(Role::Button).tooltip("tip"),  // 3
                                               View::new_().aria_label("").text("t", 10, c),     // 4
                                               View::new_().role(Role::Button).text("t", 10, c))));  // 5
  EXPECT_EQ(accesible::etiqueta(m.nodes[1]), "texto");
  EXPECT_EQ(accesible::etiqueta(m.nodes[2]), std::nullopt);
  EXPECT_EQ(accesible::etiqueta(m.nodes[3]), "tip");
  EXPECT_EQ(accesible::etiqueta(m.nodes[4]), "");
  EXPECT_EQ(accesible::etiqueta(m.nodes[5]), "t");
}

TEST(Accesible, ClickTarget) {
  auto clickable = [] { return View::new_().on_click(1); };
  struct Case {
    const char* name;
    View view;
    bool want;
  };
  std::vector<Case> cases;
  cases.push_back({"own handler", View::new_().on_click(1), true});
  cases.push_back({"own positional handler",
                   View::new_().role(Role::Tab).on_click_at([](float, float, float, float) { return Message(); }), true});
  cases.push_back({"button with one plain clickable", View::new_().role(Role::Button).children(kids(clickable())), true});
  cases.push_back({"button with two plain clickables",
                   View::new_().role(Role::Button).children(kids(clickable(), View::new_().children(kids(clickable())))),
                   false});
  cases.push_back({"clickable inside a non-plain descendant is ignored",
                   View::new_().role(Role::Button)
                       .children(kids(clickable(), View::new_().role(Role::Tab).on_click(2))),
                   true});
  cases.push_back({"plain node never delegates", View::new_().children(kids(clickable())), false});
  cases.push_back({"generic role is plain", View::new_().aria_label("g").children(kids(clickable())), false});
  cases.push_back({"button without any clickable", View::new_().role(Role::Button).children(kids(View::new_())), false});
  for (auto& c : cases) {
    Mounted m = mount(std::move(c.view));
    EXPECT_EQ(accesible::click_target(m.nodes, 0), c.want) << c.name;
  }
  Mounted m = mount(View::new_());
  EXPECT_FALSE(accesible::click_target(m.nodes, 3));
}
