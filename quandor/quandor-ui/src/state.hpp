#pragma once
// The runtime's records: one per process (`Runtime`) and one per live primary window
// (`RuntimeState`). Main thread only.
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/a11y.hpp"
#include "platform/scene.hpp"
#include "platform/window.hpp"
#include "quandor_compositor/anim.hpp"
#include "quandor_compositor/hero.hpp"
#include "quandor_compositor/render/cache.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/retenido.hpp"
#include "quandor_compositor/render/summary.hpp"
#include "quandor_compositor/ripple.hpp"
#include "quandor_compositor/sugerencia.hpp"
#include "quandor_entrada/entrada.hpp"
#include "quandor_hal/compositors.hpp"
#include "quandor_hal/hal.hpp"
#include "quandor_hal/window.hpp"
#include "quandor_layout/layout.hpp"
#include "quandor_raster/renderer.hpp"
#include "quandor_text/typesetter.hpp"
#include "quandor_ui/app.hpp"
#include "quandor_ui/gestures.hpp"

namespace quandor_ui {

// What input is hit-tested against until the next full frame.
struct RenderCache {
  std::optional<std::size_t> hover_drop;
  struct Part {
    quandor_compositor::Mounted mounted;
    quandor_layout::ComputedLayout layout;
    // Taken once the list is final (memo subtrees spliced); the frame's walks then visit only
    // the nodes it names. Without one they walk the whole list.
    std::optional<quandor_compositor::MountedSummary> summary;
  };
  std::optional<Part> overlay;
  std::optional<std::size_t> overlay_hover;  // the overlay node under the pointer when built
  Part main;
};

// The primary window's frames: its surface, or for headless runs an offscreen image of the
// window's size that "presents" by keeping what was rendered.
class Surface {
 public:
  static std::expected<Surface, std::string> of_window(quandor_hal::Hal& hal,
                                                           std::shared_ptr<platform::gpu::NativeWindow> window);
  static std::expected<Surface, std::string> offscreen(quandor_hal::Hal& hal, std::uint32_t w, std::uint32_t h);
  // A window surface made elsewhere (the GPU stack's rebuild after a device loss).
  static Surface from_surface(quandor_hal::WindowSurface surface);
  bool is_window_surface() const { return window_.has_value(); }
  // Lets the window take a new native surface (before the rebuild makes one).
  void soltar_vk_surface();
  std::expected<quandor_hal::Frame, quandor_hal::SurfaceError> acquire(quandor_hal::Hal& hal);
  void present(quandor_hal::Frame&& frame, quandor_hal::Hal& hal);
  void resize(quandor_hal::Hal& hal, std::uint32_t w, std::uint32_t h);
  std::uint32_t width() const;
  std::uint32_t height() const;
  const platform::gpu::Image* offscreen_image() const { return window_ ? nullptr : &image_; }
  // The last present's blit and hand-over in µs (0 for an offscreen image).
  double blit_us() const { return window_ ? window_->blit_us() : 0; }
  double entrega_us() const { return window_ ? window_->entrega_us() : 0; }
  quandor_hal::PresentPath ruta() const { return window_ ? window_->ruta() : quandor_hal::PresentPath::Swapchain; }
  std::uint64_t pixels_sent() const { return window_ ? window_->pixels_sent() : 0; }
  std::uint64_t presented = 0;
  // Headless runs: the next acquisitions fail with these, in order.
  std::deque<quandor_hal::SurfaceError> fallos;

