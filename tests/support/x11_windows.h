#pragma once

#include <X11/Xlib.h>

#include <string>

namespace marrowvane::test {

// The top-level X window of another process by its title, searched below |parent|.
inline Window FindWindowNamed(Display* display, Window parent, const char* title) {
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::string(name) == title) found = children[i];
      XFree(name);
    }
    if (!found) found = FindWindowNamed(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// Asks |window| to close, the way a window manager does.
inline void SendWindowManagerClose(Display* display, Window window) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
}

}  // namespace marrowvane::test
