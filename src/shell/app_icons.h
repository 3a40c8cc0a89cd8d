#pragma once

// The application's icon: one drawing in the sizes a desktop asks for, carried as resources
// inside the program. The windows show it, and the desktop entries name it from the user's icon
// theme folder (hicolor under the XDG data folder), where it is copied at start.

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/manifest.h"
#include "shell/result.h"

namespace shell {

// Where the theme looks for the icon `name` of this file: <data>/icons/hicolor/<size>/apps/<name>.<ext>.
std::filesystem::path theme_icon_path(const std::filesystem::path& data_dir, const std::string& name,
                                      const IconFile& icon);

// Copies each icon into the user's hicolor theme under `name`, rewriting only what changed. An
// icon missing from the resources is an error; the others are still copied.
Result<void> install_theme_icons(const std::filesystem::path& data_dir, const std::string& name,
                                 const std::vector<IconFile>& icons);

// The raster sizes become the icon list of `window` and the default of every later window
// (dialogs included); the window manager picks the size it draws.
void set_window_icons(GtkWindow* window, const std::vector<IconFile>& icons);

}  // namespace shell
