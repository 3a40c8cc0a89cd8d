// Preloaded into bwrap: every netlink socket it opens waits first (NIRAB_SLOW_NETLINK_MS, 300 by
// default). bwrap opens one to set its namespace's loopback up, after it has named its child, so
// this stretches the window in which a network given to the sandbox too early would race that
// set-up: what a loaded machine does now and then, made certain.

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

namespace {

using SocketCall = int (*)(int, int, int);

long delay_ms = 300;

__attribute__((constructor)) void take_settings() {
  if (const char* configured = getenv("NIRAB_SLOW_NETLINK_MS")) delay_ms = atol(configured);
  // What bwrap starts inside is no part of the stand-in.
  unsetenv("LD_PRELOAD");
  unsetenv("NIRAB_SLOW_NETLINK_MS");
}

}  // namespace

extern "C" int socket(int domain, int type, int protocol) {
  static SocketCall real = reinterpret_cast<SocketCall>(dlsym(RTLD_NEXT, "socket"));
  if (domain == AF_NETLINK && delay_ms > 0) {
    timespec pause{delay_ms / 1000, (delay_ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0) {
    }
  }
  return real(domain, type, protocol);
}
