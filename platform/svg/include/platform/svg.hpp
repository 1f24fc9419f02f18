#pragma once
// The normalised render tree of an SVG document. Everything a renderer or an importer needs
// is resolved here: the document size with the view box folded into the root transform,
// absolute transforms on every node, the CSS cascade and inheritance, `use`/`symbol`/nested
// `svg`/`switch`/`a` expanded, every shape as a Bézier path, paints with their gradients in
// the painted element's user space, and filters with every region, input and default
// explicit. Nothing is ever fetched; images yield no nodes, and text yields outline paths when
// the options carry a font database (otherwise nothing).
//
// The bytes are outside input: DTD entities, deep nesting, `use` bombs, oversized documents
// and decompression bombs are refused with an `Error` instead of being worked through.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.hpp"

namespace platform::svg {

// Why a document was refused. Importers show it after "svg inválido: ".
class Error {
 public:
  explicit Error(std::string razon) : razon_(std::move(razon)) {}
  const std::string& mensaje() const { return razon_; }
  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string razon_;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Color, Color) = default;
};

struct Group;

// ---------------------------------------------------------------------------------------------
// Filters, in the user space of the filtered group (objectBoundingBox units already applied).
namespace filter {

// left, top, right, bottom; never empty in a parsed tree.
struct Region {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  friend bool operator==(Region, Region) = default;
};

enum class ColorSpace : std::uint8_t { SRGB, LinearRGB };

struct SourceGraphic {
  friend bool operator==(SourceGraphic, SourceGraphic) = default;
};
struct SourceAlpha {
  friend bool operator==(SourceAlpha, SourceAlpha) = default;
};
// Always the name of an earlier primitive's result.
struct Reference {
  std::string name;
  friend bool operator==(const Reference&, const Reference&) = default;
};
using Input = std::variant<SourceGraphic, SourceAlpha, Reference>;

enum class BlendMode : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn,
  HardLight, SoftLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity,
};

struct Blend {
  Input input, input2;
  BlendMode mode = BlendMode::Normal;
  friend bool operator==(const Blend&, const Blend&) = default;
};

// Four rows of five: the R, G, B, A coefficients and a constant for R', G', B', A'.
struct MatrixValues {
  std::array<float, 20> values{};
  friend bool operator==(const MatrixValues&, const MatrixValues&) = default;
};
struct Saturate {
  float value = 1;
  friend bool operator==(Saturate, Saturate) = default;
};
struct HueRotate {
  float degrees = 0;
  friend bool operator==(HueRotate, HueRotate) = default;
};
struct LuminanceToAlpha {
  friend bool operator==(LuminanceToAlpha, LuminanceToAlpha) = default;
};
using ColorMatrixKind = std::variant<MatrixValues, Saturate, HueRotate, LuminanceToAlpha>;

struct ColorMatrix {
  Input input;
  ColorMatrixKind kind;
  friend bool operator==(const ColorMatrix&, const ColorMatrix&) = default;
};

struct Identity {
  friend bool operator==(Identity, Identity) = default;
};
struct Table {
  std::vector<float> values;
  friend bool operator==(const Table&, const Table&) = default;
};
struct Discrete {
  std::vector<float> values;
  friend bool operator==(const Discrete&, const Discrete&) = default;
};
struct Linear {
  float slope = 1, intercept = 0;
  friend bool operator==(Linear, Linear) = default;
};
struct Gamma {
  float amplitude = 1, exponent = 1, offset = 0;
  friend bool operator==(Gamma, Gamma) = default;
};
using TransferFunction = std::variant<Identity, Table, Discrete, Linear, Gamma>;

struct ComponentTransfer {
  Input input;
  TransferFunction func_r, func_g, func_b, func_a;
  friend bool operator==(const ComponentTransfer&, const ComponentTransfer&) = default;
};

