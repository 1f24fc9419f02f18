// The SDL2 loop. SDL's own touch→mouse and mouse→touch synthesis is off (touches arrive as
// touches), its signal handlers are off (Ctrl+C ends the process as usual), and closing the
// last window does not quit: the handler decides.
// Our headers first: Xlib's macros (Success, None, …) would break them.
#include "platform/window.hpp"
#include "platform/window_posicion.hpp"
#include "platform/x11_pixels.hpp"
#include "proxy_queue.hpp"
#include "sdl_keys.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <map>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_vulkan.h>
#include <X11/XKBlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/keysym.h>

namespace platform::window {
namespace {

std::atomic<bool> g_loop_created{false};

// SDL wakes a waiting loop by sending an event to a window over a second connection; when
// the window is destroyed before the server reads that request, the error reaches Xlib's
// default handler, which ends the process with status 1 as the program closes. A wake-up
// for a window that is gone is harmless; every other error keeps the previous handler.
XErrorHandler g_previous_x_handler = nullptr;
int x_error(Display* d, XErrorEvent* e) {
  constexpr unsigned char kSendEvent = 25;
  if (e->error_code == BadWindow && e->request_code == kSendEvent) return 0;
  return g_previous_x_handler ? g_previous_x_handler(d, e) : 0;
}

// SDL stays initialised while the loop or any of its windows lives: the runtime drops the
// loop before the windows it created.
struct SdlContext {
  std::uint32_t user_type = 0;
  std::array<SDL_Cursor*, kCursorIcons> cursors{};
  ~SdlContext() {
    for (SDL_Cursor* c : cursors)
      if (c) SDL_FreeCursor(c);
    SDL_Quit();
  }
};

SDL_Cursor* theme_cursor(SDL_Window* w, CursorIcon icon) {
  // Names a cursor theme may use for the keywords SDL has no system cursor for.
  static const std::map<CursorIcon, std::vector<const char*>> names = {
      {CursorIcon::Grab, {"grab", "openhand", "hand1"}},
      {CursorIcon::Grabbing, {"grabbing", "closedhand", "fleur"}},
      {CursorIcon::Copy, {"copy", "dnd-copy"}},
      {CursorIcon::NoDrop, {"no-drop", "dnd-no-drop", "not-allowed"}},
      {CursorIcon::Help, {"help", "question_arrow", "left_ptr_help"}},
      {CursorIcon::ColResize, {"col-resize", "sb_h_double_arrow", "split_h"}},
      {CursorIcon::RowResize, {"row-resize", "sb_v_double_arrow", "split_v"}},
      {CursorIcon::ZoomIn, {"zoom-in"}},
      {CursorIcon::ZoomOut, {"zoom-out"}},
  };
  auto it = names.find(icon);
  if (it == names.end()) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  Display* dpy = info.info.x11.display;
  const char* theme = XcursorGetTheme(dpy);
  const int size = XcursorGetDefaultSize(dpy);
  for (const char* name : it->second) {
    XcursorImage* img = XcursorLibraryLoadImage(name, theme, size);
    if (!img) continue;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(img->pixels, int(img->width), int(img->height), 32,
                                                        int(img->width) * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Cursor* c = s ? SDL_CreateColorCursor(s, int(img->xhot), int(img->yhot)) : nullptr;
    if (s) SDL_FreeSurface(s);
    XcursorImageDestroy(img);
    if (c) return c;
  }
  return nullptr;
}

SDL_Cursor* cursor_for(SdlContext& ctx, SDL_Window* w, CursorIcon icon) {
  const auto i = static_cast<std::size_t>(icon);
  if (i >= kCursorIcons) return nullptr;
  if (ctx.cursors[i]) return ctx.cursors[i];
  SDL_SystemCursor sys = SDL_NUM_SYSTEM_CURSORS;
  switch (icon) {
    case CursorIcon::Default: sys = SDL_SYSTEM_CURSOR_ARROW; break;
    case CursorIcon::Pointer: sys = SDL_SYSTEM_CURSOR_HAND; break;
    case CursorIcon::Text: sys = SDL_SYSTEM_CURSOR_IBEAM; break;
    case CursorIcon::Crosshair: sys = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case CursorIcon::Move: sys = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case CursorIcon::NotAllowed: sys = SDL_SYSTEM_CURSOR_NO; break;
    case CursorIcon::Wait: sys = SDL_SYSTEM_CURSOR_WAIT; break;
    case CursorIcon::Progress: sys = SDL_SYSTEM_CURSOR_WAITARROW; break;
    case CursorIcon::EwResize: sys = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case CursorIcon::NsResize: sys = SDL_SYSTEM_CURSOR_SIZENS; break;
    case CursorIcon::NeswResize: sys = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case CursorIcon::NwseResize: sys = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    default: break;
  }
  SDL_Cursor* c = sys != SDL_NUM_SYSTEM_CURSORS ? SDL_CreateSystemCursor(sys) : theme_cursor(w, icon);
  // A theme without the shape: the arrow, rather than keeping a stale one.
  if (!c) c = cursor_for(ctx, w, CursorIcon::Default);
  else ctx.cursors[i] = c;
  return c;
}

class SdlWindow : public Window {
 public:
  SdlWindow(std::shared_ptr<SdlContext> ctx, SDL_Window* w) : ctx_(std::move(ctx)), w_(w), id_(SDL_GetWindowID(w)) {}
  ~SdlWindow() override { SDL_DestroyWindow(w_); }
  WindowId id() const override { return id_; }
  void set_visible(bool v) override { v ? SDL_ShowWindow(w_) : SDL_HideWindow(w_); }
  bool visible() const override { return SDL_GetWindowFlags(w_) & SDL_WINDOW_SHOWN; }
  void set_title(const std::string& t) override { SDL_SetWindowTitle(w_, t.c_str()); }
  void request_redraw() override { redraw_pending = true; }
  void set_minimized(bool m) override { m ? SDL_MinimizeWindow(w_) : SDL_RestoreWindow(w_); }
  bool minimized() const override { return SDL_GetWindowFlags(w_) & SDL_WINDOW_MINIMIZED; }
  void set_fullscreen(bool f) override { SDL_SetWindowFullscreen(w_, f ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }
  bool fullscreen() const override { return SDL_GetWindowFlags(w_) & SDL_WINDOW_FULLSCREEN_DESKTOP; }
  void focus_window() override { SDL_RaiseWindow(w_); }
  bool has_focus() const override { return SDL_GetWindowFlags(w_) & SDL_WINDOW_INPUT_FOCUS; }
  void set_cursor(CursorIcon icon) override {
    if (SDL_Cursor* c = cursor_for(*ctx_, w_, icon)) SDL_SetCursor(c);
  }
  std::pair<std::int32_t, std::int32_t> position() const {
    int x = 0, y = 0;
    SDL_GetWindowPosition(w_, &x, &y);
    return {x, y};
  }
  double scale_factor() const override {
    int lw = 0, lh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(w_, &lw, &lh);
    SDL_Vulkan_GetDrawableSize(w_, &pw, &ph);
    return lw > 0 && pw > 0 ? double(pw) / lw : 1.0;
  }
  void pre_present_notify() override {}

  std::vector<std::string> instance_extensions() const override {
    unsigned n = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(w_, &n, nullptr)) return {};
    std::vector<const char*> names(n);
    if (!SDL_Vulkan_GetInstanceExtensions(w_, &n, names.data())) return {};
    return {names.begin(), names.begin() + n};
  }
  std::expected<std::uint64_t, std::string> create_surface(void* instance) const override {
    VkSurfaceKHR s{};
    if (!SDL_Vulkan_CreateSurface(w_, static_cast<VkInstance>(instance), &s))
      return std::unexpected(std::string(SDL_GetError()));
    return reinterpret_cast<std::uint64_t>(s);
  }
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(w_, &w, &h);
    return {std::uint32_t(std::max(w, 0)), std::uint32_t(std::max(h, 0))};
  }
  std::expected<std::unique_ptr<platform::gpu::PixelPresenter>, std::string> pixel_presenter() const override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w_, &info) || info.subsystem != SDL_SYSWM_X11)
      return std::unexpected(std::string("not an X11 window"));
    return x11_shm_presenter(DisplayString(info.info.x11.display), info.info.x11.window, expuesta);
  }
  // Window coordinates to physical pixels.
  std::pair<double, double> to_physical(double x, double y) const {
    const double s = scale_factor();
    return {x * s, y * s};
  }

  bool redraw_pending = false;
  double last_scale = 1.0;
  // Set when the server dropped the window's picture; a shared-memory presenter then sends it whole.
  std::shared_ptr<std::atomic<bool>> expuesta = std::make_shared<std::atomic<bool>>(false);

 private:
  std::shared_ptr<SdlContext> ctx_;
  SDL_Window* w_;
  WindowId id_;
};

