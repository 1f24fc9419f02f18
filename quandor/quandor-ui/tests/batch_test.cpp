// Pointer samples that outrun the frames: a drag's moves that come together are handled one
// by one, each painting its step, and make one frame; the picture it leaves is the one the same
// moves leave fed one a frame (fake window system, offscreen frames on lavapipe).
#include <gtest/gtest.h>

#include "runtime.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;
namespace pw = platform::window;
using quandor_compositor::DragPhase;

namespace {

struct Trazo {
  float x = 0, y = 0;
  std::vector<std::pair<int, int>> puntos;
};
struct Pressure {
  float x, y;
};
struct Paso {
  float dx, dy;
};

// A 64 × 32 canvas: a press puts a dot, every drag step moves the pen and puts one more.
class Painter : public App {
 public:
  int views = 0, pasos = 0;
  Model init() override { return Model(Trazo{}); }
  Model update(Model m, Msg msg, const Handle&) override {
    auto& t = *m.como<Trazo>();
    if (auto* p = msg.como<Pressure>()) {
      t.x = p->x, t.y = p->y;
      t.puntos.push_back({int(t.x), int(t.y)});
    } else if (auto* d = msg.como<Paso>()) {
      ++pasos;
      t.x += d->dx, t.y += d->dy;
      t.puntos.push_back({int(t.x), int(t.y)});
    }
    return m;
  }
  View view(const Model& m) override {
    ++views;
    auto puntos = m.como<Trazo>()->puntos;
    return View()
        .width_px(64)
        .height_px(32)
        .on_click_at([](float x, float y, float, float) { return quandor_compositor::Message(Pressure{x, y}); })
        .draggable_at([](DragPhase ph, float dx, float dy, float, float) {
          return ph == DragPhase::Move ? quandor_compositor::Message(Paso{dx, dy}) : quandor_compositor::Message();
        })
        .paint_with([puntos](platform::scene::Scene& s, quandor_text::Typesetter&, quandor_compositor::PaintRect) {
          for (auto [x, y] : puntos)
            s.fill(platform::scene::Fill::NonZero, platform::geometry::Affine::identity(),
                   platform::scene::Color{1, 0.5f, 0, 1}, std::nullopt,
                   platform::geometry::Rect{double(x), double(y), double(x + 1), double(y + 1)});
        });
  }
  std::string title() override { return "pintora"; }
  Msg on_file_drop(const std::string&) override { return {}; }
};

struct Resultado {
  std::vector<std::uint8_t> px;
  std::vector<std::pair<int, int>> puntos;
  std::uint64_t cuadros = 0;
  int pasos = 0;
};

// A press at (5, 5), 24 moves of a zigzag and a release; the moves all at one instant, or each
// 16 ms after the one before (a frame between every two).
Resultado pintar(bool together) {
  pw::FakeEventLoop loop;
  Painter app;
  Runtime rt(app, Handle::proxy(loop.proxy()), RuntimeOptions{true, [&] { return loop.now(); }});
  loop.at(0ms, 0, pw::ev::Resized{64, 32});
  loop.at(5ms, 0, pw::ev::CursorMoved{5, 5});
  loop.at(5ms, 0, pw::ev::MouseInput{pw::ElementState::Pressed, pw::MouseButton::Left});
  auto when = [&](int i) { return together ? 20ms : 20ms + i * 16ms; };
  for (int i = 1; i <= 24; ++i) loop.at(when(i), 0, pw::ev::CursorMoved{5.0 + 2 * i, 5.0 + (i % 2) * 3 + i / 2});
  loop.at(when(25), 0, pw::ev::MouseInput{pw::ElementState::Released, pw::MouseButton::Left});
  EXPECT_TRUE(loop.run(rt));
  Resultado r;
  auto& st = *rt.state;
  r.puntos = st.model->como<Trazo>()->puntos;
  r.cuadros = st.surface->presented;
  r.pasos = app.pasos;
  if (auto px = st.hal->device.read_image(*st.surface->offscreen_image())) r.px = std::move(*px);
  return r;
}

TEST(Lote, MovesThatComeTogetherAllPaintAndMakeOneFrameWithThePictureOfOneAFrame) {
  const Resultado together = pintar(true), separate = pintar(false);
  ASSERT_EQ(separate.puntos.size(), 25u);
  EXPECT_EQ(together.puntos, separate.puntos);
  ASSERT_FALSE(together.px.empty());
  EXPECT_EQ(together.px, separate.px);
  // The separate moves: a frame each; together: the start, the press, the moves with the
  // release, and nothing more.
  EXPECT_GE(separate.cuadros, 24u);
  EXPECT_LE(together.cuadros, 4u);
  EXPECT_EQ(together.pasos, 24);
}

}  // namespace
