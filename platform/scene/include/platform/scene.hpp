#pragma once
// A vector-scene display list: fills, strokes, blurred rounded rectangles, images, glyph runs
// and nested layers, recorded into flat streams. Equal content gives equal streams, so a
// scene can be fingerprinted by reading them; the rasteriser (scene_raster.hpp) decodes them.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/font.hpp"
#include "platform/geometry.hpp"

namespace platform::scene {

using geometry::Affine;
using geometry::BezPath;
using geometry::Point;
using geometry::Rect;
using geometry::RoundedRect;

// Straight (not premultiplied) colour, channels in [0, 1].
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  static constexpr Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  friend bool operator==(Color, Color) = default;
};

enum class Fill : std::uint8_t { NonZero, EvenOdd };
enum class Join : std::uint8_t { Bevel, Miter, Round };
enum class Cap : std::uint8_t { Butt, Square, Round };

struct Stroke {
  double width = 1;
  Join join = Join::Round;
  double miter_limit = 4;
  Cap start_cap = Cap::Round;
  Cap end_cap = Cap::Round;
  // Alternating dash and gap lengths; an odd count repeats the list, as SVG does.
  std::vector<double> dashes;
  double dash_offset = 0;
};

// What happens outside a gradient's [0, 1] or an image's bounds.
enum class Extend : std::uint8_t { Pad, Repeat, Reflect };

struct ColorStop {
  float offset = 0;
  Color color;
  friend bool operator==(ColorStop, ColorStop) = default;
};

struct Linear {
  Point start, end;
};
// Two-point conical: circles (start_center, start_radius) to (end_center, end_radius).
struct Radial {
  Point start_center;
  double start_radius = 0;
  Point end_center;
  double end_radius = 0;
};
// Angles in radians from +x towards +y (clockwise on screen); t = 0 at start_angle, 1 at end.
struct Sweep {
  Point center;
  double start_angle = 0;
  double end_angle = 6.283185307179586;
};

struct Gradient {
  std::variant<Linear, Radial, Sweep> kind;
  Extend extend = Extend::Pad;
  std::vector<ColorStop> stops;
};

enum class AlphaType : std::uint8_t { Straight, Premultiplied };

// Whole pixels [x0, x1) × [y0, y1).
struct PixelRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(PixelRect, PixelRect) = default;
};

// An earlier image this one was made from, and the rectangles where the two may differ.
struct Ancestor {
  std::uint64_t id = 0;
  std::vector<PixelRect> changed;
};

class ImageData;
namespace detail {
struct PreparedLevels;
struct PyramidLevel;
bool take_prepared_level(const ImageData& image, int k, PyramidLevel& out);
void note_level_drawn(const ImageData& image, int k);
}  // namespace detail

// Immutable RGBA8 pixels. Every buffer gets a process-unique id on creation; caches and
// fingerprints compare ids, never pixels.
class ImageData {
 public:
  // Ancestors an image remembers (the nearest first; further back they thin out, so the oldest
  // goes back further the longer the series), and rectangles per ancestor (more are merged into
  // their bounding box).
  static constexpr std::size_t kMaxAncestors = 16;
  static constexpr std::size_t kMaxChangedRects = 16;

