// A window of the runtime showing this directory's widgets and the quick-open panel with
// their own state: a left sidebar with its drawer open, a right one closed, the picker's
// panel with its focused query field, and the layout card. Keys go to the picker. After each
// message the picker's header and visible rows are written to the file named by the first
// argument, so the window test can check what typing did.
#include <fstream>
#include <string>
#include <vector>

#include "platform/testkit/fuentes.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_module_file_picker/view.hpp"
#include "quandor_ui/run.hpp"
#include "quandor_widget_rag_sidebar/unified.hpp"

namespace {

namespace qc = quandor_compositor;
namespace ly = platform::layout;
namespace u = quandor_widget_rag_sidebar::unified;
namespace rs = quandor_widget_rag_sidebar;
namespace qfp = quandor_module_file_picker;
namespace fs = std::filesystem;

std::string g_out;

struct Side {
  bool on_right = false;
  rs::RagSidebarMsg m;
};

struct GalleryModel {
  std::vector<fs::path> entradas;
  fs::path raiz = "/galeria/fotos";
  qfp::PickerState picker;
  rs::RagSidebarState left, right;
};

std::vector<fs::path> entradas() {
  const char* themes[] = {"playa", "montana", "retrato", "ciudad", "bosque"};
  std::vector<fs::path> e;
  for (int i = 0; i < 30; ++i)
    e.emplace_back(std::string("/galeria/fotos/") + (i % 3 == 0 ? "viaje/" : "") + themes[i % 5] + "_" +
                   std::to_string(i) + ".png");
  return e;
}

void informar(const GalleryModel& m) {
  std::ofstream out(g_out, std::ios::trunc);
  out << qfp::header_text(m.picker, m.entradas.size()) << "\n";
  const std::size_t first = m.picker.selected >= 8 ? m.picker.selected - 8 : 0;
  for (std::size_t p = first; p < std::min(first + 9, m.picker.filtered.size()); ++p)
    out << qfp::row_label(m.raiz, m.entradas[m.picker.filtered[p]]) << "\n";
}

u::RagSidebarSpec spec(bool on_right) {
  u::RagSidebarSpec s;
  s.content = qc::View::new_().text_aligned("Contenido del diente", 12, qc::Color::rgba8(200, 206, 216), 0);
  s.wrap = qc::share<qc::Message(rs::RagSidebarMsg)>(
      [on_right](rs::RagSidebarMsg m) { return qc::Message(Side{on_right, std::move(m)}); });
  const quandor_icons::Icon ics[] = {quandor_icons::Icon::layers, quandor_icons::Icon::brush, quandor_icons::Icon::image,
                                     quandor_icons::Icon::wand,   quandor_icons::Icon::palette, quandor_icons::Icon::type,
                                     quandor_icons::Icon::crop,   quandor_icons::Icon::sparkle};
  const char* nombres[] = {"Capas", "Pinceles", "Imagen", "Varita", "Color", "Texto", "Recorte", "IA"};
  for (std::uint64_t k = 0; k < 8; ++k) {
    auto t = u::RagTooth::new_(k + 1, nombres[k], qc::share<qc::View(float, qc::Color)>([ic = ics[k]](float s, qc::Color c) {
                                 std::vector<qc::View> one;
                                 one.push_back(quandor_icons::icon_view(ic, {c.r, c.g, c.b, c.a}, 1.9f));
                                 return qc::View::new_().width_px(s).height_px(s).children(std::move(one));
                               }));
    t.divider_before = k == 5;
    if (k == 0) t.badge = u::DockBadge::count_of(3, quandor_widget_badge::BadgeTone::Danger);
    s.teeth.push_back(std::move(t));
  }
  if (!on_right) s.action = u::Pill{"+", "Abrir documento", qc::Message()};
  return s;
}

class Galeria : public quandor_ui::App {
 public:
  quandor_ui::Model init() override {
    GalleryModel m;
    m.entradas = entradas();
    m.picker = qfp::PickerState::new_(m.entradas, m.raiz);
    m.left.selected = m.left.last = 2;
    m.right.last = 4;
    informar(m);
    return quandor_ui::Model(std::move(m));
  }
  quandor_ui::Model update(quandor_ui::Model model, quandor_ui::Msg msg, const quandor_ui::Handle&) override {
    GalleryModel* m = model.como<GalleryModel>();
    if (auto* p = msg.como<qfp::PickerMsg>()) qfp::apply(m->picker, p->clone(), m->entradas, m->raiz);
    if (auto* l = msg.como<Side>()) (l->on_right ? m->right : m->left).update(l->m);
    informar(*m);
    return model;
  }
  quandor_ui::View view(const quandor_ui::Model& model) override {
    const GalleryModel* m = model.como<GalleryModel>();
    const quandor_theme::Theme theme = quandor_theme::Theme::default_();  // "Dark"
    const auto pal = rs::RagSidebarPalette::from_theme(theme);
    std::vector<qc::View> centro;
    std::vector<qc::View> one;
    one.push_back(qfp::view(m->picker, m->entradas, m->raiz, qfp::PickerStyle::from_theme(theme),
                            [](qfp::PickerMsg p) { return qc::Message(std::move(p)); }));
    centro.push_back(qc::View::new_().width_px(520).flex_shrink(0).children(std::move(one)));
    centro.push_back(u::multiswitch_card(
        u::dispo_groups(m->right, qc::share<qc::Message(rs::RagSidebarMsg)>(
                                    [](rs::RagSidebarMsg x) { return qc::Message(Side{true, std::move(x)}); })),
        pal));
    qc::View middle = qc::View::new_().flex_direction(ly::FlexDirection::column).flex_grow(1).padding_px(24).children(std::move(centro));
    middle.style.gap = {ly::Length::px(0), ly::Length::px(24)};
    std::vector<qc::View> fila;
    fila.push_back(u::rag_sidebar_view(m->left, spec(false), u::kLeft, pal));
    fila.push_back(std::move(middle));
    fila.push_back(u::rag_sidebar_view(m->right, spec(true), u::kRight, pal));
    return qc::View::new_()
        .width(ly::Dimension::percent(100))
        .height(ly::Dimension::percent(100))
        .background(quandor_icons::to_scene(theme.bg_app))
        .children(std::move(fila));
  }
  quandor_ui::Msg on_key(const quandor_ui::Model& model, const quandor_entrada::KeyEvent& k) override {
    auto p = qfp::on_key(model.como<GalleryModel>()->picker, k);
    return p ? quandor_ui::Msg(std::move(*p)) : quandor_ui::Msg();
  }
  std::string title() override { return "galeria-rag"; }
  quandor_ui::Msg on_file_drop(const std::string&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_out = argv[1];
  platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH);
  Galeria app;
  quandor_ui::run_app(app);
  return 0;
}
