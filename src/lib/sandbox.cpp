#include "lib/sandbox.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "lib/credentials.h"
#include "lib/process_runner.h"
#include "lib/projects_folder.h"
#include "lib/proxy_forward.h"
#include "lib/run_end.h"
#include "lib/settings.h"
#include "lib/signing_folder.h"
#include "shell/spawn.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

// How long the probe's sandbox may take to start and run `true`; it takes about 15 ms here.
constexpr std::chrono::seconds kSandboxProbeLimit{10};

// The entries of the home folder that hold what a run must never read: keys, tokens and the
// settings of git, npm and the other tools that keep credentials. Names beginning with ".claude"
// count too (the agent keeps several).
constexpr const char* kHomeSecrets[] = {
    ".ssh", ".gnupg", ".gitconfig", ".git-credentials", ".npmrc", ".yarnrc", ".netrc", ".aws",
    ".docker", ".kube", ".pki", ".password-store",
};
// The same below the configuration folder (~/.config) and the data folder (~/.local/share),
// which themselves are never shown but may hold a toolchain.
constexpr const char* kConfigSecrets[] = {"gh", "git", "gcloud", "hub", "op", "rclone"};
constexpr const char* kDataSecrets[] = {"keyrings"};

constexpr const char* kSystemFolders[] = {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib64",
                                          "/dev", "/proc", "/sys", "/var"};

// What of the root folder a run allowed Unix sockets still sees: the system's programs, libraries,
// settings and fonts, what the sandbox makes of its own, and /root (hidden as the home folder
// when the application runs as root, closed to every other user). Every other folder there
// (/var with its /var/tmp, /srv, /opt, /mnt, /media, /home, ...) may hold a socket file of a
// service of this machine, and is hidden.
constexpr const char* kSystemOnly[] = {"usr",  "etc", "bin", "sbin", "lib", "lib32", "lib64",
                                       "libx32", "dev", "proc", "sys", "tmp", "run", "root"};

// bwrap's own words when the system refuses it the namespaces: user namespaces switched off or
// restricted (a sysctl, AppArmor's rule for unprivileged ones), or a limit reached.
constexpr std::string_view kRefusals[] = {
    "No permissions to create new namespace", "Creating new namespace failed",
    "setting up uid map", "setting up gid map", "loopback: Failed RTM_NEW",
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

// A path by its name and, when that is a link, by where it leads.
void add_with_target(std::vector<fs::path>& paths, const fs::path& name) {
  paths.push_back(name);
  if (std::optional<fs::path> canonical = canonical_path(name); canonical && *canonical != name)
    paths.push_back(*canonical);
}

fs::path xdg_or(const char* variable, const fs::path& fallback) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return value;
  return fallback;
}

fs::path cache_base(const fs::path& home) { return xdg_or("XDG_CACHE_HOME", home / ".cache"); }

