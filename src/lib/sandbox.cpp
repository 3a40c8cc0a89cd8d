#include "lib/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "lib/credentials.h"
#include "lib/process_runner.h"
#include "lib/projects_folder.h"
#include "lib/settings.h"
#include "shell/files.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

// How long the probe's sandbox may take to start and run `true`; it takes about 15 ms here.
constexpr std::chrono::seconds kSandboxProbeLimit{10};

// The entries of the home folder that hold what a run must never read: keys, tokens and the
// settings of the agent, git, npm and the other tools that keep credentials. Names beginning
// with ".claude" count too (the agent keeps several).
constexpr const char* kHomeSecrets[] = {
    ".ssh", ".gnupg", ".config", ".gitconfig", ".git-credentials", ".npmrc", ".yarnrc",
    ".netrc", ".local/share", ".aws", ".docker", ".kube", ".pki", ".password-store",
};

fs::path canonical_or_lexical(const fs::path& path) {
  if (std::optional<fs::path> canonical = canonical_path(path)) return *canonical;
  return path.lexically_normal();
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The two paths lie one in the other (or are the same).
bool overlap(const fs::path& a, const fs::path& b) {
  return path_is_within(a, b) || path_is_within(b, a);
}

// Each secret of the home folder by its name there and, when that is a link, by where it leads.
std::vector<fs::path> home_secrets(const fs::path& home) {
  std::vector<fs::path> names;
  for (const char* name : kHomeSecrets) names.push_back(home / name);
  std::error_code error;
  for (fs::directory_iterator it(home, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().rfind(".claude", 0) == 0) names.push_back(it->path());
  std::vector<fs::path> secrets;
  for (const fs::path& name : names) {
    secrets.push_back(name);
    if (std::optional<fs::path> canonical = canonical_path(name); canonical && *canonical != name)
      secrets.push_back(*canonical);
  }
  return secrets;
}

fs::path cache_base(const fs::path& home) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return xdg;
  return home / ".cache";
}

}  // namespace

std::vector<fs::path> toolchain_folders(const std::string& path_variable, const fs::path& home,
                                        const std::vector<fs::path>& protected_paths) {
  std::vector<fs::path> folders;
  auto add = [&](const fs::path& folder) {
    if (folder == home || !path_is_within(folder, home)) return;
    for (const fs::path& kept : protected_paths)
      if (overlap(folder, kept)) return;
    for (const fs::path& added : folders)
      if (path_is_within(folder, added)) return;
    folders.push_back(folder);
  };
  std::size_t start = 0;
  while (start <= path_variable.size()) {
    std::size_t colon = std::min(path_variable.find(':', start), path_variable.size());
    fs::path entry = path_variable.substr(start, colon - start);
    start = colon + 1;
    // A relative entry names a folder relative to wherever a program runs: nothing to show.
    if (!entry.is_absolute()) continue;
    std::optional<fs::path> folder = canonical_path(entry);
    if (!folder || !is_folder(*folder)) continue;
    if (folder->filename() == "bin") add(folder->parent_path());
    add(*folder);
  }
  return folders;
}

shell::Result<SandboxView> sandbox_view() {
  std::optional<fs::path> home_name = home_folder();
  if (!home_name || home_name->empty())
    return shell::Error("the sandbox needs a home folder to hide");
  const fs::path home = canonical_or_lexical(*home_name);
  SandboxView view;
  view.hidden = {"/tmp", home};
  auto hide = [&](const fs::path& folder) {
    if (!is_folder(folder)) return;
    for (const fs::path& hidden : view.hidden)
      if (path_is_within(folder, hidden)) return;
    view.hidden.push_back(folder);
  };
  std::vector<fs::path> protected_paths = home_secrets(home);
  // The other products stay hidden also where the projects folder is a link leading out of the
  // home folder.
  if (std::optional<fs::path> projects = projects_folder_for_guard()) {
    hide(*projects);
    protected_paths.push_back(*projects);
  }
  if (shell::Result<fs::path> data = app_data_dir(); data.ok()) {
    // Made now if it is not there yet: a credential the founder stores while the run goes on
    // would otherwise appear in a folder no tmpfs covers.
    std::error_code ignored;
    fs::create_directories(data.value(), ignored);
    fs::path folder = canonical_or_lexical(data.value());
    hide(folder);
    protected_paths.push_back(folder);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    fs::path folder = canonical_or_lexical(runtime);
    hide(folder);
    protected_paths.push_back(folder);
  }
  const char* path = std::getenv("PATH");
  view.toolchain = toolchain_folders(path ? path : "", home, protected_paths);

  // The base may lead elsewhere by a link of the founder's own (a cache on another disk); the
  // application's folders in it are opened without following one (`open_sandbox_cache`).
  fs::path base = cache_base(home);
  std::error_code error;
  fs::create_directories(base, error);
  if (error) return shell::Error::from_errno(error.value());
  view.cache = canonical_or_lexical(base) / setting_text("identifier") / "sandbox";
  return view;
}

