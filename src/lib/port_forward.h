#pragma once

// A port of this machine's loopback that one sandboxed run without network may reach, and no
// other: the application serves a listening socket on the sandbox's own loopback (handed over by
// its init, as the agent's relay's is) and carries each connection made to it, byte for byte both
// ways, to 127.0.0.1 at the one port outside. Each connection runs on a thread of its own, at most
// `kForwardConnectionLimit` at once (more are closed as they come), and ends when both sides
// have ended, when neither side has sent anything for `kForwardIdleLimit`, or after
// `kForwardConnectionTimeLimit` in all. The forward ends with the run: `stop` (or the destructor)
// closes the socket and cuts every connection still going.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "shell/gobject.h"
#include "shell/result.h"

namespace nirab {

inline constexpr std::size_t kForwardConnectionLimit = 32;
inline constexpr std::chrono::seconds kForwardConnectTimeLimit{10};
inline constexpr std::chrono::seconds kForwardIdleLimit{120};
inline constexpr std::chrono::minutes kForwardConnectionTimeLimit{10};

// The other end of one accepted connection (`client`, non-blocking), made within `deadline`, with
// whatever must be said to it first already said; none when it could not be made (the connector
// may have answered the client why).
using ForwardConnector =
    std::function<shell::UniqueFd(int client, std::chrono::steady_clock::time_point deadline)>;

class PortForward {
 public:
  // Serves `listener`, a listening TCP socket, until stopped: each connection goes on to
  // 127.0.0.1:`port`.
  static shell::Result<std::unique_ptr<PortForward>> start(shell::UniqueFd listener, int port);
  // The same, each connection going on to what `connect` makes of it (proxy_forward.h), within
  // `kForwardConnectTimeLimit`.
  static shell::Result<std::unique_ptr<PortForward>> start(shell::UniqueFd listener,
                                                           ForwardConnector connect);
  PortForward(const PortForward&) = delete;
  PortForward& operator=(const PortForward&) = delete;
  ~PortForward();

  // Closes the socket and ends every connection still going; returns once all have ended.
  void stop();

 private:
  struct State;
  explicit PortForward(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace nirab
