// A small application run by the runtime, one scenario per process: "app" runs until its
// window is closed; "twice" creates a loop first, so the runtime's own cannot be created;
// "worker" makes a key press start a worker that fails; "pasos" shows a frame that needs the
// GPU passes (scene_steps.hpp); "retener" is "app" that says "retenido" once a frame has
// re-rendered the kept scene.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "scene_steps.hpp"
#include "platform/window.hpp"
#include "quandor_ui/perf.hpp"
#include "quandor_ui/run.hpp"
#include "quandor_ui/selection.hpp"

namespace {

using quandor_compositor::Color;

struct Estado {
  int presses = 0;
  float handle_x = 0;  // the handle's offset, moved by its drag
};
struct Click {};
struct Borde {};
struct Arrastre {
  float dx = 0;
};
struct Key {};
struct Released {
  std::string path;
};

bool g_worker = false;
bool g_pointer = false;
bool g_steps = false;

std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// A dark blue window with one orange block of 300 × 200 at its top-left corner.
class Prueba : public quandor_ui::App {
 public:
  quandor_ui::Model init() override {
    std::printf("init\n");
    std::fflush(stdout);
    return quandor_ui::Model(Estado{});
  }
  quandor_ui::Model update(quandor_ui::Model m, quandor_ui::Msg msg, const quandor_ui::Handle& h) override {
    if (auto* s = msg.como<Released>()) std::printf("drop %s\n", hex(s->path).c_str());
    if (msg.como<Click>()) std::printf("click\n");
    if (msg.como<Borde>()) std::printf("borde\n");
    if (auto* a = msg.como<Arrastre>()) {
      m.como<Estado>()->handle_x += a->dx;
      std::printf("asa %.0f\n", m.como<Estado>()->handle_x);
    }
    if (msg.como<Key>() && g_worker) {
      h.spawn([]() -> quandor_ui::Msg { throw std::runtime_error("el worker falló"); });
    }
    std::fflush(stdout);
    return m;
  }
  int views = 0;
  quandor_ui::View view(const quandor_ui::Model& m) override {
    ++views;
    if (g_pointer) return puntero(*m.como<Estado>());
    if (g_steps) return scene_steps::vista();
    std::vector<quandor_ui::View> kids;
    kids.push_back(quandor_ui::View().width_px(300).height_px(200).background(Color::rgba8(240, 140, 30)));
    return quandor_ui::View().width_px(1180).height_px(720).background(Color::rgba8(20, 40, 90)).children(std::move(kids));
  }
  quandor_compositor::Message on_key(const quandor_ui::Model&, const quandor_entrada::KeyEvent& k) override {
    if (k.state != quandor_entrada::KeyState::Pressed) return {};
    return Key{};
  }
  std::string title() override { return "prueba"; }

  // A root of 100 % × 100 %: a button and a hover box with the hand cursor in a row that ends
  // with a button at the window's right edge; a selectable label; a draggable handle.
  static quandor_ui::View puntero(const Estado& e) {
    namespace ly = platform::layout;
    using quandor_ui::View;
    std::vector<View> fila;
    fila.push_back(View().width_px(200).height_px(100).background(Color::rgba8(240, 140, 30)).on_click(Click{}));
    fila.push_back(View().width_px(200).height_px(100).background(Color::rgba8(30, 160, 60))
                       .hover_background(Color::rgba8(60, 200, 90)).cursor(1));
    fila.push_back(View().height_px(100).flex_grow(1));
    fila.push_back(View().width_px(100).height_px(100).background(Color::rgba8(200, 30, 30)).on_click(Borde{}));
    std::vector<View> kids;
    kids.push_back(View().width(ly::Dimension::percent(100)).height_px(100)
                       .flex_direction(ly::FlexDirection::row).children(std::move(fila)));
    kids.push_back(View().text_aligned("arrastre sobre esta etiqueta", 24, Color::rgba8(255, 255, 255), 0)
                       .selectable(9).width_px(600).height_px(40));
    ly::Sides<ly::Dimension> margen;
    margen.left = ly::Dimension::px(e.handle_x);
    margen.right = margen.top = margen.bottom = ly::Dimension::px(0);
    kids.push_back(View().width_px(80).height_px(80).margin(margen).background(Color::rgba8(230, 230, 230))
                       .draggable_at([](quandor_compositor::DragPhase, float dx, float, float, float) {
                         return dx != 0 ? quandor_compositor::Message(Arrastre{dx}) : quandor_compositor::Message();
                       }));
    return View().width(ly::Dimension::percent(100)).height(ly::Dimension::percent(100))
        .flex_direction(ly::FlexDirection::column).background(Color::rgba8(20, 40, 90)).children(std::move(kids));
  }
  quandor_ui::Msg on_file_drop(const std::string& path) override { return Released{path}; }
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string s = argc > 1 ? argv[1] : "app";
  if (s == "twice") auto first = platform::window::create_event_loop();
  g_worker = s == "worker";
  g_pointer = s == "puntero";
  g_steps = s == "pasos";
  Prueba app;
  std::jthread vigia;
  if (s == "retener")
    vigia = std::jthread([](std::stop_token fin) {
      // A failing run still ends: it says so after a minute instead of leaving the test waiting.
      const auto tope = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!fin.stop_requested() && quandor_ui::perf::RETENIDOS.load() == 0 && std::chrono::steady_clock::now() < tope)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!fin.stop_requested()) std::printf(quandor_ui::perf::RETENIDOS.load() ? "retenido\n" : "sin retenido\n");
    });
  quandor_ui::run_app(app);
  if (vigia.joinable()) {
    vigia.request_stop();
    vigia.join();
  }
  std::printf("run returned\n");
  if (g_pointer) std::printf("seleccion [%s]\n", quandor_ui::texto_seleccionado().value_or("").c_str());
  std::printf("views %d retenidos %llu\n", app.views, static_cast<unsigned long long>(quandor_ui::perf::RETENIDOS.load()));
  return 0;
}

// LeakSanitizer: the GPU driver's and libdbus's own allocations are not ours.
#include "platform/testkit/lsan.hpp"
