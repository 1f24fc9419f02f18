#pragma once
// The document rail at the window's left edge: one tooth per open document and its drawer, the
// document accordion with the layers panel and the history panel, and the rail's messages.
#include <cstdint>

#include "model.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_rag_sidebar/state.hpp"

namespace morvex::view::docs {

inline constexpr float kAnchoRiel = 44.0f;
// Branch levels of the history indent by this much.
inline constexpr float kSangriaRama = 12.0f;

// The document rail; of the layer rows only those its scroll area can show are built.
quandor_compositor::View sidebar_izquierdo(const quandor_theme::Theme& tema, const model::Model& m);
// The same rail with every layer row built: the full path the rail is compared with.
quandor_compositor::View sidebar_izquierdo_pleno(const quandor_theme::Theme& tema, const model::Model& m);
// "capas" and "historial"; a closed section's panel is not built.
quandor_compositor::View acordeon_documento(const quandor_theme::Theme& tema, const model::Model& m);
// One row per history step, depth first, indented only below branch points.
quandor_compositor::View panel_historial(const quandor_theme::Theme& tema, const model::Model& m);
// The accordion's height at the drawer's width less its padding (at least 80 px).
float alto_del_panel_documento(const model::Model& m);

// The drawer's scroll: the delta added and the sum clamped to the content's height, the one the
// last frame measured while nothing it depends on has changed since.
model::Model panel_izq_scroll(model::Model&& m, float delta);
// Every other rail message goes to the rail's own state.
model::Model sidebar_izq(model::Model&& m, quandor_widget_rag_sidebar::RagSidebarMsg msg);
// Flips the open bit (seccion mod 16) of the document accordion.
model::Model seccion_doc(model::Model&& m, std::uint8_t seccion);

}  // namespace morvex::view::docs