class SdlLoop;

// How long a batch's events may hold back a pending frame: half a frame at 60 Hz.
constexpr auto kBatchBudget = std::chrono::milliseconds(8);

class SdlActive : public ActiveLoop {
 public:
  explicit SdlActive(SdlLoop& loop) : loop_(loop) {}
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attrs) override;
  void exit() override { exiting_ = true; }
  bool exiting() const override { return exiting_; }
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  ControlFlow control_flow() const override { return flow_; }
  Instant now() const override { return Clock::now(); }
  Proxy proxy() const override;
  void set_clipboard_text(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
  std::optional<std::string> clipboard_text() const override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s(t);
    SDL_free(t);
    return s;
  }

 private:
  SdlLoop& loop_;
  bool exiting_ = false;
  ControlFlow flow_;
};

class SdlLoop : public EventLoopBase {
 public:
  SdlLoop(std::shared_ptr<SdlContext> ctx) : ctx_(std::move(ctx)), queue_(std::make_shared<ProxyQueue>()) {
    const std::uint32_t type = ctx_->user_type;
    // SDL_PushEvent is thread-safe; one wake event per send is enough to end a wait.
    queue_->wake = [type] {
      SDL_Event e{};
      e.type = type;
      SDL_PushEvent(&e);
    };
  }
  ~SdlLoop() override { queue_->close(); }
  Proxy proxy() const override { return Proxy(queue_); }
  std::expected<void, std::string> run(Handler& handler) override;

