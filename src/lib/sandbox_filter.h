#pragma once

// The system-call filter every sandboxed process runs under (bwrap's `--seccomp`).
// - Sockets only of the families the run's network namespace governs: IPv4, IPv6 and netlink.
//   Any other is refused as a family the kernel lacks (EAFNOSUPPORT). A Unix socket would reach
//   a path socket outside the hidden folders (a container engine's, the system bus, a database's
//   with peer authentication) and whatever that service grants this user, or an abstract one (an
//   X display's) and the founder's keyboard; vsock ignores the namespace and reaches the
//   hypervisor's services; the rest are doors of the same kind.
// - `socketpair` stays for Unix streams and packets, which node's child-process channels use: a
//   connected pair reaches no one else. A datagram pair is refused (EPERM), since its ends can
//   send to any path socket by address, and so is a pair of any other family.
// - No key of the kernel's keyrings (`add_key`, `request_key`, `keyctl`: EPERM): the session
//   keyring is the application's, and what one run left there another would read.
// Refused as well, each a way around these rules:
// - io_uring, whose socket operation makes a socket without the `socket` call;
// - calls of another architecture (i386's `socket` and `socketcall` through `int 0x80`, x32's),
//   which a filter for this architecture's numbers would not see: they end the process.

#include <string>

#include "shell/gobject.h"
#include "shell/result.h"

namespace nirab {

// The filter as classic BPF, made once per session. `unix_sockets`: without the rule against the
// `socket` call for Unix sockets (a run with no network, `Sandbox::unix_sockets`); the rest
// holds.
shell::Result<std::string> socket_filter_program(bool unix_sockets = false);

// A descriptor to read the filter from, at its start, for bwrap to load.
shell::Result<shell::UniqueFd> socket_filter_fd(bool unix_sockets = false);

}  // namespace nirab
