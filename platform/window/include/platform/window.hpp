#pragma once
// The window system: one event loop per process on the main thread, its six callbacks, a
// thread-safe proxy for user events, windows with the GPU layer's native-window seam, keys
// with W3C names, pointer, wheel, touch, gestures, drops and clipboard text. Two
// implementations share this interface: SDL2 (`EventLoop::create`) and a scripted fake with
// a manual clock (`FakeEventLoop`) for headless tests.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/gpu_graphics.hpp"

namespace platform::window {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using WindowId = std::uint64_t;

// ---- events -----------------------------------------------------------------------

// The CSS cursor keywords, in the order the runtime's cursor bytes use.
enum class CursorIcon : std::uint8_t {
  Default, Pointer, Text, Crosshair, Move, Grab, Grabbing, NotAllowed, Copy, NoDrop, Wait,
  Progress, Help, ColResize, RowResize, EwResize, NsResize, NeswResize, NwseResize, ZoomIn,
  ZoomOut,
};
inline constexpr int kCursorIcons = 21;
// The CSS keyword ("not-allowed", "ew-resize", …).
const char* css_name(CursorIcon icon) noexcept;

struct Modifiers {
  bool shift = false, ctrl = false, alt = false, meta = false;  // meta: the logo (GUI) key
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class ElementState : std::uint8_t { Pressed, Released };

// A logical key. Character: the text of the key with shift applied ("a", "A", "!").
// Named: a W3C key value ("Enter", "ArrowUp", "F13", "Super", "AltGraph"). Dead and
// Unidentified carry the platform's key code in `code`.
struct LogicalKey {
  enum class Kind : std::uint8_t { Character, Named, Dead, Unidentified };
  Kind kind = Kind::Unidentified;
  std::string value;
  std::uint32_t code = 0;
  friend bool operator==(const LogicalKey&, const LogicalKey&) = default;
};

struct KeyboardInput {
  LogicalKey logical;
  std::optional<std::string> text;  // what the press types (none for releases)
  ElementState state = ElementState::Pressed;
  bool repeat = false;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

struct LineDelta { float x = 0, y = 0; };    // wheel steps; positive y scrolls up
struct PixelDelta { double x = 0, y = 0; };  // touchpad pixels
using ScrollDelta = std::variant<LineDelta, PixelDelta>;

enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

namespace ev {
struct Resized { std::uint32_t width = 0, height = 0; };  // physical pixels
struct CloseRequested {};
struct DroppedFile { std::string path; };                  // the bytes as given, UTF-8 or not
struct Focused { bool focused = false; };
struct Keyboard { KeyboardInput input; };
struct ModifiersChanged { Modifiers modifiers; };
struct CursorMoved { double x = 0, y = 0; Instant recibido{}; };  // physical pixels; when the loop took it in
struct CursorEntered {};
struct CursorLeft {};
struct MouseWheel { ScrollDelta delta; TouchPhase phase = TouchPhase::Moved; };
struct MouseInput { ElementState state = ElementState::Pressed; MouseButton button = MouseButton::Left; };
struct Touch { std::uint64_t id = 0; TouchPhase phase = TouchPhase::Started; double x = 0, y = 0; };
struct Pinch { double delta = 0; TouchPhase phase = TouchPhase::Moved; };
struct Rotation { float delta = 0; TouchPhase phase = TouchPhase::Moved; };  // degrees
struct ScaleFactorChanged { double scale = 1; };
struct RedrawRequested {};
struct Moved { std::int32_t x = 0, y = 0; };
struct Destroyed {};
struct Occluded { bool occluded = false; };
// Text that comes without a key press of its own: an input method's composition as it is being
// typed (Preedit; empty when it ends, with its cursor as the platform reports it) or its
// committed text (Commit), which is also how a character the keymap has no key for arrives.
struct Ime {
  enum class Kind : std::uint8_t { Preedit, Commit };
  Kind kind = Kind::Commit;
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
};
}  // namespace ev

using WindowEvent = std::variant<ev::Resized, ev::CloseRequested, ev::DroppedFile, ev::Focused,
                                 ev::Keyboard, ev::ModifiersChanged, ev::CursorMoved,
                                 ev::CursorEntered, ev::CursorLeft, ev::MouseWheel,
                                 ev::MouseInput, ev::Touch, ev::Pinch, ev::Rotation,
                                 ev::ScaleFactorChanged, ev::RedrawRequested, ev::Moved,
                                 ev::Destroyed, ev::Occluded, ev::Ime>;

// ---- user events ------------------------------------------------------------------

// The payload of a user event: whatever the loop's owner derives from it.
struct UserBox {
  virtual ~UserBox() = default;
};

struct ProxyQueue;  // shared by the loop and its proxies

// Queues user events from any thread and wakes the loop. Once the loop has ended, `send`
// drops the payload and returns false; the sender carries on.
class Proxy {
 public:
  Proxy() = default;
  explicit Proxy(std::shared_ptr<ProxyQueue> q) : q_(std::move(q)) {}
  bool send(std::unique_ptr<UserBox> payload) const;
  bool valid() const { return q_ != nullptr; }