  std::shared_ptr<SdlContext> ctx_;
  std::shared_ptr<ProxyQueue> queue_;
  std::map<WindowId, std::weak_ptr<SdlWindow>> windows_;

 private:
  void translate(SdlActive& a, Handler& h, const SDL_Event& e);
  // A window's own events: size, scale, focus, the pointer's entry, exposure, minimising.
  void window_event(SdlActive& a, Handler& h, const SDL_WindowEvent& e);
  // A key's press or release, with the text the press types and the modifiers it changes.
  void key_event(SdlActive& a, Handler& h, const SDL_Event& e);
  void deliver(SdlActive& a, Handler& h, std::uint32_t sdl_id, const WindowEvent& ev) {
    h.window_event(a, sdl_id, ev);
  }
  std::shared_ptr<SdlWindow> window(std::uint32_t id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.lock();
  }
  bool redraw_pending() const {
    for (const auto& [id, w] : windows_)
      if (auto s = w.lock(); s && s->redraw_pending) return true;
    return false;
  }
  Modifiers mods_;
  Instant lote_{};  // when the batch being handled was taken from the window system
  bool ralt_nivel3_ = false;  // the layout's right Alt is AltGr (read at start and on keymap changes)
  bool ran_ = false;
};

std::expected<std::shared_ptr<Window>, std::string> SdlActive::create_window(const WindowAttributes& attrs) {
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Window* w = SDL_CreateWindow(attrs.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   int(std::min<std::uint32_t>(attrs.width, 16384)),
                                   int(std::min<std::uint32_t>(attrs.height, 16384)), flags);
  if (!w) return std::unexpected(std::string(SDL_GetError()));
  auto win = std::make_shared<SdlWindow>(loop_.ctx_, w);
  win->last_scale = win->scale_factor();
  loop_.windows_[win->id()] = win;
  return win;
}

