#pragma once
// For the sidebar's, rail's and picker's view tests: the shared widget-view helper
// (test_view.hpp, mounting with the embedded fonts, clicks, drags, wheel) with what these
// views need besides: the over-layer painters, nodes by label or text, children, and the
// right, middle, double, hover, drop and positioned-drag events.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_view.hpp"

namespace vista {

namespace qc = quandor_compositor;

struct Marco : prueba::MountedView {
  platform::scene::Scene scene;

  // The node's box in window pixels (empty for a node without one).
  quandor_layout::Rect caja(std::size_t i) const {
    auto r = prueba::MountedView::caja(i);
    return r ? *r : quandor_layout::Rect{};
  }
  // The first node in preorder whose accessible label or description, or text, is `s`.
  std::optional<std::size_t> buscar(const std::string& s) const {
    return prueba::MountedView::buscar([&s](const qc::MountedNode& n) {
      const auto& sem = n.semantics;
      return (sem && ((sem->label && *sem->label == s) || (sem->description && *sem->description == s))) ||
             (n.text && n.text->text == s);
    });
  }
  std::optional<std::size_t> with_text(const std::string& s) const {
    return prueba::MountedView::buscar([&s](const qc::MountedNode& n) { return n.text && n.text->text == s; });
  }
  std::vector<std::size_t> hijos(std::size_t i) const {
    std::vector<std::size_t> out;
    for (std::size_t j = i + 1; j < m.nodes[i].subtree_end; j = m.nodes[j].subtree_end) out.push_back(j);
    return out;
  }

  qc::Message right_click(float x, float y) const {
    const auto i = qc::hit::hit_test_right_click(m.nodes, layout, x, y);
    if (!i) return {};
    const auto& n = m.nodes[*i];
    const auto b = caja(*i);
    if (n.raro().on_right_click_screen) return (*n.raro().on_right_click_screen)(x, y, b.w, b.h);
    if (n.raro().on_right_click_at) return (*n.raro().on_right_click_at)(x - b.x, y - b.y, b.w, b.h);
    return n.raro().on_right_click.clone();
  }
  qc::Message middle_click(float x, float y) const {
    const auto i = qc::hit::hit_test_middle_click(m.nodes, layout, x, y);
    return i ? m.nodes[*i].raro().on_middle_click.clone() : qc::Message();
  }
  qc::Message double_tap(float x, float y) const {
    const auto i = qc::hit::hit_test_double_tap(m.nodes, layout, x, y);
    return i ? m.nodes[*i].raro().on_double_tap.clone() : qc::Message();
  }
  // The hovered node's enter and leave messages.
  std::pair<qc::Message, qc::Message> hover(float x, float y) const {
    const auto i = qc::hit::hit_test_hover(m.nodes, layout, x, y);
    if (!i) return {};
    return {m.nodes[*i].raro().on_pointer_enter.clone(), m.nodes[*i].raro().on_pointer_leave.clone()};
  }
  // A drop of `key` at (x, y), and the drop-hover message there.
  std::pair<qc::Message, qc::Message> drop(float x, float y, std::uint64_t key) const {
    const auto i = qc::hit::hit_test_drop(m.nodes, layout, x, y);
    if (!i || !m.nodes[*i].raro().on_drop) return {};
    return {(*m.nodes[*i].raro().on_drop)(key), m.nodes[*i].raro().on_drop_hover.clone()};
  }
  // As `drag`, for a node whose handler also takes the press position (a drag source).
  std::vector<qc::Message> drag_at(float x, float y, const std::vector<std::pair<float, float>>& steps) const {
    std::vector<qc::Message> out;
    const auto i = qc::hit::hit_test_pred(m.nodes, layout, x, y,
                                          [](const qc::MountedNode& n) { return bool(n.raro().draggable_at); });
    if (!i) return out;
    const auto& d = *m.nodes[*i].raro().draggable_at;
    const auto b = caja(*i);
    for (auto [dx, dy] : steps)
      if (auto msg = d(qc::DragPhase::Move, dx, dy, x - b.x, y - b.y)) out.push_back(std::move(msg));
    if (auto msg = d(qc::DragPhase::End, 0, 0, x - b.x, y - b.y)) out.push_back(std::move(msg));
    return out;
  }
};

// Mounts and lays out in a w × h window; with `pintar`, paints as a frame does (painters,
// then the over-layer painters).
inline Marco montar(qc::View v, float w, float h, bool pintar = true) {
  Marco f;
  static_cast<prueba::MountedView&>(f) = prueba::montar(std::move(v), w, h);
  if (!pintar) return f;
  f.scene = f.pintar();
  for (const auto& n : f.m.nodes)
    if (n.raro().paint_over)
      if (auto b = f.layout.get(n.layout_id)) (*n.raro().paint_over)(f.scene, prueba::ts(), qc::PaintRect{b->x, b->y, b->w, b->h});
  return f;
}

}  // namespace vista
