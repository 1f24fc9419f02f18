#pragma once
// The one node type of the declarative view tree, its rare attributes and its semantics.
// Views are built by value with chained builders (`View::new_().text(...).on_click(m)`);
// the attributes most views never use live in one heap record, created on first use.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/layout/style.hpp"
#include "platform/scene.hpp"
#include "quandor_compositor/mensaje.hpp"
#include "quandor_text/typesetter.hpp"

namespace quandor_compositor {

using Style = platform::layout::Style;
using Color = platform::scene::Color;
using Affine = platform::geometry::Affine;
using ImageBrush = platform::scene::ImageBrush;
using Gradient = platform::scene::Gradient;
using BlendMode = platform::scene::BlendMode;
using Scene = platform::scene::Scene;
using quandor_text::RunBrush;
using quandor_text::TextSpan;
using quandor_text::Typesetter;

// A reference-counted callable: mounting and the runtime's caches copy it in constant time.
// Handlers return an empty `Message` for "no message".
template <class Sig>
using Shared = std::shared_ptr<const std::function<Sig>>;

template <class Sig, class F>
Shared<Sig> share(F&& f) {
  return std::make_shared<const std::function<Sig>>(std::forward<F>(f));
}

// The rectangle handed to custom painters: the node's absolute layout box.
struct PaintRect {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(PaintRect, PaintRect) = default;
};

enum class DragPhase : std::uint8_t { Move = 0, End = 1 };

using Painter = Shared<void(Scene&, Typesetter&, PaintRect)>;
using PointHandler = Shared<Message(float x, float y, float w, float h)>;
using DragHandler = Shared<Message(DragPhase, float dx, float dy)>;
using DragAtHandler = Shared<Message(DragPhase, float dx, float dy, float x, float y)>;
using DragVelocityHandler = Shared<Message(DragPhase, float dx, float dy, float vx, float vy)>;
using DropHandler = Shared<Message(std::uint64_t key)>;
using WheelHandler = Shared<Message(float dx, float dy)>;
struct ScrollResult {
  Message msg;
  float rest_dx = 0, rest_dy = 0;
};
using ScrollHandler = Shared<ScrollResult(float dx, float dy)>;
using GestureHandler = Shared<Message(std::uint8_t phase, float amount, float x, float y)>;
using ItemHandler = Shared<Message(std::size_t item)>;

// What a GPU painter is handed; the handles belong to the GPU layer that paints over layers.
struct GpuPaintTarget {
  void* device = nullptr;
  void* queue = nullptr;
  void* encoder = nullptr;
  void* target_view = nullptr;
  PaintRect rect;
  std::uint32_t target_w = 0, target_h = 0;
};
using GpuPainter = Shared<void(const GpuPaintTarget&)>;

// ---- text ----

struct TextSpec {
  std::string text;
  std::optional<std::string> family;
  std::optional<std::vector<std::tuple<std::size_t, std::size_t, RunBrush>>> runs;
  std::optional<std::vector<TextSpan>> spans;
  std::string font_features;
  std::string font_variations;
  std::optional<std::uint32_t> max_lines;
  Color color;
  float size = 16;
  float weight = 400;
  float line_height = 1.2f;
  float letter_spacing = 0;
  float word_spacing = 0;
  float stretch = 100;
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;
  bool break_anywhere = false;
  std::uint8_t align = 1;  // 0 start, 1 center, 2 end, 3 justify

