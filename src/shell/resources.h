#pragma once

// Where a packaged program's resource files are installed, told from the program's own location.

#include <filesystem>
#include <optional>
#include <string>

namespace shell {

struct AppImageEnvironment {
  std::string appimage;  // APPIMAGE: the image file the program was started from
  std::string appdir;    // APPDIR: where that image is mounted
  static AppImageEnvironment from_process();
};

// True when `executable` runs from the AppImage that `environment` describes. The AppImage runtime
// exports APPIMAGE and APPDIR to every program started from inside an image, so both may be
// inherited from another one: they only count when the executable itself lies inside APPDIR.
bool runs_from_appimage(const std::filesystem::path& executable,
                        const AppImageEnvironment& environment);

// The resource folder of `executable` (an absolute path, links resolved), for a product whose
// lower-case name is `name`:
//   - inside an AppImage that the program runs from: APPDIR/usr/lib/<name>;
//   - a program in <prefix>/bin with a folder <prefix>/lib/<name>: that folder;
//   - otherwise the program's own folder (a build tree or a portable layout).
std::optional<std::filesystem::path> resource_dir_for(const std::filesystem::path& executable,
                                                      const std::string& name,
                                                      const AppImageEnvironment& environment);

}  // namespace shell
