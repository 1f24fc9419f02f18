#pragma once
// For the widget views' tests (sidebar, rail, picker): a view mounted, laid out and painted
// as a frame does, its nodes found by accessible label or text, and its handlers called as
// the runtime's pointer dispatch calls them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/scene.hpp"
#include "platform/scene_raster.hpp"
#include "platform/testkit/fuentes.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_compositor/view.hpp"

namespace vista {

namespace qc = quandor_compositor;

inline qc::Typesetter& ts() {
  static qc::Typesetter* t = [] {
    // The typesetter's embedded fonts only, whatever the machine has installed.
    platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH);
    return new qc::Typesetter();
  }();
  return *t;
}

struct Marco {
  quandor_layout::LayoutTree tree;
  qc::Mounted m;
  quandor_layout::ComputedLayout layout;
  platform::scene::Scene scene;

  // The node's box in window pixels.
  quandor_layout::Rect caja(std::size_t i) const {
    auto r = layout.get(m.nodes.at(i).layout_id);
    return r ? *r : quandor_layout::Rect{};
  }
  // The first node in preorder whose accessible label or description, or text, is `s`.
  std::optional<std::size_t> buscar(const std::string& s) const {
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
      const auto& n = m.nodes[i];
      if (n.semantics && n.semantics->label && *n.semantics->label == s) return i;
      if (n.semantics && n.semantics->description && *n.semantics->description == s) return i;
      if (n.text && n.text->text == s) return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> con_texto(const std::string& s) const {
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
      if (m.nodes[i].text && m.nodes[i].text->text == s) return i;
    return std::nullopt;
  }
  // Fake pointer events, dispatched to the node the runtime's hit testing picks at (x, y).
  qc::Mensaje click(float x, float y) const {
    const auto i = qc::hit::hit_test_click(m.nodes, layout, x, y);
    if (!i) return {};
    const auto& n = m.nodes[*i];
    const auto b = caja(*i);
    if (n.on_click_screen) return (*n.on_click_screen)(x, y, b.w, b.h);
    if (n.on_click_at) return (*n.on_click_at)(x - b.x, y - b.y, b.w, b.h);
    return n.on_click.clone();
  }
  qc::Mensaje right_click(float x, float y) const {
    const auto i = qc::hit::hit_test_right_click(m.nodes, layout, x, y);
    if (!i) return {};
    const auto& n = m.nodes[*i];
    const auto b = caja(*i);
    if (n.on_right_click_screen) return (*n.on_right_click_screen)(x, y, b.w, b.h);
    if (n.on_right_click_at) return (*n.on_right_click_at)(x - b.x, y - b.y, b.w, b.h);
    return n.on_right_click.clone();
  }
  qc::Mensaje middle_click(float x, float y) const {
    const auto i = qc::hit::hit_test_middle_click(m.nodes, layout, x, y);
    return i ? m.nodes[*i].on_middle_click.clone() : qc::Mensaje();
  }
  qc::Mensaje double_tap(float x, float y) const {
    const auto i = qc::hit::hit_test_double_tap(m.nodes, layout, x, y);
    return i ? m.nodes[*i].on_double_tap.clone() : qc::Mensaje();
  }
  // The hovered node's enter and leave messages.
  std::pair<qc::Mensaje, qc::Mensaje> hover(float x, float y) const {
    const auto i = qc::hit::hit_test_hover(m.nodes, layout, x, y);
    if (!i) return {};
    return {m.nodes[*i].on_pointer_enter.clone(), m.nodes[*i].on_pointer_leave.clone()};
  }
  // A drop of `key` at (x, y) and the drop-hover message there.
  std::pair<qc::Mensaje, qc::Mensaje> drop(float x, float y, std::uint64_t key) const {
    const auto i = qc::hit::hit_test_drop(m.nodes, layout, x, y);
    if (!i || !m.nodes[*i].on_drop) return {};
    return {(*m.nodes[*i].on_drop)(key), m.nodes[*i].on_drop_hover.clone()};
  }
  // A press at (x, y), moves by each step with the button held, then the release: the
  // messages of the drag handler the press hit.
  std::vector<qc::Mensaje> drag(float x, float y, const std::vector<std::pair<float, float>>& steps) const {
    std::vector<qc::Mensaje> out;
    const auto i = qc::hit::hit_test_pred(m.nodes, layout, x, y, [](const qc::MountedNode& n) {
      return bool(n.draggable) || bool(n.draggable_at);
    });
    if (!i) return out;
    const auto& n = m.nodes[*i];
    const auto b = caja(*i);
    auto call = [&](qc::DragPhase ph, float dx, float dy) {
      if (n.draggable) return (*n.draggable)(ph, dx, dy);
      return (*n.draggable_at)(ph, dx, dy, x - b.x, y - b.y);
    };
    for (auto [dx, dy] : steps)
      if (auto msg = call(qc::DragPhase::Move, dx, dy)) out.push_back(std::move(msg));
    if (auto msg = call(qc::DragPhase::End, 0, 0)) out.push_back(std::move(msg));
    return out;
  }

  // Index of a mounted node's direct children.
  std::vector<std::size_t> hijos(std::size_t i) const {
    std::vector<std::size_t> out;
    for (std::size_t j = i + 1; j < m.nodes[i].subtree_end; j = m.nodes[j].subtree_end) out.push_back(j);
    return out;
  }
};

// Mounts and lays out in a w × h window; with `pintar`, paints as a frame does (painters,
// then the over-layer painters).
inline Marco montar(qc::View v, float w, float h, bool pintar = true) {
  Marco f;
  f.m = qc::montaje::mount(f.tree, std::move(v));
  auto r = f.tree.compute_with_measure_reciclando(f.m.root, w, h, qc::medicion::standard_measure(f.m, ts()),
                                                  std::nullopt);
  EXPECT_TRUE(r.has_value());
  if (r) f.layout = std::move(*r);
  if (!pintar) return f;
  platform::geometry::Affine xf;
  qc::rango::paint_range(f.scene, f.m.nodes, f.layout, ts(), std::nullopt, std::nullopt, 0, f.m.nodes.size(), xf);
  for (const auto& n : f.m.nodes)
    if (n.paint_over)
      if (auto b = f.layout.get(n.layout_id)) (*n.paint_over)(f.scene, ts(), qc::PaintRect{b->x, b->y, b->w, b->h});
  return f;
}

// The payload of a message of type T, or null (also for no message).
template <class T>
const T* como(const qc::Mensaje& m) {
  return m.como<T>();
}

}  // namespace vista
