/*
 * Tests how the founder's git identity is read and cached. It checks which values count as plain
 * identity text, and how a NUL-separated listing of key, line break and value becomes a name and
 * an email, with the fallback identity filling each missing or rejected field. It also checks how
 * a listing tagged with each entry's origin is split into its entries and the files it includes. A
 * fixture with its own HOME and a counting git first on PATH then checks that founder_git_identity
 * reuses its last answer. It runs git again only after a file it watches changes, including files
 * reached through includes and the file GIT_CONFIG_GLOBAL names.
 */
#include "lib/git_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nirab {
namespace {

// The fallback identity: git_identity_from takes each of its fields where the founder's value is
// missing or rejected.
const GitIdentity kOwn{"Nirab", "export@nirab.app"};

TEST(GitIdentity, OnlyPlainSingleLineTextStands) {
  struct Case {
    std::string text;
    bool plain;
  };
  // Up to 200 characters stand and 201 do not. Empty or blank text, any line break, tab, NUL or
  // DEL, an address in angle brackets and bytes that are not whole UTF-8 all fail, while quotes
  // and backslashes stand, since the written configuration escapes them.
  const Case cases[] = {
      {"Ayşe Yılmaz", true},
      {"ayse@example.com", true},
      {"O'Brien \"Jr\" \\ x", true},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"", false},
      {"   ", false},
      {"a\nb", false},
      {"a\rb", false},
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"a\x7f", false},
      {"Ayşe <ayse@example.com>", false},
      {"\xff\xfe", false},
      {"caf\xc3", false},
  };
  for (const Case& tried : cases)
    EXPECT_EQ(is_plain_identity_text(tried.text), tried.plain) << tried.text;
}

// Each entry is key, line break, value, NUL. The last value of a key wins and name and email fall
// back separately. A value with a line break in it is dropped, so only its field falls back, and
// entries without a value or a closing NUL, or with other keys, are ignored.
TEST(GitIdentity, TakesTheFoundersValuesAndTheApplicationsWhereTheyFail) {
  struct Case {
    const char* what;
    std::string listing;
    GitIdentity identity;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"both", "user.name\nAyşe\0user.email\nayse@example.com\0"s, {"Ayşe", "ayse@example.com"}},
      {"the last of each wins", "user.name\nA\0user.name\nB\0user.email\na@x\0user.email\nb@x\0"s,
       {"B", "b@x"}},
      {"a name only", "user.name\nAyşe\0"s, {"Ayşe", "export@nirab.app"}},
      {"nothing", ""s, kOwn},
      {"a value with a line break", "user.name\nA\nB\0user.email\nayse@example.com\0"s,
       {"Nirab", "ayse@example.com"}},
      {"a key without a value", "user.name\0"s, kOwn},
      {"another key", "user.signingkey\nABC\0"s, kOwn},
      {"no closing zero", "user.name\nAyşe"s, kOwn},
  };
  for (const Case& tried : cases)
    EXPECT_EQ(git_identity_from(tried.listing, kOwn), tried.identity) << tried.what;
}

// Each entry here is prefixed by its origin and a NUL. Include paths are resolved against the
// folder of the file that holds them, ~/ against HOME, and absolute ones are kept, without
// normalising "..". A repeat, a ~user path, a %(prefix) path, a key without a value and an include
// from the command line are dropped. Conditional includes count whatever their condition.
TEST(GitIdentity, IncludeDirectivesNameFilesBesideTheFileThatHoldsThem) {
  const char* saved = std::getenv("HOME");
  const std::optional<std::string> home = saved ? std::optional<std::string>(saved) : std::nullopt;
  // Sets HOME so ~/ paths resolve to a known place; it is put back straight after parsing.
  setenv("HOME", "/home/ayse", 1);
  using namespace std::string_literals;
  const std::string listing =
      "file:/home/ayse/.gitconfig\0user.name\nAyşe\0"s
      "file:/home/ayse/.gitconfig\0include.path\nid.inc\0"s
      "file:/home/ayse/id.inc\0user.email\nayse@example.com\0"s
      "file:/home/ayse/id.inc\0include.path\n../shared/team.inc\0"s
      "file:/home/ayse/.gitconfig\0includeif.gitdir:~/work/.path\n~/work.inc\0"s
      "file:/home/ayse/.gitconfig\0includeif.onbranch:main.path\n/etc/git/main.inc\0"s
      "file:/home/ayse/.gitconfig\0include.path\nid.inc\0"s
      "file:/home/ayse/.gitconfig\0include.path\n~deniz/.gitconfig\0"s
      "file:/home/ayse/.gitconfig\0include.path\n%(prefix)/etc/team.inc\0"s
      "file:/home/ayse/.gitconfig\0include.path\0"s
      "command line:\0include.path\nfrom-the-line.inc\0"s
      "file:/home/ayse/.gitconfig\0user.name\nAyşe Kaya\0"s;
  FounderConfig config = founder_config_from(listing);
  if (home) setenv("HOME", home->c_str(), 1);
  else unsetenv("HOME");
  // Include keys and origins are gone; the user entries stay in their order, so the later name
  // comes last.
  EXPECT_EQ(config.listing,
            "user.name\nAyşe\0user.email\nayse@example.com\0user.name\nAyşe Kaya\0"s);
  EXPECT_EQ(config.included,
            (std::vector<std::string>{"/home/ayse/id.inc", "/home/ayse/../shared/team.inc",
                                      "/home/ayse/work.inc", "/etc/git/main.inc"}));
  // The later of the two names wins.
  EXPECT_EQ(git_identity_from(config.listing, kOwn),
            (GitIdentity{"Ayşe Kaya", "ayse@example.com"}));
}

