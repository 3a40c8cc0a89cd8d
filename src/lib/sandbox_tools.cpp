#include "lib/sandbox_tools.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <future>
#include <utility>
#include <system_error>

#include "lib/process_runner.h"
#include "lib/projects_folder.h"
#include "lib/proxy_forward.h"
#include "lib/sandbox.h"
#include "shell/spawn.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

std::optional<fs::path> program_on_path(const std::string& name, const std::string& path_variable) {
  std::size_t start = 0;
  while (start <= path_variable.size()) {
    std::size_t end = path_variable.find(':', start);
    if (end == std::string::npos) end = path_variable.size();
    fs::path entry(path_variable.substr(start, end - start));
    start = end + 1;
    // An empty or relative entry would name the working folder: never a place to look.
    if (!entry.is_absolute()) continue;
    fs::path candidate = entry / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

namespace {

// The program's first line on its standard error, cut and made valid text.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() > 300) line.resize(300);
  return shell::utf8_lossy(line);
}

// What one program's start inside showed.
struct ToolAnswer {
  enum class Kind { Starts, Hidden, Unchecked } kind = Kind::Starts;
  std::string reason;
};

ToolAnswer why_hidden(const std::string& name, const fs::path& projects) {
  ExecRequest request;
  request.program = name;
  request.args = {"--version"};
  request.cwd = projects.string();
  request.stdin_text = "";
  request.sandbox = Sandbox{.network = false};
  // A sandbox that cannot be prepared here says nothing of the program.
  shell::Result<PreparedRun> prepared = prepare_run(request);
  if (!prepared.ok()) return {ToolAnswer::Kind::Unchecked, prepared.error().text()};
  PreparedRun run = prepared.release_value();
  // Whether the sandbox itself can be made is `sandbox_status`'s to say.
  if (!run.sandbox) return {};
  // `start_prepared` makes a sandbox that failed before its program once more; one that fails
  // again ran nothing of the program, so the program is not known to be hidden.
  shell::Result<shell::Child> started = start_prepared(run, request);
  if (!started.ok()) {
    if (run.sandbox && run.sandbox->failed_before_program())
      return {ToolAnswer::Kind::Unchecked, started.error().text()};
    return {ToolAnswer::Kind::Hidden, started.error().text()};
  }
  shell::Child child = started.release_value();
  spawn_stdin_writer(child, request.stdin_text);
  const pid_t pid = child.pid();
  shell::Result<RawOutput> output = drain_both(
      child.take_stdout(), child.take_stderr(),
      DrainLimits{.child = pid, .deadline = std::chrono::steady_clock::now() + kSandboxToolLimit});
  ::kill(-pid, SIGKILL);
  int code = exit_code_of_run(run, child.wait());
  if (!output.ok() || output->timed_out) return {};
  if (code != 126 && code != 127) return {};
  std::string said = first_line(output->err);
  return {ToolAnswer::Kind::Hidden,
          "exit code " + std::to_string(code) + (said.empty() ? "" : ": " + said)};
}

}  // namespace

SandboxToolsCheck programs_hidden_by_sandbox(const std::vector<std::string>& names) {
  SandboxToolsCheck check;
  std::optional<fs::path> projects = projects_folder_for_guard();
  std::error_code error;
  if (!projects || !fs::is_directory(*projects, error)) return check;
  const char* path = std::getenv("PATH");
  // All at once: the answer waits for the slowest (npm's start), not for their sum. Where no
  // thread can be had, one runs after the other (the deferred policy).
  std::vector<std::pair<HiddenProgram, std::future<ToolAnswer>>> asked;
  for (const std::string& name : names) {
    std::optional<fs::path> found = program_on_path(name, path ? path : "");
    if (!found) continue;
    asked.emplace_back(HiddenProgram{name, *found, ""},
                       std::async(std::launch::async | std::launch::deferred, why_hidden, name, *projects));
  }
  for (auto& [program, reason] : asked) {
    ToolAnswer answer = reason.get();
    if (answer.kind == ToolAnswer::Kind::Hidden) {
      program.reason = answer.reason;
      check.hidden.push_back(program);
    } else if (answer.kind == ToolAnswer::Kind::Unchecked && !check.unchecked) {
      check.unchecked = answer.reason;
    }
  }
  return check;
}

std::optional<LoopbackProxy> loopback_proxy(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    std::string name = entry.substr(0, equals);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "https_proxy" && lower != "http_proxy") continue;
    std::string rest = entry.substr(equals + 1);
    // One with credentials is reached by the application from outside the sandbox
    // (proxy_forward.h).
    if (std::optional<CredentialedProxy> served = credentialed_proxy(rest); served && served->forwardable)
      continue;
    if (std::size_t scheme = rest.find("://"); scheme != std::string::npos) rest.erase(0, scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
    std::string host = rest;
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.find(']') - 1);
    else host = host.substr(0, host.find(':'));
    if (names_loopback(host)) return LoopbackProxy{name, rest};
  }
  return std::nullopt;
}

nlohmann::json sandbox_status_with_tools() {
  nlohmann::json status = sandbox_status();
  if (!status.value("available", false)) return status;
  if (std::optional<LoopbackProxy> proxy = loopback_proxy(shell::current_environment()))
    status["loopbackProxy"] = {{"variable", proxy->variable}, {"address", proxy->address}};
  SandboxToolsCheck check = programs_hidden_by_sandbox(kSandboxTools);
  nlohmann::json hidden = nlohmann::json::array();
  for (const HiddenProgram& program : check.hidden)
    hidden.push_back(
        {{"program", program.program}, {"path", path_text(program.path)}, {"reason", program.reason}});
  if (!hidden.empty()) status["hidden"] = hidden;
  if (check.unchecked) status["unchecked"] = *check.unchecked;
  return status;
}

}  // namespace nirab