Proxy SdlActive::proxy() const { return loop_.proxy(); }

// Whether the layout's right Alt key (XKB key name "RALT") types level 3 (AltGr) rather
// than Alt. Only X11 tells; elsewhere SDL's mode modifier alone marks AltGr.
bool ralt_es_nivel3() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  bool nivel3 = false;
  if (XkbDescPtr desc = XkbGetMap(dpy, 0, XkbUseCoreKbd)) {
    if (XkbGetNames(dpy, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys) {
      for (int kc = desc->min_key_code; kc <= desc->max_key_code; ++kc) {
        if (std::strncmp(desc->names->keys[kc].name, "RALT", XkbKeyNameLength) != 0) continue;
        const KeySym ks = XkbKeycodeToKeysym(dpy, KeyCode(kc), 0, 0);
        nivel3 = ks == XK_ISO_Level3_Shift || ks == XK_Mode_switch;
        break;
      }
    }
    XkbFreeKeyboard(desc, 0, True);
  }
  XCloseDisplay(dpy);
  return nivel3;
}

// The modifiers, whose presses type no text.
bool types_nothing(SDL_Keycode k) {
  switch (k) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return true;
    default: return false;
  }
}

TouchPhase phase_of(Uint32 type) {
  switch (type) {
    case SDL_FINGERDOWN: return TouchPhase::Started;
    case SDL_FINGERUP: return TouchPhase::Ended;
    default: return TouchPhase::Moved;
  }
}

void SdlLoop::window_event(SdlActive& a, Handler& h, const SDL_WindowEvent& e) {
  auto w = window(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      auto [pw, ph] = w->inner_size();
      deliver(a, h, e.windowID, ev::Resized{pw, ph});
      if (const double s = w->scale_factor(); s != w->last_scale) {
        w->last_scale = s;
        deliver(a, h, e.windowID, ev::ScaleFactorChanged{s});
      }
      break;
    }
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      if (const double s = w->scale_factor(); s != w->last_scale) {
        w->last_scale = s;
        deliver(a, h, e.windowID, ev::ScaleFactorChanged{s});
      }
      break;
    case SDL_WINDOWEVENT_CLOSE: deliver(a, h, e.windowID, ev::CloseRequested{}); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: deliver(a, h, e.windowID, ev::Focused{true}); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: deliver(a, h, e.windowID, ev::Focused{false}); break;
    case SDL_WINDOWEVENT_MOVED: deliver(a, h, e.windowID, ev::Moved{e.data1, e.data2}); break;
    case SDL_WINDOWEVENT_ENTER: deliver(a, h, e.windowID, ev::CursorEntered{}); break;
    case SDL_WINDOWEVENT_LEAVE: deliver(a, h, e.windowID, ev::CursorLeft{}); break;
    case SDL_WINDOWEVENT_EXPOSED:
      w->redraw_pending = true;
      w->expuesta->store(true);
      break;
    case SDL_WINDOWEVENT_MINIMIZED: deliver(a, h, e.windowID, ev::Occluded{true}); break;
    case SDL_WINDOWEVENT_RESTORED: deliver(a, h, e.windowID, ev::Occluded{false}); break;
    default: break;
  }
}