  // Null when the sides are 0, larger than 32767, or the bytes are not width·height·4.
  static std::shared_ptr<const ImageData> create(std::uint32_t width, std::uint32_t height,
                                                 std::vector<std::uint8_t> rgba,
                                                 AlphaType alpha = AlphaType::Straight);
  std::uint64_t id() const { return id_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  AlphaType alpha_type() const { return alpha_; }
  std::span<const std::uint8_t> pixels() const { return *pixels_; }
  // The pixels moved out of an image no one else holds (the image is released), so its owner
  // can make the next image from them without a copy; a copy while anyone else still holds it
  // (images are never shared through weak pointers). Empty for a null image.
  static std::vector<std::uint8_t> take_pixels(std::shared_ptr<const ImageData>&& image);

  // A display's reference to the image: what a view that draws it in its frames keeps (in its
  // scene, its recorded view). It keeps the image alive, yet does not stop its owner from making
  // the next image out of its bytes (`revise`, `rewrite`, `replace`) once no rasteriser is
  // drawing: the image then shows the newer bytes under its own id and sides until its displays
  // let it go, which a display that draws the newer image instead does at its next frame.
  // Hand anything that reads the pixels outside a frame the image itself, never this reference
  // (revising through it always copies).
  static std::shared_ptr<const ImageData> shown(const std::shared_ptr<const ImageData>& image);
  // A new image of width × height from `rgba` (null as `create`), in place of `base`, which the
  // caller lets go: when no one but displays holds it, no rasteriser is drawing and the lengths
  // match, its bytes go at once (its displays see the new ones until they let it go) instead of
  // when its last display does.
  static std::shared_ptr<const ImageData> replace(std::shared_ptr<const ImageData>&& base, std::uint32_t width,
                                                  std::uint32_t height, std::vector<std::uint8_t> rgba,
                                                  AlphaType alpha = AlphaType::Straight);

  // The next image of a series that changes in small areas (a composite being painted): the
  // base's pixels, edited by `edit` (which must keep their length) only inside `changed`, become
  // a new image that names the base among its ancestors, so a rasteriser that kept an ancestor
  // updates only those areas. The base's bytes are taken without a copy when no one else holds
  // it (displays aside, `shown`); otherwise they are brought up to date from the buffer of an ancestor that was released
  // since (kept aside for this), or copied whole (into the spare buffer when one of the length is
  // kept, `keep_spare`). Null for a null base or an edit that changed
  // the length.
  static std::shared_ptr<const ImageData> revise(std::shared_ptr<const ImageData>&& base,
                                                 std::span<const PixelRect> changed,
                                                 const std::function<void(std::vector<std::uint8_t>&)>& edit);
  // `revise` over the whole image by a `write` that sets every byte and reads none: the base's
  // bytes are never copied (a released image's buffer of the length, or a fresh one, is
  // handed over when someone else still holds the base). Null as `revise`.
  static std::shared_ptr<const ImageData> rewrite(std::shared_ptr<const ImageData>&& base,
                                                  const std::function<void(std::vector<std::uint8_t>&)>& write);
  // The images this one was revised from, the nearest first (none for an image of its own).
  const std::vector<Ancestor>& ancestors() const { return ancestors_; }
  // The image itself behind `p` (a display's reference or the image), watched without being
  // held; and whether anyone but displays still holds a watched image (false once it is gone):
  // what a rasteriser made of such an image may be drawn again.
  static std::weak_ptr<const ImageData> watch(const std::shared_ptr<const ImageData>& p);
  static bool held_apart_from_displays(const std::weak_ptr<const ImageData>& watched);
  // The buffer of a released image kept aside for the next revision of its series (a whole
  // image's bytes while a series of revisions goes on), and letting it go: an idle program
  // keeps no second copy of a large image. A revision after the drop copies the held base whole.
  static std::size_t released_bytes();
  static void drop_released();
  // Sets a buffer aside as that one for the next whole rewrite of an image of its length (bytes
  // made ahead, off the thread that will need them), in place of one of another length; false,
  // and `pixels` left as they were, when one of that length is kept already.
  static bool keep_spare(std::vector<std::uint8_t>&& pixels);

  // The level of its halvings (k ≥ 1) a rasteriser last drew the image from; 0 when none has.
  int last_level_drawn() const { return last_level_.load(std::memory_order_relaxed); }
  // Level k of the image's halvings made now, on this thread (a composite made on a worker, for
  // the level its predecessor was drawn from): a rasteriser that draws the image from that level
  // takes these pixels, the very ones it would make, instead of making them. Call it before the
  // image is handed to anyone who draws it. Nothing for k < 1, past the image's depth, or when
  // memory runs out.
  static void prepare_level(const std::shared_ptr<const ImageData>& image, int k);
  // Whether level k is made ahead and not yet taken by a rasteriser.
  bool level_prepared(int k) const;

  ~ImageData();
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;

 private:
  static std::shared_ptr<const ImageData> next(std::shared_ptr<const ImageData>&& base, std::span<const PixelRect> changed,
                                               const std::function<void(std::vector<std::uint8_t>&)>& edit, bool whole);
  struct Shown;
  // Whether `held` is the image itself and everyone else who holds it does so through displays.
  static bool only_displays(const std::shared_ptr<const ImageData>& held);
  static bool is_display(const std::shared_ptr<const ImageData>& p);
  // The image itself behind a display's reference (or `p`).
  static std::shared_ptr<const ImageData> owner(std::shared_ptr<const ImageData>&& p);
  ImageData(std::uint64_t id, std::uint32_t w, std::uint32_t h, std::shared_ptr<std::vector<std::uint8_t>> px,
            AlphaType a)
      : id_(id), width_(w), height_(h), alpha_(a), pixels_(std::move(px)) {}
  std::uint64_t id_;
  std::uint32_t width_, height_;
  AlphaType alpha_;
  // Shared only with the images made from these bytes in place while this one's displays hold it.
  std::shared_ptr<std::vector<std::uint8_t>> pixels_;
  // What all the image's displays share (`shown`).
  mutable std::weak_ptr<Shown> shown_;
  std::vector<Ancestor> ancestors_;
  // Set when a revision had to copy these pixels: a descendant may want them back once this
  // image is released.
  mutable std::atomic<bool> wanted_after_release_{false};
  mutable std::atomic<int> last_level_{0};
  // Levels made ahead (`prepare_level`), under the process's lock of them.
  mutable std::shared_ptr<detail::PreparedLevels> prepared_;
  friend bool detail::take_prepared_level(const ImageData& image, int k, detail::PyramidLevel& out);
  friend void detail::note_level_drawn(const ImageData& image, int k);
};

enum class ImageQuality : std::uint8_t { Low, Medium, High };

struct ImageBrush {
  std::shared_ptr<const ImageData> image;
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1;
};

using Brush = std::variant<Color, Gradient, ImageBrush>;

struct Ellipse {
  Point center;
  double rx = 0, ry = 0;
};

using Shape = std::variant<Rect, RoundedRect, Ellipse, BezPath>;

// Separable blend modes, then the non-separable ones.
enum class Mix : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight,
  SoftLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity,
};
// Porter–Duff operators and the two additive ones.
enum class Compose : std::uint8_t {
  Clear, Copy, Dest, SrcOver, DestOver, SrcIn, DestIn, SrcOut, DestOut, SrcAtop, DestAtop,
  Xor, Plus, PlusLighter,
};
struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;
  friend bool operator==(BlendMode, BlendMode) = default;
};

