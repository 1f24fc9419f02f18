// One window scenario per process (SDL allows one loop per process). Prints what the loop
// delivered, one line each, for the test to compare; exits 0 when the scenario ran, 3 when
// the loop could not be created.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/window.hpp"

// After our headers: Xlib's macros would break them.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#define XK_TECHNICAL  // for XK_rightarrow
#include <X11/keysym.h>

using namespace platform::window;

namespace {

struct Payload : UserBox {
  int n = 0;
  explicit Payload(int v) : n(v) {}
};

std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

const char* kind(LogicalKey::Kind k) {
  switch (k) {
    case LogicalKey::Kind::Character: return "char";
    case LogicalKey::Kind::Named: return "named";
    case LogicalKey::Kind::Dead: return "dead";
    default: return "unidentified";
  }
}

unsigned long xid_of(platform::window::Window& w);

// The "text" scenario's spare key code: the first whose first keysym is NoSymbol (the one
// xdotool lends a character the keymap lacks), bound to Ж and, with Shift, to → while the
// scenario runs. xdotool then types them through it as it is, instead of binding it for each
// character and unbinding it after: the text a press types is read when the loop takes the
// press in, which on a busy machine can be after such an unbinding. 0: none bound.
KeyCode g_tecla_libre = 0;

void atar_tecla_libre(bool atar) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  if (atar) {
    int lo = 0, hi = 0, por = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* mapa = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &por);
    for (int k = lo; mapa && por > 0 && k <= hi && !g_tecla_libre; ++k)
      if (mapa[std::size_t(k - lo) * std::size_t(por)] == NoSymbol) g_tecla_libre = KeyCode(k);
    if (mapa) XFree(mapa);
  }
  if (g_tecla_libre) {
    KeySym syms[2] = {XK_Cyrillic_ZHE, XK_rightarrow};
    if (!atar) syms[0] = syms[1] = NoSymbol;
    XChangeKeyboardMapping(d, g_tecla_libre, 2, syms, 1);
    XSync(d, False);
  }
  XCloseDisplay(d);
}

constexpr int kMovesFlood = 6;

class Scenario : public Handler {
 public:
  explicit Scenario(std::string name) : name_(std::move(name)) {}
  std::shared_ptr<platform::window::Window> win;
  int user = 0, redraws = 0;