  TextSpec clone() const { return *this; }  // every string and list is a value: a deep copy
};

// ---- semantics ----

enum class Role : std::uint8_t {
  Button, TextInput, Heading, CheckBox, Label, Link, MenuItem, Tab, Image, Slider, Group,
  TabList, Toolbar, MenuBar, Menu, List, ListItem, Tree, TreeItem, Table, Row, Cell,
  ColumnHeader, ProgressIndicator, Alert, Status, Tooltip, Switch, Dialog, MultilineTextInput,
  Terminal, Splitter, Generic,
};

// A flag that may be unset: false 0, true 1, unset 2.
enum class Tri : std::uint8_t { False = 0, True = 1, Unset = 2 };

struct SemanticsSpec {
  Tri checked = Tri::Unset, pressed = Tri::Unset, expanded = Tri::Unset, disabled = Tri::Unset,
      read_only = Tri::Unset, required = Tri::Unset, hidden = Tri::Unset, focused = Tri::Unset;
  std::shared_ptr<const std::string> label, description, value;
  Role role = Role::Generic;
};

// ---- records of the rare slots ----

struct ShadowSpec {
  Color color;
  double blur = 0;
  double offset_x = 0, offset_y = 0;
  double spread = 0;
};

struct StickyInsets {
  std::optional<float> top, right, bottom, left;
};

struct Border {
  Color color;
  double width = 0;
};

struct TransformOrigin {
  double ox = 0, oy = 0;  // pixels
  double px = 0.5, py = 0.5;  // fractions of the node's size
};

// Centre: (pixels, percent of the box's width or height). Radius: (pixels, % width,
// % height, % diagonal ÷ √2, kind: 0 explicit, 1 closest side, 2 farthest side,
// 3 closest side on its own axis, other farthest side on its own axis).
struct ClipEllipse {
  std::array<float, 2> cx{0, 50}, cy{0, 50};
  std::array<float, 5> rx{0, 0, 0, 0, 1}, ry{0, 0, 0, 0, 1};
};

enum class MaskCompose : std::uint8_t { Union, SourceOut, SourceIn, Xor };

struct MaskLength {
  enum class Kind : std::uint8_t { None, Px, Percent };
  Kind kind = Kind::None;
  float value = 0;
};
struct MaskSideSize {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0;
};
struct MaskSize {
  enum class Kind : std::uint8_t { Auto, Cover, Contain, Explicit };
  Kind kind = Kind::Auto;
  MaskSideSize width, height;
};
struct MaskPlacement {
  std::uint8_t clip_box = 0;  // 0 the node box, 1 shrunk by clip_insets
  std::array<float, 4> clip_insets{0, 0, 0, 0};  // top, right, bottom, left
  std::optional<std::array<float, 4>> origin_insets;
  MaskLength position_x, position_y;
  MaskSize size;
  bool repeat_x = false, repeat_y = false;
  bool alpha_mode = false;  // false: luminance
};

struct FilterOp {
  struct Blur { float radius = 0; };
  struct ColorMatrix { std::array<float, 20> m{}; };
  struct DropShadow { ShadowSpec shadow; };
  std::variant<Blur, ColorMatrix, DropShadow> op;
};

struct Duracion {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  static Duracion ms(std::uint64_t v) { return {v / 1000, std::uint32_t(v % 1000) * 1'000'000u}; }
  friend bool operator==(Duracion, Duracion) = default;
};
using Easing = float (*)(float);
namespace anim {
float ease_out_cubic(float t);
}

struct AnimSpec {
  std::optional<Affine> from_transform;
  std::optional<std::uint64_t> content_key;
  std::optional<Affine> exit_transform;
  Duracion duration;
  Easing easing = anim::ease_out_cubic;
  std::uint64_t key = 0;
  bool animate_in = false, animate_out = false, fade_in = false, ghost_underlay = false, hold_opacity = false;
};
struct SizeAnimSpec {
  std::uint64_t key = 0;
  Easing easing = anim::ease_out_cubic;
  Duracion duration;
};
using HeroSpec = SizeAnimSpec;
struct RippleSpec {
  Color color;
  std::uint64_t key = 0;
  Duracion duration;
};

class View;
struct MemoNode {
  Shared<View()> builder;
  std::uint64_t key = 0;
  std::uint64_t hash = 0;
};
struct CargaArrastre {
  std::string label;
  std::vector<std::string> paths;
  std::uint32_t count = 0;
};
struct ArbolAccesible;  // supplied by views that carry their own accessibility tree

struct ClipPolygon {
  std::uint8_t fill_rule = 0;  // 0 non-zero, 1 even-odd
  std::vector<std::array<float, 4>> vertices;  // x px, x %, y px, y %
};
struct ClipPath {
  std::uint8_t fill_rule = 0;
  std::string data;
};

struct ViewRare {
  // Owning slots, in their declared order.
  std::optional<Gradient> gradient;
  std::optional<ImageBrush> image;
  std::optional<ImageBrush> mask_image;
  std::vector<std::pair<ImageBrush, MaskCompose>> masks;
  GpuPainter gpu_painter;
  Painter paint_over;
  PointHandler on_click_at;
  PointHandler on_click_screen;
  Message on_right_click;
  PointHandler on_right_click_at;
  PointHandler on_right_click_screen;
  Message on_middle_click;
  DragHandler draggable;
  DragAtHandler draggable_at;
  DragVelocityHandler draggable_velocity;
  std::shared_ptr<const CargaArrastre> drag_payload;
  DropHandler on_drop;
  Message on_drop_hover;
  std::optional<ClipPolygon> clip_polygon;
  std::optional<ClipPath> clip_path;
  Message on_pointer_enter;
  Message on_pointer_leave;
  PointHandler on_pointer_move;
  WheelHandler on_wheel;
  ScrollHandler on_scroll;
  GestureHandler on_scale;
  GestureHandler on_rotate;
  Message on_double_tap;
  PointHandler on_double_tap_at;
  Message on_long_press;
  PointHandler on_long_press_at;
  std::optional<std::string> tooltip;
  Shared<View(float w, float h)> layout_builder;
  std::vector<FilterOp> filters;
  std::optional<MemoNode> memo;
  std::shared_ptr<const ArbolAccesible> accessible_subtree;
  ItemHandler on_scroll_into_view;

