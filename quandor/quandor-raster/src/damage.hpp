#pragma once
// What changed on screen between two scenes, draw by draw, layer by layer: the draws of each
// layer are matched with the fewest added and taken away; a draw that differs, came or went
// damages its device box (an image replaced by a revision of itself, ImageData::revise, only
// where its changed areas reach), a layer that differs, came or went its clip, each cut to the
// clips of the layers around it. Damage over all of it is the whole frame.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/scene.hpp"
#include "quandor_raster/renderer.hpp"

namespace quandor_raster::damage {

// The draws of a scene (Trace, in the renderer's header).
std::vector<Trace> trazos(const platform::scene::Encoding& e);

// The rectangles of width × height where the scene of `next` may differ from that of `prev`,
// cut to the frame; none when nothing visible changed; nullopt for the whole frame.
std::optional<std::vector<platform::scene::PixelRect>> entre(const std::vector<Trace>& prev,
                                                             const std::vector<Trace>& next,
                                                             const platform::scene::Encoding& next_enc,
                                                             std::uint32_t width, std::uint32_t height);

}  // namespace quandor_raster::damage
