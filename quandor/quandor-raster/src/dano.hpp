#pragma once
// What changed on screen between two scenes, draw by draw: when both hold the same sequence of
// draws and layers, the device boxes of the draws that differ (before and after), and for an
// image replaced by a revision of itself (ImageData::revise) only where its changed areas reach;
// otherwise the whole frame.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/scene.hpp"
#include "quandor_raster/renderer.hpp"

namespace quandor_raster::dano {

// The draws of a scene (Trazo, in the renderer's header).
std::vector<Trazo> trazos(const platform::scene::Encoding& e);

// The rectangles of width × height where the scene of `next` may differ from that of `prev`,
// cut to the frame; none when nothing visible changed; nullopt for the whole frame.
std::optional<std::vector<platform::scene::PixelRect>> entre(const std::vector<Trazo>& prev,
                                                             const std::vector<Trazo>& next,
                                                             const platform::scene::Encoding& next_enc,
                                                             std::uint32_t width, std::uint32_t height);

}  // namespace quandor_raster::dano