struct Over {
  friend bool operator==(Over, Over) = default;
};
struct In {
  friend bool operator==(In, In) = default;
};
struct Out {
  friend bool operator==(Out, Out) = default;
};
struct Atop {
  friend bool operator==(Atop, Atop) = default;
};
struct Xor {
  friend bool operator==(Xor, Xor) = default;
};
struct Arithmetic {
  float k1 = 0, k2 = 0, k3 = 0, k4 = 0;
  friend bool operator==(Arithmetic, Arithmetic) = default;
};
using CompositeOperator = std::variant<Over, In, Out, Atop, Xor, Arithmetic>;

struct Composite {
  Input input, input2;
  CompositeOperator op;
  friend bool operator==(const Composite&, const Composite&) = default;
};

enum class EdgeMode : std::uint8_t { None, Duplicate, Wrap };

// Always well formed: kernel.size() == columns × rows (row by row), target inside the
// kernel, divisor not zero. A matrix that cannot be made so became a transparent flood.
struct ConvolveMatrix {
  Input input;
  std::uint32_t columns = 3, rows = 3;
  std::vector<float> kernel;
  float divisor = 1, bias = 0;
  std::uint32_t target_x = 1, target_y = 1;
  EdgeMode edge_mode = EdgeMode::Duplicate;
  bool preserve_alpha = false;
  friend bool operator==(const ConvolveMatrix&, const ConvolveMatrix&) = default;
};

struct DistantLight {
  float azimuth = 0, elevation = 0;
  friend bool operator==(DistantLight, DistantLight) = default;
};
struct PointLight {
  float x = 0, y = 0, z = 0;
  friend bool operator==(PointLight, PointLight) = default;
};
struct SpotLight {
  float x = 0, y = 0, z = 0;
  float points_at_x = 0, points_at_y = 0, points_at_z = 0;
  float specular_exponent = 1;  // positive
  std::optional<float> limiting_cone_angle;
  friend bool operator==(const SpotLight&, const SpotLight&) = default;
};
using LightSource = std::variant<DistantLight, PointLight, SpotLight>;

struct DiffuseLighting {
  Input input;
  float surface_scale = 1, diffuse_constant = 1;
  Color lighting_color{255, 255, 255};
  LightSource light;
  friend bool operator==(const DiffuseLighting&, const DiffuseLighting&) = default;
};

enum class ColorChannel : std::uint8_t { R, G, B, A };

struct DisplacementMap {
  Input input, input2;
  float scale = 0;
  ColorChannel x_channel = ColorChannel::A, y_channel = ColorChannel::A;
  friend bool operator==(const DisplacementMap&, const DisplacementMap&) = default;
};

struct DropShadow {
  Input input;
  float dx = 2, dy = 2, std_dev_x = 2, std_dev_y = 2;
  Color color;
  float opacity = 1;
  friend bool operator==(const DropShadow&, const DropShadow&) = default;
};

struct Flood {
  Color color;
  float opacity = 1;
  friend bool operator==(Flood, Flood) = default;
};

struct GaussianBlur {
  Input input;
  float std_dev_x = 0, std_dev_y = 0;
  friend bool operator==(const GaussianBlur&, const GaussianBlur&) = default;
};

// What an feImage draws, in the user space of the filtered group (its nodes' absolute transforms
// start there, not at the document's pixels): the element it names as a `use` of it would
// draw it, moved to the subregion's top left, or the picture its href holds (an embedded or
// neighbouring PNG, JPEG, WebP, GIF or SVG) placed in the subregion as preserveAspectRatio
// says. Null when there is nothing to draw (an address, a file refused, a loop back into the
// filtered element past what is drawn of it): the primitive is transparent.
struct Image {
  std::shared_ptr<const Group> content;
};
// The content compares by value.
bool operator==(const Image& a, const Image& b);

struct Merge {
  std::vector<Input> inputs;
  friend bool operator==(const Merge&, const Merge&) = default;
};

enum class MorphologyOperator : std::uint8_t { Erode, Dilate };

struct Morphology {
  Input input;
  MorphologyOperator op = MorphologyOperator::Erode;
  float radius_x = 0, radius_y = 0;
  friend bool operator==(const Morphology&, const Morphology&) = default;
};

struct Offset {
  Input input;
  float dx = 0, dy = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};

