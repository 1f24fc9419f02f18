/*
 * Holds font file bytes under shared ownership and reads glyph lookups, metrics, bitmaps and
 * outlines from them through FreeType. The byte holder and the face are independent: parsing takes
 * a plain span and keeps its own copy, so a face does not rely on the caller's buffer. Reading an
 * advance, rendering and walking an outline all load into the face's single glyph slot, and each
 * load overwrites the previous one. Even the const methods therefore change FreeType's state, and
 * one face must not be used from two threads at once.
 */
#include "platform/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include <atomic>
#include <vector>

// Declared at global scope on purpose: inside platform::font these would name different functions
// and fail to link.
std::span<const std::uint8_t> morvex_font_inter_regular();
std::span<const std::uint8_t> morvex_font_dejavu_sans();
std::span<const std::uint8_t> morvex_font_liberation_mono();
std::span<const std::uint8_t> morvex_font_liberation_mono_bold();
std::span<const std::uint8_t> morvex_font_symbola();

namespace platform::font {

std::span<const std::uint8_t> inter_regular() { return morvex_font_inter_regular(); }
std::span<const std::uint8_t> dejavu_sans() { return morvex_font_dejavu_sans(); }
std::span<const std::uint8_t> liberation_mono() { return morvex_font_liberation_mono(); }
std::span<const std::uint8_t> liberation_mono_bold() { return morvex_font_liberation_mono_bold(); }
std::span<const std::uint8_t> symbola() { return morvex_font_symbola(); }

namespace {
// The first id handed out is 1, which keeps 0 for empty data. Relaxed order is enough because only
// uniqueness matters and no other memory is published through the counter.
std::uint64_t next_font_data_id() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

// The index is kept even when there are no bytes, so two empty objects with different indices
// compare unequal.
FontData::FontData(std::vector<std::uint8_t> bytes, std::uint32_t index) : index_(index) {
  if (bytes.empty()) return;
  // The vector is moved, not copied; the pointer aliases its storage.
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  size_ = owner->size();
  // The aliasing constructor shares the owner's reference count while pointing at the bytes, so
  // the vector lives until the last copy of this object is gone.
  data_ = std::shared_ptr<const std::uint8_t[]>(owner, owner->data());
  id_ = next_font_data_id();
}

FontData FontData::from_static(std::span<const std::uint8_t> bytes, std::uint32_t index) {
  FontData d;
  d.index_ = index;
  if (bytes.empty()) return d;
  // The deleter does nothing because the bytes are not owned here; the default one would call
  // delete[] on static storage.
  d.data_ = std::shared_ptr<const std::uint8_t[]>(bytes.data(), [](const std::uint8_t*) {});
  d.size_ = bytes.size();
  // Each call takes a new id, even for the same span, so two objects made from the same embedded
  // font compare unequal. Copy one object to keep the identity.
  d.id_ = next_font_data_id();
  return d;
}

// The index is not checked against the file here; Face::parse is where a face that does not exist
// gets refused.
FontData FontData::with_index(std::uint32_t index) const {
  FontData d = *this;
  d.index_ = index;
  return d;
}

struct Face::Impl {
  // Each face has its own library so faces can live on different threads.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::vector<std::uint8_t> bytes;  // FreeType reads from this memory for the face's lifetime
  // The face goes first because it belongs to the library, and releasing the library destroys any
  // faces still in it. The bytes are a member, so they are freed only after this body has run and
  // FreeType has stopped reading them.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

// These members are defined here because destroying the unique_ptr needs the complete Impl, which
// the header only declares. A moved-from face holds null and may only be assigned to or destroyed,
// as the other methods dereference it unchecked.
Face::Face(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Face::Face(Face&&) noexcept = default;
Face& Face::operator=(Face&&) noexcept = default;
Face::~Face() = default;

// Every early return lets Impl's destructor release whatever had been created by then.
std::optional<Face> Face::parse(std::span<const std::uint8_t> bytes, int index) {
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->lib) != 0) return std::nullopt;
  impl->bytes.assign(bytes.begin(), bytes.end());
  if (impl->bytes.empty()) return std::nullopt;
  if (FT_New_Memory_Face(impl->lib, impl->bytes.data(), static_cast<FT_Long>(impl->bytes.size()), index,
                         &impl->face) != 0) {
    // Leaves nothing for the destructor to release after a failed open.
    impl->face = nullptr;
    return std::nullopt;
  }
  // Bitmap-only fonts are refused: they have no outlines and no design units for the other methods
  // to report.
  if (!FT_IS_SCALABLE(impl->face)) return std::nullopt;
  // A failure here is tolerated: a font without a Unicode map still parses, and its glyphs can be
  // used by index.
  FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);
  return Face(std::move(impl));
}

std::uint32_t Face::units_per_em() const noexcept { return impl_->face->units_per_EM; }

std::optional<std::uint32_t> Face::glyph(char32_t c) const noexcept {
  FT_UInt g = FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(c));
  // FreeType answers 0 for an unmapped character, and 0 is also the index of the placeholder
  // glyph, so it must not pass for a real match.
  if (g == 0) return std::nullopt;
  return g;
}

