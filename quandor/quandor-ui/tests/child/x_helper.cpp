// What a desktop does to a window, for the runtime's window tests:
//   x_helper close <window>         asks the window to close (WM_DELETE_WINDOW)
//   x_helper drop <window> <uri>…   drops file URIs on it as an XDND source
//   x_helper find <title>           prints the id and screen rectangle of the window with that title
//   x_helper gone <title>           returns 0 once no window has that title (1 if one still has)
//   x_helper cursor -               prints a digest of the pointer's current cursor image
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/testkit/xdnd.hpp"

namespace {

::Window find(Display* dpy, ::Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    if (same) return w;
  }
  ::Window root, parent, *kids = nullptr;
  unsigned n = 0;
  ::Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find(dpy, kids[i], title);
    if (kids) XFree(kids);
  }
  return found;
}

int drop(Display* dpy, ::Window target, int argc, char** argv) {
  std::string list;
  for (int i = 0; i < argc; ++i) list += std::string(argv[i]) + "\r\n";
  const ::Window src = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  auto atom = [&](const char* n) { return XInternAtom(dpy, n, False); };
  const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
             dropa = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection"),
             uri = atom("text/uri-list"), copy = atom("XdndActionCopy");
  XSetSelectionOwner(dpy, selection, src, CurrentTime);
  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(src);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
  };
  send(enter, 5L << 24, long(uri), 0, 0);
  send(position, 0, (100L << 16) | 100L, CurrentTime, long(copy));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool sent = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!XPending(dpy)) {
      timespec ts{0, 5'000'000};
      nanosleep(&ts, nullptr);
      continue;
    }
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == ClientMessage && e.xclient.message_type == status && !sent) {
      send(dropa, 0, CurrentTime, 0, 0);
      sent = true;
    } else if (e.type == SelectionRequest) {
      platform::testkit::responder_uri_list(dpy, e.xselectionrequest, uri, list);
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      return 0;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  const std::string verb = argv[1];
  // The named window, looked for every 50 ms for ten seconds until `until` holds of what was
  // found (0 when none is there).
  auto poll = [&](auto until) -> std::optional<::Window> {
    for (int i = 0; i < 200; ++i) {
      const ::Window w = find(dpy, DefaultRootWindow(dpy), argv[2]);
      if (until(w)) return w;
      timespec ts{0, 50'000'000};
      nanosleep(&ts, nullptr);
    }
    return std::nullopt;
  };
  if (verb == "find") {
    const auto w = poll([](::Window w) { return w != 0; });
    if (w) {
      // Its id and where its inside lies on the screen.
      XWindowAttributes a{};
      XGetWindowAttributes(dpy, *w, &a);
      int x = 0, y = 0;
      ::Window child;
      XTranslateCoordinates(dpy, *w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
      std::printf("%lu %d %d %d %d\n", *w, x, y, a.width, a.height);
    }
    XCloseDisplay(dpy);
    return w ? 0 : 1;
  }
  // `find` waits for a window to come; this waits as long for it to go.
  if (verb == "gone") {
    const bool gone = poll([](::Window w) { return w == 0; }).has_value();
    XCloseDisplay(dpy);
    return gone ? 0 : 1;
  }
  if (verb == "cursor") {
    XFixesCursorImage* img = XFixesGetCursorImage(dpy);
    if (!img) {
      XCloseDisplay(dpy);
      return 1;
    }
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the pixels
    for (std::size_t i = 0; i < std::size_t(img->width) * img->height; ++i) h = (h ^ std::uint32_t(img->pixels[i])) * 1099511628211ull;
    std::printf("%ux%u %016llx\n", img->width, img->height, static_cast<unsigned long long>(h));
    XFree(img);
    XCloseDisplay(dpy);
    return 0;
  }
  const ::Window target = std::strtoul(argv[2], nullptr, 0);
  if (verb == "close") {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
    XCloseDisplay(dpy);
    return 0;
  }
  int status = 2;
  if (verb == "drop") status = drop(dpy, target, argc - 3, argv + 3);
  XCloseDisplay(dpy);
  return status;
}
