#pragma once

// Runs of the product's own code (installs, builds, tests, previews) inside bubblewrap. Code the
// agent wrote, or that a background heal wrote after quoting text anyone on the internet can
// send, must not reach the rest of the machine:
// - the product folder is the one writable place, besides a private /tmp and the sandbox's own
//   cache folder; everything else is read-only;
// - the home folder's contents are hidden (keys, the agent's and git's and npm's settings, the
//   other products), and so are the application's data folder (the credential files) and the
//   session's runtime folder (session bus, keyring and agent sockets); the toolchain folders on
//   PATH that lie in the home folder are shown again, read-only;
// - the run has process-ID, IPC, host-name and cgroup namespaces of its own, in a user namespace
//   that holds no capability and may start no further one: nothing it starts outlives it, nor
//   the application when that ends however it ends;
// - without network it has a network namespace of its own as well, with only its own loopback.
// With network it shares the machine's network: what listens on loopback, and abstract sockets
// (an X display's among them), stay reachable; a preview's dev server must be reachable from the
// window.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/gobject.h"
#include "shell/result.h"
#include "shell/spawn.h"

namespace nirab {

struct Sandbox {
  bool network = false;
};

// What a sandboxed run hides and shows, read from the environment (HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR, PATH) at the moment of the call. Paths are canonical where
// they exist.
struct SandboxView {
  // Each becomes an empty tmpfs, in this order: /tmp, the home folder, the data folder and the
  // runtime folder (the latter two when they exist outside what is hidden before them).
  std::vector<std::filesystem::path> hidden;
  // Folders of the home folder shown again read-only, each at its own path.
  std::vector<std::filesystem::path> toolchain;
  // The one writable folder besides the product's: npm's cache lives there.
  std::filesystem::path cache;
};

// Fails without a home folder, since there would be nothing to hide it from.
shell::Result<SandboxView> sandbox_view();

// The toolchain folders to show again for `path_variable` (PATH's value): each of its folders
// that lies in `home` (canonical), and, for one named `bin`, the folder that holds it (where a
// runtime keeps its libraries: nvm's `lib/node_modules/npm` beside `bin/npm`), unless that is
// the home folder itself. None of them is, holds or lies in one of `protected_paths` (the
// projects folder, the data folder, the home folder's secrets).
std::vector<std::filesystem::path> toolchain_folders(
    const std::string& path_variable, const std::filesystem::path& home,
    const std::vector<std::filesystem::path>& protected_paths);

// The bwrap arguments that run `program` with `args` in `view`: the folder at descriptor
// `product_fd` bound writable at `product` (which is the run's working folder), or, without a
// product, a start in the cache folder; the cache folder at descriptor `cache_fd`.
struct SandboxFolders {
  std::optional<std::filesystem::path> product;
  int product_fd = -1;
  int cache_fd = -1;
};
std::vector<std::string> sandbox_arguments(const SandboxView& view, const Sandbox& sandbox,
                                           const SandboxFolders& folders,
                                           const std::string& program,
                                           const std::vector<std::string>& args);

// The sandbox's cache folder, created (0700) and opened without following a link at any step, so
// that what is bound writable is this folder and no other one a link was put in its place for.
shell::Result<shell::UniqueFd> open_sandbox_cache(const std::filesystem::path& cache);

// Turns `command`, as a runner built it (program, arguments, environment, streams), into the same
// run inside the sandbox started by `sandbox_program`, in the product folder the working-folder
// guard opened (`product`, at its canonical path `product_path`), or without one (the probe).
// Answers the cache folder's descriptor, which the spawn borrows: keep it open until then.
shell::Result<shell::UniqueFd> enter_sandbox(shell::SpawnOptions& command, const Sandbox& sandbox,
                                             const std::string& sandbox_program,
                                             const shell::UniqueFd* product,
                                             const std::filesystem::path* product_path);

// The program that makes the sandbox: the setting `sandboxProgram`.
std::string sandbox_program();

// Whether a sandbox can be made here: the composition of a run without network starts `true`
// within `kSandboxProbeLimit`. {"available":true}, or {"available":false,"reason":...} with a
// short English text of what failed.
nlohmann::json sandbox_status(const std::string& sandbox_program);

}  // namespace nirab
