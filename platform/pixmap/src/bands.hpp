#pragma once
// A path cut into the parts that reach each band of rows, for drawing the bands on their own
// threads with the pixels of the whole path.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"

namespace platform::pixmap::detail {

// For band k (rows from y0 + k·rows, `rows` of them, the last one short), the elements of
// path that come within `reach` of those rows, in the form raster.cpp hands cairo: quadratic
// curves raised to cubics as cairo would get them. A stroke's runs are broken where elements
// are left out (the caps there lie beyond the reach) and a closed subpath left partly out is
// rejoined across its start; a fill's rings are closed through the rows beyond the reach on
// the side they left to. Runs of lines that cairo would merge into one are kept or left out
// whole, and a path that cairo would take as rectilinear stays so and no other becomes so.
// x0, y0 is the device origin of the whole drawing (cairo's fixed point is taken there).
// None when the path is not in the form this cuts (it does not begin with a move).
std::optional<std::vector<geometry::BezPath>> band_paths(const geometry::BezPath& path, bool stroke, double x0,
                                                         double y0, std::uint32_t rows, std::uint32_t bands,
                                                         double reach);

// The bands, at most `bands`, that a heavy path of `height` rows from y0 is drawn in: halved while
// the elements that come within `reach` of each band, summed over the bands, weigh more than
// half as much again as the path (a curve as 12 lines). Elements that cross most bands are in every band's part,
// so past that point more bands repeat the path rather than share it. Depends on the path alone.
std::uint32_t bands_for_reach(const geometry::BezPath& path, double y0, std::uint32_t height, std::uint32_t bands,
                              double reach);

// While set on a thread, every band draws the whole path (the drawing the cut is held to).
void set_whole_bands(bool on);
bool whole_bands();

}  // namespace platform::pixmap::detail
