#pragma once
// The document rail at the window's left edge: one tooth per open document and its drawer.
#include "model.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace morvex::view::docs {

quandor_compositor::View sidebar_izquierdo(const quandor_theme::Theme& tema, const model::Model& m);

}  // namespace morvex::view::docs