  void resumed(ActiveLoop& loop) override {
    auto w = loop.create_window({"platform-window test", 200, 120});
    if (!w) {
      std::printf("create failed %s\n", w.error().c_str());
      loop.exit();
      return;
    }
    win = *w;
    std::printf("visible-before-show %d\n", int(win->visible()));
    win->set_visible(true);
    win->focus_window();
    loop.set_control_flow(ControlFlow::wait_until(loop.now() + std::chrono::seconds(20)));
    if (name_ == "redraw") {
      for (int i = 0; i < 3; ++i) win->request_redraw();
    } else if (name_ == "flood" || name_ == "flood-slow") {
      // Pointer moves already queued, with a redraw pending; "flood-slow" handles each slower
      // than a frame.
      win->request_redraw();
      empujar_movimientos(10, kMovesFlood);
    } else if (name_ == "text") {
      atar_tecla_libre(true);
    } else if (name_ == "proxy") {
      Proxy p = loop.proxy();
      std::thread([p] {
        for (int i = 1; i <= 3; ++i) p.send(std::make_unique<Payload>(i));
      }).detach();
    } else if (name_ == "clipboard") {
      loop.set_clipboard_text("hola · ñandú");
      auto t = loop.clipboard_text();
      std::printf("clipboard %s\n", t ? hex(*t).c_str() : "none");
      loop.exit();
    } else if (name_ == "cursors") {
      for (int i = 0; i < kCursorIcons; ++i) win->set_cursor(CursorIcon(i));
      std::printf("cursors %d\n", kCursorIcons);
      loop.exit();
    } else if (name_ == "seam") {
      platform::gpu::GraphicsOptions o;
      o.label = "platform-window-seam";
      o.instance_extensions = win->instance_extensions();
      for (auto& e : o.instance_extensions) std::printf("ext %s\n", e.c_str());
      auto dev = platform::gpu::GraphicsDevice::create(o);
      if (!dev) {
        std::printf("seam no device\n");
      } else {
        auto t = dev->create_window_target(*win);
        auto [pw, ph] = win->inner_size();
        std::printf("seam %s %ux%u\n", t ? "ok" : t.error().c_str(), pw, ph);
      }
      loop.exit();
    }
    std::printf("ready %lu\n", xid_of(*win));
    std::fflush(stdout);
  }
  void window_event(ActiveLoop& loop, WindowId, const WindowEvent& e) override {
    if (auto* k = std::get_if<ev::Keyboard>(&e)) {
      const auto& in = k->input;
      std::printf("key %s %s %s text=%s repeat=%d\n", in.state == ElementState::Pressed ? "down" : "up",
                  kind(in.logical.kind), in.logical.value.c_str(), in.text ? in.text->c_str() : "-", int(in.repeat));
      if (in.logical.value == "Escape" && in.state == ElementState::Released) loop.exit();
    } else if (auto* t = std::get_if<ev::Ime>(&e)) {
      std::printf("ime %s %s\n", t->kind == ev::Ime::Kind::Commit ? "commit" : "preedit", t->text.c_str());
    } else if (auto* m = std::get_if<ev::ModifiersChanged>(&e)) {
      std::printf("mods shift=%d ctrl=%d alt=%d meta=%d\n", m->modifiers.shift, m->modifiers.ctrl, m->modifiers.alt,
                  m->modifiers.meta);
    } else if (auto* d = std::get_if<ev::DroppedFile>(&e)) {
      std::printf("drop %s\n", hex(d->path).c_str());
      if (name_ == "drop" && ++drops_ == 3) loop.exit();
    } else if (auto* cm = std::get_if<ev::CursorMoved>(&e); cm && name_.starts_with("flood")) {
      std::printf("move %g\n", cm->x);
      if (cm->x >= 30) return;  // the server's own pointer, not one of the pushed moves
      if (name_ == "flood-slow") std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Three more moves come while the queued ones are handled.
      if (++moves_ == 3) empujar_movimientos(20, 3);
      if (moves_ == kMovesFlood + 3) loop.exit();
      else win->request_redraw();
    } else if (std::holds_alternative<ev::RedrawRequested>(e)) {
      ++redraws;
      if (name_.starts_with("flood")) std::printf("redraw\n");
      if (name_ == "redraw") {
        std::printf("redraws %d\n", redraws);
        loop.exit();
      }
    } else if (auto* c = std::get_if<ev::MouseInput>(&e)) {
      std::printf("button %d %s\n", int(c->button), c->state == ElementState::Pressed ? "down" : "up");
    } else if (auto* w = std::get_if<ev::MouseWheel>(&e)) {
      if (auto* l = std::get_if<LineDelta>(&w->delta)) std::printf("wheel line %g %g\n", l->x, l->y);
    } else if (std::holds_alternative<ev::CloseRequested>(e)) {
      std::printf("close\n");
      loop.exit();
    }
    std::fflush(stdout);
  }
  void user_event(ActiveLoop& loop, std::unique_ptr<UserBox> e) override {
    if (auto* p = dynamic_cast<Payload*>(e.get())) std::printf("user %d\n", p->n);
    if (++user == 3) loop.exit();
    std::fflush(stdout);
  }
  void about_to_wait(ActiveLoop& loop) override {
    if (loop.now() >= loop.control_flow().until && loop.control_flow().kind == ControlFlow::Kind::WaitUntil) {
      std::printf("timeout\n");
      loop.exit();
    }
  }

 private:
  std::string name_;
  int drops_ = 0, moves_ = 0;
  void empujar_movimientos(int x0, int n) {
    for (int i = 0; i < n; ++i) {
      SDL_Event m{};
      m.type = SDL_MOUSEMOTION;
      m.motion.windowID = static_cast<Uint32>(win->id());
      m.motion.x = x0 + i, m.motion.y = 10;
      SDL_PushEvent(&m);
    }
  }
};

}  // namespace

// The X window id, for xdotool and the drag source.
namespace {
unsigned long xid_of(platform::window::Window& w) {
  // The SDL window behind our id.
  SDL_Window* sw = SDL_GetWindowFromID(static_cast<Uint32>(w.id()));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sw || !SDL_GetWindowWMInfo(sw, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}
}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto loop = create_event_loop();
  if (!loop) {
    std::printf("no loop: %s\n", loop.error().c_str());
    return 3;
  }
  if (name == "twice") {
    auto again = create_event_loop();
    std::printf("second %s\n", again ? "created" : again.error().c_str());
    return again ? 1 : 3;
  }
  Scenario s(name);
  Proxy p = (*loop)->proxy();
  auto r = (*loop)->run(s);
  if (name == "text") {
    std::printf("spare key %d\n", int(g_tecla_libre));
    atar_tecla_libre(false);
  }
  if (!r) {
    std::printf("run failed %s\n", r.error().c_str());
    return 3;
  }
  std::printf("after-end send %d\n", int(p.send(std::make_unique<Payload>(9))));
  return 0;
}

// Under LeakSanitizer: what libdbus (reached by SDL), lavapipe and LLVM keep for the process
// is theirs; leaks of ours still fail.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libvulkan_lvp.so\nleak:libLLVM-15.so\n";
}
