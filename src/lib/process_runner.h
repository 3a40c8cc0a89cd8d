#pragma once

// Running programs for the page: the one-shot `exec`, and the pieces every run shares (the
// working-folder guard, the child-environment filter, the stdin feeder and the JSON form of a
// result). The streamed runner and the agent installer build on these.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/product_runs.h"
#include "lib/sandbox.h"
#include "lib/sandboxed_run.h"
#include "shell/gobject.h"
#include "shell/result.h"
#include "shell/spawn.h"
#include "shell/text.h"

namespace nirab {

using EnvRequest = std::optional<std::map<std::string, std::string>>;

// What the page asks to run.
struct ExecRequest {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;  // exactly as sent; none: the application's working folder
  EnvRequest env;                  // requested variables, filtered by `is_allowed_child_env`
  // None: /dev/null for a run in a product folder, our own standard input for any other.
  std::optional<std::string> stdin_text;
  // What the page narrowed of the sandbox; none: as `Sandbox` is by default. Whether the run is
  // sandboxed is not the page's to say (`prepare_run`).
  std::optional<Sandbox> sandbox;
};

// The outcome of a one-shot run. `code` is the exit status, -1 when a signal ended the child.
struct ProcessResult {
  std::string stdout_text;
  std::string stderr_text;
  int code = 0;
};

// {"stdout":...,"stderr":...,"code":N}: compact, members in this order.
std::string exec_output_json(const ProcessResult& result);

using shell::append_json_string;

// A working folder the guard accepted: opened, and the canonical path it was checked at.
struct RunFolder {
  shell::UniqueFd fd;  // empty: no folder asked for
  std::filesystem::path path;
};

// The working-folder guard of every run. Accepts no folder (an empty descriptor: the child stays
// in the application's), or a folder whose canonical form lies in the projects folder, which it
// answers opened; otherwise a security refusal quoting `cwd` as sent. The child is started in
// the opened folder, never by its name: a name checked and then looked up again could meanwhile
// have been switched to a link leading outside.
shell::Result<RunFolder> ensure_cwd_in_projects(const std::optional<std::string>& cwd);

// Requested variables reach a child only when named ANTHROPIC_* (the bare prefix counts),
// NIRAB_EDIT_PORT, CI, GIT_TERMINAL_PROMPT, or GIT_CONFIG_COUNT with GIT_CONFIG_KEY_<n> and
// GIT_CONFIG_VALUE_<n> (n of 1 to 3 digits). The rule is fixed here on purpose: it is no setting.
bool is_allowed_child_env(std::string_view name);

// Sets `name` in "NAME=value" entries, in place of an entry of that name.
void set_entry(std::vector<std::string>& entries, std::string_view name, const std::string& value);

// The child's environment: the application's at this moment, plus the requested variables that
// pass the filter (replacing inherited ones of the same name). Nothing is removed.
void apply_allowed_env(shell::SpawnOptions& command, const EnvRequest& env);

// Takes the child's input pipe and hands it, with the text, to a detached feeder thread; returns
// at once. No text or no pipe: nothing happens. If no thread can be started the pipe is closed,
// so the child sees the end of its input and runs on without it.
void spawn_stdin_writer(shell::Child& child, const std::optional<std::string>& text);

// Writes all of `text`, then closes the pipe. A child that ended or closed its input makes the
// write fail with a broken pipe; that is expected and ignored.
void write_child_stdin(shell::UniqueFd pipe, std::string text);

// A run ready to be spawned: its options and the descriptors they borrow.
struct PreparedRun {
  // The run's claim of its product (product_runs.h), first so that it is released last, once
  // the run has ended.
  ProductRunClaim claim;
  shell::SpawnOptions command;
  RunFolder folder;
  // None: the run goes on outside the sandbox.
  std::unique_ptr<SandboxedRun> sandbox;
  // The value of NIRAB_RUN in the child's environment (empty if the random source failed).
  std::string marker;
};

// What both runners do before the spawn: the guard, then the options they share (program,
// arguments, the working folder the guard opened, filtered environment, output pipes, input a
// pipe when there is stdin text, a process group of its own, an end with the application).
// A run in a product's folder claims that product first, waiting while the application writes a
// file of it that no run may see (`claim_product_run`). The one rule of where a run goes: a run with a working folder (which the guard keeps in the
// projects folder) runs in the sandbox, as narrowed by the request's `sandbox`. Only where this
// system can make no sandbox at all (`sandbox_status`) does it run outside, as the page has told
// the founder, and an unattended one is refused instead. A run without a working folder runs
// outside; one that asks for a sandbox all the same is refused, having no product folder.
shell::Result<PreparedRun> prepare_run(const ExecRequest& request);

// Spawns the prepared run, in its sandbox when it has one (answered once the program runs there).
// A sandbox that could not be made before the program started (bwrap's own set-up failing on a
// loaded machine, a network that came late) is made once more from `request`, into `run`: the
// founder's build or change never ends on a failure that cost nothing of the product.
shell::Result<shell::Child> start_prepared(PreparedRun& run, const ExecRequest& request);

// The run's exit code, from `code` as the spawned child ended (see `SandboxedRun::exit_code`).
int exit_code_of_run(PreparedRun& run, int code);

// The most a one-shot run may capture of each stream. Its output is answered to the page as one
// JSON text, which the application and the web process each copy a few times over: far more
// than this would take gigabytes. A program expected to print more belongs in a streamed run.
constexpr std::size_t kCapturedOutputLimit = 64 * 1024 * 1024;

// When reading a child's output stops before both pipes have ended.
struct DrainLimits {
  // A child nobody has reaped yet: once it has ended, its output has `kOutputGrace` more to
  // close (a descendant may hold a pipe open for good), then reading stops.
  pid_t child = 0;
  // Reading stops here, with `timed_out`.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Reads both pipes to their end at the same time, so a child that fills one while the other is
// idle never stalls, or until `limits` stop it; both pipes are closed when it returns. Answers
// the raw bytes, or the read failure. A stream that passes `kCapturedOutputLimit` fails the read
// with a text naming the stream and the limit.
struct RawOutput {
  std::string out;
  std::string err;
  bool timed_out = false;
};
shell::Result<RawOutput> drain_both(shell::UniqueFd out, shell::UniqueFd err,
                                    const DrainLimits& limits = {});

// A short run of the application's own outside any product (a probe, a configuration read):
// `command` spawned in a process group of its own that ends with the application, both streams
// drained until `deadline`, the whole group killed if it passed it, then reaped. Fails only when
// the program cannot be started; a failed or late read is in `output`.
struct BoundedRun {
  shell::Result<RawOutput> output;
  int code = 0;
};
shell::Result<BoundedRun> run_bounded(shell::SpawnOptions command,
                                      std::chrono::steady_clock::time_point deadline);

// Spawns the prepared run, feeds it the request's input, drains and waits: the blocking part of
// `exec`.
// Spawn failures are errors; any exit status is a result.
shell::Result<ProcessResult> exec_blocking(PreparedRun run, const ExecRequest& request);

// The command: the guard, then the blocking run (the caller is already on a pool thread).
shell::Result<ProcessResult> exec(const ExecRequest& request);

}  // namespace nirab
