// The gallery in a window of the runtime: 1180 × 720, the "Dark" theme. The widgets' messages
// are dropped; the gallery only shows them.
#include <cstdio>

#include "platform/testkit/fuentes.hpp"
#include "quandor_ui/run.hpp"
#include "sections.hpp"

namespace {

class Galeria : public quandor_ui::App {
 public:
  quandor_ui::Model init() override {
    std::printf("init\n");
    std::fflush(stdout);
    return quandor_ui::Model(0);
  }
  quandor_ui::Model update(quandor_ui::Model m, quandor_ui::Msg, const quandor_ui::Handle&) override { return m; }
  quandor_ui::View view(const quandor_ui::Model&) override {
    return gallery::gallery_view(*quandor_theme::Theme::by_name("Dark"), 1180, 720);
  }
  std::string title() override { return "galeria-widgets"; }
  quandor_ui::Msg on_file_drop(const std::string&) override { return {}; }
};

}  // namespace

int main() {
  // The same fonts as the gallery's picture test: the embedded ones only.
  platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH);
  Galeria app;
  quandor_ui::run_app(app);
  return 0;
}