void SdlLoop::key_event(SdlActive& a, Handler& h, const SDL_Event& e) {
  KeyboardInput in;
  in.state = e.type == SDL_KEYDOWN ? ElementState::Pressed : ElementState::Released;
  in.repeat = e.key.repeat != 0;
  if (e.type == SDL_KEYDOWN && !types_nothing(e.key.keysym.sym)) {
    // SDL posts the text a press types as the very next event: attach it to the press. Text
    // after a modifier's press is a later key's that came alone (a loop reading late finds
    // both queued), and goes out on its own below.
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT) {
      SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
      in.text = std::string(next.text.text);
    }
  }
  // A character typed with AltGr is text: ctrl and alt are clear for its press.
  const bool altgr_text = in.text && !in.text->empty() && sdl::altgr_held(e.key.keysym.mod, ralt_nivel3_);
  const Modifiers m = sdl::modifiers_of(e.key.keysym.mod, ralt_nivel3_, altgr_text);
  if (!(m == mods_)) {
    mods_ = m;
    deliver(a, h, e.key.windowID, ev::ModifiersChanged{m});
  }
  in.logical = sdl::logical_key(e.key.keysym.sym, m.shift, (e.key.keysym.mod & KMOD_CAPS) != 0, in.text);
  if (ralt_nivel3_ && e.key.keysym.sym == SDLK_RALT) in.logical.value = "AltGraph";
  deliver(a, h, e.key.windowID, ev::Keyboard{std::move(in)});
}

void SdlLoop::translate(SdlActive& a, Handler& h, const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: window_event(a, h, e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: key_event(a, h, e); break;
    case SDL_TEXTINPUT:
      // A press's own text went with the press above; this one came alone (an input method's
      // commit, a character typed through a key the keymap lacks).
      if (e.text.text[0] != '\0')
        deliver(a, h, e.text.windowID, ev::Ime{ev::Ime::Kind::Commit, std::string(e.text.text), std::nullopt});
      break;
    case SDL_TEXTEDITING: {
      std::optional<std::pair<std::size_t, std::size_t>> cursor;
      if (e.edit.start >= 0 && e.edit.length >= 0)
        cursor = std::pair<std::size_t, std::size_t>(std::size_t(e.edit.start), std::size_t(e.edit.start) + std::size_t(e.edit.length));
      deliver(a, h, e.edit.windowID, ev::Ime{ev::Ime::Kind::Preedit, std::string(e.edit.text), cursor});
      break;
    }
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;
      auto w = window(e.motion.windowID);
      if (!w) return;
      auto [x, y] = w->to_physical(e.motion.x, e.motion.y);
      deliver(a, h, e.motion.windowID, ev::CursorMoved{x, y, lote_});
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      MouseButton b = MouseButton::Other;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: b = MouseButton::Left; break;
        case SDL_BUTTON_RIGHT: b = MouseButton::Right; break;
        case SDL_BUTTON_MIDDLE: b = MouseButton::Middle; break;
        case SDL_BUTTON_X1: b = MouseButton::Back; break;
        case SDL_BUTTON_X2: b = MouseButton::Forward; break;
        default: break;
      }
      deliver(a, h, e.button.windowID,
              ev::MouseInput{e.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released, b});
      break;
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
      float x = e.wheel.preciseX, y = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) x = -x, y = -y;
      deliver(a, h, e.wheel.windowID, ev::MouseWheel{LineDelta{x, y}, TouchPhase::Moved});
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      auto w = window(e.tfinger.windowID);
      if (!w) return;
      auto [pw, ph] = w->inner_size();
      deliver(a, h, e.tfinger.windowID,
              ev::Touch{static_cast<std::uint64_t>(e.tfinger.fingerId), phase_of(e.type), e.tfinger.x * pw, e.tfinger.y * ph});
      break;
    }
    case SDL_DROPFILE: {
      if (e.drop.file) {
        // The name's bytes as the drag source gave them: not every file name is UTF-8.
        std::string path(e.drop.file);
        SDL_free(e.drop.file);
        deliver(a, h, e.drop.windowID, ev::DroppedFile{std::move(path)});
      }
      break;
    }
    case SDL_KEYMAPCHANGED: ralt_nivel3_ = ralt_es_nivel3(); break;
    case SDL_DROPTEXT:
      if (e.drop.file) SDL_free(e.drop.file);
      break;
    default: break;
  }
}

