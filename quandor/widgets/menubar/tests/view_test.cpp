// The menu bar's two views through fake pointer events: the titles' clicks and hovers, the
// drop-down's place, title and picks, and the bar with a menu open as a picture
// (MORVEX_UPDATE_GOLDENS=1 rewrites it).
#include <gtest/gtest.h>

#include <filesystem>

#include "golden.hpp"
#include "quandor_text/text.hpp"
#include "quandor_widget_menubar/menubar.hpp"
#include "test_view.hpp"

using namespace quandor_widget_menubar;
namespace qc = quandor_compositor;

namespace {

struct Abrir {
  std::optional<std::size_t> i;
};
struct Orden {
  std::string id;
};

const quandor_theme::Theme& dark() {
  static const quandor_theme::Theme t = *quandor_theme::Theme::by_name("Dark");
  return t;
}

app_bus::AppMenu modelo() {
  app_bus::AppMenu bar;
  bar = std::move(bar).menu(app_bus::Menu{"Archivo", {}}
                                .item(app_bus::MenuItem::new_("Abrir…", "file.open").shortcut_("Ctrl+O"))
                                .item(app_bus::MenuItem::new_("Exportar", "file.export").shortcut_("Ctrl+E")));
  app_bus::MenuItem paste = app_bus::MenuItem::new_("Pegar", "edit.paste").shortcut_("Ctrl+V");
  paste.enabled = false;
  app_bus::MenuItem all = app_bus::MenuItem::new_("Seleccionar todo", "edit.select_all").shortcut_("Ctrl+A");
  all.separator = true;
  app_bus::MenuItem deshacer = app_bus::MenuItem::new_("Deshacer", "edit.undo").shortcut_("Ctrl+Z");
  deshacer.icon = "\u21BA";
  bar = std::move(bar).menu(app_bus::Menu{"Editar", {}}.item(std::move(deshacer)).item(std::move(paste)).item(std::move(all)));
  bar = std::move(bar).menu(app_bus::Menu{"Capa", {}}.item(app_bus::MenuItem::new_("Nueva capa", "layer.new")));
  bar = std::move(bar).menu(app_bus::Menu{"Ayuda", {}}.item(app_bus::MenuItem::new_("Acerca de", "help.about")));
  return bar;
}

MenuBarSpec spec(const app_bus::AppMenu& menus, std::optional<std::size_t> open) {
  return MenuBarSpec{open,
                     menus,
                     dark(),
                     qc::share<Message(std::optional<std::size_t>)>([](std::optional<std::size_t> i) { return Message(Abrir{i}); }),
                     qc::share<Message(const std::string&)>([](const std::string& id) { return Message(Orden{id}); }),
                     1180,
                     720,
                     30};
}

std::optional<std::size_t> opens(const qc::Message& m) { return m.como<Abrir>() ? m.como<Abrir>()->i : std::optional<std::size_t>(99); }

// The title buttons of the mounted view, in order (the overlay's copy after the menu's rows).
std::vector<std::size_t> titles(const prueba::MountedView& m) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < m.nodes().size(); ++i)
    if (m.nodes()[i].semantics && m.nodes()[i].semantics->expanded != qc::Tri::Unset &&
        m.nodes()[i].semantics->role == qc::Role::MenuItem)
      out.push_back(i);
  return out;
}

}  // namespace

TEST(MenubarView, TitlesToggleAndOnlyTheOverlayOpensOnHover) {
  const auto menus = modelo();
  struct {
    std::optional<std::size_t> open;
    bool overlay;
  } cases[] = {{std::nullopt, false}, {1, false}, {1, true}, {3, true}};
  for (auto k : cases) {
    const View v = titles_row(spec(menus, k.open), k.overlay);
    ASSERT_EQ(v.kids.size(), 4u);
    EXPECT_EQ(v.semantics->role, qc::Role::MenuBar);
    EXPECT_EQ(v.style.size.height, platform::layout::Dimension::px(30));
    for (std::size_t i = 0; i < 4; ++i) {
      const View& b = v.kids[i];
      const bool open = k.open == i;
      EXPECT_EQ(b.semantics->expanded, open ? qc::Tri::True : qc::Tri::False);
      EXPECT_EQ(opens(b.on_click_msg), open ? std::nullopt : std::optional<std::size_t>(i));
      const bool hover = b.rare && b.rare->on_pointer_enter.has_value();
      EXPECT_EQ(hover, k.overlay && !open) << i;
      if (hover) {
        EXPECT_EQ(opens(b.rare->on_pointer_enter), std::optional<std::size_t>(i));
      }
      const auto fill = open ? dark().accent : dark().bg_button;
      EXPECT_EQ(*b.background_v, (qc::Color{fill.r, fill.g, fill.b, fill.a}));
    }
  }
  // Through the pointer: a click on the bar's second title opens it.
  const auto m = prueba::montar(prueba::ventana(titles_row(spec(menus, std::nullopt), false), 1180, 30), 1180, 30);
  const auto t = titles(m);
  ASSERT_EQ(t.size(), 4u);
  const auto b = *m.caja(t[1]);
  EXPECT_EQ(opens(m.click(b.x + b.w / 2, b.y + b.h / 2)), std::optional<std::size_t>(1));
}

TEST(MenubarView, OverlayOnlyForAnOpenMenu) {
  const auto menus = modelo();
  EXPECT_FALSE(menubar_overlay_core(spec(menus, std::nullopt), quandor_widget_context_menu::kNoHighlight, 1).has_value());
  EXPECT_FALSE(menubar_overlay_core(spec(menus, 4), quandor_widget_context_menu::kNoHighlight, 1).has_value());
  EXPECT_FALSE(menubar_overlay_core(spec(menus, 400), quandor_widget_context_menu::kNoHighlight, 1).has_value());
}

