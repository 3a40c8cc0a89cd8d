#pragma once

// setup_app, the start-up hook: runs once on the main thread when the event loop is ready and the
// main window exists. It puts the node runtime of the resource folder first on PATH, records the
// web-edit proxy script, registers the application's URL schemes with the desktop and starts the
// web-edit server. Each step may fail on its own; the program always goes on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app.h"

namespace nirab {

void setup_app(shell::App& app);

// What the hook found, for the commands that report it. Both are set before the page's first
// command is served (the hook runs on the thread that serves them) and never change afterwards.
std::optional<std::filesystem::path> proxy_script_path();
std::optional<std::uint16_t> edit_server_port();

// The `bin` folder of the first node runtime of the resource folder: resources/node, then node.
std::optional<std::filesystem::path> find_node_bin_dir(const std::filesystem::path& resource_dir);

// resources/nirab-proxy.mjs, then nirab-proxy.mjs.
std::optional<std::filesystem::path> find_proxy_script(const std::filesystem::path& resource_dir);

// PATH with `bin` as its first entry, or nothing when PATH must stay as it is: `bin` is already
// an entry (compared component by component), or it holds ":" and cannot be an entry at all.
// `path` is PATH's raw value, nothing when it is unset.
std::optional<std::string> path_with_bin_first(const std::optional<std::string>& path,
                                               const std::filesystem::path& bin);

}  // namespace nirab