 private:
  std::optional<quandor_hal::WindowSurface> window_;
  platform::gpu::Image image_, overlay_;  // the frame's scene and separate-overlay targets
  std::uint32_t w_ = 0, h_ = 0;
};

struct LastFrame {
  std::uint32_t width = 0, height = 0;
  bool animating = false, rippling = false, had_overlay = false, used_passes = false;
};

struct KeyRepeat {
  platform::window::KeyboardInput held;
  platform::window::Instant deadline;
  bool fired = false;
};

// The pointer's timed and dragged records (one press each).
struct PendingClick {
  Msg msg;
  std::optional<Instant> deadline;  // a deferred click: dispatched once released and due
  std::pair<double, double> pos;
  bool released = false;
};
struct PendingRightClick {
  Msg msg;
  std::pair<double, double> pos;
};
// What a long press produces: a ready message, or a callable asked at fire time.
struct PendingLongPress {
  Msg msg;
  quandor_compositor::PointHandler at;
  float x = 0, y = 0, w = 0, h = 0;  // the press point in the node, and its size
  Instant deadline;
  std::pair<double, double> pos;
};
struct DragState {
  std::optional<std::uint64_t> drag_key;
  std::deque<VelocitySample> samples;
  // 0: draggable; 1: draggable_at with the press point in the node; 2: draggable_velocity.
  std::uint8_t kind = 0;
  quandor_compositor::DragHandler draggable;
  quandor_compositor::DragAtHandler draggable_at;
  quandor_compositor::DragVelocityHandler draggable_velocity;
  float local_x = 0, local_y = 0;
  struct Dwell {
    std::optional<Instant> start;
    std::optional<std::size_t> target;
    bool fired = false;
  } dwell;
  std::pair<double, double> last;
  std::shared_ptr<const quandor_compositor::CargaArrastre> payload;
  bool over_target = false;
};
struct TextSelection {
  platform::text::Selection sel;
  std::uint64_t key = 0;
  bool selecting = false;  // while the button is held
};

namespace file_drop {
// Hands a drag of files to the desktop. No desktop bridge exists here: the list is dropped.
struct Puente {
  void arrastrar(std::vector<std::string> paths) { (void)paths; }
};
}  // namespace file_drop

// Members are destroyed in reverse order of declaration: the window's handle first, then the
// GPU stack, then the model and the layout records.
struct RuntimeState {
  // Plain bookkeeping.
  std::optional<KeyRepeat> key_repeat;
  std::optional<LastFrame> last_frame;
  std::uint32_t acquire_failures = 0;
  std::optional<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> last_fingerprint;
  std::optional<std::size_t> hovered;
  // The next frame must build the view (a hover changed), though the last frame's trees still
  // answer hit tests: the model they came from has not changed.
  bool whole_frame = false;
  std::optional<std::uint64_t> focus;
  std::pair<double, double> cursor{0, 0};
  std::optional<std::pair<float, float>> pending_wheel;
  quandor_entrada::Modifiers modifiers;
  bool platform_repeats = false, device_lost = false, drag_out_done = false;
  std::uint8_t cursor_code = 21;

  // Pointer input. Every instant comes from `reloj`, the runtime's clock.
  quandor_compositor::Clock reloj = platform::window::Clock::now;
  std::optional<PendingClick> pending_click;
  std::optional<PendingRightClick> pending_right_click;
  std::optional<PendingLongPress> long_press;
  std::optional<Tap> last_tap;
  std::optional<DragState> drag;
  std::optional<TextSelection> selection;
  std::optional<file_drop::Puente> puente;

  // Animation registries, played by every full frame.
  quandor_compositor::AnimRegistry anims;
  quandor_compositor::SizeAnimRegistry size_anims;
  quandor_compositor::HeroRegistry heroes;
  quandor_compositor::RippleRegistry ripples;

  std::optional<quandor_layout::ComputedLayout> prev_layout;
  std::optional<quandor_compositor::Mounted> prev_mounted;
  // Kept across frames: the engine nodes of the main tree while its shape holds (dropped with
  // `layout_tree`), the memo subtrees, the boundary recordings and the optional detector.
  std::optional<quandor_compositor::retenido::RetainedLayout> retained;
  quandor_compositor::memo::MemoRegistry memos;
  quandor_compositor::RepaintCache repaint_cache;
  std::optional<quandor_compositor::DetectorBoundaries> boundary_detector;
  std::optional<RenderCache> render_cache;
  quandor_layout::LayoutTree overlay_layout_tree;
  quandor_layout::LayoutTree layout_tree;
  std::unique_ptr<quandor_text::Typesetter> typesetter;
  std::optional<Model> model;
  platform::scene::Scene scene;
  std::optional<quandor_raster::Renderer> renderer;
  // The post-compositors of the frame's GPU passes, made with the stack.
  std::optional<quandor_hal::OverlayCompositor> overlay_compositor;
  std::optional<quandor_hal::BlurCompositor> blur;
  std::optional<quandor_hal::ColorFilterCompositor> color_filter;
  // The over-layer pass: its scratch texture (kept while the clip's size holds), the
  // fingerprint of the over scene last rendered into it, and the debug trace's memory.
  struct OverScratch {
    platform::gpu::Image image;
    std::uint32_t width = 0, height = 0;
  };
  std::optional<OverScratch> over_scratch;
  std::optional<std::uint64_t> over_fingerprint;
  // After a failed GPU rebuild: when the next frame (and attempt) is asked for.
  std::optional<Instant> rebuild_retry;
  std::array<std::uint64_t, 6> over_debug_hashes{};
  std::vector<float> over_debug_coords;
  // The pass's times of the last frame for the profiler (µs; 0 when not measured).
  struct OverMeasures {
    double paint = 0, tex = 0, raster = 0;
    bool cache = false;
  } over_measures;
  std::optional<Surface> surface;
  std::optional<quandor_hal::Hal> hal;
  std::shared_ptr<platform::window::Window> window;
  // The window's accessibility adapter (attached before it was first shown; dropped before
  // the window) and the id of the tree it is given.
  std::unique_ptr<platform::a11y::Adaptador> a11y;
  std::uint64_t a11y_tree_id = 0;