// Each value is put in double quotes, with its quotes and backslashes escaped by a backslash,
// under a [user] section with tab-indented keys.
TEST(GitIdentity, TheConfigurationQuotesEachValue) {
  EXPECT_EQ(git_identity_config({"Ayşe \"K\" \\ Y", "a@b.c"}),
            "[user]\n\tname = \"Ayşe \\\"K\\\" \\\\ Y\"\n\temail = \"a@b.c\"\n");
}

namespace fs = std::filesystem;

// Makes parent folders first, since the XDG config and nested include files sit in folders that do
// not exist yet, then truncates.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

// A home folder of its own, and a `git` first on PATH that counts its runs before it hands over
// to the real one.
class FounderGitFiles : public ::testing::Test {
 protected:
  // The counting git appends one line to root_/runs per run, then execs /usr/bin/git with the same
  // arguments, so git_runs counts how often the identity code started git. XDG_CONFIG_HOME and
  // GIT_CONFIG_GLOBAL are unset so git reads the default files under the test's HOME.
  void SetUp() override {
    char pattern[] = "/tmp/nirab-git-identity-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "bin");
    std::string real = "/usr/bin/git";
    write_file(root_ / "bin" / "git",
               "#!/bin/sh\necho run >> '" + (root_ / "runs").string() + "'\nexec " + real +
                   " \"$@\"\n");
    // owner_all replaces the mode with read, write and execute for the owner, which the shell
    // needs to run the script.
    fs::permissions(root_ / "bin" / "git", fs::perms::owner_all);
    // Saved as optional so that a variable that was unset is unset again in TearDown rather than
    // set to an empty value.
    for (const char* name : {"HOME", "PATH", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", home().c_str(), 1);
    setenv("PATH", ((root_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("GIT_CONFIG_GLOBAL");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path home() const { return root_ / "home"; }
  // One line per run; with no runs file yet the stream fails and the count is 0.
  int git_runs() const {
    std::ifstream file(root_ / "runs");
    int lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  }

  // One change to the founder's files, then the identity read and git's runs so far.
  struct Step {
    const char* what;
    std::function<void()> change;
    GitIdentity identity;
    int runs;
  };
  // Runs are cumulative, so each step's count is the total since SetUp, and a step that changes
  // nothing must leave it where it was.
  void walk(std::span<const Step> steps) const {
    for (const Step& step : steps) {
      step.change();
      EXPECT_EQ(founder_git_identity(), step.identity) << step.what;
      EXPECT_EQ(git_runs(), step.runs) << step.what;
    }
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The first call runs git even with no file. After that git runs once for each rewrite,
// rename-replace or removal of ~/.gitconfig and once when ~/.config/git/config appears, and not at
// all in between. The renamed file holds only a name, so the email falls back.
TEST_F(FounderGitFiles, GitIsAskedAgainOnlyWhenTheFoundersFilesChange) {
  const fs::path own = home() / ".gitconfig";
  const fs::path xdg = home() / ".config" / "git" / "config";
  const Step steps[] = {
      {"no file yet", [] {}, kOwn, 1},
      {"nothing changed", [] {}, kOwn, 1},
      {"~/.gitconfig made",
       [&] { write_file(own, "[user]\n\tname = Ayşe\n\temail = ayse@example.com\n"); },
       {"Ayşe", "ayse@example.com"}, 2},
      {"read again, unchanged", [] {}, {"Ayşe", "ayse@example.com"}, 2},
      {"and again", [] {}, {"Ayşe", "ayse@example.com"}, 2},
      {"~/.gitconfig rewritten in place",
       [&] { write_file(own, "[user]\n\tname = Ayşe Kaya\n\temail = ayse@example.com\n"); },
       {"Ayşe Kaya", "ayse@example.com"}, 3},
      {"~/.gitconfig replaced by a rename",
       [&] {
         write_file(home() / "next", "[user]\n\tname = Ayse\n");
         fs::rename(home() / "next", own);
       },
       {"Ayse", "export@nirab.app"}, 4},
      {"~/.gitconfig removed", [&] { fs::remove(own); }, kOwn, 5},
      {"the XDG file made", [&] { write_file(xdg, "[user]\n\temail = kaya@example.com\n"); },
       {"Nirab", "kaya@example.com"}, 6},
      {"unchanged after all that", [] {}, {"Nirab", "kaya@example.com"}, 6},
  };
  walk(steps);
}

// A change that reveals a new included file costs two runs, one to read and one more once that
// file is watched: the nesting step goes from 4 to 6 and the hasconfig step from 7 to 9. A
// conditional include counts without a repository, and removing the nested file brings back the
// name from ~/.gitconfig in one run.
TEST_F(FounderGitFiles, FilesTheFoundersConfigurationIncludesCountAndAreWatched) {
  const fs::path own = home() / ".gitconfig";
  const fs::path id = home() / "id.inc";
  const fs::path deep = home() / "more" / "deep.inc";
  const fs::path work = home() / "work.inc";
  const Step steps[] = {
      // Read again at once with the included file marked, which the first read did not know.
      {"an include of a file not there yet",
       [&] { write_file(own, "[user]\n\tname = Ayşe\n[include]\n\tpath = id.inc\n"); },
       {"Ayşe", "export@nirab.app"}, 2},
      {"nothing changed", [] {}, {"Ayşe", "export@nirab.app"}, 2},
      {"the included file made", [&] { write_file(id, "[user]\n\temail = ayse@example.com\n"); },
       {"Ayşe", "ayse@example.com"}, 3},
      {"unchanged", [] {}, {"Ayşe", "ayse@example.com"}, 3},
      {"the included file rewritten",
       [&] { write_file(id, "[user]\n\temail = kaya@example.com\n"); },
       {"Ayşe", "kaya@example.com"}, 4},
      {"an include within the included file",
       [&] {
         write_file(deep, "[user]\n\tname = Ayşe Kaya\n");
         write_file(id,
                    "[user]\n\temail = kaya@example.com\n[include]\n\tpath = ~/more/deep.inc\n");
       },
       {"Ayşe Kaya", "kaya@example.com"}, 6},
      {"the file it includes rewritten", [&] { write_file(deep, "[user]\n\tname = Deniz\n"); },
       {"Deniz", "kaya@example.com"}, 7},
      {"unchanged after the nesting", [] {}, {"Deniz", "kaya@example.com"}, 7},
      {"a condition met without a repository",
       [&] {
         write_file(work, "[user]\n\temail = deniz@work.example\n");
         write_file(own, "[user]\n\tname = Ayşe\n[include]\n\tpath = id.inc\n"
                         "[remote \"origin\"]\n\turl = https://code.example/shop\n"
                         "[includeIf \"hasconfig:remote.*.url:https://code.example/**\"]\n"
                         "\tpath = work.inc\n");
       },
       {"Deniz", "deniz@work.example"}, 9},
      {"the conditional file rewritten",
       [&] { write_file(work, "[user]\n\temail = deniz@example.com\n"); },
       {"Deniz", "deniz@example.com"}, 10},
      {"the nested file removed", [&] { fs::remove(deep); }, {"Ayşe", "deniz@example.com"}, 11},
      {"unchanged at the end", [] {}, {"Ayşe", "deniz@example.com"}, 11},
  };
  walk(steps);
}

TEST_F(FounderGitFiles, TheFileGitConfigGlobalNamesIsTheOneWatched) {
  const fs::path named = root_ / "elsewhere.gitconfig";
  write_file(named, "[user]\n\tname = Ayşe\n");
  setenv("GIT_CONFIG_GLOBAL", named.c_str(), 1);
  EXPECT_EQ(founder_git_identity(), (GitIdentity{"Ayşe", "export@nirab.app"}));
  // ~/.gitconfig is not read while the variable names another file.
  write_file(home() / ".gitconfig", "[user]\n\tname = Other\n");
  EXPECT_EQ(founder_git_identity(), (GitIdentity{"Ayşe", "export@nirab.app"}));
  EXPECT_EQ(git_runs(), 1);
  write_file(named, "[user]\n\tname = Ayşe Kaya\n");
  EXPECT_EQ(founder_git_identity(), (GitIdentity{"Ayşe Kaya", "export@nirab.app"}));
  EXPECT_EQ(git_runs(), 2);
}

}  // namespace
}  // namespace nirab