std::vector<fs::path> home_secrets(const fs::path& home, const std::vector<fs::path>& config,
                                   const std::vector<fs::path>& data) {
  std::vector<fs::path> secrets;
  for (const char* name : kHomeSecrets) add_with_target(secrets, home / name);
  for (const fs::path& folder : config)
    for (const char* name : kConfigSecrets) add_with_target(secrets, folder / name);
  for (const fs::path& folder : data)
    for (const char* name : kDataSecrets) add_with_target(secrets, folder / name);
  std::error_code error;
  for (fs::directory_iterator it(home, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().rfind(".claude", 0) == 0) add_with_target(secrets, it->path());
  return secrets;
}

// A folder that is or holds one the system runs from cannot be hidden: a variable naming one
// (XDG_DATA_HOME=/usr) would leave no program able to start.
bool holds_system_folder(const fs::path& folder) {
  fs::path canonical = canonical_or_lexical(folder);
  for (const char* system : kSystemFolders)
    if (path_is_within(system, canonical)) return true;
  return false;
}

bool is_plain(const fs::path& path, mode_t kind) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// How many links one program may lie behind, as the kernel allows (ELOOP).
constexpr int kLinkSteps = 40;

// The `lib/node_modules` of the node installation that `folder` lies in (a package's own `bin`,
// whose programs need their whole package and its dependencies), the outermost if several.
std::optional<fs::path> node_modules_holding(const fs::path& folder) {
  fs::path walked, previous;
  for (const fs::path& part : folder) {
    walked /= part;
    if (part == "node_modules" && previous == "lib") return walked;
    previous = part;
  }
  return std::nullopt;
}

// What the programs of a `bin` folder need beside it to start: a node installation's
// `lib/node_modules`, where npm, npx, corepack and the global packages lie that the programs
// are links into. Nothing else of the folder that holds it (~/.npm-global/etc/npmrc,
// ~/.cargo/credentials.toml).
std::optional<fs::path> node_modules_beside(const fs::path& folder) {
  if (folder.filename() != "bin") return std::nullopt;
  std::optional<fs::path> modules = canonical_path(folder.parent_path() / "lib" / "node_modules");
  if (!modules || !is_folder(*modules)) return std::nullopt;
  return modules;
}

// `path` without "." and a trailing separator, when it holds no ".." (which only the file
// system can resolve, link by link).
std::optional<fs::path> plain_path(const fs::path& path) {
  for (const fs::path& part : path)
    if (part == "..") return std::nullopt;
  fs::path plain = path.lexically_normal();
  if (plain.filename().empty() && plain.has_parent_path() && plain != plain.root_path())
    plain = plain.parent_path();
  return plain;
}

// Folders resolved once for a whole walk of PATH: the links of a PATH folder lead, hundreds of
// them, through the same few folders (/etc/alternatives, the folder itself), and resolving each
// one's anew, name by name, cost more than the rest of a sandboxed run's start.
class FolderResolver {
 public:
  std::optional<fs::path> canonical(const fs::path& folder) {
    auto [at, added] = known_.try_emplace(folder);
    if (added) at->second = canonical_path(folder);
    return at->second;
  }

 private:
  std::map<fs::path, std::optional<fs::path>> known_;
};

// The text of the link at `at`; nothing with `not_link` set when it is no link, nothing with it
// cleared when it cannot be read (missing, unreadable).
std::optional<fs::path> link_text(const fs::path& at, bool& not_link) {
  char text[PATH_MAX];
  ssize_t length = ::readlink(at.c_str(), text, sizeof text);
  not_link = length < 0 && errno == EINVAL;
  if (length < 0 || static_cast<std::size_t>(length) == sizeof text) return std::nullopt;
  return fs::path(std::string(text, static_cast<std::size_t>(length)));
}

// The folders the link `at` passes through on its way to a program, each as the canonical
// folder its step lands in, in order; nothing when it leads to no regular file (missing, a
// folder, a loop).
std::optional<std::vector<fs::path>> link_steps(fs::path at, FolderResolver& folders) {
  std::vector<fs::path> steps;
  for (int step = 0; step < kLinkSteps; ++step) {
    bool not_link = false;
    std::optional<fs::path> target = link_text(at, not_link);
    if (!target) {
      struct stat info{};
      if (!not_link || ::stat(at.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
      return steps;
    }
    if (!target->is_absolute()) target = at.parent_path() / *target;
    std::optional<fs::path> into = folders.canonical(target->parent_path());
    if (!into) return std::nullopt;
    steps.push_back(*into);
    at = *into / target->filename();
  }
  return std::nullopt;
}

}  // namespace

bool is_data_export(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::string_view kStart = "nirab-veri-", kEnd = ".json";
  return name.size() >= kStart.size() + kEnd.size() && name.starts_with(kStart) &&
         name.ends_with(kEnd);
}

bool is_covered_in_product(std::string_view relative) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t slash = std::min(relative.find('/', start), relative.size());
    std::string name(relative.substr(start, slash - start));
    start = slash + 1;
    if (name.empty() || name == ".") continue;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(std::move(name));
  }
  if (names.size() >= 2 && names[0] == "android" && names[1] == "key.properties") return true;
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.starts_with(kSigningFolderName) || is_data_export(name);
  });
}

