#pragma once
// The framework's text engine: the font collection with the embedded fonts, the monospace
// stack, the shape cache, and plain and brushed layouts.
#include "platform/text.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quandor_text {

using PlainLayout = platform::text::Layout;

// The colour of one run of a brushed layout: straight-alpha RGBA in 0..1.
struct RunBrush {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const RunBrush&, const RunBrush&) = default;
};

// A layout whose runs each carry a brush: a run's style brush indexes `brushes`.
struct BrushedLayout {
  platform::text::Layout layout;
  std::vector<RunBrush> brushes;
  const RunBrush& brush_of(const platform::text::GlyphRun& run) const;
};

struct TextSpan {
  std::optional<std::string> family;
  std::optional<float> size;
  std::optional<float> weight;
  std::optional<RunBrush> color;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<bool> strikethrough;
  std::size_t start = 0, end = 0;
};

// Everything that changes a plain layout. Floats compare and hash by bit pattern.
struct ShapeKey {
  std::string text;
  std::optional<float> max_width;
  float size = 0;
  std::uint8_t align = 0;
  float line_height = 0;
  bool italic = false;
  std::optional<std::string> family;
  float weight = 0;
  bool underline = false;
  bool strikethrough = false;
  float letter_spacing = 0, word_spacing = 0;
  bool break_anywhere = false;
  std::string font_features, font_variations;
  float stretch = 100;
  bool operator==(const ShapeKey& o) const;
};

struct ShapeKeyHash {
  std::uint64_t seed = 0;
  std::size_t operator()(const ShapeKey& k) const;
};

// Two generations of recently used layouts; a generation holds `capacity` entries before the
// next miss rotates it out. Once frames are marked (`new_frame`), a rotation keeps every
// entry used in the current or the last frame, so a text shown frame after frame is never
// shaped again however many texts a frame shows: up to `frame_limit` such entries whose
// texts hold at most `byte_limit`, beyond which rotations drop them as before.
class ShapeCache {
 public:
  static constexpr std::size_t capacity = 512;
  static constexpr std::size_t frame_limit = std::size_t{1} << 16;
  static constexpr std::size_t byte_limit = std::size_t{32} << 20;
  ShapeCache();
  const PlainLayout* find_current(const ShapeKey& k) const;
  // Moves an entry of the previous generation into the current one (never rotates).
  const PlainLayout* promote(const ShapeKey& k);
  // An entry of either generation, promoted, and marked as used in this frame.
  const PlainLayout* use(const ShapeKey& k);
  // Inserts after a miss, rotating first when the current generation is full.
  void insert(ShapeKey k, PlainLayout l);
  void clear();
  // A new frame begins: what the last one used stays through this one.
  void new_frame();
  std::size_t current_size() const;
  std::size_t previous_size() const;
  bool in_previous(const ShapeKey& k) const;
  std::uint64_t misses = 0;  // layouts actually built

  ~ShapeCache();
  ShapeCache(ShapeCache&&) noexcept;
  ShapeCache& operator=(ShapeCache&&) noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Typesetter {
 public:
  // Discovers the system's fonts and registers the embedded ones: once per window or thread.
  Typesetter();

  PlainLayout layout(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                     float line_height, bool italic, const std::optional<std::string>& family, float weight,
                     bool underline, bool strikethrough, float letter_spacing, float word_spacing);

  PlainLayout layout_clamped(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                             float line_height, bool italic, const std::optional<std::string>& family, float weight,
                             std::optional<std::uint32_t> max_lines, bool ellipsis, bool underline, bool strikethrough,
                             float letter_spacing, float word_spacing, bool break_anywhere,
                             std::string_view font_features, std::string_view font_variations, float stretch);

  BrushedLayout layout_spans(std::string_view text, float size, RunBrush default_color, float weight,
                             float line_height, bool italic, const std::optional<std::string>& family, bool underline,
                             bool strikethrough, const std::vector<TextSpan>& spans, std::optional<float> max_width,
                             std::uint8_t align);

  BrushedLayout layout_runs(std::string_view text, float size, RunBrush default_color,
                            const std::vector<std::tuple<std::size_t, std::size_t, RunBrush>>& runs, std::uint8_t align,
                            float line_height, float weight, bool underline, bool strikethrough,
                            const std::optional<std::string>& family);

  bool hay_familia(std::string_view name) const;
  std::vector<std::string> familias_disponibles() const;
  bool hay_fuente_de_emoji() const;
  // For callers that register or change fonts: empties the shape cache first.
  platform::text::FontCollection& font_context_mut();

  const std::string& monospace_stack() const { return mono_; }
  // The stack for a set of family names: "Liberation Mono", then the best "Nerd Font" family.
  static std::string stack_monospace(const std::vector<std::string>& families);

  const ShapeCache& shape_cache() const { return cache_; }
  // Marks a frame of the shape cache (see ShapeCache): the frame's painting calls it.
  void new_frame() { cache_.new_frame(); }

 private:
  PlainLayout layout_inner(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                           float line_height, bool italic, const std::optional<std::string>& family, float weight,
                           bool underline, bool strikethrough, float letter_spacing, float word_spacing,
                           bool break_anywhere, std::string_view font_features, std::string_view font_variations,
                           float stretch);
  std::string family_for(const std::string& family) const;

  platform::text::FontCollection fonts_;
  std::string mono_;
  ShapeCache cache_;
};

}  // namespace quandor_text