  // Plain values.
  std::optional<std::array<double, 4>> corner_radii;  // tl, tr, br, bl
  std::optional<ShadowSpec> shadow;
  std::optional<Border> border;
  std::optional<std::uint64_t> drag_key;
  std::optional<std::uint64_t> focus_key;
  std::optional<std::uint64_t> selectable;
  std::optional<std::uint64_t> geometry_id;
  std::optional<Affine> transform;
  std::optional<std::array<double, 2>> translate_frac;
  std::optional<TransformOrigin> transform_origin;
  std::optional<std::uint64_t> repaint_boundary;
  std::optional<AnimSpec> enter;
  std::optional<float> backdrop_blur;
  std::optional<StickyInsets> sticky;
  std::optional<SizeAnimSpec> size_anim;
  std::optional<HeroSpec> hero;
  std::optional<RippleSpec> ripple;
  std::optional<std::array<float, 2>> intrinsic_size;
  std::optional<Color> drop_hover_fill;
  std::optional<std::array<float, 4>> clip_inset;  // top, right, bottom, left
  std::optional<ClipEllipse> clip_shape;
  std::optional<std::array<float, 4>> clip_rect_inset;
  std::optional<MaskPlacement> mask_placement;
  std::optional<BlendMode> blend;
  bool gradient_absolute = false;
  bool double_tap_defers_click = false;
  bool painter_in_box = false;  // see paint_in_box
  std::uint8_t image_fit = 4;  // 0 contain, 1 cover, 2 fill, 3 natural size, 4 contain
  std::uint8_t cursor = 21;    // 21: no cursor of its own
};

using MaskList = std::vector<std::pair<ImageBrush, MaskCompose>>;
using Radii4 = std::array<double, 4>;
using Frac2 = std::array<double, 2>;
using Size2 = std::array<float, 2>;
using Insets4 = std::array<float, 4>;

class View {
 public:
  // Owning fields, in their declared order.
  Style style;
  Message on_click_msg;
  std::vector<View> kids;
  std::optional<TextSpec> text_spec;
  Painter painter;
  std::optional<SemanticsSpec> semantics;
  std::unique_ptr<ViewRare> rare;
  // Plain values.
  std::optional<float> alpha_v;
  double radius_v = 0;
  std::optional<Color> background_v;
  std::optional<Color> hover_background_v;
  bool over_layer_v = false;
  bool clip_v = false;

  static View new_() { return View(); }
  View() = default;
  View(View&&) noexcept = default;
  View& operator=(View&&) noexcept = default;

