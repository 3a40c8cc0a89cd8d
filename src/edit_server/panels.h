#pragma once

// The panel registry: which product folder each reporter panel was opened for, so a note from an
// old browser tab cannot reach another product. It keeps the 16 newest panels of this run.

#include <cstddef>
#include <optional>
#include <string>

namespace nirab::edit_server {

constexpr std::size_t kPanelLimit = 16;

// Registers `project_dir` exactly as given (it is compared with the open product later, by the
// workspace) and answers the new panel id; nothing when no random id can be made.
std::optional<std::string> open_panel(const std::string& project_dir);

// The product folder of the oldest registered panel whose id equals `panel_id` exactly.
std::optional<std::string> panel_project(const std::string& panel_id);

}  // namespace nirab::edit_server