struct SpecularLighting {
  Input input;
  float surface_scale = 1, specular_constant = 1, specular_exponent = 1;
  Color lighting_color{255, 255, 255};
  LightSource light;
  friend bool operator==(const SpecularLighting&, const SpecularLighting&) = default;
};

struct Tile {
  Input input;
  friend bool operator==(const Tile&, const Tile&) = default;
};

enum class TurbulenceKind : std::uint8_t { Turbulence, FractalNoise };

struct Turbulence {
  float base_frequency_x = 0, base_frequency_y = 0;
  std::uint32_t num_octaves = 1;
  std::int32_t seed = 0;
  bool stitch_tiles = false;
  TurbulenceKind kind = TurbulenceKind::Turbulence;
  friend bool operator==(const Turbulence&, const Turbulence&) = default;
};

using Kind = std::variant<Blend, ColorMatrix, ComponentTransfer, Composite, ConvolveMatrix,
                          DiffuseLighting, DisplacementMap, DropShadow, Flood, GaussianBlur, Image,
                          Merge, Morphology, Offset, SpecularLighting, Tile, Turbulence>;

struct Primitive {
  Region rect;  // the subregion
  ColorSpace color_space = ColorSpace::LinearRGB;
  std::string result;  // never empty: unnamed results get a name no other result has
  Kind kind;
  friend bool operator==(const Primitive&, const Primitive&) = default;
};

struct Filter {
  std::string id;
  Region rect;
  std::vector<Primitive> primitives;
  friend bool operator==(const Filter&, const Filter&) = default;
};

}  // namespace filter

// ---------------------------------------------------------------------------------------------
// Paints

enum class SpreadMethod : std::uint8_t { Pad, Reflect, Repeat };

struct Stop {
  float offset = 0;  // in [0, 1], never below the previous stop's
  Color color;
  float opacity = 1;
  friend bool operator==(Stop, Stop) = default;
};