  // The rare record, created with its defaults on first use.
  ViewRare& raro() {
    if (!rare) rare = std::make_unique<ViewRare>();
    return *rare;
  }

  // ---- the record's own builders ----
  View children(std::vector<View> c) && { kids = std::move(c); return std::move(*this); }
  View text(std::string_view t, float size, Color color) &&;
  View text_aligned(std::string_view t, float size, Color color, std::uint8_t align) &&;
  View ellipsis(std::uint32_t n) &&;
  View on_click(Message m) && { on_click_msg = std::move(m); return std::move(*this); }
  View alpha(float a) &&;
  template <class F>
  View paint_with(F f) && { painter = share<void(Scene&, Typesetter&, PaintRect)>(std::move(f)); return std::move(*this); }
  // A painter that draws nothing outside the node's box grown by the box's own width and height
  // on each side, and has no other effect: a clip that hides that area may skip calling it.
  template <class F>
  View paint_in_box(F f) && {
    raro().painter_in_box = true;
    return std::move(*this).paint_with(std::move(f));
  }
  View radius(double r) && { radius_v = r; return std::move(*this); }
  View background(Color c) && { background_v = c; return std::move(*this); }
  View hover_background(Color c) && { hover_background_v = c; return std::move(*this); }
  View over_layer(bool v) && { over_layer_v = v; return std::move(*this); }
  View clip(bool v) && { clip_v = v; return std::move(*this); }

  // ---- text fields beyond those of `text` (no effect on a view without text) ----
  View font_weight(float w) && { if (text_spec) text_spec->weight = w; return std::move(*this); }
  View font_family(std::string f) && { if (text_spec) text_spec->family = std::move(f); return std::move(*this); }
  View italic(bool v) && { if (text_spec) text_spec->italic = v; return std::move(*this); }
  View underline(bool v) && { if (text_spec) text_spec->underline = v; return std::move(*this); }
  View strikethrough(bool v) && { if (text_spec) text_spec->strikethrough = v; return std::move(*this); }
  View no_wrap(bool v) && { if (text_spec) text_spec->no_wrap = v; return std::move(*this); }
  View break_anywhere(bool v) && { if (text_spec) text_spec->break_anywhere = v; return std::move(*this); }
  View line_height(float v) && { if (text_spec) text_spec->line_height = v; return std::move(*this); }
  View letter_spacing(float v) && { if (text_spec) text_spec->letter_spacing = v; return std::move(*this); }
  View word_spacing(float v) && { if (text_spec) text_spec->word_spacing = v; return std::move(*this); }
  View font_stretch(float v) && { if (text_spec) text_spec->stretch = v; return std::move(*this); }
  View font_features(std::string v) && { if (text_spec) text_spec->font_features = std::move(v); return std::move(*this); }
  View font_variations(std::string v) && { if (text_spec) text_spec->font_variations = std::move(v); return std::move(*this); }
  View text_runs(std::vector<std::tuple<std::size_t, std::size_t, RunBrush>> r) && {
    if (text_spec) text_spec->runs = std::move(r);
    return std::move(*this);
  }
  View text_spans(std::vector<TextSpan> s) && { if (text_spec) text_spec->spans = std::move(s); return std::move(*this); }

