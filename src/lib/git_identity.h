#pragma once

// The name and e-mail the commits made in the sandbox carry. The sandbox hides the home folder's
// git configuration (helpers, tokens, address rewrites), so a commit there would find no author;
// git reads the founder's two values outside, from the founder's own configuration and nothing
// else of it, and each sandboxed run finds only them in a configuration file of its own.

#include <string>
#include <string_view>
#include <vector>

namespace nirab {

struct GitIdentity {
  std::string name;
  std::string email;
  bool operator==(const GitIdentity&) const = default;
};

// Whether `text` may stand as a name or an e-mail: one line of valid UTF-8, at most 200 bytes,
// no control character, no angle bracket (git's own delimiters of the address), not blank.
bool is_plain_identity_text(std::string_view text);

// The founder's values in `listing` (the output of `git config -z --get-regexp` for user.name
// and user.email: "<key>\n<value>\0" each, the last one winning), each replaced by the
// application's own (`fallback`) where it is missing or not plain text.
GitIdentity git_identity_from(std::string_view listing, const GitIdentity& fallback);

// What `git config --includes --show-origin -z --get-regexp` answered for user.name, user.email
// and the include directives ("<origin>\0<key>\n<value>\0" each, the origin "file:<path>" for a
// file): the user entries as `git_identity_from` reads them, and the files the include
// directives name, where each lies (a relative path beside the file that holds it, "~/" in the
// home folder), once each, in order. A conditional include counts whether or not it applies.
struct FounderConfig {
  std::string listing;
  std::vector<std::string> included;
};
FounderConfig founder_config_from(std::string_view listing);

// The founder's identity, asked of git outside the sandbox within a few seconds; the
// application's own ("Nirab" and the export's e-mail) where git has none. Git reads it as for a
// commit outside any repository: the files included by `[include]`, and by `[includeIf]` where
// the condition needs no repository, count. Asked once and kept: git is asked again only when
// one of the files it reads them from (~/.gitconfig, the XDG one, or the one GIT_CONFIG_GLOBAL
// names, and each file these include) was changed, made or removed since, or the last read failed.
GitIdentity founder_git_identity();

// The git configuration file of a sandboxed run: the identity's two values, quoted.
std::string git_identity_config(const GitIdentity& identity);

}  // namespace nirab
