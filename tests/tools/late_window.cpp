// A program whose window takes its time to show anything, for the start-up benchmark's own
// tests: it maps a 1200x800 window at the top-left corner of the display with nothing but the
// toolkit's grey background, after <blank ms> paints a plain page background, and after
// <page ms> more draws its content: a field of many shades, as text and pictures give a real
// interface. With `plain` the page is white and nothing follows it, as an engine showing an
// empty page. It then stays until SIGTERM.
//   late_window <blank ms> <page ms> [plain]

#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kWidth = 1200, kHeight = 800;
volatile sig_atomic_t ended = 0;

// A different shade in every 8x8 block: far more colours than any plain fill.
void draw_content(Display* display, Window window, GC gc) {
  for (int y = 0; y < kHeight; y += 8)
    for (int x = 0; x < kWidth; x += 8) {
      XSetForeground(display, gc, (static_cast<unsigned long>(x) << 8) ^ (y * 3) ^ 0x203040);
      XFillRectangle(display, window, gc, x, y, 8, 8);
    }
}

void wait_ms(Display* display, int ms) {
  XFlush(display);
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
       !ended && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "plain") != 0)) {
    std::fprintf(stderr, "usage: late_window <blank ms> <page ms> [plain]\n");
    return 2;
  }
  int blank_ms = std::atoi(argv[1]), page_ms = std::atoi(argv[2]);
  bool plain = argc == 4;
  signal(SIGTERM, [](int) { ended = 1; });
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "late_window: no X display\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0xf6f5f4;
  attributes.override_redirect = True;
  Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWOverrideRedirect, &attributes);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XMapWindow(display, window);
  wait_ms(display, blank_ms);
  XSetForeground(display, gc, plain ? 0xffffff : 0xfbfaf6);
  XFillRectangle(display, window, gc, 0, 0, kWidth, kHeight);
  if (!plain) {
    wait_ms(display, page_ms);
    draw_content(display, window, gc);
  }
  while (!ended) wait_ms(display, 50);
  XCloseDisplay(display);
  return 0;
}