float Face::advance(std::uint32_t glyph) const noexcept {
  // Loading without scale leaves the metrics in font units, whatever pixel size an earlier render
  // set on the face.
  if (FT_Load_Glyph(impl_->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return 0;
  return static_cast<float>(impl_->face->glyph->metrics.horiAdvance);
}

// Without a horizontal header the gap is what the line height leaves over: height 1300, ascender
// 900 and descender -250 give 1300 - 1150 = 150.
VerticalMetrics Face::vertical_metrics() const noexcept {
  VerticalMetrics m;
  FT_Face face = impl_->face;
  m.units_per_em = face->units_per_EM;
  m.ascender = face->ascender;
  m.descender = face->descender;
  // FreeType folds the gap into height; the header's own field says it exactly.
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA)))
    m.line_gap = hhea->Line_Gap;
  else
    m.line_gap = face->height - (face->ascender - face->descender);
  return m;
}

std::optional<GlyphBitmap> Face::render(std::uint32_t glyph, float px) const {
  // Beyond this FreeType's 26.6 sizes overflow and a bitmap would be absurd.
  if (!(px > 0) || !std::isfinite(px) || px > 16384.f) return std::nullopt;
  FT_Face face = impl_->face;
  // Sizes are in 1/64 of a point, and at 72 dpi a point is a pixel, so 12.5 px is passed as 800.
  // The zero width means the same as the height.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(px * 64.f)), 72, 72) != 0)
    return std::nullopt;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  GlyphBitmap out;
  // This field is 16.16 fixed point, so 655360 means 10 pixels. Unlike the slot's ordinary
  // advance, it is not rounded to the pixel grid.
  out.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.f;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    const FT_Bitmap& bm = slot->bitmap;
    out.xmin = slot->bitmap_left;
    // bitmap_top is the height of the top edge above the baseline: with 9 and 12 rows the bottom
    // is at -3, as for a letter with a descender.
    out.ymin = slot->bitmap_top - static_cast<std::int32_t>(bm.rows);
    out.width = bm.width;
    out.height = bm.rows;
    out.coverage.resize(std::size_t(bm.width) * bm.rows);
    // Rows are copied one by one because the pitch can be wider than the bitmap, while coverage is
    // tightly packed. A negative pitch means the rows are stored bottom up, so row 0 is then read
    // from the end of the buffer.
    for (unsigned row = 0; row < bm.rows; ++row) {
      const unsigned char* src = bm.pitch >= 0 ? bm.buffer + std::ptrdiff_t(row) * bm.pitch
                                               : bm.buffer + std::ptrdiff_t(bm.rows - 1 - row) * -bm.pitch;
      if (bm.width) std::memcpy(out.coverage.data() + std::size_t(row) * bm.width, src, bm.width);
    }
  }
  return out;
}

namespace {
// State passed through FreeType's user pointer; open records that a contour has started and still
// needs its close.
struct Walk {
  OutlineSink* sink;
  bool open = false;
};
float f(FT_Pos v) { return static_cast<float>(v); }

// A new contour is the only sign that the previous one ended, so its close is sent first. All four
// callbacks return 0, since any other value would abort the walk.
int on_move(const FT_Vector* to, void* u) {
  auto* w = static_cast<Walk*>(u);
  if (w->open) w->sink->close();
  w->sink->move_to(f(to->x), f(to->y));
  w->open = true;
  return 0;
}
int on_line(const FT_Vector* to, void* u) {
  static_cast<Walk*>(u)->sink->line_to(f(to->x), f(to->y));
  return 0;
}
int on_conic(const FT_Vector* c, const FT_Vector* to, void* u) {
  static_cast<Walk*>(u)->sink->quad_to(f(c->x), f(c->y), f(to->x), f(to->y));
  return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  static_cast<Walk*>(u)->sink->cubic_to(f(c1->x), f(c1->y), f(c2->x), f(c2->y), f(to->x), f(to->y));
  return 0;
}
}  // namespace

bool Face::outline(std::uint32_t glyph, OutlineSink& sink, float embolden) const noexcept {
  if (FT_Load_Glyph(impl_->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return false;
  FT_GlyphSlot slot = impl_->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (embolden > 0 && std::isfinite(embolden)) {
    // Works in whole font units, so a value under 0.5 rounds to 0 and changes nothing. The cap
    // keeps huge values within FreeType's range.
    const auto strength = static_cast<FT_Pos>(std::lround(std::min(embolden, 65536.0f)));
    // Only the outline in the slot is altered; the next load replaces it, so boldness does not
    // build up across calls.
    if (FT_Outline_EmboldenXY(&slot->outline, strength, strength) != 0) return false;
  }
  // Zeroing the struct also sets its shift and delta to 0, so the coordinates reach the sink as
  // unchanged font units.
  FT_Outline_Funcs funcs{};
  funcs.move_to = on_move;
  funcs.line_to = on_line;
  funcs.conic_to = on_conic;
  funcs.cubic_to = on_cubic;
  Walk w{&sink};
  // FreeType closes each contour with a line back to its start but reports no close:
  // the close is emitted here, before the next contour and after the last.
  if (FT_Outline_Decompose(&slot->outline, &funcs, &w) != 0) return false;
  if (w.open) sink.close();
  return true;
}

}  // namespace platform::font
