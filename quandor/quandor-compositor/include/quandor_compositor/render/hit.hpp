#pragma once
// Input resolved against the last frame's mounted list and layout: handler lookups, cursor,
// focus, scroll chains and keyboard focus order. Nothing is kept between calls but a `Punto`
// the caller holds.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"

namespace quandor_compositor::hit {

using Nodes = std::span<const MountedNode>;
using Layout = quandor_layout::ComputedLayout;
using Pred = bool (*)(const MountedNode&);

// The shared walk: the topmost node under (x, y) that satisfies `pred`; over-layer content
// wins over the main layer wherever it lies.
std::optional<std::size_t> hit_test_pred(Nodes nodes, const Layout& layout, float x, float y, Pred pred);

// The nodes under one point, in the walk's order, each with whether it lies in an over layer:
// one walk that every lookup of the same point on the same list can ask instead of walking
// again (a press asks seven). Asking it gives what the walk of each lookup gives.
struct Punto {
  std::vector<std::size_t> dentro;
  std::vector<bool> over_flags;
};
Punto nodes_at(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_pred(const Punto& punto, Nodes nodes, Pred pred);

std::optional<std::size_t> hit_test_click(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_right_click(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_middle_click(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_double_tap(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_long_press(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_ripple(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_selectable(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_drop(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_hover(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_pointer_move(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_scale(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::size_t> hit_test_rotate(Nodes nodes, const Layout& layout, float x, float y);

inline constexpr std::uint8_t kNoCursor = 21;
std::uint8_t hit_test_cursor(Nodes nodes, const Layout& layout, float x, float y);
std::optional<std::uint64_t> hit_test_focusable(Nodes nodes, const Layout& layout, float x, float y);

// The same lookups over a point already walked.
bool is_click(const MountedNode& n);
bool is_double_tap(const MountedNode& n);
bool is_long_press(const MountedNode& n);
bool is_ripple(const MountedNode& n);
bool is_selectable(const MountedNode& n);
bool is_hover(const MountedNode& n);
bool is_pointer_move(const MountedNode& n);
std::uint8_t hit_test_cursor(const Punto& punto, Nodes nodes);
std::optional<std::uint64_t> hit_test_focusable(const Punto& punto, Nodes nodes);

// Every node under the point with `on_scroll` or `on_wheel`, innermost first.
std::vector<std::size_t> hit_test_scroll_chain(Nodes nodes, const Layout& layout, float x, float y);
// Offers a wheel amount along the chain; an index outside the list is passed over.
std::vector<Message> consume_scroll_chain(Nodes nodes, std::span<const std::size_t> chain, float dx, float dy);
// The returned rest clamped between 0 and the offer; a NaN on either side gives 0.
float clamp_rest(float returned, float offered);

std::vector<std::uint64_t> focus_order(Nodes nodes, const Layout& layout);
std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order, std::optional<std::uint64_t> current,
                                        bool backwards);

}  // namespace quandor_compositor::hit
