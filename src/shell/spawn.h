#pragma once

// The one place the application starts child processes. Every child gets the same discipline:
// started directly from an argument list (never through a shell), with an environment built by
// the caller or the application's own, default signal dispositions and an empty signal mask (the
// application ignores SIGPIPE and its threads may block signals; a child must not inherit
// either), and no descriptor of ours but the three standard streams it was given. Pipes are
// created close-on-exec, so children started at the same time never hold each other's pipes.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/gobject.h"
#include "shell/result.h"

namespace shell {

// What a standard stream of the child is connected to.
enum class Stdio {
  Inherit,  // the application's own
  Pipe,     // a pipe whose other end the caller receives
  Null,     // /dev/null: empty input, discarded output
  Given,    // the caller's descriptor in `SpawnOptions::given` (a log file, say)
};

struct SpawnOptions {
  // Looked up on the application's PATH when it holds no slash.
  std::string program;
  // Arguments after the program name, each passed as one argument.
  std::vector<std::string> args;
  // An open folder (O_PATH is enough) the child starts in; -1: the application's working folder.
  // A descriptor and not a name, so the folder a caller checked is the folder the child gets,
  // whatever the name has been switched to meanwhile. Borrowed: open until `spawn` returns.
  int cwd_folder = -1;
  // "NAME=value" entries; none: the application's environment at the moment of the spawn.
  std::optional<std::vector<std::string>> env;
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
  // The descriptors of the streams set to `Stdio::Given`, by stream number. Borrowed: open until
  // `spawn` returns.
  int given[3] = {-1, -1, -1};
  // The child leads a new process group whose id is its process id.
  bool new_process_group = false;
  // Open descriptors the child gets as 3, 4, ... in this order, without close-on-exec (as the
  // standard streams it is given); every other descriptor above 2 is still closed. Borrowed: open
  // until `spawn` returns. For a program that takes a folder or file by descriptor number.
  std::vector<int> pass_fds;
  // The kernel kills the child (SIGKILL) when the application ends, however it ends, even by
  // SIGKILL. Only the child itself: what it starts in turn is its own to end. Not for programs
  // meant to outlive the application, such as what the opener starts.
  bool end_with_application = false;
};

// How a child ended: its exit status (0 to 255), or -1 when a signal ended it or it could not be
// waited for.
int exit_code_of(int wait_status);

// A started child. The pipes of the streams asked for as `Stdio::Pipe` are the parent's ends;
// take them to own them. Whoever holds the child must wait for it (or hand it to
// `reap_in_background`): the destructor does not, because waiting may block.
class Child {
 public:
  Child(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}
  Child(Child&&) noexcept = default;
  Child& operator=(Child&&) noexcept = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool has_stdin() const { return static_cast<bool>(in_); }
  bool has_stdout() const { return static_cast<bool>(out_); }
  bool has_stderr() const { return static_cast<bool>(err_); }
  UniqueFd take_stdin() { return std::move(in_); }
  UniqueFd take_stdout() { return std::move(out_); }
  UniqueFd take_stderr() { return std::move(err_); }

  // Waits for the child to end and reaps it; answers `exit_code_of` its status.
  int wait();

 private:
  pid_t pid_;
  UniqueFd in_, out_, err_;
};

// Spawn failures carry the operating system's description ("... (os error N)").
Result<Child> spawn(const SpawnOptions& options);

// The application's environment as "NAME=value" entries, read at the moment of the call.
std::vector<std::string> current_environment();

// Waits until the child `pid` has ended without reaping it: while nobody has reaped it, its id
// still names it (or its zombie), so a signal sent to that id can never reach a process that was
// given the id again. Answers `exit_code_of` its status. `reap` then takes the zombie away.
int wait_without_reaping(pid_t pid);
void reap(pid_t pid);

// Waits for `pid` from the default main context (no thread of its own) and then calls `done`
// there with the exit code. For children nobody else waits for, so none is left a zombie.
void reap_in_background(pid_t pid, std::function<void(int code)> done = {});

}  // namespace shell
