// A window with one draggable block that carries a payload of three items, for the drag
// ghost under Xvfb; the frame profiler's lines go to standard error as QUANDOR_PERF says.
#include <cstdio>

#include "quandor_ui/run.hpp"

namespace {

using quandor_compositor::Color;
using quandor_ui::View;

struct Moved {};

class Fantasma : public quandor_ui::App {
 public:
  quandor_ui::Model init() override {
    std::printf("init\n");
    std::fflush(stdout);
    return quandor_ui::Model(0);
  }
  quandor_ui::Model update(quandor_ui::Model m, quandor_ui::Msg, const quandor_ui::Handle&) override { return m; }
  View view(const quandor_ui::Model&) override {
    auto carga = std::make_shared<quandor_compositor::CargaArrastre>();
    carga->label = "capa de fondo";
    carga->count = 3;
    std::vector<View> kids;
    kids.push_back(View().width_px(200).height_px(200).background(Color::rgba8(240, 140, 30))
                       .drag_payload(std::move(carga))
                       .draggable([](quandor_compositor::DragPhase, float, float) { return quandor_ui::Msg(); }));
    return View().width_px(1180).height_px(720).background(Color::rgba8(20, 40, 90)).children(std::move(kids));
  }
  std::string title() override { return "fantasma"; }
  quandor_ui::Msg on_file_drop(const std::string&) override { return {}; }
};

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Fantasma app;
  quandor_ui::run_app(app);
  std::printf("run returned\n");
  return 0;
}

#include "platform/testkit/lsan.hpp"
