#pragma once
// For the drag sources of the window tests: the answer to a drop target's request for the
// dragged data. Only `text/uri-list` is offered; any other target gets no property.
#include <X11/Xlib.h>

#include <string>

namespace platform::testkit {

inline void responder_uri_list(Display* dpy, const XSelectionRequestEvent& r, Atom uri, const std::string& list) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpy;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  reply.xselection.property = None;
  if (r.target == uri) {
    XChangeProperty(dpy, r.requestor, r.property, uri, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
    reply.xselection.property = r.property;
  }
  XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
  XFlush(dpy);
}

}  // namespace platform::testkit
