#include "lib/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "edit_server/random_id.h"
#include "lib/process_registry.h"
#include "lib/projects_folder.h"
#include "lib/run_end.h"
#include "shell/files.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

shell::Error security(const std::string& text) { return shell::Error("Güvenlik: " + text); }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

constexpr std::string_view kAllowedPrefix = "ANTHROPIC_";

}  // namespace

std::string exec_output_json(const ProcessResult& result) {
  std::string json;
  json.reserve(result.stdout_text.size() + result.stderr_text.size() + 40);
  json += "{\"stdout\":";
  append_json_string(json, result.stdout_text);
  json += ",\"stderr\":";
  append_json_string(json, result.stderr_text);
  json += ",\"code\":";
  json += std::to_string(result.code);
  json += '}';
  return json;
}

shell::Result<RunFolder> ensure_cwd_in_projects(const std::optional<std::string>& cwd) {
  if (!cwd) return RunFolder{};
  // The lookups below would stop at a NUL and judge a different folder than the one named.
  if (cwd->find('\0') != std::string::npos) return shell::Error("nul byte found in provided data");
  // The folder is checked before the home folder, so a folder that does not exist is named as
  // such even when no home folder is known.
  std::optional<fs::path> canonical = canonical_path(*cwd);
  if (!canonical) return security(quoted(*cwd) + " geçerli bir proje dizini değil.");
  std::optional<fs::path> projects = projects_folder_for_guard();
  if (!projects) return security("ev dizini bulunamadı.");
  if (!path_is_within(*canonical, *projects))
    return security(quoted(*cwd) + " Nirab proje dizini değil.");
  // The folder the check found, reached again from the projects folder without following a link
  // at any step: a component switched to a link since the check fails the open (the system's
  // text, as a folder unusable at the start) instead of leading the child out.
  shell::UniqueFd root = TRY(shell::open_folder(projects->string()));
  shell::UniqueFd folder = TRY(shell::open_beneath(
      root.get(), canonical->lexically_relative(*projects).string(), O_PATH | O_DIRECTORY));
  return RunFolder{std::move(folder), *canonical};
}

