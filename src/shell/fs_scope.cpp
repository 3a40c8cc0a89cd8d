/*
 * Decides whether an operation on a path stays inside a file-system scope by comparing where it
 * would really land, as a canonical path, with allow and deny patterns name by name.
 * `resolve_for_access` makes the asked path canonical, and `expand_scope` prepares the patterns
 * once (home folder replaced, literal leading folders made canonical) so both sides compare alike
 * in `scope_allows` and `check_fs_scope`. `confined_path` and `confined_real_path` map a request
 * onto a confined folders' parent, the second by walking links by hand and stopping at that
 * parent, and `scope_root_for` picks the folder an allowed path is then opened beneath.
 */
#include "shell/fs_scope.h"

#include <fnmatch.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace shell {

namespace fs = std::filesystem;

namespace {

// Empty names from leading, doubled or trailing slashes are dropped, while "." and ".." are kept:
// "//a/./b/" gives {"a", ".", "b"}, and "/" gives no names at all. Every name returned is
// therefore non-empty.
std::vector<std::string> split_names(std::string_view path) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > at) names.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

// Joins the first `count` names, each behind a "/"; with no names it answers "/". For example
// {"home", "u", "x"} with count 2 gives "/home/u".
std::string join_names(const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + names[i];
  return path.empty() ? "/" : path;
}

// realpath(3), with errno kept for the caller.
std::optional<std::string> real_path(const std::string& path) {
  // realpath is handed a caller buffer, which it needs to be PATH_MAX bytes long.
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// A name holding any of "*", "?" or "[" is a wildcard; the names before the first one form a
// pattern's literal leading folders.
bool is_wildcard_name(const std::string& name) {
  return name == "**" || name.find_first_of("*?[") != std::string::npos;
}

bool match_names(const std::vector<std::string>& pattern, std::size_t p,
                 const std::vector<std::string>& path, std::size_t n, bool literal_dot) {
  if (p == pattern.size()) return n == path.size();
  if (pattern[p] == "**") {
    for (std::size_t k = n; k <= path.size(); ++k) {
      if (match_names(pattern, p + 1, path, k, literal_dot)) return true;
      if (k < path.size() && literal_dot && path[k][0] == '.') return false;
    }
    return false;
  }
  if (n == path.size()) return false;
  // FNM_PERIOD makes a leading '.' in a name match only a literal '.' in the pattern, never "*",
  // "?" or "[...]".
  int flags = literal_dot ? FNM_PERIOD : 0;
  if (::fnmatch(pattern[p].c_str(), path[n].c_str(), flags) != 0) return false;
  return match_names(pattern, p + 1, path, n + 1, literal_dot);
}

Error refusal(const std::string& path) {
  return Error("forbidden path: " + path + " is outside the allowed file-system scope");
}

}  // namespace

