#pragma once
// Shared by the widget view tests: a view mounted and laid out at a window size with the
// embedded fonts only, painted into a scene, and driven by fake pointer events through the
// compositor's hit testing and the handlers the view installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codecs.hpp"
#include "platform/scene_raster.hpp"
#include "platform/testkit/fuentes.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"

namespace prueba {

namespace qc = quandor_compositor;

inline qc::Typesetter& ts() {
  platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH);
  static qc::Typesetter t;
  return t;
}

struct MountedView {
  qc::Mounted m;
  quandor_layout::ComputedLayout layout;
  float w = 0, h = 0;

  const std::vector<qc::MountedNode>& nodes() const { return m.nodes; }
  std::optional<quandor_layout::Rect> caja(std::size_t i) const { return layout.get(m.nodes.at(i).layout_id); }
  // The first node (preorder) whose predicate holds.
  template <class P>
  std::optional<std::size_t> buscar(P pred) const {
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
      if (pred(m.nodes[i])) return i;
    return std::nullopt;
  }
  std::optional<std::size_t> with_role(qc::Role r) const {
    return buscar([r](const qc::MountedNode& n) { return n.semantics && n.semantics->role == r; });
  }
  std::string etiqueta(std::size_t i) const {
    const auto& s = m.nodes.at(i).semantics;
    return s && s->label ? *s->label : std::string();
  }

  // A primary press and release at (x, y): the click handler of the topmost clickable node.
  qc::Message click(float x, float y) const {
    const auto i = qc::hit::hit_test_click(m.nodes, layout, x, y);
    if (!i) return {};
    const auto& n = m.nodes[*i];
    const auto b = caja(*i);
    if (n.raro().on_click_at && b) return (*n.raro().on_click_at)(x - b->x, y - b->y, b->w, b->h);
    return n.on_click.clone();
  }
  // A press at (x, y), the pointer moved by each step with the button held, then the release.
  std::vector<qc::Message> drag(float x, float y, const std::vector<std::pair<float, float>>& steps) const {
    std::vector<qc::Message> out;
    const auto i = qc::hit::hit_test_click(m.nodes, layout, x, y);
    if (!i || !m.nodes[*i].raro().draggable) return out;
    const auto& d = *m.nodes[*i].raro().draggable;
    for (auto [dx, dy] : steps)
      if (dx != 0 || dy != 0)
        if (auto msg = d(qc::DragPhase::Move, dx, dy)) out.push_back(std::move(msg));
    if (auto msg = d(qc::DragPhase::End, 0, 0)) out.push_back(std::move(msg));
    return out;
  }
  // Wheel steps at (x, y) offered along the scroll chain, innermost first.
  std::vector<qc::Message> wheel(float x, float y, float dx, float dy) const {
    const auto chain = qc::hit::hit_test_scroll_chain(m.nodes, layout, x, y);
    return qc::hit::consume_scroll_chain(m.nodes, chain, dx, dy);
  }
  // What the innermost scrollable node under (x, y) answers: its message and the rest.
  std::optional<qc::ScrollResult> scroll_at(float x, float y, float dx, float dy) const {
    const auto chain = qc::hit::hit_test_scroll_chain(m.nodes, layout, x, y);
    if (chain.empty() || !m.nodes[chain.front()].raro().on_scroll) return std::nullopt;
    return (*m.nodes[chain.front()].raro().on_scroll)(dx, dy);
  }

  platform::scene::Scene pintar(std::optional<std::size_t> hovered = std::nullopt) const {
    platform::scene::Scene s;
    platform::geometry::Affine xf;
    qc::rango::paint_range(s, m.nodes, layout, ts(), hovered, std::nullopt, 0, m.nodes.size(), xf);
    return s;
  }
  platform::codecs::RgbaImage raster(platform::scene::Color base, std::optional<std::size_t> hovered = std::nullopt) const {
    platform::scene::Rasterizer r;
    auto px = r.render(pintar(hovered), std::uint32_t(w), std::uint32_t(h), base);
    EXPECT_TRUE(px.has_value());
    return {std::uint32_t(w), std::uint32_t(h),
            px ? std::move(*px) : std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
  }
};

// As a window's frame does: memo builders out, mount, layout, memo subtrees spliced in (all
// built afresh: each call has a registry of its own).
inline MountedView montar(qc::View v, float w, float h) {
  MountedView p;
  p.w = w;
  p.h = h;
  std::vector<qc::memo::MemoRecord> memos;
  qc::memo::take_memo_builders(v, memos);
  quandor_layout::LayoutTree tree;
  p.m = qc::montaje::mount(tree, std::move(v));
  auto r = tree.compute_with_measure_reciclando(p.m.root, w, h, qc::medicion::standard_measure(p.m, ts()), std::nullopt);
  EXPECT_TRUE(r.has_value());
  if (r) p.layout = std::move(*r);
  if (r && !memos.empty()) {
    qc::memo::MemoRegistry registro;
    qc::memo::splice_memos(std::move(memos), p.m, p.layout, registro, ts());
  }
  return p;
}

// A root of the window's size holding the view, as an application's view would.
inline qc::View ventana(qc::View v, float w, float h) {
  std::vector<qc::View> one;
  one.push_back(std::move(v));
  return qc::View::new_().width_px(w).height_px(h).children(std::move(one));
}

}  // namespace prueba