std::vector<ShownFolder> toolchain_folders(const std::string& path_variable,
                                           const std::vector<fs::path>& hidden,
                                           const std::vector<fs::path>& secrets,
                                           const std::vector<fs::path>& containers) {
  auto lies_hidden = [&](const fs::path& path) {
    return std::any_of(hidden.begin(), hidden.end(),
                       [&](const fs::path& covered) { return path_is_within(path, covered); });
  };
  auto may_show = [&](const fs::path& folder) {
    for (const fs::path& secret : secrets)
      if (overlap(folder, secret)) return false;
    for (const fs::path& container : containers)
      if (path_is_within(container, folder)) return false;
    return true;
  };
  std::vector<fs::path> own;
  auto add = [&](const fs::path& folder) {
    if (!lies_hidden(folder) || !may_show(folder)) return;
    for (const fs::path& added : own)
      if (path_is_within(folder, added)) return;
    std::erase_if(own, [&](const fs::path& added) { return path_is_within(added, folder); });
    own.push_back(folder);
  };
  // A folder programs start from, and what they need beside it. Once is enough: what it added
  // stays covered, by itself or by a folder holding it.
  std::set<fs::path> shown_once;
  auto show = [&](const fs::path& folder) {
    if (!shown_once.insert(folder).second) return;
    if (std::optional<fs::path> modules = node_modules_holding(folder)) return add(*modules);
    add(folder);
    if (std::optional<fs::path> modules = node_modules_beside(folder)) add(*modules);
  };
  FolderResolver folders;
  std::vector<ShownFolder> linked;
  // Where it is shown matters not, only what: a link's path may lie in the runtime folder, as
  // fnm's do.
  auto add_linked = [&](const fs::path& at, const fs::path& source) {
    if (lies_hidden(at) && may_show(source)) linked.push_back({at, source});
  };

  std::vector<fs::path> seen;
  std::size_t start = 0;
  while (start <= path_variable.size()) {
    std::size_t colon = std::min(path_variable.find(':', start), path_variable.size());
    fs::path entry = path_variable.substr(start, colon - start);
    start = colon + 1;
    // A relative entry names a folder relative to wherever a program runs: nothing to show.
    if (!entry.is_absolute()) continue;
    std::optional<fs::path> folder = canonical_path(entry);
    if (!folder || !is_folder(*folder)) continue;
    // The programs are looked for at the path PATH names: where that passes through a link the
    // sandbox hides (fnm's per-shell `fnm_multishells/<id>`), the folder is shown there as well,
    // and beside it what its programs' relative links lead to.
    std::optional<fs::path> named = plain_path(entry);
    if (named && *named != *folder) {
      add_linked(*named, *folder);
      std::optional<fs::path> modules = node_modules_beside(*folder);
      if (modules && named->filename() == "bin")
        add_linked(named->parent_path() / "lib" / "node_modules", *modules);
    }
    if (std::find(seen.begin(), seen.end(), *folder) != seen.end()) continue;
    seen.push_back(*folder);
    show(*folder);
    // A program that is a link runs from where the link leads (~/.local/bin/claude into
    // ~/.local/share/claude/versions/), and each link on the way lies in a folder of its own
    // (~/.local/bin/npm to a node's bin/npm, and on into its lib/node_modules).
    DIR* listing = ::opendir(folder->c_str());
    if (!listing) continue;
    while (dirent* found = ::readdir(listing)) {
      if (found->d_type != DT_LNK && found->d_type != DT_UNKNOWN) continue;
      std::optional<std::vector<fs::path>> steps = link_steps(*folder / found->d_name, folders);
      if (!steps) continue;
      for (const fs::path& into : *steps)
        if (into != *folder) show(into);
    }
    ::closedir(listing);
  }

  std::vector<ShownFolder> shown;
  for (const fs::path& folder : own) shown.push_back({folder, folder});
  // A path already shown whole needs nothing more (its links are there), and no mount may be
  // made in a folder shown read-only.
  for (const ShownFolder& link : linked) {
    if (std::any_of(shown.begin(), shown.end(),
                    [&](const ShownFolder& other) { return path_is_within(link.at, other.at); }))
      continue;
    shown.push_back(link);
  }
  return shown;
}