 private:
  std::shared_ptr<ProxyQueue> q_;
};

// ---- windows ----------------------------------------------------------------------

struct WindowAttributes {
  std::string title;
  std::uint32_t width = 800, height = 600;  // logical pixels
};

// A window; created hidden. Also the GPU layer's native-window seam.
class Window : public platform::gpu::NativeWindow {
 public:
  virtual WindowId id() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool visible() const = 0;
  virtual void set_title(const std::string& title) = 0;
  // Redraw requests coalesce: however many arrive, one RedrawRequested follows.
  virtual void request_redraw() = 0;
  virtual void set_minimized(bool minimized) = 0;
  virtual bool minimized() const = 0;
  virtual void set_fullscreen(bool borderless) = 0;  // borderless on the current monitor
  virtual bool fullscreen() const = 0;
  virtual void focus_window() = 0;  // raise and focus
  virtual bool has_focus() const = 0;
  virtual void set_cursor(CursorIcon icon) = 0;
  virtual double scale_factor() const = 0;
  // Called right before a frame is presented; X11 needs nothing of it.
  virtual void pre_present_notify() = 0;
};

// ---- the loop -----------------------------------------------------------------------

struct ControlFlow {
  enum class Kind : std::uint8_t { Wait, WaitUntil, Poll };
  Kind kind = Kind::Wait;
  Instant until{};
  static ControlFlow wait() { return {}; }
  static ControlFlow wait_until(Instant t) { return {Kind::WaitUntil, t}; }
  static ControlFlow poll() { return {Kind::Poll, {}}; }
};

// What the callbacks may do with the running loop.
class ActiveLoop {
 public:
  virtual ~ActiveLoop() = default;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attrs) = 0;
  virtual void exit() = 0;
  virtual bool exiting() const = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual ControlFlow control_flow() const = 0;
  virtual Instant now() const = 0;
  virtual Proxy proxy() const = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;  // failures ignored
  virtual std::optional<std::string> clipboard_text() const = 0;
};

// The six callbacks; all on the main thread, never re-entered.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void resumed(ActiveLoop& loop) = 0;
  virtual void window_event(ActiveLoop& loop, WindowId id, const WindowEvent& event) = 0;
  virtual void user_event(ActiveLoop& loop, std::unique_ptr<UserBox> event) = 0;
  virtual void about_to_wait(ActiveLoop& /*loop*/) {}
  virtual void suspended(ActiveLoop& /*loop*/) {}
  virtual void exiting(ActiveLoop& /*loop*/) {}
};

class EventLoopBase {
 public:
  virtual ~EventLoopBase() = default;
  // Runs until a callback asks to exit. An error is the window system's failure text.
  virtual std::expected<void, std::string> run(Handler& handler) = 0;
  virtual Proxy proxy() const = 0;
};

// The SDL2 loop. Fails when a loop was already created in this process, or when SDL finds
// no real video driver (its offscreen and dummy drivers cannot hold Vulkan windows).
std::expected<std::unique_ptr<EventLoopBase>, std::string> create_event_loop();

// ---- the fake -----------------------------------------------------------------------

// Headless: scripted events on a manual clock. Windows have no surface. The loop resumes,
// then plays the script in time order; waiting jumps the clock to the next scripted event or
// deadline. With nothing scripted, no deadline and no redraw pending, it waits up to
// `idle_wait` of real time for user events from other threads, then ends on its own.
class FakeWindow;
class FakeEventLoop : public EventLoopBase {
 public:
  FakeEventLoop();
  ~FakeEventLoop() override;

