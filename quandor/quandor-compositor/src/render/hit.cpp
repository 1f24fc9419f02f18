#include "quandor_compositor/render/hit.hpp"

#include <cmath>

#include "quandor_compositor/render/pintado.hpp"

namespace quandor_compositor::hit {
namespace {

struct Saved {
  std::size_t end;
  Affine m;
};

// One forward pass; `visit(i, inside)` is called for every node whose box was tested and
// not skipped. Subtrees are skipped whole by a clip miss or a singular transform.
template <class Visit>
void walk(Nodes nodes, const Layout& layout, float x, float y, bool over_layers, Visit&& visit) {
  std::vector<Saved> stack;
  Affine m = Affine::identity();
  std::size_t over_end = 0;
  const std::size_t n = nodes.size();
  std::size_t i = 0;
  while (i < n) {
    while (!stack.empty() && stack.back().end <= i) {
      m = stack.back().m;
      stack.pop_back();
    }
    const MountedNode& node = nodes[i];
    if (over_layers && node.over_layer && i >= over_end) over_end = node.subtree_end;
    const auto box = layout.get(node.layout_id);
    if (!box) {
      ++i;
      continue;
    }
    if (auto own = pintado::resolve_node_transform(node.raro().transform, node.raro().translate_frac, node.raro().transform_origin, *box)) {
      stack.push_back({node.subtree_end, m});
      m = m * *own;
    }
    double px = x, py = y;
    if (!stack.empty()) {
      const double det = m.a * m.d - m.b * m.c;
      if (!(std::abs(det) >= 1e-9)) {
        i = std::max(node.subtree_end, i + 1);
        continue;
      }
      const double tx = px - m.e, ty = py - m.f;
      px = (m.d * tx - m.c * ty) / det;
      py = (-m.b * tx + m.a * ty) / det;
    }
    // Half-open box; a NaN coordinate fails every comparison and so lies outside.
    const bool inside = double(box->x) <= px && px < double(box->x) + double(box->w) && double(box->y) <= py &&
                        py < double(box->y) + double(box->h);
    if (node.clip && !inside) {
      i = std::max(node.subtree_end, i + 1);
      continue;
    }
    if (inside) visit(i, i < over_end);
    ++i;
  }
}

std::optional<std::size_t> best(Nodes nodes, const Layout& layout, float x, float y, Pred pred) {
  std::optional<std::size_t> over, plain;
  walk(nodes, layout, x, y, true, [&](std::size_t i, bool in_over) {
    if (!pred(nodes[i])) return;
    (in_over ? over : plain) = i;
  });
  return over ? over : plain;
}

// The same choice as `best` over the nodes one walk found under the point.
template <class P>
std::optional<std::size_t> best_at(const Punto& punto, Nodes nodes, P&& pred) {
  std::optional<std::size_t> over, plain;
  for (std::size_t k = 0; k < punto.dentro.size(); ++k) {
    const std::size_t i = punto.dentro[k];
    if (i >= nodes.size() || !pred(nodes[i])) continue;
    (punto.over_flags[k] ? over : plain) = i;
  }
  return over ? over : plain;
}

}  // namespace

std::optional<std::size_t> hit_test_pred(Nodes nodes, const Layout& layout, float x, float y, Pred pred) {
  return best(nodes, layout, x, y, pred);
}

Punto nodes_at(Nodes nodes, const Layout& layout, float x, float y) {
  Punto p;
  walk(nodes, layout, x, y, true, [&](std::size_t i, bool in_over) {
    p.dentro.push_back(i);
    p.over_flags.push_back(in_over);
  });
  return p;
}

std::optional<std::size_t> hit_test_pred(const Punto& punto, Nodes nodes, Pred pred) {
  return best_at(punto, nodes, pred);
}

bool is_click(const MountedNode& n) {
  return n.on_click || n.raro().on_click_at || n.raro().on_click_screen || n.raro().draggable ||
         n.raro().draggable_at || n.raro().draggable_velocity;
}
bool is_double_tap(const MountedNode& n) { return n.raro().on_double_tap || n.raro().on_double_tap_at; }
bool is_long_press(const MountedNode& n) { return n.raro().on_long_press || n.raro().on_long_press_at; }
bool is_ripple(const MountedNode& n) { return n.raro().ripple.has_value(); }
bool is_selectable(const MountedNode& n) { return n.raro().selectable.has_value(); }
bool is_hover(const MountedNode& n) { return n.hover_background.has_value(); }
bool is_pointer_move(const MountedNode& n) { return bool(n.raro().on_pointer_move); }

#define QC_HIT(name, expr)                                                                  \
  std::optional<std::size_t> name(Nodes nodes, const Layout& layout, float x, float y) {  \
    return best(nodes, layout, x, y, [](const MountedNode& n) -> bool { return expr; }); \
  }
QC_HIT(hit_test_click, is_click(n))
QC_HIT(hit_test_right_click, n.raro().on_right_click || n.raro().on_right_click_at || n.raro().on_right_click_screen)
QC_HIT(hit_test_middle_click, bool(n.raro().on_middle_click))
QC_HIT(hit_test_double_tap, is_double_tap(n))
QC_HIT(hit_test_long_press, is_long_press(n))
QC_HIT(hit_test_ripple, is_ripple(n))
QC_HIT(hit_test_selectable, is_selectable(n))
QC_HIT(hit_test_drop, bool(n.raro().on_drop))
QC_HIT(hit_test_hover, is_hover(n))
QC_HIT(hit_test_pointer_move, is_pointer_move(n))
QC_HIT(hit_test_scale, bool(n.raro().on_scale))
QC_HIT(hit_test_rotate, bool(n.raro().on_rotate))
#undef QC_HIT

std::uint8_t hit_test_cursor(Nodes nodes, const Layout& layout, float x, float y) {
  auto i = best(nodes, layout, x, y, [](const MountedNode& n) { return n.raro().cursor != kNoCursor; });
  return i ? nodes[*i].raro().cursor : kNoCursor;
}

std::optional<std::uint64_t> hit_test_focusable(Nodes nodes, const Layout& layout, float x, float y) {
  auto i = best(nodes, layout, x, y, [](const MountedNode& n) { return n.raro().focus_key.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].raro().focus_key;
}

std::uint8_t hit_test_cursor(const Punto& punto, Nodes nodes) {
  auto i = best_at(punto, nodes, [](const MountedNode& n) { return n.raro().cursor != kNoCursor; });
  return i ? nodes[*i].raro().cursor : kNoCursor;
}

std::optional<std::uint64_t> hit_test_focusable(const Punto& punto, Nodes nodes) {
  auto i = best_at(punto, nodes, [](const MountedNode& n) { return n.raro().focus_key.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].raro().focus_key;
}

std::vector<std::size_t> hit_test_scroll_chain(Nodes nodes, const Layout& layout, float x, float y) {
  std::vector<std::size_t> chain;
  walk(nodes, layout, x, y, false, [&](std::size_t i, bool) {
    if (nodes[i].raro().on_wheel || nodes[i].raro().on_scroll) chain.push_back(i);
  });
  std::reverse(chain.begin(), chain.end());
  return chain;
}

float clamp_rest(float returned, float offered) {
  if (std::isnan(returned) || std::isnan(offered)) return 0;
  if (offered >= 0) return std::clamp(returned, 0.0f, offered);
  return std::clamp(returned, offered, 0.0f);
}

std::vector<Message> consume_scroll_chain(Nodes nodes, std::span<const std::size_t> chain, float dx, float dy) {
  std::vector<Message> out;
  float rx = dx, ry = dy;
  for (std::size_t idx : chain) {
    if (std::abs(rx) <= 1e-4f && std::abs(ry) <= 1e-4f) break;
    if (idx >= nodes.size()) continue;
    const MountedNode& node = nodes[idx];
    if (node.raro().on_scroll) {
      ScrollResult r = (*node.raro().on_scroll)(rx, ry);
      if (r.msg) out.push_back(std::move(r.msg));
      rx = clamp_rest(r.rest_dx, rx);
      ry = clamp_rest(r.rest_dy, ry);
    } else if (node.raro().on_wheel) {
      Message m = (*node.raro().on_wheel)(rx, ry);
      if (m) {
        out.push_back(std::move(m));
        break;
      }
    }
  }
  return out;
}

std::vector<std::uint64_t> focus_order(Nodes nodes, const Layout& layout) {
  std::vector<std::uint64_t> out;
  for (const MountedNode& n : nodes)
    if (n.raro().focus_key && layout.get(n.layout_id)) out.push_back(*n.raro().focus_key);
  return out;
}

std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order, std::optional<std::uint64_t> current,
                                        bool backwards) {
  if (order.empty()) return std::nullopt;
  const std::size_t n = order.size();
  if (current) {
    for (std::size_t k = 0; k < n; ++k)
      if (order[k] == *current) return backwards ? order[(k + n - 1) % n] : order[(k + 1) % n];
  }
  return backwards ? order.back() : order.front();
}

}  // namespace quandor_compositor::hit