struct Glyph {
  std::uint32_t id = 0;
  float x = 0, y = 0;  // in the run's coordinates (y down, the baseline at the glyph's y)
};

struct GlyphRun {
  font::FontData font;
  float font_size = 16;
  Affine transform;                     // run coordinates to scene coordinates
  std::optional<Affine> glyph_transform;  // applied to each glyph's outline, about its origin
  std::vector<std::int16_t> normalized_coords;  // variation coordinates, 2.14 fixed point
  bool hint = false;
  std::variant<Fill, Stroke> style = Fill::NonZero;
  Brush brush = Color{0, 0, 0, 1};
  float brush_alpha = 1;
  std::vector<Glyph> glyphs;
};

// ---- the streams ----

// Path tags: one byte per segment, and markers that switch the transform or style, end a
// path or stand for the next glyph run.
enum class PathTag : std::uint8_t {
  MoveTo = 1,     // 2 words
  LineTo = 2,     // 2 words
  QuadTo = 3,     // 4 words
  CubicTo = 4,    // 6 words
  Close = 5,
  PathEnd = 6,    // the end of one path
  Transform = 7,  // the next entry of `transforms` applies from here on
  Style = 8,      // the next entry of `styles` applies from here on
  GlyphRun = 9,   // the path is the next glyph run's outlines (no path data)
};

// Draw tags, one word each. Every tag but EndClip consumes one path.
enum class DrawTag : std::uint32_t {
  Color = 1,      // r g b a (f32, straight)
  Linear = 2,     // brush transform (6) x0 y0 x1 y1; a ramp patch
  Radial = 3,     // brush transform (6) x0 y0 r0 x1 y1 r1; a ramp patch
  Sweep = 4,      // brush transform (6) cx cy a0 a1; a ramp patch
  Image = 5,      // brush transform (6) extend-x extend-y quality alpha; an image patch
  BlurRect = 6,   // r g b a radius std-dev; the path is the rectangle
  BeginClip = 7,  // mix compose alpha flags (kClipLuminance, kClipIsolated); the path is the clip
  EndClip = 8,    // no path, no data
};
// Draws of a stroke style (see Style) carry before their brush data: miter limit, dash
// offset, the dash count, the dashes (f32 each). Fills carry nothing extra. Ramp and image
// draws also carry the brush alpha (f32) after their own data, glyph-run brushes included.

// BeginClip flags: the layer is a luminance mask; a layer inside it blends or composes with
// more than source-over, so it must be drawn apart before it is composited.
constexpr std::uint32_t kClipLuminance = 1;
constexpr std::uint32_t kClipIsolated = 2;

struct Transform {
  std::array<float, 6> m{1, 0, 0, 1, 0, 0};  // a b c d e f
  friend bool operator==(const Transform&, const Transform&) = default;
};

// Word 0: bit 0 stroke, bit 1 even-odd, bits 2–3 join, 4–5 start cap, 6–7 end cap;
// word 1: the line width (f32 bits; 0 for fills).
struct Style {
  std::array<std::uint32_t, 2> w{0, 0};
  friend bool operator==(const Style&, const Style&) = default;
};

enum class PatchKind : std::uint8_t { Ramp, GlyphRun, Image };

// A resource the renderer binds late: a gradient ramp (stops [begin, end), id = extend), a
// glyph run (id = its index in glyph_runs) or an image (id = the image data's id).
struct Patch {
  PatchKind kind;
  std::uint32_t draw_data_offset = 0;
  std::uint64_t id = 0;
  std::uint32_t begin = 0, end = 0;
};