  // Script: an event for a window (by creation order, 0 first) at `after` from the start.
  void at(std::chrono::nanoseconds after, std::size_t window_index, WindowEvent event);
  void suspend_at(std::chrono::nanoseconds after);
  void resume_at(std::chrono::nanoseconds after);
  void exit_at(std::chrono::nanoseconds after);
  void set_idle_wait(std::chrono::milliseconds real) { idle_wait_ = real; }
  // The clock steps by this much for each round that only has redraws to run (an animation
  // asking for its next frame); 0, the default, keeps it still.
  void set_frame_period(std::chrono::nanoseconds p) { frame_period_ = p; }
  // Window creation fails from the n-th window on (0: the first).
  void fail_windows_from(std::size_t n) { fail_from_ = n; }

  std::expected<void, std::string> run(Handler& handler) override;
  Proxy proxy() const override;

  Instant start() const { return start_; }
  Instant now() const { return now_; }
  const std::vector<std::shared_ptr<FakeWindow>>& windows() const { return windows_; }
  std::optional<std::string> clipboard() const { return clipboard_; }
  // How often the loop woke (one count per callback round after the first).
  std::uint64_t wakeups() const { return wakeups_; }
  std::uint64_t redraws() const { return redraws_; }

 private:
  friend class FakeActive;
  struct Scripted {
    Instant t;
    std::uint64_t seq;
    enum class What : std::uint8_t { Event, Suspend, Resume, Exit } what;
    std::size_t window = 0;
    std::optional<WindowEvent> event;
  };
  void add(Scripted s);

  std::shared_ptr<ProxyQueue> queue_;
  std::deque<Scripted> script_;
  std::uint64_t seq_ = 0;
  Instant start_, now_;
  std::chrono::milliseconds idle_wait_{0};
  std::chrono::nanoseconds frame_period_{0};
  std::size_t fail_from_ = SIZE_MAX;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::optional<std::string> clipboard_;
  std::uint64_t wakeups_ = 0, redraws_ = 0;
};

// What a fake window was told, for tests.
class FakeWindow : public Window {
 public:
  FakeWindow(WindowId id, WindowAttributes attrs) : id_(id), attrs_(std::move(attrs)) {}
  WindowId id() const override { return id_; }
  void set_visible(bool v) override { visible_ = v; }
  bool visible() const override { return visible_; }
  void set_title(const std::string& t) override { attrs_.title = t; }
  const std::string& title() const { return attrs_.title; }
  void request_redraw() override { redraw_pending_ = true; ++redraw_requests_; }
  void set_minimized(bool m) override { minimized_ = m; }
  bool minimized() const override { return minimized_; }
  void set_fullscreen(bool f) override { fullscreen_ = f; }
  bool fullscreen() const override { return fullscreen_; }
  void focus_window() override { focus_ = true; ++focus_requests_; }
  bool has_focus() const override { return focus_; }
  void set_cursor(CursorIcon icon) override { cursor_ = icon; ++cursor_sets_; }
  double scale_factor() const override { return 1.0; }
  void pre_present_notify() override { ++pre_presents_; }
  void resize(std::uint32_t w, std::uint32_t h) { attrs_.width = w; attrs_.height = h; }

  std::vector<std::string> instance_extensions() const override { return {}; }
  std::expected<std::uint64_t, std::string> create_surface(void*) const override {
    return std::unexpected(std::string("a fake window has no surface"));
  }
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return {attrs_.width, attrs_.height}; }

  CursorIcon cursor() const { return cursor_; }
  int cursor_sets() const { return cursor_sets_; }
  int redraw_requests() const { return redraw_requests_; }
  int pre_presents() const { return pre_presents_; }
  int focus_requests() const { return focus_requests_; }

 private:
  friend class FakeEventLoop;
  WindowId id_;
  WindowAttributes attrs_;
  bool visible_ = false, minimized_ = false, fullscreen_ = false, focus_ = true;
  bool redraw_pending_ = false;
  CursorIcon cursor_ = CursorIcon::Default;
  int cursor_sets_ = 0, redraw_requests_ = 0, pre_presents_ = 0, focus_requests_ = 0;
};

}  // namespace platform::window
