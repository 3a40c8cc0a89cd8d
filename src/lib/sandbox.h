#pragma once

// Every run whose working folder lies in the projects folder runs inside bubblewrap, whoever
// asked for it: the product's own scripts, the coding agent with its tools and hooks, git. A
// product folder is outside input (code the agent wrote, perhaps led by text anyone on the
// internet can send), so nothing that reads it may reach the rest of the machine:
// - the product folder is the one writable place, besides a private /tmp, home and /run (all
//   empty) and the product's own cache folder (for a run nobody watches, an empty one in its
//   place that goes with the run); everything else is read-only;
// - the home folder's contents are hidden (keys, the agent's and git's and npm's settings, the
//   other products), and so are the application's data folder (the credential files), the
//   session's runtime folder and /run (bus, keyring, container engine and agent sockets), and
//   the founder's configuration, cache, data, state and agent folders wherever they lie; the
//   folders that hold the programs on PATH are shown again, read-only, wherever they lie hidden;
// - the product's signing files and data exports are covered; the signing folder is made first
//   (signing_folder.h), so it is covered from every run's start; only the application's own
//   signing steps see it, and nothing else of the product;
// - the run has process-ID, IPC, host-name, cgroup and network namespaces of its own, in a user
//   namespace that holds no capability and may start no further one: nothing it starts outlives
//   it, nor the application when that ends however it ends;
// - a seccomp filter refuses it every socket family but IPv4, IPv6 and netlink (no Unix socket,
//   so no path socket outside and no abstract one; no vsock; a run without network may be let
//   make Unix sockets of its own: `Sandbox::unix_sockets`, and then sees of the root folder only
//   the system's own folders and its program's) and the kernel's keyrings;
// - its standard input is its own pipe or /dev/null, never the application's;
// - its network is user-mode networking to the outside (sandbox_network.h), or none at all;
// - its environment is cleared but for a short list (`sandbox_environment`).
// A run without a working folder (a version probe, the opener) runs outside as before.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace nirab {

// Which key the agent's AI requests need, kept outside the sandbox by its relay (ai_relay.h).
enum class AiKey { None, Service, OwnKey };

// What the page may choose within the sandbox; it can never leave it.
struct Sandbox {
  // False: no network at all, only the sandbox's own loopback.
  bool network = true;
  // Nobody watches the run (a background heal): where no sandbox can be made it is refused
  // instead of running outside, and what it writes in the product's cache goes with it.
  bool unattended = false;
  // The Android packaging's builds see the Android SDK and the Java installation, and keep
  // Gradle's files in the product's cache; the signing files stay covered for them too.
  bool android = false;
  // The application's own steps on the upload key (keytool, jarsigner): no network, the Java
  // installation, and of the product only its `nirab-signing` folder. No program of the product
  // runs there.
  bool signing = false;
  // With `signing`: in place of the signing folder, the folder of this name that was moved aside
  // from it and waits for the founder (signing_folder.h), read-only, for keytool to tell its key.
  std::string signing_aside;
  // The agent run of a founder who uses the agent's own login sees that login: its credentials
  // file and the ANTHROPIC_* variables the application was started with.
  bool agent_login = false;
  // Unix sockets are allowed, for a program whose start needs one of its own (Chromium's
  // profile lock): only with no network, whose namespace of its own keeps every abstract socket
  // of this machine out of reach, while the hidden folders hold the path ones: such a run sees
  // of the root folder only the system's own folders (`sandbox_view`), PATH's programs and the
  // folder of the program it runs.
  bool unix_sockets = false;
  // The agent run whose AI requests go through the application's relay with this key: the run
  // is told the relay's address inside and a key of its own, never the real one.
  AiKey relay = AiKey::None;
  // A run without network whose loopback port of this number leads to the same port of this
  // machine's loopback (port_forward.h), and no other port: a browser showing the preview. 0: none.
  int forward_port = 0;
};

// A folder shown again read-only inside: `source` at `at`, its own path or the path a link on
// PATH gives it.
struct ShownFolder {
  std::filesystem::path at;
  std::filesystem::path source;
  bool operator==(const ShownFolder&) const = default;
};

