#pragma once

// The web-edit commands: registering a reporter panel for a product folder, answering a note,
// and the two values the preview launcher needs to start the web-edit proxy.

#include <cstdint>
#include <optional>
#include <string>

namespace nirab {

// A new panel id for `project_dir` (stored as given), or nothing when no random id can be made.
std::optional<std::string> web_edit_open(const std::string& project_dir);

// Hands the workspace's verdict to the note `id` is waiting for; an id that is not pending is
// ignored.
void web_edit_ack(const std::string& id, const std::string& status);

// The web-edit server's port, or nothing when it did not start.
std::optional<std::uint16_t> web_edit_port();

// The proxy script's path as text (invalid UTF-8 replaced by U+FFFD), or nothing without one.
std::optional<std::string> web_proxy_script_path();

}  // namespace nirab
