#pragma once

// The system-call filter every sandboxed process runs under (bwrap's `--seccomp`): no Unix
// socket. A path socket outside the hidden folders (a container engine's, the system bus, a
// database's with peer authentication) would hand the run whatever that service grants this
// user, and an abstract one (an X display's) the founder's keyboard. `socketpair` stays for
// streams and packets, which node's child-process channels use: a connected pair reaches no one
// else. Refused as well, each a way around the rule:
// - a datagram pair, whose ends can send to any path socket by address;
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