struct GlyphRunEntry {
  std::uint64_t font_id = 0;
  std::uint32_t font_index = 0;
  Transform transform;
  std::optional<Transform> glyph_transform;
  float font_size = 0;
  bool hint = false;
  Style style;
  std::uint32_t coords_begin = 0, coords_end = 0;  // into normalized_coords
  std::uint32_t glyphs_begin = 0, glyphs_end = 0;  // into glyphs
};

struct Resources {
  std::vector<Patch> patches;
  std::vector<ColorStop> color_stops;
  std::vector<Glyph> glyphs;
  std::vector<GlyphRunEntry> glyph_runs;
  std::vector<std::int16_t> normalized_coords;
  // What the patches and runs refer to, by identity; not part of the content.
  std::vector<std::shared_ptr<const ImageData>> images;  // one per image patch, in order
  std::vector<font::FontData> fonts;                      // one per glyph run, in order
};

enum SceneFlags : std::uint32_t {
  kUsesLuminanceMask = 1,
  kUsesSweep = 2,
  kUsesBlur = 4,
  kUsesImages = 8,
  kUsesGlyphs = 16,
  kTopLevelBlends = 32,  // a layer outside every other blends or composes with the frame
};

struct Counters {
  std::uint32_t paths = 0;
  std::uint32_t path_segments = 0;
  std::uint32_t clips = 0;       // pushes and pops
  std::uint32_t open_clips = 0;  // pushes not yet popped
  std::uint32_t flags = 0;
  friend bool operator==(const Counters&, const Counters&) = default;
};

struct Encoding {
  std::vector<std::uint8_t> path_tags;
  std::vector<std::uint32_t> path_data;
  std::vector<std::uint32_t> draw_tags;
  std::vector<std::uint32_t> draw_data;
  std::vector<Transform> transforms;
  std::vector<Style> styles;
  Resources resources;
  Counters counters;
};

class Scene {
 public:
  // Layers nest at most this deep (each is a frame-sized buffer at worst); deeper pushes,
  // and their pops, are dropped.
  static constexpr std::uint32_t kMaxLayerDepth = 32;
  // Blur standard deviations are capped at this many pixels.
  static constexpr double kMaxBlur = 1000;

  void reset();

  // A command with a non-finite coordinate, transform or parameter is dropped whole.
  void fill(Fill rule, const Affine& transform, const Brush& brush, const std::optional<Affine>& brush_transform,
            const Shape& shape);
  void stroke(const Stroke& style, const Affine& transform, const Brush& brush,
              const std::optional<Affine>& brush_transform, const Shape& shape);
  // The rectangle with circular corners, blurred by a Gaussian of `std_dev`.
  void draw_blurred_rounded_rect(const Affine& transform, Rect rect, Color color, double radius, double std_dev);
  // A rectangle of the image's natural size filled with the brush.
  void draw_image(const ImageBrush& image, const Affine& transform);
  void draw_glyphs(const GlyphRun& run);

  // The transform maps only the clip shape; content keeps its own transforms.
  void push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip,
                  Fill clip_rule = Fill::NonZero);
  // The layer's content becomes a mask: what lies beneath it in the enclosing layer is kept
  // in proportion to the content's luminance (times its alpha, times `alpha`).
  void push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip,
                                 Fill clip_rule = Fill::NonZero);
  // An extra pop is ignored; layers still open when the scene is rendered close at its end.
  void pop_layer();

  // Another scene's content under a transform (identity when absent).
  void append(const Scene& other, const std::optional<Affine>& transform = std::nullopt);

  const Encoding& encoding() const { return enc_; }
  // Layers open at the end of the recording (including those past the depth cap).
  std::uint32_t open_layers() const { return std::uint32_t(layers_.size()) + over_cap_; }

 private:
  bool begin_path(const std::optional<Affine>& transform, const Style& style);
  void encode_shape(const Shape& shape);
  void end_path();
  void encode_stroke_prefix(const Stroke& s);
  void encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform, float extra_alpha);
  void push_clip(std::uint32_t mix, std::uint32_t compose, float alpha, bool luminance, const Affine& transform,
                 const Shape& clip, Fill rule);

  Encoding enc_;
  // The transform and style the streams currently stand at (identity, non-zero fill at first).
  Transform cur_transform_;
  Style cur_style_;
  void mark_isolated();
  static constexpr std::int64_t kNotEncoded = -1;
  // Open layers below the cap: where each one's flags word is, or kNotEncoded.
  std::vector<std::int64_t> layers_;
  std::uint32_t over_cap_ = 0;  // open pushes past the cap
};

}  // namespace platform::scene
