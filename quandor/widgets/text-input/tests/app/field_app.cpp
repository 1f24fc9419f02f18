// A window with one focused text field on the system clipboard. Each change of the text is
// written to the file named by the first argument; a second argument "recortado" puts the field
// partly out of a panel that clips.
#include <cstdio>
#include <fstream>
#include <string>

#include "quandor_clipboard/clipboard.hpp"
#include "quandor_ui/run.hpp"
#include "quandor_widget_text_input/view.hpp"

namespace {

using namespace quandor_widget_text_input;

std::string g_out;
bool g_clipped = false;  // the field in a clipping panel

struct Key {
  KeyEvent k;
};
struct Evento {
  TextInputEvent e;
};

class Field : public quandor_ui::App {
 public:
  quandor_ui::Model init() override { return quandor_ui::Model(TextInputState{}); }
  quandor_ui::Model update(quandor_ui::Model m, quandor_ui::Msg msg, const quandor_ui::Handle&) override {
    auto* s = m.como<TextInputState>();
    quandor_clipboard::SystemClipboard clip;
    if (auto* t = msg.como<Key>()) s->handle(evento::KeyInput{t->k}, clip);
    if (auto* e = msg.como<Evento>()) s->handle(e->e, clip);
    std::ofstream(g_out, std::ios::trunc) << s->text();
    return m;
  }
  quandor_ui::View view(const quandor_ui::Model& m) override {
    const auto* s = m.como<TextInputState>();
    std::vector<quandor_ui::View> kids;
    kids.push_back(text_input_view_full(*s, "escribe", true, TextInputPalette{},
                                        [](TextInputEvent e) { return quandor_ui::Msg(Evento{std::move(e)}); }));
    if (g_clipped) {
      // The field scrolled partly out of a panel that clips: its lower 14 px lie outside.
      namespace ly = platform::layout;
      kids.back() = std::move(kids.back()).margin({ly::Dimension::px(0), ly::Dimension::px(0), ly::Dimension::px(10),
                                                   ly::Dimension::px(0)});
      std::vector<quandor_ui::View> panel;
      panel.push_back(quandor_ui::View()
                          .width_px(360)
                          .height_px(30)
                          .clip(true)
                          .background(Color::rgba8(40, 40, 60))
                          .children(std::move(kids)));
      kids = std::move(panel);
    }
    return quandor_ui::View()
        .width_px(400)
        .height_px(120)
        .padding_px(20)
        .background(Color::rgba8(12, 14, 20))
        .children(std::move(kids));
  }
  quandor_ui::Msg on_key(const quandor_ui::Model&, const KeyEvent& k) override { return quandor_ui::Msg(Key{k}); }
  std::string title() override { return "campo-prueba"; }
  quandor_ui::Msg on_file_drop(const std::string&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_out = argv[1];
  g_clipped = argc > 2 && std::string(argv[2]) == "recortado";
  Field app;
  quandor_ui::run_app(app);
  return 0;
}
