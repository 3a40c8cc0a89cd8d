#pragma once

#include <webkit2/webkit2.h>

namespace shell {

// Hands the system's preferred languages (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG) to the web
// view, so navigator.languages follows them instead of WebKit's default.
void apply_language_preferences(WebKitWebContext* context);

}  // namespace shell
