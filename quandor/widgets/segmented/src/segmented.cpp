#include "quandor_widget_segmented/segmented.hpp"

#include "quandor_widget_button/gloss.hpp"

namespace quandor_widget_segmented {

namespace sc = platform::scene;
namespace lay = platform::layout;
using quandor_compositor::PaintRect;

namespace {
sc::Color escena(Color c) { return {c.r, c.g, c.b, c.a}; }
}  // namespace

View segmented_view(std::span<const std::string> labels, std::size_t selected,
                    const std::function<Message(std::size_t)>& on_select, const SegmentedPalette& palette) {
  std::vector<View> kids;
  kids.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i)
    kids.push_back(segment_view(i, labels[i], i == selected, on_select ? on_select(i) : Message{}, palette));
  return View::new_()
      .flex_direction(lay::FlexDirection::row)
      .width(lay::Dimension::percent(100))
      .height_px(28)
      .padding_px(2)
      .gap_px(2)
      .radius(4)
      .background(escena(palette.track))
      .children(std::move(kids));
}

View segment_view(std::size_t, std::string_view label, bool selected, Message message,
                  const SegmentedPalette& palette) {
  const auto pad = lay::Length::px(8), zero = lay::Length::px(0);
  View v = View::new_()
               .flex_grow(1)
               .flex_shrink(1)
               .width(lay::Dimension::percent(100))
               .height(lay::Dimension::percent(100))
               .padding({pad, pad, zero, zero})
               .align_items(lay::AlignItems::center)
               .justify_content(lay::JustifyContent::center)
               .radius(2)
               .text(label, 11.5f, escena(selected ? palette.selected_text : palette.text))
               .role(quandor_compositor::Role::Tab)
               .aria_label(label)
               .aria_pressed(selected)
               .on_click(std::move(message));
  if (!selected) return std::move(v).hover_background(escena(palette.hover));
  return std::move(v).background(escena(palette.selected)).paint_with(
      [](sc::Scene& scene, quandor_compositor::Typesetter&, PaintRect r) {
        const sc::ColorStop stops[] = {{0.0f, {1, 1, 1, 28 / 255.0f}}, {1.0f, {1, 1, 1, 0}}};
        quandor_widget_button::paint_gloss(scene, r, 2, 0.5, stops);
      });
}

}  // namespace quandor_widget_segmented
