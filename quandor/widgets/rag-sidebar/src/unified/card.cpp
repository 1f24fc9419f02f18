#include "quandor_widget_segmented/segmented.hpp"
#include "quandor_widget_rag_sidebar/unified.hpp"
#include "unified/common.hpp"

namespace quandor_widget_rag_sidebar::unified {

using namespace common;

namespace {

RagSwitchGroup grupo(const char* title, const char* a, const char* b, bool on, Wrap wrap,
                     RagSidebarMsg (*msg)(bool)) {
  const std::string_view opts[] = {a, b};
  return RagSwitchGroup::new_(title, opts, on ? 1 : 0,
                              [wrap, msg](std::size_t i) { return (*wrap)(msg(i == 1)); });
}

}  // namespace

std::vector<RagSwitchGroup> dispo_groups(const RagSidebarState& s, Wrap wrap) {
  std::vector<RagSwitchGroup> g;
  g.push_back(grupo("Rail", "Adentro", "Afuera", s.rail_outside, wrap,
                    [](bool b) { return RagSidebarMsg{RagSidebarMsg::SetRailOutside{b}}; }));
  g.push_back(grupo("Espacio", "Flota", "Fijo", s.fixed, wrap,
                    [](bool b) { return RagSidebarMsg{RagSidebarMsg::SetSpaceFixed{b}}; }));
  g.push_back(grupo("Ocultar", "Nunca", "Autoesconde", s.auto_hide, wrap,
                    [](bool b) { return RagSidebarMsg{RagSidebarMsg::SetAutoHide{b}}; }));
  g.push_back(grupo("Dientes", "Un paso", "Dos pasos", s.two_step, wrap,
                    [](bool b) { return RagSidebarMsg{RagSidebarMsg::SetTwoSteps{b}}; }));
  return g;
}

View multiswitch_card(std::vector<RagSwitchGroup> groups, const RagSidebarPalette& pal) {
  const auto muted = to_scene(pal.icon_color);
  const auto& seg = pal.segmented;
  std::vector<View> kids;
  kids.reserve(groups.size() + 1);
  kids.push_back(con(View::new_().width(pct(100)).height_px(18).align_items(ly::AlignItems::center),
                     View::new_().text_aligned("Disposici\xc3\xb3n", 11, muted, 0)));
  for (RagSwitchGroup& g : groups) {
    const auto select = g.on_select;
    View sw = con(View::new_().width_px(0).flex_grow(1).height_px(22),
                  quandor_widget_segmented::segmented_view(
                      g.options, g.selected,
                      [select](std::size_t i) { return select ? (*select)(i) : Message(); }, seg));
    View label = con(View::new_().width_px(60).height_px(22).flex_shrink(0).align_items(ly::AlignItems::center),
                     View::new_().text_aligned(g.title, 11.5f, muted, 0));
    std::vector<View> row;
    row.push_back(std::move(label));
    row.push_back(std::move(sw));
    kids.push_back(with_gap(View::new_().width(pct(100)).height_px(22).align_items(ly::AlignItems::center), 8, 0)
                       .children(std::move(row)));
  }
  View card = with_gap(column().width_px(238).padding(pad(10, 10, 8, 10)), 0, 7)
                  .background(to_scene(pal.rail_bg))
                  .radius(10)
                  .border(1, to_scene(pal.divider))
                  .children(std::move(kids));
  return with_brightness(std::move(card), 10, 14, 16);
}

}  // namespace quandor_widget_rag_sidebar::unified
