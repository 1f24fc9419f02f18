#pragma once
// Font files read from memory: glyph lookup, outlines in font units (y up) and advances;
// and the fonts embedded in the program.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::font {

// Immutable font file bytes shared by everything that draws or shapes with them. The id is
// process-unique per set of bytes (never 0 for non-empty data): caches and fingerprints compare
// ids and face indices, never the bytes.
class FontData {
 public:
  FontData() = default;  // empty: no bytes, id 0
  explicit FontData(std::vector<std::uint8_t> bytes, std::uint32_t index = 0);
  // Refers to bytes that outlive the program's use of them (embedded fonts): no copy.
  static FontData from_static(std::span<const std::uint8_t> bytes, std::uint32_t index = 0);

  std::span<const std::uint8_t> bytes() const noexcept { return {data_.get(), size_}; }
  std::uint64_t id() const noexcept { return id_; }
  std::uint32_t index() const noexcept { return index_; }
  bool empty() const noexcept { return size_ == 0; }
  // The same bytes (same id) naming another face of a collection.
  FontData with_index(std::uint32_t index) const;

  friend bool operator==(const FontData& a, const FontData& b) noexcept {
    return a.id_ == b.id_ && a.index_ == b.index_;
  }

 private:
  std::shared_ptr<const std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::uint64_t id_ = 0;
  std::uint32_t index_ = 0;
};

// Receives one glyph's outline. Every contour starts with move_to and ends with close.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float cx, float cy, float x, float y) = 0;
  virtual void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
  virtual void close() = 0;
};

// Vertical metrics in font units from the horizontal header (descender negative).
struct VerticalMetrics {
  std::uint32_t units_per_em = 0;
  std::int32_t ascender = 0;
  std::int32_t descender = 0;
  std::int32_t line_gap = 0;
};

// One glyph rendered at a pixel size: an 8-bit coverage bitmap (width x height, top row first)
// placed relative to the pen on the baseline with y up: xmin is the left column, ymin the bottom
// row. The advance is unrounded, in pixels.
struct GlyphBitmap {
  std::int32_t xmin = 0;
  std::int32_t ymin = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float advance = 0;
  std::vector<std::uint8_t> coverage;
};

class Face {
 public:
  // nullopt when the bytes are not a font (or have no face at that index). The bytes are copied.
  static std::optional<Face> parse(std::span<const std::uint8_t> bytes, int index = 0);
  Face(Face&&) noexcept;
  Face& operator=(Face&&) noexcept;
  ~Face();

  std::uint32_t units_per_em() const noexcept;
  // The glyph of a character in the font's Unicode map; nullopt when it has none.
  std::optional<std::uint32_t> glyph(char32_t c) const noexcept;
  // Horizontal advance in font units (0 when the font gives none).
  float advance(std::uint32_t glyph) const noexcept;
  VerticalMetrics vertical_metrics() const noexcept;
  // Renders the glyph unhinted at px pixels per em (anti-aliased coverage); nullopt when the
  // glyph cannot be loaded or the size is not a positive finite number. A glyph without an
  // outline (a space) gives an empty bitmap and its advance. Callers wanting the font's
  // placeholder for a missing character pass glyph 0.
  std::optional<GlyphBitmap> render(std::uint32_t glyph, float px) const;
  // Walks the glyph's outline in font units; false when the glyph has no outline to walk. A
  // positive `embolden` widens every stroke of the outline by that many font units in all
  // (FreeType's emboldening, as renderers fake a bold the face lacks); the advance stays.
  bool outline(std::uint32_t glyph, OutlineSink& sink, float embolden = 0) const noexcept;

 private:
  struct Impl;
  explicit Face(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Fonts embedded at build time from Debian's packages.
std::span<const std::uint8_t> inter_regular();    // fonts-inter: Inter Regular (CFF outlines)
std::span<const std::uint8_t> dejavu_sans();      // fonts-dejavu-core: DejaVu Sans
std::span<const std::uint8_t> liberation_mono();  // fonts-liberation2: Liberation Mono Regular
std::span<const std::uint8_t> liberation_mono_bold();  // fonts-liberation2: Liberation Mono Bold
std::span<const std::uint8_t> symbola();          // fonts-symbola: Symbola (symbols, OCR, emoji in outline)

}  // namespace platform::font
