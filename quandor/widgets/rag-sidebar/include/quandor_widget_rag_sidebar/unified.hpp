#pragma once
// The rail-and-drawer sidebar's views: the whole sidebar (`rag_sidebar_view`), its drawer with
// the header and search box (`drawer_inner`), the rail's pill buttons and the layout-options
// card. Nothing is kept between frames: they read the state and the caller's spec, and every
// gesture becomes a `RagSidebarMsg` turned into the application's message by `wrap`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quandor_compositor/view.hpp"
#include "quandor_widget_dock_rail/view.hpp"
#include "quandor_widget_rag_sidebar/palette.hpp"
#include "quandor_widget_rag_sidebar/state.hpp"

namespace quandor_widget_rag_sidebar::unified {

using quandor_compositor::Message;
using quandor_compositor::Shared;
using quandor_compositor::View;
using quandor_widget_dock_rail::DockBadge;
using quandor_widget_dock_rail::IconBuilder;

using Wrap = Shared<Message(RagSidebarMsg)>;
inline constexpr std::uint8_t kLeft = 0, kRight = 1;

// A pill's (label, tooltip, message).
struct Pill {
  std::string label, tooltip;
  Message msg;
};

// ---- layout-options card ----

struct RagSwitchGroup {
  std::string title;
  std::vector<std::string> options;
  Shared<Message(std::size_t)> on_select;
  std::size_t selected = 0;

  template <class F>
  static RagSwitchGroup new_(std::string_view title, std::span<const std::string_view> options, std::size_t selected,
                             F on_select) {
    return {std::string(title), std::vector<std::string>(options.begin(), options.end()),
            quandor_compositor::share<Message(std::size_t)>(std::move(on_select)), selected};
  }
};

// Rail, Espacio, Ocultar and Dientes from the state; index 1 means true, any other false.
std::vector<RagSwitchGroup> dispo_groups(const RagSidebarState& state, Wrap wrap);
// "Disposición" over one labelled two-way switch per group, 238 wide.
View multiswitch_card(std::vector<RagSwitchGroup> groups, const RagSidebarPalette& palette);

// ---- drawer ----

struct PanelSpec {
  View content;
  std::optional<View> extra;
  std::string title;
  std::string query;
  std::vector<RagSwitchGroup> groups;
  Message clear_msg;
  Message options_msg;
  const TextInputState* search = nullptr;  // borrowed for the call
  Shared<Message(TextInputEvent)> on_search;
  Shared<Message(bool)> on_search_open;
  double pulse_phase = 0;
  bool compact = false;
  bool search_open = false;
  bool options_hint = false;
  bool options_open = false;
  std::uint8_t side = kLeft;
};

View drawer_inner(PanelSpec spec, const std::optional<std::pair<float, float>>& fixed_size,
                  const RagSidebarPalette& palette);
// 30 × 18 pill with a `divider` border; 40 × 20 pill in the rail's active icon colour.
View rag_encia_view(std::string_view label, std::string tooltip, Message msg, const RagSidebarPalette& palette);
View rag_encia_grupo_view(std::string_view label, std::string tooltip, Message msg, const RagSidebarPalette& palette);

// ---- sidebar ----

struct RagSubTooth {
  std::string label;
  IconBuilder icon;
  Message msg;
  std::optional<Message> alt_msg;
  bool active = false;
};

struct RagTooth {
  std::uint64_t id = 0;
  std::string label;
  IconBuilder icon;
  std::optional<std::uint64_t> drag_key;
  std::optional<std::pair<float, quandor_theme::Color>> edge_bar;
  std::optional<DockBadge> badge;
  std::vector<RagSubTooth> subteeth;
  std::optional<Pill> encia;
  std::optional<Pill> encia_grupo;
  std::optional<Message> alt_msg;
  Shared<Message(float x, float y)> on_context;
  std::optional<std::pair<Message, Message>> hover_msgs;  // enter, leave
  Shared<Message(std::uint64_t payload)> on_drop;
  std::optional<Message> drop_hover_msg;
  std::optional<bool> active;  // forces the active look on or off
  bool highlight = false;
  bool divider_before = false;
  bool compact = false;

  static RagTooth new_(std::uint64_t id, std::string label, IconBuilder icon) {
    RagTooth t;
    t.id = id;
    t.label = std::move(label);
    t.icon = std::move(icon);
    return t;
  }
};

struct RagSidebarSpec {
  View content;
  std::optional<View> extra;
  std::vector<RagTooth> teeth;
  std::optional<Pill> action;
  Wrap wrap;
  double pulse_phase = 0;
  Shared<Message(std::uint64_t payload)> on_rail_drop;
  Shared<Message(std::uint64_t payload, std::uint64_t drag_key)> on_item_drop;
  float rail_width = 44;
  bool options_hint = false;
};

// `side` 0 docks at the window's left edge, anything else at the right.
View rag_sidebar_view(const RagSidebarState& state, RagSidebarSpec spec, std::uint8_t side,
                      const RagSidebarPalette& palette);
// The rail strip: a full-height column of the given width around the rail column.
View rail_franja(View rail, float width, const RagSidebarPalette& palette);

}  // namespace quandor_widget_rag_sidebar::unified
