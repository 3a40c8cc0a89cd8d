#pragma once

// One run inside its sandbox (sandbox.h), from the command the runner built to the exit code it
// reports. Starting one is a short conversation, each step within `kSandboxStartLimit`:
//   1. bwrap is spawned with the sandbox's composition and the descriptors it takes; for a run
//      with network it names the sandbox's first process on its info pipe;
//   2. nirab-sandbox-init, bwrap's program inside, says "ready" once bwrap has made the whole
//      sandbox, and waits on its hold pipe; only now does slirp4netns give a run with network its
//      network (earlier, it would race bwrap's own set-up of the namespace's loopback);
//   3. a byte on the hold pipe lets init start the run's program, and it says so on its status
//      pipe, or says why it could not.
// An agent run with a relay (`Sandbox::relay`) also has init make the relay's listening socket on
// the sandbox's own loopback at `kSandboxRelayPort` as the program is let go, and hand it out
// over a Unix socket made here: the relay (ai_relay.h) serves it from the application for as
// long as the run lasts, and the run is told that address and a key made for it alone. A run with
// a forwarded port (`Sandbox::forward_port`) has init hand over the socket on that port the same
// way, and the application carries its connections to the same port of this machine's loopback
// (port_forward.h) for as long as the run lasts. A run with network whose proxy address holds
// credentials has each such proxy served the same way from `kSandboxProxyPort` on
// (proxy_forward.h), and is told that address in its place.
// Only then is the run's process id answered: a sandbox that cannot be made, or a program that
// cannot be started in it, is a failed start with its own message, as a spawn failure is for a
// run outside, and never a run that goes on unsandboxed. At the end, init's last word tells an
// exit code from a signal. While the run goes on, the hold pipe is how Stop reaches the program
// (`SandboxStop`).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/ai_relay.h"
#include "lib/port_forward.h"
#include "lib/proxy_forward.h"
#include "lib/sandbox.h"
#include "lib/sandbox_cache.h"
#include "lib/sandbox_network.h"
#include "shell/gobject.h"
#include "shell/result.h"
#include "shell/spawn.h"

namespace nirab {

// How long each step of a start may take; it takes about 20 ms here, 50 with the network.
inline constexpr std::chrono::seconds kSandboxStartLimit{10};
// How long slirp4netns may take to give a sandbox its network; it takes about 25 ms here.
inline constexpr std::chrono::seconds kSandboxNetworkLimit{5};

// Where an agent's relay listens inside its sandbox. The namespace is the run's own and nothing
// runs in it before init, so the port is always free.
inline constexpr int kSandboxRelayPort = 9347;
// Where the first of the founder's proxies with credentials is served inside (proxy_forward.h);
// a second one on the next port.
inline constexpr int kSandboxProxyPort = 9348;

// nirab-sandbox-init in the application's resource folder (beside the program in a build tree).
std::filesystem::path sandbox_init_program();

// Where `product` (the canonical working folder the guard opened, at descriptor `product_fd`)
// is worked on, as the run's sandbox needs it.
struct SandboxedFolder {
  int fd = -1;
  std::filesystem::path path;
};

// Stop for a sandboxed run: one byte to its init, which passes SIGTERM on to the program's
// group inside. Signalled itself, bwrap would end at once and take everything inside with
// SIGKILL, so a program that cleans up on SIGTERM never could. Safe from any thread, and for
// as long as anyone holds it: a run that has ended just no longer reads the byte.
class SandboxStop {
 public:
  explicit SandboxStop(shell::UniqueFd hold) : hold_(std::move(hold)) {}
  // Lets the program start (the first byte), or asks it to stop (any later one).
  bool send();

 private:
  std::mutex mutex_;
  shell::UniqueFd hold_;
};

class SandboxedRun {
 public:
  // Turns `command`, as a runner built it (program, arguments, streams), into the same run
  // inside the sandbox `sandbox` asks for, in `folder`: its environment made afresh from
  // `requested` (the page's variables) and `marker` (NIRAB_RUN).
  static shell::Result<std::unique_ptr<SandboxedRun>> prepare(
      shell::SpawnOptions& command, const Sandbox& sandbox, const SandboxedFolder& folder,
      const std::optional<std::map<std::string, std::string>>& requested,
      const std::string& marker);

  SandboxedRun(const SandboxedRun&) = delete;
  SandboxedRun& operator=(const SandboxedRun&) = delete;
  ~SandboxedRun();

