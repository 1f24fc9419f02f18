#pragma once
// What a document may cost. Each bound turns a hostile file into an error long before memory
// or time run out; each is far above what drawing programs write.
#include <cstddef>
#include <cstdint>

namespace platform::svg::limits {

// Bytes of SVG text, read directly or after decompression.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;
// Elements in the file.
inline constexpr std::size_t kMaxElements = 1'000'000;
// Element nesting, counted along the walk (instantiated `use` content adds to it).
inline constexpr std::size_t kMaxDepth = 256;
// Elements instantiated by `use`, across the document.
inline constexpr std::size_t kMaxUseInstances = 1'000'000;
// Output items (nodes, path segments, gradient stops, filter primitives and their values).
inline constexpr std::size_t kMaxItems = 8'000'000;
// Selector steps spent matching style sheets against elements.
inline constexpr std::uint64_t kMaxSelectorSteps = 50'000'000;
// Links followed along one gradient's href chain.
inline constexpr int kMaxHrefChain = 64;
// Document size in px (each side rounded up).
inline constexpr double kMaxSide = 30000;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

}  // namespace platform::svg::limits