TEST(MenubarView, DropDownUnderItsTitle) {
  const auto menus = modelo();
  const float w0 = quandor_text::text_width("Archivo", 13), w1 = quandor_text::text_width("Editar", 13);
  struct {
    std::size_t open;
    float want_x;
    const char* title;
  } cases[] = {{0, 6, "ARCHIVO"}, {1, 6 + (w0 + 22), "EDITAR"}, {2, 6 + (w0 + 22) + (w1 + 22), "CAPA"}};
  for (auto k : cases) {
    auto o = menubar_overlay_core(spec(menus, k.open), quandor_widget_context_menu::kNoHighlight, 1);
    ASSERT_TRUE(o);
    // The overlay: the menu (backdrop, panel), then the bar's copy.
    ASSERT_EQ(o->kids.size(), 2u);
    const View& panel = o->kids[0].kids.at(0);
    EXPECT_FLOAT_EQ(panel.style.inset.left.value, k.want_x) << k.open;
    EXPECT_FLOAT_EQ(panel.style.inset.top.value, 30);
    const auto m = prueba::montar(std::move(*o), 1180, 720);
    const auto title = m.buscar([](const qc::MountedNode& n) { return n.text && n.text->size == 9.5f; });
    ASSERT_TRUE(title);
    EXPECT_EQ(m.nodes()[*title].text->text, k.title);
  }
}

TEST(MenubarView, OverlayPicksHoverAndTheLiveBar) {
  const auto menus = modelo();
  auto o = menubar_overlay_core(spec(menus, 1), quandor_widget_context_menu::kNoHighlight, 1);
  ASSERT_TRUE(o);
  const auto m = prueba::montar(std::move(*o), 1180, 720);
  auto row = [&](const std::string& label) {
    return m.buscar([&](const qc::MountedNode& n) {
      return n.semantics && n.semantics->label && *n.semantics->label == label && n.semantics->expanded == qc::Tri::Unset;
    });
  };
  auto at = [&](std::size_t i) {
    const auto b = *m.caja(i);
    return m.click(b.x + b.w / 2, b.y + b.h / 2);
  };
  // A pick sends the entry's command; a disabled entry and the separator send nothing.
  ASSERT_TRUE(at(*row("Deshacer")).como<Orden>());
  EXPECT_EQ(at(*row("Deshacer")).como<Orden>()->id, "edit.undo");
  EXPECT_EQ(at(*row("Seleccionar todo")).como<Orden>()->id, "edit.select_all");
  EXPECT_FALSE(at(*row("Pegar")).has_value());
  const auto sep_y = m.caja(*row("Seleccionar todo"))->y - 4.5f;
  EXPECT_FALSE(m.click(100, sep_y).has_value());
  // The backdrop closes.
  EXPECT_EQ(opens(m.click(900, 500)), std::nullopt);
  // The bar's copy lies above the backdrop and stays live: its clicks toggle, the pointer
  // entering a closed title opens it, the open one sends nothing.
  const auto t = titles(m);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(opens(at(t[1])), std::nullopt);
  EXPECT_EQ(opens(at(t[3])), std::optional<std::size_t>(3));
  EXPECT_EQ(opens(m.nodes()[t[2]].raro().on_pointer_enter), std::optional<std::size_t>(2));
  EXPECT_FALSE(m.nodes()[t[1]].raro().on_pointer_enter.has_value());
}

TEST(MenubarView, APickWithoutACommandCloses) {
  const auto menus = modelo();
  const Dropdown d = dropdown_items(menus.menus[1]);
  ASSERT_EQ(d.actions.size(), 4u);  // Deshacer, Pegar, the separator, Seleccionar todo
  const auto pick = dropdown_pick(spec(menus, 1), d.actions);
  EXPECT_EQ((*pick)(0).como<Orden>()->id, "edit.undo");
  EXPECT_EQ((*pick)(3).como<Orden>()->id, "edit.select_all");
  for (std::size_t i : {std::size_t(2), std::size_t(4), std::size_t(1000)}) EXPECT_EQ(opens((*pick)(i)), std::nullopt) << i;
}

TEST(MenubarView, PictureWithAMenuOpen) {
  const auto menus = modelo();
  const auto s = spec(menus, 1);
  MenuBarSpec small{s.open, s.menus, s.theme, s.on_open, s.on_command, 520, 240, 30};
  std::vector<View> kids;
  kids.push_back(titles_row(small, false));
  auto o = menubar_overlay_core(small, 0, 1);
  ASSERT_TRUE(o);
  std::vector<View> over;
  over.push_back(std::move(*o));
  kids.push_back(View::new_()
                     .position(platform::layout::Position::absolute)
                     .inset({platform::layout::Dimension::px(0), platform::layout::Dimension::autom(),
                             platform::layout::Dimension::px(0), platform::layout::Dimension::autom()})
                     .width_px(520)
                     .height_px(240)
                     .children(std::move(over)));
  const auto bg = dark().bg_app;
  View root = View::new_()
                  .flex_direction(platform::layout::FlexDirection::column)
                  .width_px(520)
                  .height_px(240)
                  .background({bg.r, bg.g, bg.b, 1})
                  .children(std::move(kids));
  golden::compare(prueba::montar(std::move(root), 520, 240).raster({0, 0, 0, 1}),
                  std::filesystem::path(TEST_DATA_DIR) / "menubar_open.png");
}
