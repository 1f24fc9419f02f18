// A window scenario per process for the window tests of secondary windows, the over-layer
// pass and the GPU rebuild: "over" draws red and white stripes under a backdrop-blurred panel
// with an over-layer box on top; "secundaria" opens a secondary window on the key o and prints
// what its click and drag give; the keys g and v take the GPU back end away for the next
// rebuilds and give it back. Every update prints the model's count.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quandor_ui/run.hpp"

namespace {

using quandor_compositor::Color;
using quandor_ui::View;
namespace pl = platform::layout;

struct Abrir {};
struct Click {};
struct Arrastre {
  float dx = 0;
};

std::string g_scene;

View caja(float x, float y, float w, float h) {
  return View()
      .position(pl::Position::absolute)
      .inset({pl::Dimension::px(x), pl::Dimension::autom(), pl::Dimension::px(y), pl::Dimension::autom()})
      .width_px(w)
      .height_px(h);
}

class Windows : public quandor_ui::App {
 public:
  quandor_ui::Model init() override {
    std::printf("init\n");
    return quandor_ui::Model(0);
  }
  quandor_ui::Model update(quandor_ui::Model m, quandor_ui::Msg msg, const quandor_ui::Handle& h) override {
    int& n = *m.como<int>();
    ++n;
    if (msg.como<Abrir>()) h.enviar(quandor_ui::ue::OpenWindow{"segunda", 7, 300, 200});
    if (msg.como<Click>()) std::printf("clic segunda %d\n", n);
    if (auto* a = msg.como<Arrastre>()) std::printf("arrastre %.0f\n", a->dx);
    return m;
  }
  View view(const quandor_ui::Model&) override {
    std::vector<View> k;
    if (g_scene == "over") {
      for (int i = 0; i < 40; ++i)
        k.push_back(caja(float(i * 8), 0, 4, 400).background(Color::rgba8(255, 0, 0)));
      k.push_back(caja(0, 0, 320, 400).backdrop_blur(6));
      k.push_back(caja(100, 100, 80, 60).background(Color::rgba8(0, 0, 255)).over_layer(true));
    } else {
      k.push_back(caja(0, 0, 300, 200).background(Color::rgba8(240, 140, 30)));
    }
    return View().width_px(1180).height_px(720).background(Color::rgba8(255, 255, 255)).children(std::move(k));
  }
  View view_window(const quandor_ui::Model&) override {
    std::vector<View> k;
    k.push_back(caja(0, 0, 100, 100).background(Color::rgba8(0, 200, 0)).on_click(Click{}));
    k.push_back(caja(150, 0, 100, 100).background(Color::rgba8(200, 0, 200)).draggable(
        [](quandor_compositor::DragPhase p, float dx, float) {
          return p == quandor_compositor::DragPhase::End ? quandor_compositor::Message()
                                                         : quandor_compositor::Message(Arrastre{dx});
        }));
    return View().width_px(300).height_px(200).background(Color::rgba8(20, 20, 20)).children(std::move(k));
  }
  quandor_compositor::Message on_key(const quandor_ui::Model&, const quandor_entrada::KeyEvent& k) override {
    const auto* s = std::get_if<std::string>(&k.key);
    if (k.state != quandor_entrada::KeyState::Pressed || !s) return {};
    if (*s == "o") return Abrir{};
    // The GPU settings are read at every set-up: "g" leaves the next rebuilds without an
    // adapter, "v" gives it back; "r" asks for a frame.
    if (*s == "g") setenv("QUANDOR_GPU_BACKEND", "gl", 1);
    if (*s == "v") unsetenv("QUANDOR_GPU_BACKEND");
    return Click{};
  }
  std::string title() override { return "ventanas"; }
  quandor_ui::Msg on_file_drop(const std::string&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  g_scene = argc > 1 ? argv[1] : "over";
  Windows app;
  quandor_ui::run_app(app);
  std::printf("run returned\n");
  return 0;
}

// LeakSanitizer: the GPU driver's and libdbus's own allocations are not ours.
#include "platform/testkit/lsan.hpp"
