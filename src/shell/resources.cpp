/*
 * Finds the folder that holds a packaged program's resource files, starting from the program's own
 * path. The APPIMAGE and APPDIR variables are read from the process environment. The program
 * counts as running from an AppImage only when its resolved path lies inside APPDIR. If it does
 * not, the installed <prefix>/lib/<name> layout is tried, and then the program's own folder.
 */
#include "shell/resources.h"

#include <cstdlib>

namespace shell {

namespace fs = std::filesystem;

namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Compares the two paths one component at a time, so "/opt/app2" is not within "/opt/app". A path
// equal to the folder counts as within it.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last component of a folder spelled with a slash
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

AppImageEnvironment AppImageEnvironment::from_process() {
  return {env_text("APPIMAGE"), env_text("APPDIR")};
}

bool runs_from_appimage(const fs::path& executable, const AppImageEnvironment& environment) {
  if (environment.appimage.empty() || environment.appdir.empty() || executable.empty())
    return false;
  std::error_code error;
  fs::path appdir = fs::canonical(environment.appdir, error);
  if (error) return false;
  // weakly_canonical still resolves when the trailing part of the path does not exist, but
  // canonical on APPDIR needs that folder to exist, or the answer is false.
  fs::path program = fs::weakly_canonical(executable, error);
  if (error) return false;
  return is_within(program, appdir);
}

std::optional<fs::path> resource_dir_for(const fs::path& executable, const std::string& name,
                                         const AppImageEnvironment& environment) {
  if (executable.empty() || !executable.has_parent_path()) return std::nullopt;
  if (runs_from_appimage(executable, environment))
    return fs::path(environment.appdir) / "usr" / "lib" / name;
  fs::path program_dir = executable.parent_path();
  std::error_code error;
  fs::path installed = program_dir.parent_path() / "lib" / name;
  // A program in <prefix>/bin whose <prefix>/lib/<name> is missing, or cannot be checked, falls
  // back to its own folder.
  if (program_dir.filename() == "bin" && fs::is_directory(installed, error)) return installed;
  return program_dir;
}

}  // namespace shell
