#pragma once
// Small builders the sidebar's views share.
#include "platform/layout/style.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_icons/paint.hpp"
#include "quandor_widget_rag_sidebar/painters.hpp"

namespace quandor_widget_rag_sidebar::unified::common {

namespace ly = platform::layout;
using quandor_compositor::View;
using quandor_icons::to_scene;

inline ly::Sides<ly::Length> pad(float l, float r, float t, float b) {
  return {ly::Length::px(l), ly::Length::px(r), ly::Length::px(t), ly::Length::px(b)};
}
inline ly::Dimension pct(float v) { return ly::Dimension::percent(v); }

inline View column() { return View::new_().flex_direction(ly::FlexDirection::column); }
inline View centred(View v) {
  return std::move(v).align_items(ly::AlignItems::center).justify_content(ly::JustifyContent::center);
}
inline View con(View v, View kid) {
  std::vector<View> k;
  k.push_back(std::move(kid));
  return std::move(v).children(std::move(k));
}
inline View with_gap(View v, float column_gap, float row_gap) {
  v.style.gap = {ly::Length::px(column_gap), ly::Length::px(row_gap)};
  return v;
}
// The sheen painter over the node's box.
inline View with_brightness(View v, double radius, std::uint8_t top, std::uint8_t bottom) {
  return std::move(v).paint_with([radius, top, bottom](quandor_compositor::Scene& s, quandor_compositor::Typesetter&,
                                                      quandor_compositor::PaintRect r) {
    paint_sheen(s, {r.x, r.y, r.w, r.h}, radius, top, bottom);
  });
}

}  // namespace quandor_widget_rag_sidebar::unified::common
