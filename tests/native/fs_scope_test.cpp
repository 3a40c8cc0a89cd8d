// The file-system scope on a real folder tree: what the page may reach under the projects folder
// and every way of stepping out of it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/fs_scope.h"

namespace fs = std::filesystem;
using shell::check_fs_scope;
using shell::FinalLink;
using shell::match_path_pattern;

namespace {

shell::FileSystemScope projects_scope() {
  // $HOME is replaced by the home passed to the check. The second pattern adds hidden names below
  // the projects folder, and with require_literal_leading_dot false the first already admits them.
  return {.allow = {"$HOME/NirabProjects/**", "$HOME/NirabProjects/**/.*"},
          .deny = {},
          .require_literal_leading_dot = false};
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

class ScopeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/nirab-scope-XXXXXX";
    root_ = fs::path(mkdtemp(pattern));
    home_ = root_ / "home";
    projects_ = home_ / "NirabProjects";
    fs::create_directories(projects_ / "shop" / "src");
    // The sibling's name starts with the projects folder's name, so a plain string-prefix check
    // would wrongly let it in.
    fs::create_directories(home_ / "NirabProjects-evil");
    fs::create_directories(root_ / "outside");
    touch(projects_ / "shop" / ".env.local");
    touch(home_ / ".bashrc");
    touch(home_ / "NirabProjects-evil" / "x");
    touch(root_ / "outside" / "secret");
    fs::create_directory_symlink(root_ / "outside", projects_ / "shop" / "to-outside");
    fs::create_symlink(root_ / "outside" / "secret", projects_ / "shop" / "secret-link");
    fs::create_symlink(projects_ / "shop" / ".env.local", projects_ / "shop" / "env-link");
    fs::create_symlink(root_ / "outside" / "missing", projects_ / "shop" / "dangling");
  }
  void TearDown() override { fs::remove_all(root_); }

  bool allowed(const std::string& path, FinalLink link = FinalLink::Follow,
               const std::string& home = "") {
    // An empty home argument means the tree's own home_.
    return check_fs_scope(projects_scope(), path, link, home.empty() ? home_.string() : home).ok();
  }

  fs::path root_, home_, projects_;
};

TEST_F(ScopeTree, AllowsEverythingUnderTheProjectsFolderHiddenNamesIncluded) {
  const std::string p = projects_.string();
  // Paths that do not exist yet (src/App.tsx, public/assets/logo.png) are allowed. So are a ".."
  // that comes back inside and env-link, whose target is inside.
  for (const std::string& path : {p, p + "/shop", p + "/shop/.env.local", p + "/shop/src/App.tsx",
                                  p + "/shop/public/assets/logo.png", p + "/shop/./src",
                                  p + "/../NirabProjects/shop/.env.local", p + "/shop/env-link"})
    EXPECT_TRUE(allowed(path)) << path;
}

TEST_F(ScopeTree, RefusesEveryWayOut) {
  const std::string h = home_.string();
  const std::string p = projects_.string();
  // Refused: home itself, the prefix sibling, anything through the folder link to outside, the
  // file link to outside, a climb out through a missing folder, a relative path and the empty
  // string.
  for (const std::string& path :
       {h + "/.bashrc", h, p + "/../x", p + "/../.bashrc", h + "/NirabProjects-evil/x",
        h + "/NirabProjectsX", p + "/shop/to-outside/secret", p + "/shop/to-outside/new-file",
        p + "/shop/secret-link", p + "/shop/missing/../../../.bashrc", std::string("/etc/passwd"),
        std::string("NirabProjects/shop/.env.local"), std::string("")})
    EXPECT_FALSE(allowed(path)) << path;
}

TEST_F(ScopeTree, ALinkItselfIsInsideWhenTheOperationDoesNotFollowIt) {
  const std::string link = (projects_ / "shop" / "secret-link").string();
  EXPECT_FALSE(allowed(link, FinalLink::Follow));
  // With Keep the final link is not resolved, and the answer is the link's own path.
  auto kept = check_fs_scope(projects_scope(), link, FinalLink::Keep, home_.string());
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  EXPECT_EQ(kept.value(), projects_ / "shop" / "secret-link");
  // Folders on the way are still resolved: a link's inside reached through a link is outside.
  EXPECT_FALSE(allowed((projects_ / "shop" / "to-outside" / "secret").string(), FinalLink::Keep));
}