  // Empties the render caches after anything that may change what is shown; the mounted
  // tree and layout map go to the next frame for their storage.
  void invalidar_render();
  Model& modelo();  // stops with "model" when the slot is empty
};

namespace input {
// Mounts and lays out the current model's views at the window's inner size for input.
void build_hit_cache(App& app, RuntimeState& st);
struct ClickHit {
  std::optional<std::uint64_t> drag_key;
  Msg on_click;
  quandor_compositor::DragHandler draggable;
  quandor_compositor::DragAtHandler draggable_at;
  quandor_compositor::DragVelocityHandler draggable_velocity;
  quandor_compositor::PointHandler on_click_at;
  bool has_box = false;
  quandor_layout::Rect box;
};
// The topmost clickable node under the point, with what a press needs of it.
std::optional<ClickHit> lookup_click_hit(const std::vector<quandor_compositor::MountedNode>& nodes,
                                         const quandor_layout::ComputedLayout& layout, float x, float y);
// The same for the clickable node a lookup already found (none gives none).
std::optional<ClickHit> click_hit_at(const std::vector<quandor_compositor::MountedNode>& nodes,
                                     const quandor_layout::ComputedLayout& layout, std::optional<std::size_t> i);
bool click_diag_enabled();  // MEDIA_CLICK_DIAG
// A drag handler's message for the end of the drag (the release velocity from its samples
// when asked), and for a move by (dx, dy) (a velocity drag records the sample first).
Msg drag_end_message(const DragState& d, bool with_velocity, Instant now);
Msg drag_motion_message(DragState& d, double dx, double dy, Instant now);
}  // namespace input

namespace redraw {
// `rueda` applies the wheel amounts kept while no hit cache existed, once the frame stored one.
void handle_redraw(App& app, RuntimeState& st, const Handle& handle,
                   const std::function<void(float, float)>& rueda);
bool skip_habilitado();
}  // namespace redraw

namespace helpers {
// The selectable plain-text node with `key` and its box: the overlay first, then the main list.
std::optional<std::pair<quandor_compositor::TextSpec, quandor_layout::Rect>> selectable_by_key(const RenderCache& cache,
                                                                                            std::uint64_t key);
// The selected part of that node's text; none for a reversed range or one off a character
// boundary.
std::optional<std::string> texto_de_seleccion(const RenderCache& cache, const TextSelection& selection);
std::optional<std::string> range_text(const std::string& text, const platform::text::Selection& sel);
quandor_text::PlainLayout build_selectable_layout(quandor_text::Typesetter& ts, const quandor_compositor::TextSpec& spec,
                                                  float width);
// The on_scale handler under the point and the point in its box.
std::optional<std::tuple<quandor_compositor::GestureHandler, float, float>> scale_hit_from_cache(const RenderCache& cache,
                                                                                              float x, float y);
// The tree input uses: the overlay's while there is one.
const RenderCache::Part& current_tree(const RenderCache& cache);
// A character key whose first character is `c`, ASCII letters compared without case.
bool key_is_char(const quandor_entrada::Key& key, char c);
// The key probe (QUANDOR_DEBUG_KEY): its line, and its writing for one keyboard event.
std::string key_probe_line(std::int64_t t_ms, const platform::window::KeyboardInput& in,
                              const quandor_entrada::Modifiers& mods);
void depurar_tecla(const platform::window::KeyboardInput& in, const quandor_entrada::Modifiers& mods);
// A view's cursor byte as the window's shape (21 and unknown bytes: default).
platform::window::CursorIcon cursor_icon(std::uint8_t code);

// App::view, once; twice when the tree holds layout builders, whose constraints come from a
// first layout at (w, h).
View resolve_layout_builders(App& app, const Model& model, float w, float h, quandor_text::Typesetter& ts);
}  // namespace helpers

}  // namespace quandor_ui
