#pragma once

// Whether the programs a product's runs need can be started inside the sandbox. The sandbox shows
// again, read-only, the folders that hold the programs on PATH; one that lies where nothing may be
// shown (inside a folder of secrets) stays hidden, and then every build's tests and the preview
// would fail inside as if the product were at fault. The founder is told beforehand instead.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nirab {

// How long each program's `--version` may take inside; node answers in about 50 ms here.
inline constexpr std::chrono::seconds kSandboxToolLimit{15};

// The programs every product's runs start: the runtime, its package manager, the coding agent.
inline const std::vector<std::string> kSandboxTools = {"node", "npm", "claude"};

// Where `name` is found on `path_variable` (PATH's value) outside: the first absolute entry that
// holds an executable file of that name.
std::optional<std::filesystem::path> program_on_path(const std::string& name,
                                                     const std::string& path_variable);

// A program found outside that cannot be started inside.
struct HiddenProgram {
  std::string program;
  std::filesystem::path path;
  std::string reason;
  bool operator==(const HiddenProgram&) const = default;
};

// What the programs' starts inside showed: the programs that cannot start there, and why none
// could be asked at all when the sandbox of a start could not be made (twice over, bwrap's
// set-up failing on a loaded machine): such a program is not known to be hidden.
struct SandboxToolsCheck {
  std::vector<HiddenProgram> hidden;
  std::optional<std::string> unchecked;
  bool operator==(const SandboxToolsCheck&) const = default;
};

// Each of `names` found on this machine's PATH, started with `--version` in the sandbox of a run
// in the projects folder (no network). Hidden: the program could not be started in a sandbox
// that stood, or it ended with 126 or 127 (the shell's and the loader's words for "cannot run",
// a library in a hidden folder). A program not on PATH at all is no matter of the sandbox, nor
// one that ran and failed otherwise or took too long on a busy machine.
SandboxToolsCheck programs_hidden_by_sandbox(const std::vector<std::string>& names);

// A proxy variable of `environment` ("NAME=value" entries) that names this machine's own loopback
// (localhost, 127.0.0.0/8, ::1, 0.0.0.0, in any spelling the resolver reads: `names_loopback`):
// the sandbox's network cannot reach it, so the runs
// that have network get nowhere through it. `address` is its host and port, without credentials.
// A plain http proxy whose address holds credentials is not one: the application serves it to
// the runs from outside (proxy_forward.h).
struct LoopbackProxy {
  std::string variable;
  std::string address;
  bool operator==(const LoopbackProxy&) const = default;
};
std::optional<LoopbackProxy> loopback_proxy(const std::vector<std::string>& environment);

// The page's `sandbox_status`: `sandbox_status()`, with "hidden" (a list of {program, path,
// reason}) where the sandbox works but hides programs of `kSandboxTools`, "unchecked" (the start
// failure's text) where the sandbox of such a check could not be made, and "loopbackProxy"
// ({variable, address}) where the application's proxy is on this machine's loopback.
nlohmann::json sandbox_status_with_tools();

}  // namespace nirab