TEST_F(ScopeTree, ADanglingLinkIsNeverFollowedToCreateItsTarget) {
  const std::string link = (projects_ / "shop" / "dangling").string();
  // Following a dangling link fails with a message containing "points nowhere", so the target is
  // never created; Keep accepts the link itself.
  auto followed = check_fs_scope(projects_scope(), link, FinalLink::Follow, home_.string());
  ASSERT_FALSE(followed.ok());
  EXPECT_NE(followed.error().text().find("points nowhere"), std::string::npos);
  EXPECT_TRUE(allowed(link, FinalLink::Keep));
}

TEST_F(ScopeTree, ResolvesToTheCanonicalPathTheOperationWillUse) {
  // The ".." is resolved against the existing src folder, so src/../new/file.txt becomes
  // shop/new/file.txt even though new does not exist yet.
  auto resolved = check_fs_scope(projects_scope(),
                                 (projects_ / "shop" / "src" / ".." / "new" / "file.txt").string(),
                                 FinalLink::Follow, home_.string());
  ASSERT_TRUE(resolved.ok()) << resolved.error().text();
  EXPECT_EQ(resolved.value(), projects_ / "shop" / "new" / "file.txt");
  // Following env-link yields its target's canonical path.
  auto through_link = check_fs_scope(projects_scope(), (projects_ / "shop" / "env-link").string(),
                                     FinalLink::Follow, home_.string());
  ASSERT_TRUE(through_link.ok());
  EXPECT_EQ(through_link.value(), projects_ / "shop" / ".env.local");
}

TEST_F(ScopeTree, FollowsAHomeOrProjectsFolderReachedThroughALink) {
  fs::path home_link = root_ / "home-link";
  fs::create_directory_symlink(home_, home_link);
  // With home given as a link, a path through that link is still allowed under the projects
  // folder, while .bashrc beside it is refused.
  EXPECT_TRUE(allowed((home_link / "NirabProjects" / "shop" / ".env.local").string(),
                      FinalLink::Follow, home_link.string()));
  EXPECT_FALSE(allowed((home_link / ".bashrc").string(), FinalLink::Follow, home_link.string()));

  // A projects folder moved elsewhere and linked back keeps working.
  fs::path moved = root_ / "disk" / "NirabProjects";
  fs::create_directories(moved.parent_path());
  // After the projects folder moves and a link takes its place, paths through the link still pass,
  // but the moved folder's sibling on disk does not.
  fs::rename(projects_, moved);
  fs::create_directory_symlink(moved, projects_);
  EXPECT_TRUE(allowed((projects_ / "shop" / ".env.local").string()));
  EXPECT_FALSE(allowed((root_ / "disk" / "other").string()));
}

// Operations are resolved beneath the allowed pattern's own folder (the projects folder, as
// canonical, even when reached through a link), or beneath the path's folder when the path is
// that folder itself.
TEST_F(ScopeTree, OperationsAreResolvedBeneathTheProjectsFolder) {
  fs::path moved = root_ / "disk" / "NirabProjects";
  fs::create_directories(moved.parent_path());
  fs::rename(projects_, moved);
  fs::create_directory_symlink(moved, projects_);
  // For a path below the canonical projects folder the root is that folder. For the projects
  // folder itself the root is its parent.
  const std::pair<fs::path, fs::path> cases[] = {
      {moved / "shop" / ".env.local", moved},
      {moved / "shop" / "src" / "new-file.ts", moved},
      {moved / "shop", moved},
      {moved, moved.parent_path()},
  };
  for (const auto& [canonical, root] : cases)
    EXPECT_EQ(shell::scope_root_for(projects_scope(), canonical.string(), home_.string()),
              root.string())
        << canonical;
}