  // ---- style builders: each sets one field of the layout style ----
  View width(platform::layout::Dimension d) && { style.size.width = d; return std::move(*this); }
  View height(platform::layout::Dimension d) && { style.size.height = d; return std::move(*this); }
  View width_px(float v) && { style.size.width = platform::layout::Dimension::px(v); return std::move(*this); }
  View height_px(float v) && { style.size.height = platform::layout::Dimension::px(v); return std::move(*this); }
  View min_width(platform::layout::Dimension d) && { style.min_size.width = d; return std::move(*this); }
  View min_height(platform::layout::Dimension d) && { style.min_size.height = d; return std::move(*this); }
  View max_width(platform::layout::Dimension d) && { style.max_size.width = d; return std::move(*this); }
  View max_height(platform::layout::Dimension d) && { style.max_size.height = d; return std::move(*this); }
  View display(platform::layout::Display d) && { style.display = d; return std::move(*this); }
  View position(platform::layout::Position p) && { style.position = p; return std::move(*this); }
  View inset(platform::layout::Sides<platform::layout::Dimension> s) && { style.inset = s; return std::move(*this); }
  View margin(platform::layout::Sides<platform::layout::Dimension> s) && { style.margin = s; return std::move(*this); }
  View padding(platform::layout::Sides<platform::layout::Length> s) && { style.padding = s; return std::move(*this); }
  View padding_px(float v) && {
    const auto l = platform::layout::Length::px(v);
    style.padding = {l, l, l, l};
    return std::move(*this);
  }
  View gap_px(float v) && { style.gap = {platform::layout::Length::px(v), platform::layout::Length::px(v)}; return std::move(*this); }
  View flex_direction(platform::layout::FlexDirection d) && { style.flex_direction = d; return std::move(*this); }
  View flex_wrap(platform::layout::FlexWrap w) && { style.flex_wrap = w; return std::move(*this); }
  View flex_grow(float v) && { style.flex_grow = v; return std::move(*this); }
  View flex_shrink(float v) && { style.flex_shrink = v; return std::move(*this); }
  View flex_basis(platform::layout::Dimension d) && { style.flex_basis = d; return std::move(*this); }
  View align_items(platform::layout::AlignItems a) && { style.align_items = a; return std::move(*this); }
  View align_self(platform::layout::AlignItems a) && { style.align_self = a; return std::move(*this); }
  View justify_content(platform::layout::JustifyContent j) && { style.justify_content = j; return std::move(*this); }
  View aspect_ratio(float r) && { style.aspect_ratio = r; return std::move(*this); }
  View overflow(platform::layout::Point<platform::layout::Overflow> o) && { style.overflow = o; return std::move(*this); }
  View grid_template_columns(std::vector<platform::layout::TrackSize> t) && { style.grid_template_columns = std::move(t); return std::move(*this); }
  View grid_template_rows(std::vector<platform::layout::TrackSize> t) && { style.grid_template_rows = std::move(t); return std::move(*this); }
  View grid_column(platform::layout::GridPlacement p) && { style.grid_column = std::move(p); return std::move(*this); }
  View grid_row(platform::layout::GridPlacement p) && { style.grid_row = std::move(p); return std::move(*this); }

  // ---- semantics (semantics.cpp) ----
  View role(Role r) &&;
  View aria_label(std::string_view s) &&;
  View aria_description(std::string_view s) &&;
  View aria_value(std::string_view s) &&;
  View aria_pressed(bool v) &&;
  View aria_expanded(bool v) &&;
  View aria_disabled(bool v) &&;
  View aria_focused(bool v) &&;
  View aria_checked(bool v) &&;
  View aria_read_only(bool v) &&;
  View aria_required(bool v) &&;
  View aria_hidden(bool v) &&;

