// The user's language list handed to the web view.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "shell/languages.h"

namespace {

// One case: the value of each of the four locale variables, with nullptr meaning the variable is
// unset, and the list system_languages must return for them.
struct Environment {
  const char* language;
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  std::vector<std::string> expected;
};

// Overwrites with 1 and unsets on nullptr, so no value from an earlier case carries into the next
// one.
void set(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(SystemLanguages, FollowLanguageThenTheLocaleInOrder) {
  // The third case shows the reduction: "fr_FR.UTF-8@euro" loses its codeset and modifier to
  // become fr-FR, the empty entry is dropped, and the repeated fr_FR appears once. An empty
  // LANGUAGE falls through to LC_ALL, and a C locale yields no languages.
  const Environment cases[] = {
      {"de_DE:en_US", nullptr, nullptr, "de_DE.UTF-8", {"de-DE", "en-US"}},
      {"tr_TR:tr:en", nullptr, nullptr, nullptr, {"tr-TR", "tr", "en"}},
      {"fr_FR.UTF-8@euro::fr_FR", nullptr, nullptr, nullptr, {"fr-FR"}},
      {nullptr, nullptr, nullptr, "en_GB.UTF-8", {"en-GB"}},
      {"", "tr_TR.UTF-8", nullptr, "en_US.UTF-8", {"tr-TR"}},
      {nullptr, nullptr, "de_AT", "en_US", {"de-AT"}},
      {nullptr, nullptr, nullptr, "C.UTF-8", {}},
      {nullptr, nullptr, nullptr, nullptr, {}},
  };
  for (const Environment& c : cases) {
    set("LANGUAGE", c.language);
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    // On failure, the message names LANGUAGE and LANG, with "-" for an unset variable.
    EXPECT_EQ(shell::system_languages(), c.expected)
        << (c.language ? c.language : "-") << " / " << (c.lang ? c.lang : "-");
  }
}

TEST(SystemLanguages, ReachThePageAsTheWholeList) {
  // An empty list yields no script at all; a non-empty one must carry the whole list as one JSON
  // array.
  EXPECT_EQ(shell::navigator_languages_script({}), "");
  std::string script = shell::navigator_languages_script({"de-DE", "en-US"});
  EXPECT_NE(script.find(R"(["de-DE","en-US"])"), std::string::npos) << script;
}

}  // namespace
