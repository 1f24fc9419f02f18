#pragma once
// What the settings readers need of text, kept here so that this layer depends on the GPU
// layer alone: UTF-8 validity and trimming of Unicode White_Space.
#include <cstdint>
#include <string_view>

namespace quandor_hal::text_detail {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view s) noexcept;
// Without the leading and trailing White_Space characters (Unicode's property).
std::string_view recortar(std::string_view s) noexcept;

}  // namespace quandor_hal::text_detail