// What every sandboxed run hides and shows, read from the environment (HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, CLAUDE_CONFIG_DIR, XDG_RUNTIME_DIR, PATH) at
// the moment of the call. Paths are canonical where they exist.
struct SandboxView {
  std::filesystem::path home;
  // Each becomes an empty tmpfs, in this order: /tmp, the home folder, /run (and where /var/run
  // leads when that is another folder), the configuration, data, cache and state folders and the
  // agent's (where each is or leads to, unless it holds a folder of the system's), the projects
  // folder, the data folder and the runtime folder (each when it exists outside what is hidden
  // before it).
  std::vector<std::filesystem::path> hidden;
  // The folders that hold the programs on PATH, shown again read-only.
  std::vector<ShownFolder> toolchain;
  // What no run may see, whatever PATH says: the secrets of the home folder, the agent's folder,
  // the projects, data, runtime and cache folders of the application.
  std::vector<std::filesystem::path> secrets;
  // Where the products' caches are made: <cache>/<identifier>/sandbox.
  std::filesystem::path caches;
};

// Fails without a home folder, since there would be nothing to hide it from. `system_only` (a
// run allowed Unix sockets): every folder at the top of the file system but the system's own
// (/usr, /etc, /bin, /sbin, the /lib ones, /dev, /proc, /sys, /tmp and /run; and /root, closed to
// all but root, whose home it is) is hidden as well,
// after the rest, so none of this machine's socket files in them (/var/tmp, /srv, /opt, /mnt,
// /media) is there; the toolchain is then shown again from them too.
shell::Result<SandboxView> sandbox_view(bool system_only = false);

// The folders to show again for `path_variable` (PATH's value) when `hidden` are hidden, each
// where it lies in a hidden folder. For each absolute PATH entry:
// - the folder itself and, for a folder named `bin`, only what its programs need beside it to
//   start: a node installation's `lib/node_modules` (npm's and the global packages' code), never
//   the folder that holds it (~/.cargo, with its credentials);
// - for each program in it that is a link, the folder each step of the link leads into, judged
//   the same way; a folder within a `lib/node_modules` brings that `lib/node_modules` whole;
// - where the entry's own path passes through a link (fnm's per-shell folder), the folder again
//   at that path, and beside it its `lib/node_modules`, where its programs' relative links lead.
// Own paths come first, then the paths of links, none in a folder already shown. Never one that
// is, holds or lies in one of `secrets`, nor one that is or holds one of `containers` (the home
// folder itself, ~/.config, ~/.local/share and the like, below which a toolchain may lie).
std::vector<ShownFolder> toolchain_folders(
    const std::string& path_variable, const std::vector<std::filesystem::path>& hidden,
    const std::vector<std::filesystem::path>& secrets,
    const std::vector<std::filesystem::path>& containers);

// One step of the sandbox's file system, applied in order.
struct SandboxMount {
  enum class Kind {
    Tmpfs,     // an empty tmpfs at `at`
    Bind,      // `source` at `at`
    BindFd,    // the file or folder open at descriptor `fd` at `at`
    Data,      // a read-only file at `at` holding what descriptor `fd` holds
    Folder,    // an empty folder at `at` (where a later step needs one)
  };
  Kind kind;
  std::filesystem::path at;
  bool writable = false;
  std::filesystem::path source;
  int fd = -1;
  bool operator==(const SandboxMount&) const = default;
};

// The whole bwrap command line of one run, as `sandbox_arguments` writes it.
struct SandboxLine {
  // A network namespace of its own: off only where a test build keeps the machine's network.
  bool own_network = true;
  std::vector<SandboxMount> mounts;
  int seccomp_fd = -1;
  // bwrap writes the sandbox's process id to `info_fd`, where the network is given to it from
  // outside. -1: no such step.
  int info_fd = -1;
  std::filesystem::path start;  // the working folder inside
  std::filesystem::path init;   // nirab-sandbox-init, as mounted
  int status_fd = -1;           // where it reports (its first argument)
  int hold_fd = -1;             // what lets the program go, and later stops it (its second)
  // Where init hands over the relay's listening socket on the sandbox's loopback at
  // `listen_port`. -1: no such socket.
  int listen_fd = -1;
  int listen_port = 0;
  // Further listening sockets init hands over the same way, after that one: the proxies'
  // (proxy_forward.h), each {port, descriptor}.
  std::vector<std::pair<int, int>> proxy_listens;
};

