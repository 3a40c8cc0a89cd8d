#include "shell/languages.h"

#include <glib.h>

#include <string>
#include <vector>

namespace shell {

void apply_language_preferences(WebKitWebContext* context) {
  std::vector<std::string> languages;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) {
    std::string language = *name;
    if (language == "C" || language == "POSIX") continue;
    if (language.find_first_of(".@") != std::string::npos) continue;
    bool seen = false;
    for (const auto& known : languages) seen = seen || known == language;
    if (!seen) languages.push_back(language);
  }
  if (languages.empty()) return;
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace shell
