#pragma once

// The desktop's colour scheme, read from the settings portal over D-Bus
// (org.freedesktop.appearance color-scheme) and followed through its change signal. GTK 3 does
// not read it itself; the web view takes its prefers-color-scheme from GTK's dark-theme
// preference, so handing the scheme to GTK makes the page follow the desktop live.

#include <functional>

namespace shell {

enum class ColorScheme { NoPreference = 0, Dark = 1, Light = 2 };

// Starts a watcher thread with a private session-bus connection of its own. `on_scheme` runs on
// the main thread with the scheme first read and then with every change. Without a session bus
// or a settings portal it is never called.
void watch_color_scheme(std::function<void(ColorScheme)> on_scheme);

// Sets GTK's dark-theme preference, which the web views follow.
void apply_color_scheme(ColorScheme scheme);

}  // namespace shell
