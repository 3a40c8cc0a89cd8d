#pragma once

// The network of a sandboxed run that keeps one: user-mode networking (slirp4netns, as rootless
// containers use) into the sandbox's own network namespace. The run reaches the internet, and
// nothing of this machine: the host's loopback is refused (the web-edit server, a local
// database, a development tool listening there), and its Unix sockets are out of reach of the
// namespace and the socket filter both. Name lookup goes to slirp4netns's own resolver, 10.0.2.3.
//
// slirp4netns runs outside the sandbox with this user's rights and reads what the run sends, so
// it runs in its own sandbox and under its own system-call filter. It ends with the run: the run
// holds the write end of its exit pipe, which also closes when the application dies, however it
// dies.
//
// What listens inside (a preview's development server) is reached from this machine through a
// port of its loopback forwarded into the sandbox on request (`forward`).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/gobject.h"
#include "shell/result.h"

namespace nirab {

// The address of slirp4netns's resolver inside the sandbox.
inline constexpr const char* kSandboxResolver = "10.0.2.3";

class SandboxNetwork {
 public:
  // Starts `program` on the namespaces of the sandbox whose first process is `sandbox_pid`, and
  // waits until it has set up the sandbox's interface, at the latest until `deadline`; then the
  // program, slirp4netns's stand-in or any failure is ended and said.
  static shell::Result<std::unique_ptr<SandboxNetwork>> start(
      const std::string& program, pid_t sandbox_pid,
      std::chrono::steady_clock::time_point deadline);

  SandboxNetwork(const SandboxNetwork&) = delete;
  SandboxNetwork& operator=(const SandboxNetwork&) = delete;
  // Ends slirp4netns and removes its control folder.
  ~SandboxNetwork();

  // A port of 127.0.0.1 on this machine that leads to `guest_port` of the sandbox (to what
  // listens on all its addresses there); the same port again for the same guest port.
  shell::Result<std::uint16_t> forward(std::uint16_t guest_port);

 private:
  SandboxNetwork() = default;
  shell::Result<void> add_forward(std::uint16_t host_port, std::uint16_t guest_port);

  pid_t pid_ = -1;
  shell::UniqueFd exit_pipe_;
  shell::UniqueFd log_;
  std::filesystem::path folder_;  // 0700, holds the control socket
  std::mutex mutex_;              // one forward at a time
  std::map<std::uint16_t, std::uint16_t> forwarded_;
};

// How a live streamed run reaches the network, for `sandbox_forward_port`.
enum class RunNetwork {
  Machine,   // this machine's own: unsandboxed, or a test build's sandbox that keeps it
  None,      // no network at all
  UserMode,  // its own, through `SandboxNetwork`
};

// The streamed runs' networks by process id, while the runs go on. A run that is not in it
// shares this machine's network.
void remember_run_network(std::uint32_t pid, RunNetwork kind,
                          std::shared_ptr<SandboxNetwork> network = nullptr);
void forget_run_network(std::uint32_t pid);

// The port of this machine's loopback at which the live streamed run `pid` of ours is reached
// on its `port`: the same port for a run on this machine's network, a forwarded one for a run
// with a network of its own; refused for any other process and for a run without network.
shell::Result<std::uint16_t> sandbox_forward_port(std::uint32_t pid, std::uint16_t port);

}  // namespace nirab