// Where a path at or beneath a product folder starts its walk: the canonical projects folder,
// whether the path names it plainly or through a link above it, and the names below it as given.
TEST_F(ScopeTree, APathIntoAConfinedFolderIsTakenNameByNameBelowItsParent) {
  fs::path home_link = root_ / "home-link";
  fs::create_directory_symlink(home_, home_link);
  shell::FileSystemScope scope = projects_scope();
  // Each folder directly under the projects folder becomes a confined product folder.
  scope.confined = {"$HOME/NirabProjects/*"};
  shell::ExpandedScope expanded = shell::expand_scope(scope, home_.string());
  std::string p = projects_.string();
  struct Case {
    std::string requested;
    std::string answer;  // the path walked, "-" when not confined, or the error's text
  };
  // Double slashes and "." collapse. A link above the projects folder (home_link) resolves to p,
  // while names below it are kept as given, so to-outside stays a name. The projects folder
  // itself, the prefix sibling, .bashrc and relative paths are not confined ("-"). A ".." at or
  // below the projects folder is an error, while the ".." above it in the last case just leaves
  // the path unconfined.
  const Case cases[] = {
      {p + "/shop/src/App.tsx", p + "/shop/src/App.tsx"},
      {p + "//shop/./src/App.tsx", p + "/shop/src/App.tsx"},
      {(home_link / "NirabProjects" / "shop" / "to-outside" / "secret").string(),
       p + "/shop/to-outside/secret"},
      {p + "/shop", p + "/shop"},
      {p, "-"},
      {home_.string() + "/NirabProjects-evil/x", "-"},
      {home_.string() + "/.bashrc", "-"},
      {"shop/src/App.tsx", "-"},
      {p + "/shop/../other/x",
       "forbidden path: " + p + "/shop/../other/x leaves its folder with \"..\""},
      {p + "/../NirabProjects/shop/x",
       "forbidden path: " + p + "/../NirabProjects/shop/x leaves its folder with \"..\""},
      {home_.string() + "/../home/NirabProjects/shop/x", "-"},
  };
  for (const Case& c : cases) {
    auto confined = shell::confined_path(expanded, c.requested);
    std::string got = !confined.ok()          ? confined.error().text()
                      : !confined.value()     ? "-"
                                              : confined.value()->path;
    EXPECT_EQ(got, c.answer) << c.requested;
    // Every confined answer walks from the same parent, the projects folder.
    if (confined.ok() && confined.value()) EXPECT_EQ(confined.value()->parent, p);
  }
  // Reached other than by its own name (the last case above), a product folder is still known.
  EXPECT_TRUE(shell::within_confined(expanded, p + "/shop/x"));
  EXPECT_TRUE(shell::within_confined(expanded, p + "/shop"));
  EXPECT_FALSE(shell::within_confined(expanded, p));
  EXPECT_FALSE(shell::within_confined(expanded, home_.string() + "/NirabProjects-evil/x"));
}

TEST(PathPattern, MatchesNameByName) {
  struct Case {
    const char* pattern;
    const char* path;
    bool literal_dot;
    bool matches;
  };
  // Per these cases, ** matches zero or more names, including the folder itself, and * exactly one
  // name. ? matches one character and [ab] one character from the set. With literal_dot true, a
  // wildcard never matches a leading dot, so only a pattern with an explicit ".*" takes hidden
  // names. A relative pattern matches nothing.
  const Case cases[] = {
      {"/h/NirabProjects/**", "/h/NirabProjects", false, true},
      {"/h/NirabProjects/**", "/h/NirabProjects/a/b/c.txt", false, true},
      {"/h/NirabProjects/**", "/h/NirabProjects-evil/a", false, false},
      {"/h/NirabProjects/**", "/h/NirabProjectsX", false, false},
      {"/h/NirabProjects/**", "/h", false, false},
      {"/h/NirabProjects/**", "/h/NirabProjects/.env", false, true},
      {"/h/NirabProjects/**", "/h/NirabProjects/.env", true, false},
      {"/h/NirabProjects/**", "/h/NirabProjects/.git/config", true, false},
      {"/h/NirabProjects/**/.*", "/h/NirabProjects/p/.env.local", true, true},
      {"/h/NirabProjects/**/.*", "/h/NirabProjects/p/env.local", true, false},
      {"/h/*/x", "/h/a/x", false, true},
      {"/h/*/x", "/h/a/b/x", false, false},
      {"/h/?.txt", "/h/a.txt", false, true},
      {"/h/?.txt", "/h/ab.txt", false, false},
      {"/h/[ab].txt", "/h/b.txt", false, true},
      {"/h/[ab].txt", "/h/c.txt", false, false},
      {"/h/**/x", "/h/x", false, true},
      {"relative/**", "relative/a", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_path_pattern(c.pattern, c.path, c.literal_dot), c.matches)
        << c.pattern << " vs " << c.path << " (literal dot " << c.literal_dot << ")";
}

}  // namespace
