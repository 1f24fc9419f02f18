// A minimal XDND drag source: drops the given file URIs on one window, as a file manager
// would. Usage: xdnd_source <window id> <uri>... Exits 0 once the target says it finished.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/testkit/xdnd.hpp"

// Returns 2 for bad arguments or no display, and 1 when the target refuses or does not finish
// within the deadline.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  // Base 0 accepts the id in decimal or in hex with 0x.
  const ::Window target = std::strtoul(argv[1], nullptr, 0);
  std::string list;
  for (int i = 2; i < argc; ++i) list += std::string(argv[i]) + "\r\n";

  // Never mapped: it only serves as the drag's source id, the selection's owner and the address
  // for the target's replies.
  const ::Window src = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  auto atom = [&](const char* n) { return XInternAtom(dpy, n, False); };
  const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
             drop = atom("XdndDrop"), finished = atom("XdndFinished"), leave = atom("XdndLeave"),
             selection = atom("XdndSelection"), uri = atom("text/uri-list"), copy = atom("XdndActionCopy");
  // Ownership comes before the first message, because the target fetches the URIs through this
  // selection.
  XSetSelectionOwner(dpy, selection, src, CurrentTime);

  // Every message to the target carries the source window in l[0]; the callers fill in the other
  // four.
  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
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
  XWindowAttributes wa{};
  XGetWindowAttributes(dpy, target, &wa);
  int rx = 0, ry = 0;
  ::Window child;
  // XDND positions are in root coordinates, so the middle of the target is translated.
  XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), wa.width / 2, wa.height / 2, &rx, &ry, &child);

  // The top byte is the protocol version, 5. Its lowest bit stays clear, meaning that the types
  // fit in this message.
  send(enter, 5L << 24, long(uri), 0, 0);
  send(position, 0, (long(rx) << 16) | long(ry), CurrentTime, long(copy));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool dropped = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // XNextEvent would block past the deadline, so the queue is polled every 5 ms.
    if (!XPending(dpy)) {
      struct timespec ts{0, 5'000'000};
      nanosleep(&ts, nullptr);
      continue;
    }
    XEvent e;
    XNextEvent(dpy, &e);
    // Only the first status counts, so the drop is sent once. Bit 0 of l[1] says whether the
    // target accepts.
    if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
      if (!(e.xclient.data.l[1] & 1)) {
        send(leave, 0, 0, 0, 0);
        std::fprintf(stderr, "xdnd: the target refused the drop\n");
        return 1;
      }
      send(drop, 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (e.type == SelectionRequest) {
      // The target asks for the data between the drop and its finished message, so this must be
      // served for the loop to end well.
      platform::testkit::responder_uri_list(dpy, e.xselectionrequest, uri, list);
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      XCloseDisplay(dpy);
      return 0;
    }
  }
  std::fprintf(stderr, "xdnd: no answer from the target\n");
  return 1;
}
