#pragma once

// Deep links: making the desktop hand links of the application's URL schemes to this program.
// On a freedesktop desktop that is a desktop entry that declares the scheme's MIME type
// (x-scheme-handler/<scheme>) under the user's XDG data folder, made the default handler of that
// type with the desktop's own tools. A link opened anywhere on the desktop then starts the program
// with the link as its argument; a running instance receives it through the single-instance
// hand-over.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

class App;

struct SchemeHandler {
  std::string scheme;        // "nirab"
  std::string desktop_id;    // file name of the entry, "<identifier>.<scheme>-handler.desktop"
  std::string display_name;  // the application's name
  std::string program;       // what the desktop runs, an absolute path
  std::string icon_name;     // the entry's icon in the user's icon theme; empty: none
  std::filesystem::path applications_dir;  // <XDG data folder>/applications
};

// One argument of a desktop entry's Exec key, quoted when it needs to be (the Desktop Entry
// Specification's rules for Exec, then the escapes of a string value).
std::string desktop_exec_argument(std::string_view argument);

// The text of the desktop entry for `handler`.
std::string scheme_handler_entry(const SchemeHandler& handler);

// Writes the entry (only when it changed) and starts the desktop's tools that refresh the MIME
// cache of the folder and make the entry the default handler of the scheme. The tools run in the
// background; failing to start one is an error, what they report is not waited for.
Result<void> register_scheme_handler(const SchemeHandler& handler);

// The handler of `scheme` for this application: its identifier and name from the manifest, the
// running program (the AppImage file when it runs from one), the user's XDG data folder.
SchemeHandler scheme_handler_for(const App& app, const std::string& scheme);

}  // namespace shell
