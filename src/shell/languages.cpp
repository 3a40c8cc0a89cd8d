/*
 * Reads the user's language order from the environment and turns it into BCP 47 tags for WebKit
 * and for a page script. system_languages takes LANGUAGE's colon list, or else the first non-empty
 * one of LC_ALL, LC_MESSAGES and LANG, maps each name through tag_of and drops empty tags and
 * repeats. The other two functions take that list and do nothing when it is empty.
 */
#include "shell/languages.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace shell {

namespace {

std::string tag_of(std::string locale) {
  // Cuts at the first '.' or '@', so "de_DE.UTF-8@euro" becomes "de_DE" and the loop below makes
  // it "de-DE"; with neither present, find gives npos and the whole string is kept.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  for (char& c : locale)
    if (c == '_') c = '-';
  return locale;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::vector<std::string> system_languages() {
  std::vector<std::string> names;
  std::string list = environment("LANGUAGE");
  if (!list.empty()) {
    std::size_t at = 0;
    for (std::size_t colon; (colon = list.find(':', at)) != std::string::npos; at = colon + 1)
      names.push_back(list.substr(at, colon - at));
    names.push_back(list.substr(at));
  } else {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      std::string value = environment(variable);
      if (!value.empty()) {
        names.push_back(value);
        break;
      }
    }
  }
  std::vector<std::string> languages;
  for (const std::string& name : names) {
    std::string tag = tag_of(name);
    if (tag.empty()) continue;
    bool seen = false;
    // A linear scan keeps each tag's first place, so "de:de_DE.UTF-8:de" gives "de" then "de-DE".
    for (const std::string& known : languages) seen = seen || known == tag;
    if (!seen) languages.push_back(tag);
  }
  return languages;
}

void apply_language_preferences(WebKitWebContext* context,
                                const std::vector<std::string>& languages) {
  if (languages.empty()) return;
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

std::string navigator_languages_script(const std::vector<std::string>& languages) {
  if (languages.empty()) return {};
  return "\n(function(list){try{var frozen=Object.freeze(list);"
         "Object.defineProperty(Navigator.prototype,'languages',"
         "{get:function(){return frozen;},configurable:true});}catch(e){}})(" +
         nlohmann::json(languages).dump() + ");\n";
}

}  // namespace shell
