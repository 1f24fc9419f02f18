// The edit menu as a context menu: what its rows send through fake clicks, and its pixels
// against a committed picture (MORVEX_UPDATE_GOLDENS=1 rewrites it).
#include <gtest/gtest.h>

#include <filesystem>

#include "golden.hpp"
#include "quandor_widget_edit_menu/edit_menu.hpp"
#include "test_view.hpp"

using namespace quandor_widget_edit_menu;
namespace qc = quandor_compositor;
namespace cm = quandor_widget_context_menu;

namespace {

struct Accion {
  EditAction a;
};
struct Cerrar {};

const quandor_theme::Theme& dark() {
  static const quandor_theme::Theme t = *quandor_theme::Theme::by_name("Dark");
  return t;
}

Message make(EditAction a) { return Message(Accion{a}); }

const EditFlags kAll{true, true, true, true, true, false};

}  // namespace

TEST(EditContextMenu, Spec) {
  const cm::ContextMenuSpec s = edit_context_menu(30, 40, 800, 600, dark(), kAll, Message(Cerrar{}), make);
  EXPECT_EQ(s.title, std::optional<std::string>("Edición"));
  EXPECT_EQ(s.items.size(), 9u);
  EXPECT_EQ(s.highlighted, cm::kNoHighlight);
  EXPECT_EQ(s.x, 30);
  EXPECT_EQ(s.window_h, 600);
  EXPECT_TRUE(s.close.como<Cerrar>());
  EXPECT_EQ(s.palette.accent, dark().accent);
  struct {
    std::size_t i;
    EditAction want;
  } picks[] = {{0, EditAction::Undo},      {1, EditAction::Redo},      {3, EditAction::Cut},
               {4, EditAction::Copy},      {5, EditAction::Paste},     {6, EditAction::Delete},
               {8, EditAction::SelectAll}, {9, EditAction::SelectAll}, {1000, EditAction::SelectAll}};
  for (auto k : picks) EXPECT_EQ((*s.on_pick)(k.i).como<Accion>()->a, k.want) << k.i;
}

TEST(EditContextMenu, RowClicks) {
  // Nothing selected: cut, copy and delete are disabled; their clicks and the separators' send nothing.
  const EditFlags no_selection{false, true, false, true, true, false};
  const auto m = prueba::montar(edit_context_menu(100, 100, 800, 600, dark(), no_selection, Message(Cerrar{}), make,
                                                  cm::kNoHighlight, 1),
                                800, 600);
  // Rows start at 100 + 1 + 6 + 26; separators are 9 high.
  const float top = 133;
  struct {
    float y;
    std::optional<EditAction> want;
  } clicks[] = {
      {top + 16, EditAction::Undo},       {top + 48, std::nullopt},              // redo disabled
      {top + 68.5f, std::nullopt},                                                // separator
      {top + 73 + 16, std::nullopt},      {top + 73 + 48, std::nullopt},         // cut, copy
      {top + 73 + 80, EditAction::Paste}, {top + 73 + 112, std::nullopt},        // delete
      {top + 73 + 128 + 4.5f, std::nullopt},                                      // separator
      {top + 73 + 137 + 16, EditAction::SelectAll},
  };
  for (auto k : clicks) {
    const auto msg = m.click(200, k.y);
    if (!k.want) {
      EXPECT_FALSE(msg.has_value()) << k.y;
      continue;
    }
    ASSERT_TRUE(msg.como<Accion>()) << k.y;
    EXPECT_EQ(msg.como<Accion>()->a, *k.want) << k.y;
  }
  EXPECT_TRUE(m.click(700, 50).como<Cerrar>());
}

TEST(EditContextMenu, Picture) {
  const EditFlags f{true, true, false, true, true, false};
  const auto m = prueba::montar(edit_context_menu(20, 16, 320, 400, dark(), f, Message(Cerrar{}), make, 5, 1), 320, 400);
  golden::compare(m.raster({0.16f, 0.2f, 0.26f, 1}), std::filesystem::path(TEST_DATA_DIR) / "edit_menu.png");
}
