#pragma once
// The pieces of the document-to-tree conversion: shapes, paint servers and filters.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "budget.hpp"
#include "document.hpp"
#include "limits.hpp"
#include "style.hpp"
#include "values.hpp"

namespace platform::svg {

// The tree of a loaded document, within `tree_bytes` of memory and `max_elements` renderable
// elements (`use` expanded); `used` receives the bytes of tree it took.
std::expected<Tree, Error> build_tree(const Document& doc, std::size_t tree_bytes = limits::kMaxTreeBytes,
                                      std::uint64_t max_elements = limits::kMaxExpansion,
                                      std::shared_ptr<const FontDatabase> fonts = nullptr,
                                      std::size_t* used = nullptr);

// Names in `u.others` what is not drawn as the file asks: `what` as the file calls it, and
// `detail` (a value) after it, both cut short, then `why` in parentheses; at most 32 names.
void note_unrendered(Unrendered& u, std::string_view what, std::string_view detail = {}, std::string_view why = {});
// Names the properties the file sets that change its picture and that the tree does not apply,
// and the drawing elements it does not know.
void note_unapplied(const Document& doc, Unrendered& u);

// The outline of a basic shape or path element in its own user space; none when the
// element draws nothing (a zero-sized shape, path data without a segment).
std::optional<geometry::BezPath> shape_outline(const Element& e, const Units& u);

// A vertex of a path where a marker may stand, with the angle `orient="auto"` gives it in
// degrees: the bisector of the directions in and out (one of them at an open end; a closed
// subpath's start sees its closing segment coming in).
struct MarkerVertex {
  geometry::Point p;
  double angle = 0;
};
std::vector<MarkerVertex> marker_vertices(const geometry::BezPath& path);

// Drops stops until `keep` (at least 2) are left, each time the one whose absence changes the
// gradient least where it stood; stops that change nothing go first. The first and the last
// stop stay.
void reduce_stops(std::vector<Stop>& stops, std::size_t keep);

// Paints in the user space of the element they are used on.
class PaintResolver {
 public:
  PaintResolver(const Document& doc, Budget& budget) : doc_(doc), budget_(budget) {}

  std::optional<Fill> fill(const Style& s, const std::optional<geometry::Rect>& bbox, const Units& u);
  std::optional<Stroke> stroke(const Style& s, const std::optional<geometry::Rect>& bbox, const Units& u);

  // Builds the children of `owner` (a pattern element) as one group under `content` (tile
  // coordinates); null when they draw nothing or cannot be built (a pattern inside itself).
  // Set by the converter, which owns the element walk.
  std::function<std::shared_ptr<const Group>(std::uint32_t owner, const geometry::Affine& content, const Units& u)>
      pattern_content;

 private:
  struct Resolved {
    Paint paint;
    float opacity;
  };
  // What a gradient element says once its href chain is followed, before units apply.
  struct GradientBase {
    bool radial = false;
    std::string_view id;
    std::optional<std::string_view> x1, y1, x2, y2, cx, cy, r, fx, fy, fr, units, transform, spread;
    std::vector<Stop> stops;
  };
  std::optional<Resolved> resolve(const PaintDecl& decl, const Style& s, const std::optional<geometry::Rect>& bbox,
                                  const Units& u);
  std::optional<Resolved> server(std::uint32_t e, const std::optional<geometry::Rect>& bbox, const Units& u,
                                 bool& usable);
  const GradientBase& base(std::uint32_t e);
  // What a pattern element says once its href chain is followed.
  struct PatternBase {
    std::string_view id;
    std::optional<std::string_view> x, y, width, height, units, content_units, transform, view_box, aspect;
    std::optional<std::uint32_t> owner;  // the element whose children are the content
  };
  PatternBase pattern_base(std::uint32_t e) const;
  geometry::Affine about_origin(const geometry::Affine& t, std::uint32_t e, const Units& u) const;
  std::optional<Resolved> pattern(std::uint32_t e, const std::optional<geometry::Rect>& bbox, const Units& u);

  const Document& doc_;
  Budget& budget_;
  std::unordered_map<std::uint32_t, GradientBase> cache_;
};

class FilterResolver {
 public:
  FilterResolver(const Document& doc, Budget& budget) : doc_(doc), budget_(budget) {}

  enum class Outcome : std::uint8_t {
    Ignore,  // no usable filter reference: drawn unfiltered
    Apply,   // the filters below apply
    Hide,    // a referenced filter has an empty region: nothing is drawn
  };
  struct Result {
    Outcome outcome = Outcome::Ignore;
    std::vector<std::shared_ptr<const filter::Filter>> filters;
    // A value that does not parse as a filter list (an unknown or malformed function): it is
    // ignored as CSS ignores an invalid declaration, and the caller names it.
    bool invalid = false;
  };
  // What the filter functions (blur(), drop-shadow(), …) read besides the value: the colour a
  // drop shadow takes by default, and the box of what the element draws (strokes included),
  // which their regions grow from; the object box stands in when it is absent.
  struct Context {
    Rgba current_color{0, 0, 0, 1};
    std::optional<geometry::Rect> content;
  };
  // `value` is the computed `filter` property of an element whose object bounding box (in
  // its own user space) is `bbox`.
  Result resolve(std::string_view value, const std::optional<geometry::Rect>& bbox, const Units& u,
                 const Context& ctx);

 private:
  // One filter function at the start of `rest` as a filter of its own primitives, in the region
  // `box` grown by what the function draws outside it (`box` becomes that region); none when
  // the text there is not a filter function. Advances `rest` past it.
  std::optional<filter::Filter> function(std::string_view& rest, geometry::Rect& box, const Units& u,
                                         const Context& ctx);
  std::optional<filter::Filter> build(std::uint32_t f, const std::optional<geometry::Rect>& bbox, const Units& u);
  const Style& primitive_style(std::uint32_t e);

 public:
  // What the feImage element fe draws in its subregion `sub`, in the filtered element's user
  // space (see filter::Image). Set by the converter, which owns the element walk.
  std::function<std::shared_ptr<const Group>(std::uint32_t fe, const filter::Region& sub, const Units& u)>
      image_content;

 private:

  const Document& doc_;
  Budget& budget_;
  std::unordered_map<std::uint32_t, Style> styles_;

 public:
  // The inputs named that do not exist here (BackgroundImage, FillPaint…), each use once: the
  // source graphic stood in for them.
  std::vector<std::string> substituted_;
};

// How many `data:` URIs this thread has decoded: a use of an image must not decode it again.
std::uint64_t data_uris_decoded() noexcept;

}  // namespace platform::svg
