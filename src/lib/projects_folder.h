#pragma once

// The projects-folder rule every guarded command shares: home is HOME, else USERPROFILE, read at
// every call; the projects folder is home/NirabProjects; a path is inside when its canonical form
// begins with every component of the folder's canonical form (the folder itself counts).

#include <filesystem>
#include <optional>
#include <string>

#include "shell/result.h"

namespace nirab {

std::optional<std::filesystem::path> home_folder();

// home/NirabProjects, or nothing without a home folder. Not created.
std::optional<std::filesystem::path> projects_folder();

// The canonical projects folder, or the joined path where it cannot be made canonical.
std::optional<std::filesystem::path> projects_folder_for_guard();

// Component-wise prefix test on paths already canonical.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// Canonical form (absolute, links resolved, "." and ".." gone), or nothing when the path does not
// exist or a component cannot be reached.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Bytes of a path as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace nirab