// Gradients are in the user space of the element they paint: objectBoundingBox units are
// folded into `transform`, which is applied to the gradient's own coordinates first.
// There are always at least two stops (fewer became a colour or no paint).
struct LinearGradient {
  std::string id;
  double x1 = 0, y1 = 0, x2 = 1, y2 = 0;
  geometry::Affine transform;
  SpreadMethod spread = SpreadMethod::Pad;
  std::vector<Stop> stops;
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
  std::string id;
  double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5;
  double fr = 0;  // the focal circle's radius (SVG 2): the first stop sits on it
  geometry::Affine transform;
  SpreadMethod spread = SpreadMethod::Pad;
  std::vector<Stop> stops;
  friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

struct Group;

// A pattern resolved for the element it paints: `tile` is the tile's rectangle in pattern
// space, `transform` (patternTransform) maps pattern space to the painted element's user space,
// and `content` is what one tile holds, in tile coordinates (origin at the tile's top left; the
// view box or objectBoundingBox content units folded in), cut to the tile when drawn. Tiles of
// one pattern used with one content transform share one content group. Never empty: a pattern
// with no tile area or no content paints nothing and yields no paint.
struct Pattern {
  std::string id;
  geometry::Rect tile;
  geometry::Affine transform;
  std::shared_ptr<const Group> content;
  // Content compares by value.
  friend bool operator==(const Pattern&, const Pattern&);
};

using Paint = std::variant<Color, LinearGradient, RadialGradient, Pattern>;

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

struct Fill {
  Paint paint;
  float opacity = 1;  // fill-opacity times the colour's own alpha
  FillRule rule = FillRule::NonZero;
  friend bool operator==(const Fill&, const Fill&) = default;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, MiterClip, Round, Bevel };

struct Stroke {
  Paint paint;
  float opacity = 1;
  float width = 1;  // positive
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4;
  std::vector<float> dasharray;  // even length with a positive sum, or empty for a solid line
  float dashoffset = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// ---------------------------------------------------------------------------------------------
// Nodes

struct Path {
  std::string id;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;  // at least one of the two is present
  geometry::BezPath data;        // in the path's own user space, finite, with something drawn
  geometry::Affine transform;      // relative to the parent group
  geometry::Affine abs_transform;  // to the document's pixels
  geometry::Rect bounding_box;     // tight box of `data`
  friend bool operator==(const Path&, const Path&) = default;
};

// An embedded raster image: the bytes of a `data:` URI of PNG, JPEG, WebP or GIF, not decoded.
// It fills the rectangle (x, y, width, height) of its user space as preserveAspectRatio says; a
// side not given is the image's own (or follows its ratio from the other side), and with
// `slice` what overflows the rectangle is hidden. Images that name anything else are never
// fetched (see Unrendered).
struct Image {
  enum class Format : std::uint8_t { Png, Jpeg, Webp, Gif };
  enum class Align : std::uint8_t { None, Min, Mid, Max };
  std::string id;
  Format format = Format::Png;
  std::shared_ptr<const std::vector<std::uint8_t>> data;  // never empty; shared by every use
  double x = 0, y = 0;
  std::optional<double> width, height;  // positive when given
  Align align_x = Align::Mid, align_y = Align::Mid;
  bool slice = false;
  geometry::Affine transform;      // relative to the parent group
  geometry::Affine abs_transform;  // to the document's pixels
  // The bytes compare by value.
  friend bool operator==(const Image&, const Image&);
};

struct Group;
struct Text;
using Node = std::variant<Group, Path, Text, Image>;
struct ClipPath;
struct Mask;

struct Group {
  std::string id;
  geometry::Affine transform;      // relative to the parent group
  geometry::Affine abs_transform;  // to the document's pixels
  float opacity = 1;
  // mix-blend-mode: how the group's picture meets what is under it.
  filter::BlendMode blend_mode = filter::BlendMode::Normal;
  // Applied in order; reference-counted (atomically), so they may outlive the tree.
  std::vector<std::shared_ptr<const filter::Filter>> filters;
  // In the group's own user space (its children's coordinates). The object box covers the
  // fill geometry; the layer box is the union of the filter regions when there are filters,
  // otherwise the children's layer boxes (strokes included, conservatively). A group without
  // content (possible only with filters) has no object box.
  std::optional<geometry::Rect> bounding_box;
  std::optional<geometry::Rect> layer_bounding_box;
  std::vector<Node> children;  // never empty unless there are filters
  // What the group draws (after its filters) is clipped by the clip path's coverage, then
  // multiplied by the mask. Nested viewports (`svg`, `symbol`) clip to their viewport this way.
  std::shared_ptr<const ClipPath> clip_path;
  std::shared_ptr<const Mask> mask;
  // One instance of a marker at a vertex of the shape whose group holds it.
  bool marker = false;
  // Filters, clip paths and masks compare by value, not by which object holds them.
  friend bool operator==(const Group&, const Group&);
};

// A clip path as one use of it made it: `root`'s nodes carry absolute transforms to the
// document's pixels (the clipped group's, the clip path's own transform and clipPathUnits
// folded in). Its shapes count by their geometry alone: each is filled opaque black with the
// clip rule as its fill rule, with no stroke; a child's own clip path sits on a group around
// it. `clip_path` is the clip path's own clip path, intersected with it.
struct ClipPath {
  std::string id;
  Group root;
  std::shared_ptr<const ClipPath> clip_path;
  friend bool operator==(const ClipPath&, const ClipPath&);
};

enum class MaskType : std::uint8_t { Luminance, Alpha };

// A mask as one use of it made it: the content in `root` (absolute transforms, maskUnits and
// maskContentUnits applied) is drawn, read as luminance times alpha (or alpha alone), and cut to
// `rect`, the mask's region in the masked group's user space, which `transform` maps to the
// document's pixels. `mask` is the mask's own mask, multiplied in.
struct Mask {
  std::string id;
  MaskType type = MaskType::Luminance;
  geometry::Rect rect;
  geometry::Affine transform;
  Group root;
  std::shared_ptr<const Mask> mask;
  friend bool operator==(const Mask&, const Mask&);
};

// A text element laid out and flattened: one path per stretch of characters of one element
// (the text or a tspan), in the text's user space, with that element's fill and stroke. The
// group carries the text's id, transform, opacity, filters and boxes; it never has an empty
// list of children unless there are filters.
struct Text {
  Group flattened;
  friend bool operator==(const Text&, const Text&) = default;
};

// What the file holds that the tree does not draw, one count per element met on the walk.
struct Unrendered {
  std::uint64_t external_images = 0;  // `image` naming another file or an address: never fetched
  std::uint64_t bad_images = 0;       // `image` with data the tree cannot carry
  std::uint64_t texts = 0;            // text without a font database
  std::uint64_t svg_fonts = 0;        // SVG `font` elements (glyph definitions are not drawn)
  std::uint64_t foreign_objects = 0;  // `foreignObject` content (HTML and the like)
  std::uint64_t broken_references = 0;  // clip-path, mask or marker naming nothing usable
  // Everything else drawn otherwise than the file asks, under what the file calls it (an
  // element, a property with its value, a reference that loops back), with its count: at
  // most 32 names of at most 60 bytes each, the rest counted under "…".
  std::map<std::string, std::uint64_t> others;
  friend bool operator==(const Unrendered&, const Unrendered&) = default;
};

// What text the tree draws otherwise than the file asks, each named once (at most 32 of each).
struct TextNotes {
  // The first family a text's list names, where the machine lacks every family the list names,
  // with the family fontconfig sets it in instead.
  std::vector<std::pair<std::string, std::string>> substituted_fonts;
  // Text features not drawn as the file has them, by the name of their attribute, property or
  // element (`textPath`, `writing-mode`, …).
  std::vector<std::string> features;
  friend bool operator==(const TextNotes&, const TextNotes&) = default;
};

struct Tree {
  float width = 0, height = 0;  // in px: at most 30000 each and 2^28 in all (rounded up)
  Unrendered unrendered;
  TextNotes text_notes;
  Group root;  // carries the view box transform; never has an id, opacity or filters
  friend bool operator==(const Tree&, const Tree&) = default;
};

// The fonts that text is laid out with (platform/text's collection: CSS font matching, generic
// families and fallback). Safe to share between threads: layouts take turns on it.
class FontDatabase {
 public:
  FontDatabase();  // no fonts
  FontDatabase(FontDatabase&&) = delete;
  ~FontDatabase();
  // The fonts fontconfig lists (FONTCONFIG_FILE is honoured), its aliases seeding the generic
  // families.
  void load_system_fonts();
  // Every face of a font file given as bytes; the family names it brought.
  std::vector<std::string> load_font_data(std::vector<std::uint8_t> bytes);

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// What one caller allows a document, below this layer's own limits.
struct Options {
  // Renderable elements of the drawing once `use` is expanded (shapes, groups, uses, nested
  // viewports; with fonts, text spans too), counted before anything is built; never more than
  // the layer's own 10^6.
  std::uint64_t max_elements = 1'000'000;
  // None: text yields nothing.
  std::shared_ptr<const FontDatabase> fonts;
  // The folder of the document's file. Given, the images, `use` targets and style sheets the
  // document names by a relative path inside it are read (never an address, `..`, an absolute
  // path or a link that leads out; at most 33 MiB a file, 256 MiB and 1024 files in all); what is
  // refused is named in `Tree::unrendered`. Empty: no file is read.
  std::string folder;
};

// SVG text or gzip-compressed SVG (first bytes 1F 8B).
std::expected<Tree, Error> parse(std::span<const std::uint8_t> data);
std::expected<Tree, Error> parse(std::span<const std::uint8_t> data, const Options& options);

// The outline mapped through m; none when a coordinate stops being finite.
std::optional<geometry::BezPath> transform_path(const geometry::BezPath& path, geometry::Affine m);
// The box of the mapped corners; none when it is not finite.
std::optional<geometry::Rect> transform_rect(geometry::Rect r, geometry::Affine m);

}  // namespace platform::svg