Result<fs::path> resolve_for_access(const std::string& path, FinalLink final_link) {
  if (path.empty() || path[0] != '/') return Error("the path must be absolute: " + path);
  if (path.find('\0') != std::string::npos) return Error("the path holds a NUL character");
  std::vector<std::string> names = split_names(path);

  // With Keep, a final link is acted on itself, so only the folders before the last name are
  // resolved and that name is appended as written. A final "." or ".." names a folder, so such a
  // path is fully resolved instead.
  if (final_link == FinalLink::Keep && !names.empty() && names.back() != "." &&
      names.back() != "..") {
    // The entry itself is acted on: only the folders leading to it are resolved.
    std::string parent = join_names(names, names.size() - 1);
    fs::path folder = TRY(resolve_for_access(parent, FinalLink::Follow));
    return folder / names.back();
  }

  if (auto resolved = real_path(path)) return fs::path(*resolved);
  // Errors other than ENOENT (EACCES, ELOOP, ENOTDIR and the like) are answered as they are.
  if (errno != ENOENT) return Error(path + ": " + std::strerror(errno));

  // Part of the path does not exist yet: resolve the longest existing folder.
  for (std::size_t count = names.size(); count-- > 0;) {
    std::optional<std::string> base = real_path(join_names(names, count));
    if (!base) {
      if (errno != ENOENT) return Error(path + ": " + std::strerror(errno));
      continue;
    }
    fs::path result(*base);
    for (std::size_t i = count; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (name == ".") continue;
      // A ".." after a name that does not exist has no real folder to step back from, so it is
      // refused.
      if (name == "..") return Error(path + ": no such folder to leave with \"..\"");
      struct stat info {};
      // Only the first appended name can exist: realpath then failed with ENOENT because it is a
      // link whose target is missing. Following it could create that target wherever it points.
      if (i == count && ::lstat((result / name).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return Error(path + ": a symbolic link that points nowhere");
      result /= name;
    }
    return result;
  }
  return Error(path + ": " + std::strerror(ENOENT));
}

bool match_path_pattern(std::string_view pattern, std::string_view path,
                        bool require_literal_leading_dot) {
  if (pattern.empty() || path.empty() || pattern[0] != '/' || path[0] != '/') return false;
  return match_names(split_names(pattern), 0, split_names(path), 0, require_literal_leading_dot);
}

std::string expand_pattern(const std::string& pattern, const std::string& home) {
  std::string expanded = pattern;
  // "$HOME" is replaced only as a whole leading name: "$HOME/x" and "$HOME" are expanded, "$HOMEX"
  // is not.
  if (expanded.rfind("$HOME", 0) == 0 && (expanded.size() == 5 || expanded[5] == '/'))
    expanded = home + expanded.substr(5);
  std::vector<std::string> names = split_names(expanded);
  std::size_t literal = 0;
  while (literal < names.size() && !is_wildcard_name(names[literal])) ++literal;
  std::string prefix = join_names(names, literal);
  if (auto canonical = real_path(prefix)) prefix = *canonical;
  // The root is joined as "" so the names appended after it do not start with "//".
  std::string result = prefix == "/" ? "" : prefix;
  for (std::size_t i = literal; i < names.size(); ++i) result += "/" + names[i];
  return result.empty() ? "/" : result;
}

ExpandedScope expand_scope(const FileSystemScope& scope, const std::string& home) {
  ExpandedScope expanded{.require_literal_leading_dot = scope.require_literal_leading_dot};
  for (const std::string& pattern : scope.allow) expanded.allow.push_back(expand_pattern(pattern, home));
  for (const std::string& pattern : scope.deny) expanded.deny.push_back(expand_pattern(pattern, home));
  for (const std::string& pattern : scope.confined) {
    std::string folders = expand_pattern(pattern, home);
    std::size_t slash = folders.rfind('/');
    if (slash == std::string::npos || folders.substr(slash) != "/*") continue;
    expanded.confined_parents.push_back(slash == 0 ? "/" : folders.substr(0, slash));
  }
  return expanded;
}

// Works on the path as asked, without following any link below the parent. The first parent whose
// leading names match wins. For parent "/srv/p", "/srv/p/a/./b" gives names {"a", "b"} and path
// "/srv/p/a/b".
Result<std::optional<ConfinedPath>> confined_path(const ExpandedScope& scope,
                                                  const std::string& requested) {
  if (scope.confined_parents.empty() || requested.empty() || requested[0] != '/')
    return std::optional<ConfinedPath>();
  if (requested.find('\0') != std::string::npos) return Error("the path holds a NUL character");
  std::vector<std::string> names;
  for (std::string& name : split_names(requested))
    if (name != ".") names.push_back(std::move(name));
  for (const std::string& parent : scope.confined_parents) {
    std::size_t depth = split_names(parent).size();
    // The request needs at least one name past the parent, the confined folder's own name, so the
    // parent itself yields nothing.
    if (names.size() <= depth) continue;
    // The leading names as asked are usually the parent itself; they may also reach it through
    // a link above it (a home folder reached by a link), never written by what the folders hold.
    std::string leading = join_names(names, depth);
    if (leading != parent) {
      bool plain = true;
      for (std::size_t i = 0; i < depth; ++i) plain = plain && names[i] != "..";
      // Leading names holding ".." are never resolved, so such a request does not match this
      // parent.
      std::optional<std::string> canonical = plain ? real_path(leading) : std::nullopt;
      if (!canonical || *canonical != parent) continue;
    }
    ConfinedPath confined{parent, {}, parent == "/" ? "" : parent};
    for (std::size_t i = depth; i < names.size(); ++i) {
      if (names[i] == "..")
        return Error("forbidden path: " + requested + " leaves its folder with \"..\"");
      confined.path += "/" + names[i];
      confined.names.push_back(names[i]);
    }
    return std::optional<ConfinedPath>(std::move(confined));
  }
  return std::optional<ConfinedPath>();
}

Result<std::optional<ConfinedPath>> confined_real_path(const ExpandedScope& scope,
                                                       const std::string& requested) {
  if (scope.confined_parents.empty() || requested.empty() || requested[0] != '/')
    return std::optional<ConfinedPath>();
  if (requested.find('\0') != std::string::npos) return Error("the path holds a NUL character");
  // Names still to walk, the next one last; a link's target is put in front of what follows it.
  std::vector<std::string> left = split_names(requested);
  // Reversed so that the next name to walk is the last element, which lets a link's target be
  // pushed onto the end.
  std::reverse(left.begin(), left.end());
  std::vector<std::string> walked;  // the canonical folder the walk stands in, name by name
  constexpr int kMostLinks = 40;    // as the system allows (ELOOP)
  int links = 0;
  auto parent_here = [&]() -> const std::string* {
    std::string here = join_names(walked, walked.size());
    for (const std::string& parent : scope.confined_parents)
      if (here == parent) return &parent;
    return nullptr;
  };
  while (!left.empty()) {
    // Checked before every name, with an empty walk standing for "/", so a parent "/" is reached
    // before any name is taken.
    if (const std::string* parent = parent_here()) {
      ConfinedPath confined{*parent, {}, *parent == "/" ? "" : *parent};
      for (; !left.empty(); left.pop_back()) {
        if (left.back() == ".") continue;
        if (left.back() == "..")
          return Error("forbidden path: " + requested + " leaves its folder with \"..\"");
        confined.path += "/" + left.back();
        confined.names.push_back(left.back());
      }
      // A request that ends at the parent itself names no confined folder and yields nothing.
      if (confined.names.empty()) return std::optional<ConfinedPath>();
      return std::optional<ConfinedPath>(std::move(confined));
    }
    std::string name = std::move(left.back());
    left.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // `walked` never holds a link, since each one is replaced by its target, so dropping the
      // last name is exactly what the system does for "..". At the root, ".." stays at the root.
      if (!walked.empty()) walked.pop_back();
      continue;
    }
    walked.push_back(name);
    const std::string here = join_names(walked, walked.size());
    struct stat info {};
    if (::lstat(here.c_str(), &info) != 0) {
      if (errno == ENOENT) return std::optional<ConfinedPath>();
      return Error::from_errno();
    }
    if (!S_ISLNK(info.st_mode)) {
      // A name that is neither a folder nor a link, with names still after it, cannot be walked
      // through, so the walk yields nothing.
      if (!left.empty() && !S_ISDIR(info.st_mode)) return std::optional<ConfinedPath>();
      continue;
    }
    // Links are counted over the whole walk, not per name, and the 41st link fails with ELOOP.
    if (++links > kMostLinks) return Error::from_errno(ELOOP);
    std::error_code error;
    const std::string target = fs::read_symlink(here, error).string();
    if (error) return Error::from_errno(error.value());
    // The link's own name is dropped, so a relative target resolves from the folder holding the
    // link. With walked {home, u, l} and l pointing to "../d", walked becomes {home, u} and left
    // ends with "d", "..", so the walk goes on through {home} and then {home, d}.
    walked.pop_back();
    if (!target.empty() && target[0] == '/') walked.clear();
    std::vector<std::string> names = split_names(target);
    left.insert(left.end(), names.rbegin(), names.rend());
  }
  return std::optional<ConfinedPath>();
}

// True only strictly below a parent, meaning the path holds the confined folder's name at least:
// for parent "/srv/p", "/srv/p" and "/srv/pX" are false and "/srv/p/a" is true.
bool within_confined(const ExpandedScope& scope, const std::string& canonical) {
  for (const std::string& parent : scope.confined_parents) {
    std::string prefix = parent == "/" ? "/" : parent + "/";
    if (canonical.size() > prefix.size() && canonical.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

std::string scope_root_for(const ExpandedScope& scope, const std::string& canonical) {
  auto folder_of = [](const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
  };
  for (const std::string& expanded : scope.allow) {
    if (!match_path_pattern(expanded, canonical, scope.require_literal_leading_dot)) continue;
    std::vector<std::string> names = split_names(expanded);
    std::size_t literal = 0;
    while (literal < names.size() && !is_wildcard_name(names[literal])) ++literal;
    std::string root = join_names(names, literal);
    bool above = root == "/" || (canonical.size() > root.size() &&
                                 canonical.compare(0, root.size(), root) == 0 &&
                                 canonical[root.size()] == '/');
    return above ? root : folder_of(canonical);
  }
  return folder_of(canonical);
}

std::string scope_root_for(const FileSystemScope& scope, const std::string& canonical,
                           const std::string& home) {
  return scope_root_for(expand_scope(scope, home), canonical);
}

std::string scope_home() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return g_get_home_dir();
}

// Deny beats allow, and a scope with no allow pattern allows nothing.
bool scope_allows(const ExpandedScope& scope, const std::string& canonical) {
  auto matches_any = [&](const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns)
      if (match_path_pattern(pattern, canonical, scope.require_literal_leading_dot)) return true;
    return false;
  };
  return matches_any(scope.allow) && !matches_any(scope.deny);
}

Result<fs::path> check_fs_scope(const ExpandedScope& scope, const std::string& path,
                                FinalLink final_link) {
  auto resolved = resolve_for_access(path, final_link);
  if (!resolved.ok()) {
    // A path that cannot be resolved is refused, with the reason when it is a plain mistake.
    return resolved.release_error();
  }
  // The refusal names the path as asked; the value answered is the resolved path that was checked.
  if (!scope_allows(scope, resolved.value().string())) return refusal(path);
  return resolved.release_value();
}

Result<fs::path> check_fs_scope(const FileSystemScope& scope, const std::string& path,
                                FinalLink final_link, const std::string& home) {
  // Expands the patterns on every call, which resolves their folders each time; repeated checks
  // can expand once and call the `ExpandedScope` overload.
  return check_fs_scope(expand_scope(scope, home), path, final_link);
}

}  // namespace shell
