#pragma once
// The dock rail as a view: a column of icon items with badges, edge bars, an active look,
// drag sources and drop targets. It keeps nothing: every message comes from the callbacks,
// keyed by the item's id, and the view is rebuilt each frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quandor_compositor/view.hpp"
#include "quandor_widget_badge/badge.hpp"
#include "quandor_widget_dock_rail/dock_rail.hpp"

namespace quandor_widget_dock_rail {

using quandor_compositor::Message;
using quandor_compositor::Shared;
using quandor_compositor::View;
using quandor_widget_badge::BadgeTone;

struct DockRailItem {
  std::optional<std::uint64_t> drag_key;  // the id when absent
  std::optional<std::string> label;
  std::optional<std::pair<float, Color>> edge_bar;  // (fraction, colour)
  std::uint64_t id = 0;
  bool active = false;
  bool highlight = false;
};

// Eight bytes: the case (0 Count, 1 Dot; 2 marks an absent badge where one is stored), the
// tone, two spare bytes, the count.
struct DockBadge {
  std::uint8_t kind = 1;
  BadgeTone tone = BadgeTone::Info;
  std::uint8_t spare[2] = {0, 0};
  std::uint32_t count = 0;

  static DockBadge count_of(std::uint32_t n, BadgeTone t) { return {0, t, {0, 0}, n}; }
  static DockBadge dot(BadgeTone t) { return {1, t, {0, 0}, 0}; }
  bool is_count() const { return kind == 0; }
};
static_assert(sizeof(DockBadge) == 8);

using IconBuilder = Shared<View(float size, quandor_compositor::Color colour)>;

// What the sidebar and other callers hand over besides items, width, side and palette.
struct DockRailHandlers {
  std::vector<std::pair<std::uint64_t, IconBuilder>> icons;
  std::vector<std::pair<std::uint64_t, DockBadge>> badges;  // first entry per id counts
  std::function<Message(std::uint64_t)> on_select;
  std::vector<std::pair<std::uint64_t, Message>> alt_messages;  // right and middle click
  Shared<Message(std::uint64_t id, float x, float y)> on_context;  // window coordinates
  Shared<Message(std::uint64_t id)> on_double;
  Shared<Message(std::uint64_t id, bool entering)> on_hover;
  Shared<Message(std::uint64_t payload)> on_rail_drop;
  Shared<Message(std::uint64_t payload, std::uint64_t drag_key)> on_key_drop;
  // (drop on an item: first choice, drop-hover message of an item)
  std::pair<Shared<Message(std::uint64_t payload, std::uint64_t id)>, Shared<Message(std::uint64_t id)>> item_drop;
};

inline constexpr std::uint8_t kLeft = 0, kRight = 1;

// `side` 0 puts the screen edge on the left, anything else on the right.
View dock_rail_view_core_at(std::span<const DockRailItem> items, float width, std::uint8_t side,
                            const DockRailPalette& palette, DockRailHandlers handlers);

// The level bar in an item's edge indicator: a faint track and a fill from the bottom, at
// least 2 high, full at fraction ≥ 1.
void barra_del_borde(platform::scene::Scene& scene, const PaintRect& r, Color colour, float fraction);

}  // namespace quandor_widget_dock_rail
