#pragma once
// The over-layer pass's pure parts: the clip snapped to the 32-px grid and its trace lines.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quandor_compositor/render/capas.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_hal/compositors.hpp"

namespace quandor_ui::redraw::over {

// The union of the main tree's box and the overlay's; where a comparison meets NaN the main
// tree's value wins.
std::optional<quandor_compositor::capas::OverBox> box_union(
    const std::optional<quandor_compositor::capas::OverBox>& main,
    const std::optional<quandor_compositor::capas::OverBox>& overlay);

// The box snapped outward to 32 px and cut to the W × H frame, as (x, y, w, h); none when
// there is no box, the whole frame is asked for, or the snapped box is empty.
std::optional<quandor_hal::RectF> recorte(const std::optional<quandor_compositor::capas::OverBox>& box, float W,
                                          float H, bool fullframe);

// "[over] recorte 64x64 en (64,32) — 0.2% del frame 1920x1080".
std::string clip_line(const quandor_hal::RectF& clip, std::uint32_t W, std::uint32_t H);

// "[over] ACIERTO scratch 64x64 reusa=true cambió: nada | "; `segmentos` and `coords` as
// built by the change trace.
std::string change_line(bool unchanged, std::uint32_t sw, std::uint32_t sh, bool reuse, const std::string& segmentos,
                         const std::string& coords);

// The scratch side for a clip side: at least 1, truncated, saturated.
std::uint32_t scratch_side(float v);

// Every over painter of the list, in list order, called with the scene and its box moved by
// (−ox, −oy), as `capas::paint_over_at` does, with one difference: a painter on a node that
// clips its own content is clipped like that content, to its box cut by the boxes of the
// clipping nodes above it, so a text field's caret scrolled out of its panel stays hidden.
// Painters on other nodes draw unclipped, as before. True when one ran.
bool run_painters(platform::scene::Scene& scene, const std::vector<quandor_compositor::MountedNode>& nodes,
                     const quandor_layout::ComputedLayout& layout, quandor_text::Typesetter& ts, float ox, float oy);

}  // namespace quandor_ui::redraw::over
