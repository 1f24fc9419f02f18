#pragma once
// What changed on screen between two scenes: when the later one differs from the earlier only
// in images that are revisions of the earlier ones' (ImageData::revise), the device rectangles
// their changed areas reach; otherwise the whole frame.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/scene.hpp"

namespace quandor_raster::dano {

// A scene's streams kept without what they hold by identity (images, fonts): keeping an
// image alive would make its next revision copy the pixels instead of taking them.
void guardar(platform::scene::Encoding& kept, const platform::scene::Encoding& e);

// The rectangles of width × height where `next` may differ from the scene kept in `prev`,
// cut to the frame; none when nothing visible changed; nullopt when anything but image
// revisions did.
std::optional<std::vector<platform::scene::PixelRect>> entre(const platform::scene::Encoding& prev, const platform::scene::Encoding& next,
                                                             std::uint32_t width, std::uint32_t height);

}  // namespace quandor_raster::dano
