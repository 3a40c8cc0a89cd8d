/*
 * Finds the home folder from the environment, joins the projects folder onto it, and supplies
 * canonical paths and a component-wise containment test. Guards compare paths only after both are
 * made canonical.
 */
#include "lib/projects_folder.h"

#include <cstdlib>

#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME")) return fs::path(home);
  if (const char* profile = std::getenv("USERPROFILE")) return fs::path(profile);
  return std::nullopt;
}

std::optional<fs::path> projects_folder() {
  std::optional<fs::path> home = home_folder();
  if (!home) return std::nullopt;
  return *home / "NirabProjects";
}

std::optional<fs::path> projects_folder_for_guard() {
  std::optional<fs::path> folder = projects_folder();
  if (!folder) return std::nullopt;
  // A folder that does not exist yet cannot be made canonical, so the joined path is returned as
  // it is.
  if (std::optional<fs::path> canonical = canonical_path(*folder)) return canonical;
  return folder;
}

// Example: folder "/h/P/" yields "/", "h", "P" and an empty last part. Then "/h/P/a" is within it,
// while "/h" runs out of parts first and is not.
bool path_is_within(const fs::path& path, const fs::path& folder) {
  auto it = path.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++it) {
    // A trailing separator shows up as an empty last component; it adds nothing.
    if (part->empty() && std::next(part) == folder.end()) break;
    if (it == path.end() || *it != *part) return false;
  }
  return true;
}

std::optional<fs::path> canonical_path(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

std::string path_text(const fs::path& path) { return shell::utf8_lossy(path.native()); }

}  // namespace nirab