std::vector<std::string> sandbox_arguments(const SandboxView& view, const Sandbox& sandbox,
                                           const SandboxFolders& folders,
                                           const std::string& program,
                                           const std::vector<std::string>& args) {
  // Running as root, bwrap keeps the capabilities of the user namespace it makes; dropped, the
  // run can neither unmount what hides the home folder nor remount the rest writable.
  std::vector<std::string> line = {"--unshare-user", "--disable-userns", "--cap-drop", "ALL",
                                   "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                                   "--unshare-cgroup-try"};
  if (!sandbox.network) line.push_back("--unshare-net");
  // A session of its own keeps the run from typing into the terminal the application was
  // started from (TIOCSTI).
  line.insert(line.end(), {"--new-session", "--die-with-parent", "--ro-bind", "/", "/", "--dev",
                           "/dev", "--proc", "/proc"});
  for (const fs::path& folder : view.hidden) line.insert(line.end(), {"--tmpfs", folder.string()});
  for (const fs::path& folder : view.toolchain)
    line.insert(line.end(), {"--ro-bind", folder.string(), folder.string()});
  const std::string cache = view.cache.string();
  line.insert(line.end(), {"--bind-fd", std::to_string(folders.cache_fd), cache, "--setenv",
                           "npm_config_cache", cache + "/npm"});
  std::string start = cache;
  if (folders.product) {
    start = folders.product->string();
    line.insert(line.end(), {"--bind-fd", std::to_string(folders.product_fd), start});
  }
  line.insert(line.end(), {"--chdir", start, "--", program});
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

shell::Result<shell::UniqueFd> open_sandbox_cache(const fs::path& cache) {
  shell::UniqueFd base = TRY(shell::open_folder(cache.parent_path().parent_path().string()));
  shell::UniqueFd folder = std::move(base);
  for (const fs::path& name : {cache.parent_path().filename(), cache.filename()}) {
    if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
      return shell::Error::from_errno();
    folder = TRY(shell::open_beneath(folder.get(), name.string(), O_RDONLY | O_DIRECTORY));
  }
  // Private even where it was made by hand or under a wider umask: other users' runs must not
  // put anything in the cache this user's runs install from.
  if (::fchmod(folder.get(), 0700) != 0) return shell::Error::from_errno();
  return folder;
}

shell::Result<shell::UniqueFd> enter_sandbox(shell::SpawnOptions& command, const Sandbox& sandbox,
                                             const std::string& program,
                                             const shell::UniqueFd* product,
                                             const fs::path* product_path) {
  SandboxView view = TRY(sandbox_view());
  shell::UniqueFd cache = TRY(open_sandbox_cache(view.cache));
  // Descriptors from 3 on, in the order of `pass_fds`.
  SandboxFolders folders;
  command.pass_fds.clear();
  if (product && product_path) {
    folders.product = *product_path;
    folders.product_fd = 3;
    command.pass_fds.push_back(product->get());
  }
  folders.cache_fd = 3 + static_cast<int>(command.pass_fds.size());
  command.pass_fds.push_back(cache.get());
  command.args = sandbox_arguments(view, sandbox, folders, command.program, command.args);
  command.program = program;
  // bwrap puts the program in the product folder itself (`--chdir`).
  command.cwd_folder = -1;
  return cache;
}

std::string sandbox_program() { return setting_text("sandboxProgram"); }

nlohmann::json sandbox_status(const std::string& program) {
  auto unavailable = [](const std::string& reason) {
    return nlohmann::json{{"available", false}, {"reason", reason}};
  };
  if (program.empty()) return unavailable("no sandbox program is set");
  shell::SpawnOptions command;
  command.program = "true";
  command.in = shell::Stdio::Null;
  command.out = shell::Stdio::Pipe;
  command.err = shell::Stdio::Pipe;
  command.new_process_group = true;
  command.end_with_application = true;
  shell::Result<shell::UniqueFd> cache =
      enter_sandbox(command, Sandbox{.network = false}, program, nullptr, nullptr);
  if (!cache.ok()) return unavailable("the sandbox cannot be prepared: " + cache.error().text());
  shell::Result<shell::Child> started = shell::spawn(command);
  if (!started.ok()) return unavailable(program + " cannot be started: " + started.error().text());
  shell::Child child = started.release_value();
  const pid_t pid = child.pid();
  shell::Result<RawOutput> output =
      drain_both(child.take_stdout(), child.take_stderr(),
                 DrainLimits{.deadline = std::chrono::steady_clock::now() + kSandboxProbeLimit});
  // Its own group: whatever the probe left running goes with it.
  if (!output.ok() || output->timed_out) ::kill(-pid, SIGKILL);
  int code = child.wait();
  if (!output.ok()) return unavailable("the probe's output could not be read: " + output.error().text());
  if (output->timed_out)
    return unavailable("the sandbox did not start within " +
                       std::to_string(kSandboxProbeLimit.count()) + " s");
  if (code == 0) return nlohmann::json{{"available", true}};
  // bwrap's own one-line complaint ("bwrap: No permissions to create new namespace ..."), cut
  // before it is made valid text, so a character cut in two shows as one replacement.
  std::string first_line = output->err.substr(0, output->err.find('\n'));
  if (first_line.size() > 300) first_line.resize(300);
  std::string said = shell::utf8_lossy(first_line);
  return unavailable(program + " failed (exit code " + std::to_string(code) + ")" +
                     (said.empty() ? "" : ": " + said));
}

}  // namespace nirab
