#pragma once
// The tool rail at the window's right edge (the eight teeth and the operations drawer) and
// its layout-options layer.
#include <optional>

#include "model.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_rag_sidebar/state.hpp"

namespace morvex::view::dientes {

quandor_compositor::View sidebar_derecho(const quandor_theme::Theme& tema, const model::Model& m);
// A full-window layer with the layout-options card while it is open; none otherwise.
std::optional<quandor_compositor::View> control_sidebar_overlay(const quandor_theme::Theme& tema,
                                                                const model::Model& m);

// The operations panel's scroll: the delta added and the sum clamped to the measured content
// (nothing while no tooth is open).
model::Model panel_scroll(model::Model&& m, float delta);
// Every other rail message goes to the rail's own state.
model::Model sidebar(model::Model&& m, quandor_widget_rag_sidebar::RagSidebarMsg msg);

}  // namespace morvex::view::dientes