  // Spawns the prepared `command` and answers once the program runs inside; on a failure
  // everything started is ended and reaped first.
  shell::Result<shell::Child> start(const shell::SpawnOptions& command);

  // The program's exit code once the sandbox has ended (`code`: bwrap's), -1 when a signal
  // ended it or nothing inside was left to say.
  int exit_code(int code);

  // Whether the last `start` failed before the program was started (bwrap's set-up, the
  // network, the time limit): nothing of the run's own ran, and a new sandbox may succeed.
  bool failed_before_program() const { return failed_before_program_; }
  std::shared_ptr<SandboxStop> stop() const { return stop_; }

  RunNetwork network_kind() const;
  std::shared_ptr<SandboxNetwork> network() const { return network_; }
  // Whether the run's relay serves it now (started, and the run not yet ended).
  bool relays() const { return relay_ != nullptr; }

 private:
  SandboxedRun() = default;
  // Ends and reaps bwrap, and answers `error`.
  shell::Error fail(shell::Child& child, shell::Error error);
  // Reaps a bwrap that ended before its program started, and answers why.
  shell::Error refused(shell::Child& child, const std::string& program);
  // The next line init says, within `deadline`; none when bwrap ended or time ran out.
  enum class Said { Line, End, Late };
  Said next_line(std::string& line, std::chrono::steady_clock::time_point deadline);
  // The relay's socket and key, and the agent's variables that name them, in `env`.
  shell::Result<void> prepare_relay(AiKey kind, std::vector<std::string>& env, int& port);
  // The listening socket init handed over, served from now on.
  shell::Result<void> start_relay(std::chrono::steady_clock::time_point deadline);
  // The forwarded port's listening socket init handed over, served from now on.
  shell::Result<void> start_forward(std::chrono::steady_clock::time_point deadline);
  // The proxies of `application` (its environment) to serve, their sockets, and the variables
  // that name them, in `env`, leading to them.
  shell::Result<void> prepare_proxies(const std::vector<std::string>& application,
                                      std::vector<std::string>& env);
  // The proxies' listening sockets init handed over, served from now on.
  shell::Result<void> start_proxies(std::chrono::steady_clock::time_point deadline);

  // Borrowed by the spawn, closed once bwrap has them.
  ProductCache cache_;
  // An unattended run's view of npm's package store in the product's cache, read-only.
  shell::UniqueFd package_store_;
  shell::UniqueFd signing_;
  shell::UniqueFd init_;
  shell::UniqueFd filter_;
  shell::UniqueFd resolver_;
  shell::UniqueFd credentials_;
  shell::UniqueFd git_identity_;
  shell::UniqueFd covered_;  // the empty file every covered file reads as
  shell::UniqueFd status_write_;
  shell::UniqueFd info_write_;
  shell::UniqueFd hold_read_;
  shell::UniqueFd listen_inner_;
  // Ours for the whole run.
  shell::UniqueFd status_read_;
  shell::UniqueFd info_read_;
  std::shared_ptr<SandboxStop> stop_;
  bool failed_before_program_ = false;
  bool own_network_ = true;
  bool user_mode_network_ = false;
  std::shared_ptr<SandboxNetwork> network_;
  std::string status_;  // what init said so far
  // The relay: its channel from init (or, sharing the machine's network, its socket here), what
  // it forwards to, the run's own key, and the relay itself once the program runs.
  shell::UniqueFd relay_channel_;
  shell::UniqueFd relay_listener_;
  std::optional<RelayUpstream> upstream_;
  std::string relay_secret_;
  std::unique_ptr<AiRelay> relay_;
  // The forward of the run's loopback port (`Sandbox::forward_port`): its channel from init, the
  // port, and the forward itself once the program runs.
  shell::UniqueFd forward_channel_;
  int forward_port_ = 0;
  std::unique_ptr<PortForward> forward_;
  // The founder's proxies with credentials: what each leads to, its channel from init (or,
  // sharing the machine's network, its socket here) and init's end of it, and the forwards
  // once the program runs.
  struct Proxy {
    CredentialedProxy upstream;
    int port = 0;
    shell::UniqueFd channel;
    shell::UniqueFd inner;
    shell::UniqueFd listener;
  };
  std::vector<Proxy> proxies_;
  std::vector<std::unique_ptr<PortForward>> proxy_forwards_;
};

}  // namespace nirab