std::expected<void, std::string> SdlLoop::run(Handler& handler) {
  if (ran_) return std::unexpected(std::string("the event loop has already run"));
  ran_ = true;
  SdlActive active(*this);
  ralt_nivel3_ = ralt_es_nivel3();
  handler.resumed(active);
  bool first = true;
  while (!active.exiting()) {
    SDL_Event e;
    bool have = false;
    if (!first) {
      bool busy = active.control_flow().kind == ControlFlow::Kind::Poll;
      for (auto& [id, w] : windows_)
        if (auto s = w.lock(); s && s->redraw_pending) busy = true;
      {
        std::lock_guard lock(queue_->m);
        busy = busy || !queue_->items.empty();
      }
      if (busy) {
        have = SDL_PollEvent(&e) == 1;
      } else if (active.control_flow().kind == ControlFlow::Kind::WaitUntil) {
        const auto left = active.control_flow().until - Clock::now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        have = ms > 0 ? SDL_WaitEventTimeout(&e, int(std::min<long long>(ms, 1 << 30))) == 1 : SDL_PollEvent(&e) == 1;
      } else {
        if (SDL_WaitEvent(&e) != 1) return std::unexpected(std::string(SDL_GetError()));
        have = true;
      }
    } else {
      have = SDL_PollEvent(&e) == 1;
    }
    first = false;
    // One batch: the event that woke the loop and those already queued with it (every pointer
    // sample of a drag paints), then one frame. Events that come while the batch is handled
    // wait for the next batch, after that frame: a frame never waits behind events younger
    // than itself. (Taking events as they kept coming held a drag's frames back for as long
    // as the pointer moved.) A batch whose events have taken kBatchBudget while a redraw is
    // pending ends there and leaves the rest queued, in order, for the next batch: when each
    // update is slower than the samples come, the batches would otherwise grow without end
    // and the screen stand still for the length of the stroke.
    int lote = 0;
    if (have) {
      lote_ = Clock::now();
      SDL_PumpEvents();
      lote = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    while (have && !active.exiting()) {
      if (e.type != ctx_->user_type) translate(active, handler, e);
      if (lote > 0 && Clock::now() - lote_ >= kBatchBudget && redraw_pending()) break;
      have = lote-- > 0 && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
    }
    for (auto& u : queue_->take()) {
      if (active.exiting()) break;
      handler.user_event(active, std::move(u));
    }
    for (auto it = windows_.begin(); it != windows_.end() && !active.exiting();) {
      auto s = it->second.lock();
      if (!s) {
        it = windows_.erase(it);
        continue;
      }
      if (s->redraw_pending) {
        s->redraw_pending = false;
        handler.window_event(active, s->id(), ev::RedrawRequested{});
      }
      ++it;
    }
    if (active.exiting()) break;
    handler.about_to_wait(active);
  }
  handler.exiting(active);
  queue_->close();
  return {};
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> posicion(const Window& w) {
  if (const auto* s = dynamic_cast<const SdlWindow*>(&w)) return s->position();
  return std::nullopt;
}

std::expected<std::unique_ptr<EventLoopBase>, std::string> create_event_loop() {
  if (g_loop_created.exchange(true))
    return std::unexpected(std::string("an event loop was already created in this process"));
  // Before SDL_Init, so SDL's own handler chains to this one and restores it on quit.
  if (!g_previous_x_handler) g_previous_x_handler = XSetErrorHandler(x_error);
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::string err = SDL_GetError();
    SDL_Quit();
    return std::unexpected(err.empty() ? std::string("no video driver") : err);
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string d = driver ? driver : "";
  if (d.empty() || d == "offscreen" || d == "dummy" || d == "evdev") {
    SDL_Quit();
    return std::unexpected("no window system: SDL found only its '" + d + "' video driver");
  }
  auto ctx = std::make_shared<SdlContext>();
  ctx->user_type = SDL_RegisterEvents(1);
  if (ctx->user_type == std::uint32_t(-1)) return std::unexpected(std::string("no user event type left"));
  SDL_StartTextInput();
  return std::unique_ptr<EventLoopBase>(new SdlLoop(std::move(ctx)));
}

}  // namespace platform::window