  // ---- builders of the rare record, named after their slots ----
#define QC_RARE_VALUE(name, type) \
  View name(type v) && { raro().name = std::move(v); return std::move(*this); }
#define QC_RARE_CALL(name, sig) \
  template <class F> \
  View name(F f) && { raro().name = share<sig>(std::move(f)); return std::move(*this); }
  QC_RARE_VALUE(gradient, Gradient)
  QC_RARE_VALUE(image, ImageBrush)
  QC_RARE_VALUE(mask_image, ImageBrush)
  QC_RARE_VALUE(masks, MaskList)
  QC_RARE_CALL(gpu_painter, void(const GpuPaintTarget&))
  QC_RARE_CALL(paint_over, void(Scene&, Typesetter&, PaintRect))
  QC_RARE_CALL(on_click_at, Message(float, float, float, float))
  QC_RARE_CALL(on_click_screen, Message(float, float, float, float))
  QC_RARE_VALUE(on_right_click, Message)
  QC_RARE_CALL(on_right_click_at, Message(float, float, float, float))
  QC_RARE_CALL(on_right_click_screen, Message(float, float, float, float))
  QC_RARE_VALUE(on_middle_click, Message)
  QC_RARE_CALL(draggable, Message(DragPhase, float, float))
  QC_RARE_CALL(draggable_at, Message(DragPhase, float, float, float, float))
  QC_RARE_CALL(draggable_velocity, Message(DragPhase, float, float, float, float))
  QC_RARE_VALUE(drag_payload, std::shared_ptr<const CargaArrastre>)
  QC_RARE_CALL(on_drop, Message(std::uint64_t))
  QC_RARE_VALUE(on_drop_hover, Message)
  QC_RARE_VALUE(clip_polygon, ClipPolygon)
  QC_RARE_VALUE(clip_path, ClipPath)
  QC_RARE_VALUE(on_pointer_enter, Message)
  QC_RARE_VALUE(on_pointer_leave, Message)
  QC_RARE_CALL(on_pointer_move, Message(float, float, float, float))
  QC_RARE_CALL(on_wheel, Message(float, float))
  QC_RARE_CALL(on_scroll, ScrollResult(float, float))
  QC_RARE_CALL(on_scale, Message(std::uint8_t, float, float, float))
  QC_RARE_CALL(on_rotate, Message(std::uint8_t, float, float, float))
  QC_RARE_VALUE(on_double_tap, Message)
  QC_RARE_CALL(on_double_tap_at, Message(float, float, float, float))
  QC_RARE_VALUE(on_long_press, Message)
  QC_RARE_CALL(on_long_press_at, Message(float, float, float, float))
  QC_RARE_VALUE(tooltip, std::string)
  QC_RARE_CALL(layout_builder, View(float, float))
  QC_RARE_VALUE(filters, std::vector<FilterOp>)
  QC_RARE_VALUE(memo, MemoNode)
  QC_RARE_VALUE(accessible_subtree, std::shared_ptr<const ArbolAccesible>)
  QC_RARE_CALL(on_scroll_into_view, Message(std::size_t))
  QC_RARE_VALUE(corner_radii, Radii4)
  QC_RARE_VALUE(shadow, ShadowSpec)
  QC_RARE_VALUE(drag_key, std::uint64_t)
  QC_RARE_VALUE(focus_key, std::uint64_t)
  QC_RARE_VALUE(selectable, std::uint64_t)
  QC_RARE_VALUE(geometry_id, std::uint64_t)
  QC_RARE_VALUE(transform, Affine)
  QC_RARE_VALUE(translate_frac, Frac2)
  QC_RARE_VALUE(transform_origin, TransformOrigin)
  QC_RARE_VALUE(repaint_boundary, std::uint64_t)
  QC_RARE_VALUE(enter, AnimSpec)
  QC_RARE_VALUE(backdrop_blur, float)
  QC_RARE_VALUE(sticky, StickyInsets)
  QC_RARE_VALUE(size_anim, SizeAnimSpec)
  QC_RARE_VALUE(hero, HeroSpec)
  QC_RARE_VALUE(ripple, RippleSpec)
  QC_RARE_VALUE(intrinsic_size, Size2)
  QC_RARE_VALUE(drop_hover_fill, Color)
  QC_RARE_VALUE(clip_inset, Insets4)
  QC_RARE_VALUE(clip_shape, ClipEllipse)
  QC_RARE_VALUE(clip_rect_inset, Insets4)
  QC_RARE_VALUE(mask_placement, MaskPlacement)
  QC_RARE_VALUE(blend, BlendMode)
  QC_RARE_VALUE(gradient_absolute, bool)
  QC_RARE_VALUE(double_tap_defers_click, bool)
  QC_RARE_VALUE(image_fit, std::uint8_t)
  QC_RARE_VALUE(cursor, std::uint8_t)
#undef QC_RARE_VALUE
#undef QC_RARE_CALL

  View border(double width, Color color) && { raro().border = Border{color, width}; return std::move(*this); }
  // Enter/exit animation with the default easing, animating in and fading in.
  View animated_enter(std::uint64_t key, Duracion duration) &&;
};

// Adds 1 to counters[0] per view and 1 to counters[1] per view with a rare record.
void censo_rec(const View& view, std::array<std::uint64_t, 2>& counters);

}  // namespace quandor_compositor
