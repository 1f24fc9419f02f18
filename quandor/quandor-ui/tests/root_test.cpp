// The root's size against the window: a root sized in percent fills the window.
#include <gtest/gtest.h>

#include "runtime.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;
namespace pw = platform::window;
namespace pl = platform::layout;

namespace {

class Full : public App {
 public:
  Model init() override { return Model(0); }
  Model update(Model m, Msg, const Handle&) override { return m; }
  int variant = 0;
  View view(const Model&) override {
    View root = View().width(pl::Dimension::percent(100)).height(pl::Dimension::percent(100));
    std::vector<View> kids;
    if (variant == 1) kids.push_back(View().text("hola", 12, quandor_compositor::Color::rgba8(255, 255, 255)));
    if (variant == 2) kids.push_back(View().width(pl::Dimension::percent(50)).height_px(10));
    if (variant == 3) return std::move(root).text("hola", 12, quandor_compositor::Color::rgba8(255, 255, 255));
    if (variant == 4)
      return View().children({}).layout_builder([](float, float) {
        return View().width(pl::Dimension::percent(100)).height(pl::Dimension::percent(100));
      });
    return std::move(root).children(std::move(kids));
  }
  std::string title() override { return "llena"; }
  Msg on_file_drop(const std::string&) override { return {}; }
};

TEST(RootSize, APercentRootFillsTheWindow) {
 for (int v = 0; v < 4; ++v) {
  pw::FakeEventLoop loop;
  Full app;
  app.variant = v;
  Runtime rt(app, Handle::proxy(loop.proxy()), RuntimeOptions{true});
  loop.at(5ms, 0, pw::ev::Resized{800, 600});
  ASSERT_TRUE(loop.run(rt));
  ASSERT_TRUE(rt.state && rt.state->render_cache);
  const auto& m = rt.state->render_cache->main;
  const auto r = m.layout.get(m.mounted.root);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->w, 800);
  EXPECT_EQ(r->h, 600) << v;
  EXPECT_EQ(r->w, 800) << v;
 }
}

}  // namespace
