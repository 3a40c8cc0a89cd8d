#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace shell {

// The user's preferred languages in their order, as BCP 47 tags ("de-DE"): LANGUAGE's list when
// it is set, else the locale of LC_ALL, LC_MESSAGES or LANG. Codesets and modifiers are dropped,
// and the C and POSIX locales name no language.
std::vector<std::string> system_languages();

// Hands the languages to the web view, for navigator.language and Accept-Language.
void apply_language_preferences(WebKitWebContext* context, const std::vector<std::string>& languages);

// WebKit reports only the first preferred language in navigator.languages (a fingerprinting
// measure), which would hide every language after the first from the page. This script, part of
// the shell's initialisation script, makes navigator.languages answer the whole list. Empty when
// there is nothing to report.
std::string navigator_languages_script(const std::vector<std::string>& languages);

}  // namespace shell
