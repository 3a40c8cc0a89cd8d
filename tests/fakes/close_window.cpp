// What a window manager does when the user clicks a window's close button: sends the
// WM_DELETE_WINDOW message to every top-level window whose title is the given one.
//   close_window <title>        exits 0 when at least one window was asked, 1 otherwise

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string title_of(Display* display, Window window, Atom net_wm_name, Atom utf8) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format,
                         &count, &rest, &data) == Success &&
      data) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    std::string title = name;
    XFree(name);
    return title;
  }
  return {};
}

int ask_to_close(Display* display, Window window, const std::string& wanted, Atom net_wm_name,
                 Atom utf8, Atom protocols, Atom delete_window) {
  int asked = 0;
  if (title_of(display, window, net_wm_name, utf8) == wanted) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    ++asked;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i)
      asked += ask_to_close(display, children[i], wanted, net_wm_name, utf8, protocols,
                            delete_window);
    if (children) XFree(children);
  }
  return asked;
}

// Windows come and go while the tree is walked (a reloading page creates and drops some of its
// own); asking about one that just went raises BadWindow, whose default handler would end this
// program before it reached the window it was looking for. Such a window is simply skipped.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close_window <title>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "close_window: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  int asked = ask_to_close(display, DefaultRootWindow(display), argv[1], net_wm_name, utf8,
                           protocols, delete_window);
  XFlush(display);
  XCloseDisplay(display);
  return asked > 0 ? 0 : 1;
}