shell::Result<SandboxView> sandbox_view(bool system_only) {
  std::optional<fs::path> home_name = home_folder();
  if (!home_name || home_name->empty())
    return shell::Error("the sandbox needs a home folder to hide");
  SandboxView view;
  view.home = canonical_or_lexical(*home_name);
  view.hidden = {"/tmp", view.home, "/run"};
  auto hide = [&](const fs::path& folder) {
    if (!is_folder(folder)) return;
    for (const fs::path& hidden : view.hidden)
      if (path_is_within(folder, hidden)) return;
    view.hidden.push_back(folder);
  };
  hide(canonical_or_lexical("/var/run"));
  // Made now if it is not there yet: a credential the founder stores while the run goes on
  // would otherwise appear in a folder no tmpfs covers.
  shell::Result<fs::path> app_data = app_data_dir();
  if (app_data.ok()) {
    std::error_code ignored;
    fs::create_directories(app_data.value(), ignored);
  }

  // The founder's settings, caches, data and state, and the agent's folder, wherever they are:
  // outside the home folder by a variable or by a link of the founder's (a cache on another
  // disk), each is hidden as a whole. The products' caches are shown again in it, each its own.
  std::vector<fs::path> config, data, personal;
  add_with_target(config, view.home / ".config");
  add_with_target(config, xdg_or("XDG_CONFIG_HOME", view.home / ".config"));
  add_with_target(data, view.home / ".local" / "share");
  add_with_target(data, xdg_or("XDG_DATA_HOME", view.home / ".local" / "share"));
  add_with_target(personal, view.home / ".cache");
  add_with_target(personal, cache_base(view.home));
  add_with_target(personal, view.home / ".local" / "state");
  add_with_target(personal, xdg_or("XDG_STATE_HOME", view.home / ".local" / "state"));
  const fs::path agent = xdg_or("CLAUDE_CONFIG_DIR", view.home / ".claude");
  add_with_target(personal, view.home / ".claude");
  add_with_target(personal, agent);
  for (const std::vector<fs::path>* folders : {&config, &data, &personal})
    for (const fs::path& folder : *folders)
      if (!holds_system_folder(folder)) hide(canonical_or_lexical(folder));
  view.secrets = home_secrets(view.home, config, data);
  if (!holds_system_folder(agent)) add_with_target(view.secrets, agent);
  // The other products stay hidden also where the projects folder is a link leading out of the
  // home folder.
  if (std::optional<fs::path> projects = projects_folder_for_guard()) {
    hide(*projects);
    view.secrets.push_back(*projects);
  }
  if (app_data.ok()) {
    fs::path folder = canonical_or_lexical(app_data.value());
    hide(folder);
    view.secrets.push_back(folder);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    fs::path folder = canonical_or_lexical(runtime);
    hide(folder);
    view.secrets.push_back(folder);
  }
  // The base may lead elsewhere by a link of the founder's own (a cache on another disk); the
  // application's folders in it are opened without following one (sandbox_cache.h).
  fs::path base = cache_base(view.home);
  std::error_code error;
  fs::create_directories(base, error);
  if (error) return shell::Error::from_errno(error.value());
  const fs::path ours = canonical_or_lexical(base) / setting_text("identifier");
  view.caches = ours / "sandbox";
  view.secrets.push_back(ours);

  if (system_only)
    if (DIR* root = ::opendir("/")) {
      std::vector<fs::path> others;
      while (dirent* found = ::readdir(root)) {
        const std::string_view name = found->d_name;
        if (name == "." || name == ".." ||
            std::find(std::begin(kSystemOnly), std::end(kSystemOnly), name) != std::end(kSystemOnly))
          continue;
        // A link at the top (/bin on a merged system) leads into a folder judged by its own name.
        if (is_plain(fs::path("/") / name, S_IFDIR)) others.push_back(fs::path("/") / name);
      }
      ::closedir(root);
      std::sort(others.begin(), others.end());
      view.hidden.insert(view.hidden.end(), others.begin(), others.end());
    }

  std::vector<fs::path> containers = {view.home};
  for (const std::vector<fs::path>* folders : {&config, &data, &personal})
    containers.insert(containers.end(), folders->begin(), folders->end());
  const char* path = std::getenv("PATH");
  view.toolchain = toolchain_folders(path ? path : "", view.hidden, view.secrets, containers);
  return view;
}

