#pragma once

// The file-system service's scope: where an operation on a path would really land (canonical,
// symbolic links resolved) and whether that place matches the scope's patterns. Checking the
// canonical form is what makes "..", a sibling named like an allowed folder and a link that points
// out of an allowed folder all fail the same way.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/manifest.h"
#include "shell/result.h"

namespace shell {

enum class FinalLink {
  Follow,  // the operation acts on what a final link points to (read, write, stat, list)
  Keep,    // the operation acts on the link itself (lstat, remove)
};

// The canonical path an operation on `path` acts on. `path` must be absolute. For an entry that
// does not exist yet, the canonical form of its nearest existing folder followed by the remaining
// names (none of them ".."). A final link that points nowhere is refused when it would be followed,
// since writing through it would create its target wherever it points.
Result<std::filesystem::path> resolve_for_access(const std::string& path, FinalLink final_link);

// One pattern against one canonical path, name by name: "**" matches any number of names
// (none included), "*", "?" and "[...]" match within a name.
bool match_path_pattern(std::string_view pattern, std::string_view path,
                        bool require_literal_leading_dot);

// A pattern with "$HOME" replaced by `home` and its wildcard-free leading folders made canonical,
// so it compares with canonical paths even when the home folder is reached through a link.
std::string expand_pattern(const std::string& pattern, const std::string& home);

// The user's home folder the patterns mean: HOME, else the account's home.
std::string scope_home();

// Resolves `path` and answers its canonical form when the scope allows it, else the refusal.
Result<std::filesystem::path> check_fs_scope(const FileSystemScope& scope, const std::string& path,
                                             FinalLink final_link,
                                             const std::string& home = scope_home());

// A scope with its patterns expanded (see `expand_pattern`) once, for many checks in a row: a
// scan of a product checks thousands of paths, and expanding resolves the patterns' folders.
struct ExpandedScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool require_literal_leading_dot = false;
  // The canonical folders holding the confined folders (a confined pattern less its "/*").
  std::vector<std::string> confined_parents;
};

// A path at or beneath a confined folder, as the walk from that folder's parent takes it: the
// parent (canonical), the names below it (the first is the confined folder's own, none is "." or
// ".."), and the path these name, which needs no resolving.
struct ConfinedPath {
  std::string parent;
  std::vector<std::string> names;
  std::string path;
};

// The confined form of `requested` when it names a place at or beneath a confined folder: its
// leading names, made canonical, are a confined folders' parent. A ".." below that parent is
// refused. Nothing when the path lies elsewhere.
Result<std::optional<ConfinedPath>> confined_path(const ExpandedScope& scope,
                                                  const std::string& requested);

// The confined form of where `requested` really lies, when that is at or beneath a confined
// folder: its names are walked from the root, each link followed as the system would follow it,
// until the walk stands in a confined folders' parent; from there on nothing is resolved, so no
// link at or beneath a confined folder is ever followed, and the names left (a ".." among them
// refused) are the confined path. Nothing when the walk ends elsewhere, or where nothing is.
// A link the founder made outside (a desktop link to a product) is followed; one in the product
// never is. A walk the system refuses (a folder it may not look in, too many links) fails with
// the system's error.
Result<std::optional<ConfinedPath>> confined_real_path(const ExpandedScope& scope,
                                                       const std::string& requested);

// Whether a canonical path lies at or beneath a confined folder.
bool within_confined(const ExpandedScope& scope, const std::string& canonical);

ExpandedScope expand_scope(const FileSystemScope& scope, const std::string& home = scope_home());

// Whether the scope allows `canonical` as it stands (already canonical: nothing is resolved).
bool scope_allows(const ExpandedScope& scope, const std::string& canonical);

Result<std::filesystem::path> check_fs_scope(const ExpandedScope& scope, const std::string& path,
                                             FinalLink final_link);

// The folder an operation on `canonical` (as `check_fs_scope` answered it) is resolved beneath:
// the canonical wildcard-free leading folders of the first allow pattern that matches it, or the
// path's own folder where those are the path itself. Always a folder above `canonical`.
std::string scope_root_for(const FileSystemScope& scope, const std::string& canonical,
                           const std::string& home = scope_home());
std::string scope_root_for(const ExpandedScope& scope, const std::string& canonical);

}  // namespace shell
