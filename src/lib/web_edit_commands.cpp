/*
 * Forwards each web-edit command to the edit server's panel and pending-note calls or to the
 * setup's port and proxy-script lookups, holding no state of its own.
 */
#include "lib/web_edit_commands.h"

#include "edit_server/panels.h"
#include "edit_server/pending.h"
#include "lib/projects_folder.h"
#include "lib/setup.h"

namespace nirab {

std::optional<std::string> web_edit_open(const std::string& project_dir) {
  return edit_server::open_panel(project_dir);
}

void web_edit_ack(const std::string& id, const std::string& status) {
  edit_server::acknowledge(id, status);
}

std::optional<std::uint16_t> web_edit_port() { return edit_server_port(); }

std::optional<std::string> web_proxy_script_path() {
  std::optional<std::filesystem::path> path = proxy_script_path();
  // With no proxy script the answer is nothing, never an empty path text.
  if (!path) return std::nullopt;
  return path_text(*path);
}

}  // namespace nirab
