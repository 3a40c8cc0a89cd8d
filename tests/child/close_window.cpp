// Closes the top-level windows of a process the way a window manager does when the user clicks
// the close button: a WM_DELETE_WINDOW message to each window that takes part in that protocol.
// Usage: nirab-test-close-window <pid>; exits 1 when the process shows no such window.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

long pid_of(Display* display, Window window, Atom pid_atom) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  // -1 is the answer when the window lacks _NET_WM_PID or it is not a single CARDINAL.
  long pid = -1;
  // Xlib hands format-32 properties back as an array of long, so the value is read as unsigned
  // long and not as a 32-bit integer.
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &rest, &data) == Success &&
      data && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

bool takes_delete(Display* display, Window window, Atom delete_atom) {
  Atom* protocols = nullptr;
  int count = 0;
  bool found = false;
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    // found stays true once set: WM_DELETE_WINDOW anywhere in the window's WM_PROTOCOLS list is
    // enough.
    for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_atom;
    XFree(protocols);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <pid>\n", argv[0]);
    return 2;
  }
  long pid = std::atol(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom protocols_atom = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window root_return, parent_return, *children = nullptr;
  unsigned int count = 0;
  // Only the direct children of the root window are examined, not their descendants.
  XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children,
             &count);
  int closed = 0;
  for (unsigned int i = 0; i < count; ++i) {
    Window window = children[i];
    if (pid_of(display, window, pid_atom) != pid || !takes_delete(display, window, delete_atom))
      continue;
    // The message a window manager sends: WM_PROTOCOLS as the type, with the protocol atom and a
    // timestamp as its first two 32-bit items.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols_atom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_atom);
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    ++closed;
  }
  if (children) XFree(children);
  XFlush(display);
  XCloseDisplay(display);
  // 0 when at least one window was asked to close, 1 when none matched.
  return closed ? 0 : 1;
}