std::vector<std::string> sandbox_arguments(const SandboxLine& line, const std::string& program,
                                           const std::vector<std::string>& args) {
  // Running as root, bwrap keeps the capabilities of the user namespace it makes; dropped, the
  // run can neither unmount what hides the home folder nor remount the rest writable.
  std::vector<std::string> out = {"--unshare-user", "--disable-userns", "--cap-drop", "ALL",
                                  "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                                  "--unshare-cgroup-try"};
  if (line.own_network) out.push_back("--unshare-net");
  // A session of its own keeps the run from typing into the terminal the application was
  // started from (TIOCSTI).
  out.insert(out.end(), {"--new-session", "--die-with-parent", "--ro-bind", "/", "/", "--dev",
                         "/dev", "--proc", "/proc"});
  for (const SandboxMount& mount : line.mounts) {
    const std::string at = mount.at.string();
    switch (mount.kind) {
      case SandboxMount::Kind::Tmpfs:
        out.insert(out.end(), {"--tmpfs", at});
        break;
      case SandboxMount::Kind::Bind:
        out.insert(out.end(), {mount.writable ? "--bind" : "--ro-bind", mount.source.string(), at});
        break;
      case SandboxMount::Kind::BindFd:
        out.insert(out.end(),
                   {mount.writable ? "--bind-fd" : "--ro-bind-fd", std::to_string(mount.fd), at});
        break;
      case SandboxMount::Kind::Data:
        out.insert(out.end(), {"--ro-bind-data", std::to_string(mount.fd), at});
        break;
      case SandboxMount::Kind::Folder:
        out.insert(out.end(), {"--dir", at});
        break;
    }
  }
  if (line.seccomp_fd >= 0) out.insert(out.end(), {"--seccomp", std::to_string(line.seccomp_fd)});
  if (line.info_fd >= 0) out.insert(out.end(), {"--info-fd", std::to_string(line.info_fd)});
  out.insert(out.end(), {"--chdir", line.start.string(), "--", line.init.string(),
                         std::to_string(line.status_fd), std::to_string(line.hold_fd)});
  if (line.listen_fd >= 0)
    out.push_back("--listen=" + std::to_string(line.listen_port) + "," +
                  std::to_string(line.listen_fd));
  for (const auto& [port, fd] : line.proxy_listens)
    out.push_back("--listen=" + std::to_string(port) + "," + std::to_string(fd));
  out.push_back(program);
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

SigningCovers signing_covers(const fs::path& product) {
  SigningCovers covers;
  const fs::path signing = product / "nirab-signing";
  if (is_plain(signing, S_IFDIR)) covers.folders.push_back(signing);
  else if (is_plain(signing, S_IFREG)) covers.files.push_back(signing);
  if (is_plain(product / "android", S_IFDIR) && is_plain(product / "android" / "key.properties", S_IFREG))
    covers.files.push_back(product / "android" / "key.properties");
  std::vector<fs::path> exports, aside_folders, aside_files;
  if (DIR* listing = ::opendir(product.c_str())) {
    while (dirent* found = ::readdir(listing)) {
      const std::string_view name = found->d_name;
      const fs::path entry = product / found->d_name;
      if (is_data_export(found->d_name) && is_plain(entry, S_IFREG)) exports.push_back(entry);
      // What was moved aside from the signing folder's place may be a real key of the founder's
      // (one an earlier version made before it kept a record of its folder).
      if (!name.starts_with(kSigningSetAsideName)) continue;
      if (is_plain(entry, S_IFDIR)) aside_folders.push_back(entry);
      else if (is_plain(entry, S_IFREG)) aside_files.push_back(entry);
    }
    ::closedir(listing);
  }
  for (std::vector<fs::path>* list : {&exports, &aside_folders, &aside_files})
    std::sort(list->begin(), list->end());
  covers.folders.insert(covers.folders.end(), aside_folders.begin(), aside_folders.end());
  covers.files.insert(covers.files.end(), aside_files.begin(), aside_files.end());
  covers.files.insert(covers.files.end(), exports.begin(), exports.end());
  return covers;
}

std::string absolute_path_folders(std::string_view path) {
  std::string kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = std::min(path.find(':', start), path.size());
    std::string_view folder = path.substr(start, colon - start);
    start = colon + 1;
    if (folder.empty() || folder.front() != '/') continue;
    if (!kept.empty()) kept += ':';
    kept += folder;
  }
  return kept.empty() ? "/usr/bin:/bin" : kept;
}

std::vector<std::string> sandbox_environment(
    const std::vector<std::string>& application,
    const std::optional<std::map<std::string, std::string>>& requested,
    const SandboxEnvFacts& facts) {
  std::vector<std::string> env;
  auto set = [&](std::string_view name, const std::string& value) { set_entry(env, name, value); };
  for (const std::string& entry : application) {
    std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    std::string_view name(entry.data(), equals);
    bool kept = name == "PATH" || name == "LANG" || name == "LANGUAGE" || name == "TZ" ||
                name == "TERM" || name.starts_with("LC_") ||
                std::find(facts.passed.begin(), facts.passed.end(), name) != facts.passed.end() ||
                (facts.network &&
                 std::find(std::begin(kProxyNames), std::end(kProxyNames), name) !=
                     std::end(kProxyNames) &&
                 !credentialed_proxy(std::string_view(entry).substr(equals + 1)));
    if (!kept) continue;
    std::string value = entry.substr(equals + 1);
    set(name, name == "PATH" ? absolute_path_folders(value) : value);
  }
  set("HOME", facts.home);
  set("npm_config_cache", facts.cache + "/npm");
  if (facts.gradle) set("GRADLE_USER_HOME", facts.cache + "/gradle");
  for (const auto& [name, value] : facts.set) set(name, value);
  if (!facts.marker.empty()) set(kRunMarkerName, facts.marker);
  if (requested)
    for (const auto& [name, value] : *requested)
      // A name holding '=' would set a different variable than the one that passed the filter.
      if (is_allowed_child_env(name) && name.find('=') == std::string::npos) set(name, value);
  return env;
}

void keep_loopback_off_proxies(std::vector<std::string>& env) {
  auto value = [&](std::string_view name) -> const std::string* {
    for (const std::string& entry : env)
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
          entry[name.size()] == '=')
        return &entry;
    return nullptr;
  };
  bool proxied = false;
  for (std::string_view name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    if (const std::string* entry = value(name); entry && entry->size() > name.size() + 1)
      proxied = true;
  if (!proxied) return;
  constexpr std::string_view kLoopback[] = {"127.0.0.1", "localhost", "::1"};
  for (std::string_view name : {"NO_PROXY", "no_proxy"}) {
    const std::string* entry = value(name);
    std::string kept = entry ? entry->substr(name.size() + 1) : std::string();
    // Each entry once: the window's own list often names the loopback already.
    std::string joined;
    std::set<std::string> seen;  // in lower case: names are compared so
    auto add = [&](std::string_view item) {
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      std::string lowered(item);
      for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (item.empty() || !seen.insert(lowered).second) return;
      joined += (joined.empty() ? "" : ",") + std::string(item);
    };
    for (std::size_t start = 0; start <= kept.size();) {
      std::size_t comma = std::min(kept.find(',', start), kept.size());
      add(std::string_view(kept).substr(start, comma - start));
      start = comma + 1;
    }
    for (std::string_view loopback : kLoopback) add(loopback);
    set_entry(env, name, joined);
  }
}

std::string sandbox_program() { return setting_text("sandboxProgram"); }

std::string sandbox_network_program() { return setting_text("sandboxNetworkProgram"); }

nlohmann::json probe_sandbox(const std::string& program) {
  // "missing": no program to make it; "refused": the system refuses it the namespaces. What
  // would remove the risk differs: installing the program, or allowing the namespaces.
  auto unavailable = [](const std::string& reason, const char* kind = "missing") {
    return nlohmann::json{{"available", false}, {"kind", kind}, {"reason", reason}};
  };
  auto doubtful = [](const std::string& problem) {
    return nlohmann::json{{"available", true}, {"problem", problem}};
  };
  if (program.empty()) return unavailable("no sandbox program is set");
  // The namespaces every run has, over the machine's own files, nothing of a product or a cache.
  shell::SpawnOptions command;
  command.program = program;
  command.args = {"--unshare-user", "--disable-userns", "--cap-drop", "ALL", "--unshare-pid",
                  "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try", "--unshare-net",
                  "--new-session", "--die-with-parent", "--ro-bind", "/", "/", "--dev", "/dev",
                  "--proc", "/proc", "--tmpfs", "/tmp", "--tmpfs", "/run", "--chdir", "/",
                  "--", "true"};
  const char* path = std::getenv("PATH");
  command.env = std::vector<std::string>{std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
  command.in = shell::Stdio::Null;
  shell::Result<BoundedRun> ran =
      run_bounded(command, std::chrono::steady_clock::now() + kSandboxProbeLimit);
  if (!ran.ok()) return unavailable(program + " cannot be started: " + ran.error().text());
  const shell::Result<RawOutput>& output = ran->output;
  const int code = ran->code;
  if (!output.ok()) return doubtful("the probe's output could not be read: " + output.error().text());
  if (output->timed_out)
    return doubtful("the sandbox did not start within " +
                    std::to_string(kSandboxProbeLimit.count()) + " s");
  if (code == 0) return nlohmann::json{{"available", true}};
  // bwrap's own one-line complaint ("bwrap: No permissions to create new namespace ..."), cut
  // before it is made valid text, so a character cut in two shows as one replacement.
  std::string first_line = output->err.substr(0, output->err.find('\n'));
  if (first_line.size() > 300) first_line.resize(300);
  std::string said = shell::utf8_lossy(first_line);
  std::string what = program + " failed (exit code " + std::to_string(code) + ")" +
                     (said.empty() ? "" : ": " + said);
  for (std::string_view refusal : kRefusals)
    if (said.find(refusal) != std::string::npos) return unavailable(what, "refused");
  return doubtful(what);
}

nlohmann::json sandbox_status() {
  // Set once: whether the system lets bwrap make its namespaces does not change while the
  // application runs.
  static std::atomic<bool> available{false};
  if (available) return nlohmann::json{{"available", true}};
  nlohmann::json answer = probe_sandbox(sandbox_program());
  if (answer == nlohmann::json{{"available", true}}) available = true;
  return answer;
}

}  // namespace nirab