namespace {

// GIT_CONFIG_KEY_<n> / GIT_CONFIG_VALUE_<n>: git's own way to take configuration from the
// environment. The exports hand the code host's token to git this way, since anything on git's
// command line can be read by every user of the machine.
bool is_git_config_entry(std::string_view name) {
  for (std::string_view prefix : {std::string_view("GIT_CONFIG_KEY_"), std::string_view("GIT_CONFIG_VALUE_")}) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view index = name.substr(prefix.size());
    return !index.empty() && index.size() <= 3 &&
           index.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

}  // namespace

// GIT_CONFIG_NOSYSTEM and GIT_CONFIG_GLOBAL let the export's git calls leave the machine's and
// the home folder's git configuration unread (hooks, helpers, address rewrites), so the token's
// way to the code host depends on nothing outside the call. GIT_NO_REPLACE_OBJECTS keeps git from
// showing one commit in place of another on a replacement ref that a product wrote: the history
// the export checks is then the history its push sends.
bool is_allowed_child_env(std::string_view name) {
  return name.substr(0, kAllowedPrefix.size()) == kAllowedPrefix || name == "NIRAB_EDIT_PORT" ||
         name == "CI" || name == "GIT_CONFIG_COUNT" || name == "GIT_TERMINAL_PROMPT" ||
         name == "GIT_CONFIG_NOSYSTEM" || name == "GIT_CONFIG_GLOBAL" ||
         name == "GIT_NO_REPLACE_OBJECTS" || is_git_config_entry(name);
}

void set_entry(std::vector<std::string>& entries, std::string_view name, const std::string& value) {
  std::string entry = std::string(name) + "=" + value;
  for (std::string& existing : entries)
    if (existing.size() > name.size() && existing[name.size()] == '=' &&
        existing.compare(0, name.size(), name) == 0) {
      existing = std::move(entry);
      return;
    }
  entries.push_back(std::move(entry));
}

void apply_allowed_env(shell::SpawnOptions& command, const EnvRequest& env) {
  std::vector<std::string> entries = command.env ? *command.env : shell::current_environment();
  if (env) {
    for (const auto& [name, value] : *env) {
      // A name holding '=' would set a different variable than the one that passed the filter.
      if (!is_allowed_child_env(name) || name.find('=') != std::string::npos) continue;
      set_entry(entries, name, value);
    }
  }
  command.env = std::move(entries);
}

void write_child_stdin(shell::UniqueFd pipe, std::string text) {
  // A write to a child that stopped reading raises SIGPIPE at this thread. Blocked here, it stays
  // pending on this thread and dies with it; the write just fails with EPIPE. That keeps the
  // application safe even where SIGPIPE is not ignored process-wide.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(pipe.get(), text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  pipe.reset();
}

void spawn_stdin_writer(shell::Child& child, const std::optional<std::string>& text) {
  if (!text || !child.has_stdin()) return;
  shell::UniqueFd pipe = child.take_stdin();
  try {
    std::thread([pipe = std::move(pipe), text = *text]() mutable {
      write_child_stdin(std::move(pipe), std::move(text));
    }).detach();
  } catch (const std::system_error&) {
    // The thread's copy of the pipe was destroyed with it: the child sees the end of its input.
  }
}

shell::Result<PreparedRun> prepare_run(const ExecRequest& request) {
  if (request.sandbox && !request.cwd)
    return security("korumalı alanda çalıştırmak için bir proje dizini gerekli.");
  PreparedRun run;
  run.folder = TRY(ensure_cwd_in_projects(request.cwd));
  if (run.folder.fd) {
    std::optional<fs::path> projects = projects_folder_for_guard();
    if (projects)
      run.claim = TRY(claim_product_run(product_of(run.folder.path, *projects), request.program));
  }
  shell::SpawnOptions& command = run.command;
  command.program = request.program;
  command.args = request.args;
  command.cwd_folder = run.folder.fd.get();
  apply_allowed_env(command, request.env);
  // What the run's descendants are known by at its end, even those that left its group. Ours
  // alone: one inherited from whatever started the application is replaced.
  run.marker = edit_server::random_hex_id().value_or("");
  if (!run.marker.empty()) set_entry(*command.env, kRunMarkerName, run.marker);
  command.in = request.stdin_text ? shell::Stdio::Pipe : shell::Stdio::Inherit;
  command.out = shell::Stdio::Pipe;
  command.err = shell::Stdio::Pipe;
  // A group of its own, so `kill_process`, the time limits and the application's exit stop the
  // child with everything it started in it; and it dies with the application even when that is
  // killed.
  command.new_process_group = true;
  command.end_with_application = true;
  if (!run.folder.fd) return run;
  // A run in a product folder never holds the application's own input: started from a terminal,
  // a program there could read what is typed or write escape sequences to it.
  if (!request.stdin_text) command.in = shell::Stdio::Null;
  const Sandbox asked = request.sandbox.value_or(Sandbox{});
  nlohmann::json status = sandbox_status();
  if (!status.value("available", false)) {
    // Only the sandbox shows a waiting key in the signing folder's place; outside, the same
    // command would read the folder that is there.
    if (!asked.signing_aside.empty())
      return shell::Error("a key that waits for the founder is read only in the signing sandbox (" +
                          status.value("reason", std::string()) + ")");
    if (asked.unattended)
      return security("korumalı alan kurulamadığı için gözetimsiz çalıştırma başlatılmadı (" +
                      status.value("reason", std::string()) + ").");
    return run;
  }
  run.sandbox = TRY(SandboxedRun::prepare(command, asked,
                                          SandboxedFolder{run.folder.fd.get(), run.folder.path},
                                          request.env, run.marker));
  return run;
}

shell::Result<shell::Child> start_prepared(PreparedRun& run, const ExecRequest& request) {
  if (!run.sandbox) return shell::spawn(run.command);
  shell::Result<shell::Child> started = run.sandbox->start(run.command);
  if (started.ok() || !run.sandbox->failed_before_program()) return started;
  // Once more, in a sandbox made afresh: the first one's descriptors went to its bwrap.
  run = TRY(prepare_run(request));
  if (!run.sandbox) return shell::spawn(run.command);
  return run.sandbox->start(run.command);
}

int exit_code_of_run(PreparedRun& run, int code) {
  return run.sandbox ? run.sandbox->exit_code(code) : code;
}

namespace {

std::string output_limit_text(const char* stream) {
  return "the program wrote more than " + std::to_string(kCapturedOutputLimit / (1024 * 1024)) +
         " MiB to " + stream + ", the most a run's output may hold; it was stopped";
}

shell::Error read_failure() {
  return shell::Error("reading the program's output failed: " + shell::Error::from_errno().text());
}

}  // namespace

namespace {

// The earlier of two poll timeouts, -1 standing for none.
int earlier(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

int until(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

}  // namespace

shell::Result<BoundedRun> run_bounded(shell::SpawnOptions command,
                                      std::chrono::steady_clock::time_point deadline) {
  command.out = shell::Stdio::Pipe;
  command.err = shell::Stdio::Pipe;
  command.new_process_group = true;
  command.end_with_application = true;
  shell::Child child = TRY(shell::spawn(command));
  const pid_t pid = child.pid();
  shell::Result<RawOutput> output =
      drain_both(child.take_stdout(), child.take_stderr(), DrainLimits{.deadline = deadline});
  // Its own group: whatever it left running goes with it.
  if (!output.ok() || output->timed_out) ::kill(-pid, SIGKILL);
  int code = child.wait();
  return BoundedRun{std::move(output), code};
}

shell::Result<RawOutput> drain_both(shell::UniqueFd out, shell::UniqueFd err,
                                    const DrainLimits& limits) {
  RawOutput output;
  static constexpr const char* kNames[2] = {"stdout", "stderr"};
  shell::UniqueFd* pipes[2] = {&out, &err};
  std::string* sinks[2] = {&output.out, &output.err};
  std::optional<OutputEnd> end;
  if (limits.child > 0) end.emplace(limits.child);
  char buffer[64 * 1024];
  while (out || err) {
    if (end && end->over()) break;
    if (limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline) {
      output.timed_out = true;
      break;
    }
    pollfd fds[3];
    nfds_t count = 0;
    int which[3];
    for (int i = 0; i < 2; ++i)
      if (*pipes[i]) {
        fds[count] = {pipes[i]->get(), POLLIN, 0};
        which[count++] = i;
      }
    const int end_fd = end ? end->poll_fd() : -1;
    if (end_fd >= 0) {
      fds[count] = {end_fd, POLLIN, 0};
      which[count++] = -1;
    }
    int timeout = end ? end->timeout_ms() : -1;
    if (limits.deadline) timeout = earlier(timeout, until(*limits.deadline));
    if (poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      return read_failure();
    }
    if (end) end->after_poll(end_fd >= 0 && fds[count - 1].revents != 0);
    for (nfds_t k = 0; k < count; ++k) {
      if (!fds[k].revents || which[k] < 0) continue;
      int i = which[k];
      ssize_t n = ::read(pipes[i]->get(), buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return read_failure();
      if (n == 0) {
        pipes[i]->reset();
      } else {
        if (sinks[i]->size() + static_cast<std::size_t>(n) > kCapturedOutputLimit)
          return shell::Error(output_limit_text(kNames[i]));
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  return output;
}

shell::Result<ProcessResult> exec_blocking(PreparedRun run, const ExecRequest& request) {
  const std::optional<std::string>& stdin_text = request.stdin_text;
  // A registry entry of its own, like a streamed run's, so the application's exit stops the
  // child's group.
  shell::Child child = TRY(start_prepared(run, request));
  const pid_t pid = child.pid();
  one_shot_registry().add(static_cast<std::uint32_t>(pid), run.marker);
  spawn_stdin_writer(child, stdin_text);
  shell::Result<RawOutput> output =
      drain_both(child.take_stdout(), child.take_stderr(), DrainLimits{.child = pid});
  // A child whose output was refused, or could not be read, would block on its next write, or
  // run on for nothing: its group is stopped while the id is surely still its own.
  if (!output.ok()) ::kill(-pid, SIGKILL);
  // Waited for even when reading failed, so no finished child is left behind; reaped only once
  // out of the registry, so a `kill` for the id never reaches another process.
  int code = exit_code_of_run(run, shell::wait_without_reaping(pid));
  end_what_the_run_left(pid, run.marker);
  one_shot_registry().remove(static_cast<std::uint32_t>(pid));
  shell::reap(pid);
  run.claim.reset();
  if (!output.ok()) return output.release_error();
  return ProcessResult{shell::utf8_lossy(output->out), shell::utf8_lossy(output->err), code};
}

shell::Result<ProcessResult> exec(const ExecRequest& request) {
  return exec_blocking(TRY(prepare_run(request)), request);
}

}  // namespace nirab
