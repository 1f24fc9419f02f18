#pragma once
// The settings of an adjustment layer's block, read without ever refusing the file.
#include <optional>
#include <span>
#include <string_view>

#include "platform/psd.hpp"

namespace platform::psd::detail {

// The kind always; the settings when the block is of a kind read here and reads whole.
Adjustment read_adjustment(std::string_view key, std::span<const std::uint8_t> data);

// Brightness and contrast as later files keep them ("CgEd"): a descriptor with the values and
// whether the old arithmetic applies. None when the fields are not found.
std::optional<adjustment::BrightnessContrast> read_brightness_descriptor(std::span<const std::uint8_t> data);

}  // namespace platform::psd::detail