// bwrap's arguments for `line`, then `program` with `args` under the init program.
std::vector<std::string> sandbox_arguments(const SandboxLine& line, const std::string& program,
                                           const std::vector<std::string>& args);

// The signing files and data exports at the top of `product` as they are there now: the folder
// `nirab-signing`, what was moved aside from its place (`nirab-signing-set-aside*`), and the
// files `android/key.properties` and `nirab-veri-*.json` (any letter case). Links are left out:
// what they lead to is either hidden or no secret of the product.
struct SigningCovers {
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> files;
};
SigningCovers signing_covers(const std::filesystem::path& product);

// Whether `name` is a data export's: nirab-veri-*.json, any letter case.
bool is_data_export(std::string name);

// Whether `relative` (a path below a product folder, names separated by '/') lies at or under a
// name `signing_covers` covers: a name beginning "nirab-signing" (the signing folder and what was
// moved aside from its place), `android/key.properties` or a data export's. Any depth and any
// letter case count, so a copy moved into a subfolder is still covered: the application's own
// file work on a product's behalf leaves all of them alone, a little more than a run cannot see
// and never less.
bool is_covered_in_product(std::string_view relative);

// What of the application's own the sandboxed program's environment holds.
struct SandboxEnvFacts {
  std::string home;
  std::string cache;                 // the product's cache folder
  std::string marker;                // NIRAB_RUN's value; empty: none
  bool gradle = false;               // GRADLE_USER_HOME in the cache (the Android builds' Gradle)
  bool network = false;              // the proxy variables without credentials pass (`kProxyNames`)
  std::vector<std::string> passed;   // further names of `application` passed as they are
  std::vector<std::pair<std::string, std::string>> set;  // further variables set
};

// PATH's absolute folders, in their order: an empty or relative entry names a folder relative to
// wherever a program is looked for, which in a product folder is the product's own (its
// `node_modules/.bin`, or a quoted "~/bin" that no shell expanded), so a run asked for `grep`
// would start the product's program of that name. None left: the system's "/usr/bin:/bin".
std::string absolute_path_folders(std::string_view path);

// The proxy variables a run with network is given as the application has them, but for one
// whose address holds credentials: that one is served by the application instead
// (proxy_forward.h). A proxy on this machine's own loopback is not reached from the sandbox's
// network.
inline constexpr std::string_view kProxyNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                                   "http_proxy",  "NO_PROXY",    "no_proxy"};

// The sandboxed program's whole environment: of `application` only PATH, LANG, LANGUAGE, LC_*,
// TZ and TERM (and `facts.passed`, and for a run with network `kProxyNames`); HOME, npm's cache
// (and Gradle's), `facts.set` and the run marker from `facts`; then the requested variables that
// pass `is_allowed_child_env`. PATH keeps only its absolute folders (`absolute_path_folders`).
std::vector<std::string> sandbox_environment(
    const std::vector<std::string>& application,
    const std::optional<std::map<std::string, std::string>>& requested,
    const SandboxEnvFacts& facts);

// The addresses the sandbox's own loopback serves (the agent's relay, a forwarded port, the
// proxy that adds the founder's credentials) are reached directly: where `env` names a proxy,
// NO_PROXY and no_proxy get the loopback added, or a run's tools would send them to the proxy,
// which reaches its own machine's loopback instead. Each entry stands in them once.
void keep_loopback_off_proxies(std::vector<std::string>& env);

// The program that makes the sandbox (setting `sandboxProgram`) and the one that gives it its
// network (setting `sandboxNetworkProgram`).
std::string sandbox_program();
std::string sandbox_network_program();

// Whether `program` can make a sandbox here, by starting `true` in a sandbox made of nothing a
// run can write, within `kSandboxProbeLimit`. No sandbox means only that the program cannot be
// started ("kind":"missing") or that it says the system refuses the namespaces ("kind":"refused"):
// {"available":false,"kind":...,"reason":...}.
// Anything else is {"available":true}, with "problem" saying what went wrong when the probe did
// not end well: each run's sandbox is then tried, and a run whose sandbox cannot be made fails
// with its own clear message, so that no load on the machine and nothing a product can write
// sends a run out of the sandbox.
nlohmann::json probe_sandbox(const std::string& program);

// `probe_sandbox` of `sandbox_program()`, a clean yes kept for the session; anything else is
// asked again next time.
nlohmann::json sandbox_status();

}  // namespace nirab
