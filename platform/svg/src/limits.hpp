#pragma once
// What a document may cost. Each bound turns a hostile file into an error long before memory
// or time run out; each is far above what drawing programs write.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::svg::limits {

// Bytes of SVG text, read directly or after decompression.
inline constexpr std::size_t kMaxTextBytes = std::size_t{32} << 20;
// Elements in the file.
inline constexpr std::size_t kMaxElements = 1'000'000;
// Markup the XML parser is allowed to see ('<' and '=' in the text), checked before parsing so
// that its own tree stays bounded too.
inline constexpr std::size_t kMaxMarkup = 2 * kMaxElements;
inline constexpr std::size_t kMaxEquals = 8'000'000;
// Element nesting, counted along the walk (instantiated `use` content adds to it).
inline constexpr std::size_t kMaxDepth = 256;
// Element visits of the whole walk, `use` instances included; counted before the walk, so a
// `use` bomb is refused without being expanded.
inline constexpr std::size_t kMaxExpansion = 1'000'000;
// Memory the tree may take (estimated from its nodes, segments, stops and filter values).
inline constexpr std::size_t kMaxTreeBytes = std::size_t{256} << 20;
// Selector steps spent matching style sheets against elements.
inline constexpr std::uint64_t kMaxSelectorSteps = 10'000'000;
// Element visits spent building pattern tiles (a tile is built once per pattern and content
// transform, but objectBoundingBox content makes one per shape size, and tiles may hold
// patterns): past it, further patterns paint nothing.
inline constexpr std::uint64_t kMaxPatternVisits = 100'000;
// Links followed along one gradient's href chain.
inline constexpr int kMaxHrefChain = 64;
// SVG documents drawn as images (`data:image/svg+xml`) inside one another, the outermost
// file not counted.
inline constexpr int kMaxImageNesting = 4;
// feImage contents built in one document (each filter use builds its own), and how deep one
// may stand inside another's: an element drawn into a filter of its own descendant draws
// that descendant again, so the builds would otherwise multiply.
inline constexpr std::uint64_t kMaxFeImages = 256;
inline constexpr int kMaxFeImageNesting = 4;
// Stops a gradient keeps. The rasteriser scans a gradient's stops for every pixel where the
// colour changes interval, so a row costs up to the square of this; colour maps written as
// gradients have 256 entries, drawing programs a handful. More are reduced to this many.
inline constexpr std::size_t kMaxGradientStops = 256;
// Characters laid out as text, every `use` instance of a text counted: each is shaped and its
// glyph drawn as an outline, so this bounds the layout's time and working memory. A page of
// text is some 3,000.
inline constexpr std::uint64_t kMaxTextChars = 200'000;
// Text larger than this (in user units) is laid out at this size: outlines stay finite.
inline constexpr double kMaxFontSize = 1e6;
// Document size in px (each side rounded up).
inline constexpr double kMaxSide = 30000;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

}  // namespace platform::svg::limits

namespace platform::svg {
// The one text for too deep a nesting, in the file or along the walk.
std::string depth_error_text();
}  // namespace platform::svg
