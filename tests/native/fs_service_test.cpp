// The file service's writes on a real folder tree under a home folder of the test's own: a write
// asked not to follow a final link replaces a link at its path with the file, whatever the link
// points at, and still keeps to the projects folder; an ordinary write follows a final link that
// stays in the projects folder, as it always has.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/services/fs.h"

namespace fs = std::filesystem;

namespace {

// Scope for every FsWrites call: two allow globs under the projects folder, the second for
// dot-named entries such as .nirab, and no deny list. The tests rely on $HOME in them meaning the
// HOME that SetUp points at the test's own tree.
shell::FileSystemScope projects_scope() {
  return {.allow = {"$HOME/NirabProjects/**", "$HOME/NirabProjects/**/.*"},
          .deny = {},
          .require_literal_leading_dot = false};
}

// Creates or truncates the file without making parent folders; the temporary stream flushes and
// closes at the end of the statement, so a read on the next line sees the text.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Reads the whole file; on a path that cannot be opened nothing is inserted and the result is an
// empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds root_/home/NirabProjects with the product shop (holding .nirab) and its sibling other
// (holding src/App.tsx), plus root_/outside/.bashrc beyond HOME altogether, and points HOME at
// root_/home while the test runs.
class FsWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so the template has to be a writable array rather
    // than a string literal.
    char pattern[] = "/tmp/nirab-fs-service-XXXXXX";
    root_ = fs::path(mkdtemp(pattern));
    home_ = root_ / "home";
    product_ = home_ / "NirabProjects" / "shop";
    other_ = home_ / "NirabProjects" / "other";
    fs::create_directories(product_ / ".nirab");
    fs::create_directories(other_ / "src");
    fs::create_directories(root_ / "outside");
    write_file(other_ / "src" / "App.tsx", "export default 1;\n");
    // root_/outside sits beside home, so nothing in it matches the scope; links into it exercise
    // that refusal.
    write_file(root_ / "outside" / ".bashrc", "kept\n");
    // Keeps the caller's HOME for TearDown; if HOME was unset, saved_home_ stays empty and
    // TearDown unsets it again.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_.empty())
      ::unsetenv("HOME");
    else
      ::setenv("HOME", saved_home_.c_str(), 1);
    // remove_all removes a link itself rather than following it, so the whole tree goes in one
    // call whatever links a test left.
    fs::remove_all(root_);
  }

  // Runs writeTextFile through the service: the invocation carries the prefixed name while
  // run_fs_operation takes the bare one. Options are merged over path and contents, so a test adds
  // noFollow or append without building the arguments itself.
  shell::Result<shell::Json> write(const fs::path& path, const std::string& contents,
                                   shell::Json options = shell::Json::object()) {
    shell::Json args = {{"path", path.string()}, {"contents", contents}};
    args.update(options);
    shell::Invocation call("fs.writeTextFile", args, shell::Responder(), nullptr);
    return shell::run_fs_operation(projects_scope(), "writeTextFile", call);
  }

  // fs.writeFile: the bytes travel as base64.
  shell::Result<shell::Json> write_bytes(const fs::path& path, const std::string& base64,
                                         shell::Json options = shell::Json::object()) {
    // Same as write, but with the data key that writeFile reads.
    shell::Json args = {{"path", path.string()}, {"data", base64}};
    args.update(options);
    shell::Invocation call("fs.writeFile", args, shell::Responder(), nullptr);
    return shell::run_fs_operation(projects_scope(), "writeFile", call);
  }

  fs::path root_, home_, product_, other_;
  std::string saved_home_;
};

// The option every no-follow case passes; the helpers merge it over path and contents.
const shell::Json kNoFollow = {{"noFollow", true}};

// Three final links: into the sibling product (inside the scope), to a file outside the scope, and
// to a name that does not exist. With noFollow each must become a regular file holding the new
// text while its target, or its absence, stays as it was.
TEST_F(FsWrites, WithoutFollowingALinkAtThePathReplacesTheLinkAndLeavesItsTargetAlone) {
  struct Case {
    const char* name;
    fs::path target;
  };
  for (const Case& c : {Case{"NIRAB-PRICING.json", other_ / "src" / "App.tsx"},
                        Case{"NIRAB-BUSINESS-CASE.md", root_ / "outside" / ".bashrc"},
                        Case{"NIRAB-MARKET-BRIEF.md", root_ / "outside" / "missing"}}) {
    fs::path paper = product_ / c.name;
    fs::create_symlink(c.target, paper);
    // A missing target reads as an empty string here and again after the write, so the check after
    // the write holds only while the target is still absent.
    std::string before = fs::exists(c.target) ? read_file(c.target) : "";
    ASSERT_TRUE(write(paper, "the paper\n", kNoFollow).ok()) << c.name;
    EXPECT_FALSE(fs::is_symlink(paper)) << c.name;
    EXPECT_TRUE(fs::is_regular_file(paper)) << c.name;
    EXPECT_EQ(read_file(paper), "the paper\n") << c.name;
    EXPECT_EQ(fs::exists(c.target) ? read_file(c.target) : "", before) << c.name;
  }
  // Had the write followed the dangling link, it would have created this file.
  EXPECT_FALSE(fs::exists(root_ / "outside" / "missing"));
}

// The binary counterpart: the same three kinds of link, written through writeFile with base64
// data.
TEST_F(FsWrites, ABinaryWriteWithoutFollowingReplacesTheLinkAndLeavesItsTargetAlone) {
  struct Case {
    const char* name;
    fs::path target;
  };
  for (const Case& c : {Case{"NIRAB-DUE-DILIGENCE.pdf", root_ / "outside" / ".bashrc"},
                        Case{"NIRAB-MARKET-BRIEF.pdf", other_ / "src" / "App.tsx"},
                        Case{"NIRAB-BUSINESS-CASE.pdf", root_ / "outside" / "missing"}}) {
    fs::path pdf = product_ / c.name;
    fs::create_symlink(c.target, pdf);
    std::string before = fs::exists(c.target) ? read_file(c.target) : "";
    // "%PDF-1.4\n"
    ASSERT_TRUE(write_bytes(pdf, "JVBERi0xLjQK", kNoFollow).ok()) << c.name;
    EXPECT_FALSE(fs::is_symlink(pdf)) << c.name;
    EXPECT_EQ(read_file(pdf), "%PDF-1.4\n") << c.name;
    EXPECT_EQ(fs::exists(c.target) ? read_file(c.target) : "", before) << c.name;
  }
  EXPECT_FALSE(fs::exists(root_ / "outside" / "missing"));
}

// noFollow concerns only the final name: a folder link earlier in the path is still resolved and
// refused, as are a path straight into root_/outside and a file directly in HOME, which the globs
// below NirabProjects do not match.
TEST_F(FsWrites, WithoutFollowingAFinalLinkStillKeepsToTheProjectsFolder) {
  fs::create_directory_symlink(root_ / "outside", product_ / "linked");
  EXPECT_FALSE(write(product_ / "linked" / "NIRAB-AUDIT.md", "x", kNoFollow).ok());
  EXPECT_FALSE(write(root_ / "outside" / ".bashrc", "x", kNoFollow).ok());
  EXPECT_FALSE(write(home_ / "NIRAB-PRICING.json", "x", kNoFollow).ok());
  // None of the refused writes reached either file.
  EXPECT_EQ(read_file(root_ / "outside" / ".bashrc"), "kept\n");
  EXPECT_EQ(read_file(other_ / "src" / "App.tsx"), "export default 1;\n");
  EXPECT_FALSE(fs::exists(home_ / "NIRAB-PRICING.json"));
}

// Appending with noFollow to a link is refused and the link stays; a folder standing at the file's
// name is refused too and stays a folder.
TEST_F(FsWrites, WithoutFollowingALinkRefusesToAppendThroughOneOrToReplaceAFolder) {
  fs::create_symlink(other_ / "src" / "App.tsx", product_ / ".nirab" / "papers.json");
  EXPECT_FALSE(write(product_ / ".nirab" / "papers.json", "{}\n", {{"noFollow", true}, {"append", true}}).ok());
  EXPECT_TRUE(fs::is_symlink(product_ / ".nirab" / "papers.json"));
  EXPECT_EQ(read_file(other_ / "src" / "App.tsx"), "export default 1;\n");
  fs::create_directory(product_ / "NIRAB-SPEC.md");
  EXPECT_FALSE(write(product_ / "NIRAB-SPEC.md", "# Spec\n", kNoFollow).ok());
  EXPECT_TRUE(fs::is_directory(product_ / "NIRAB-SPEC.md"));
}

// Without noFollow, in the plain projects scope a link into the sibling product is followed: the
// link stays and its target gets the text. A link out of the scope is refused.
TEST_F(FsWrites, AnOrdinaryWriteFollowsAFinalLinkWithinTheProjectsFolderAndRefusesOneOutOfIt) {
  fs::create_symlink(other_ / "src" / "App.tsx", product_ / "linked.tsx");
  ASSERT_TRUE(write(product_ / "linked.tsx", "export default 2;\n").ok());
  EXPECT_TRUE(fs::is_symlink(product_ / "linked.tsx"));
  EXPECT_EQ(read_file(other_ / "src" / "App.tsx"), "export default 2;\n");
  fs::create_symlink(root_ / "outside" / ".bashrc", product_ / "bashrc");
  EXPECT_FALSE(write(product_ / "bashrc", "x").ok());
  EXPECT_EQ(read_file(root_ / "outside" / ".bashrc"), "kept\n");
}

// Repeated noFollow writes overwrite a plain file, and an append after an ordinary write adds to
// it.
TEST_F(FsWrites, WritesAPlainFileWithOrWithoutFollowing) {
  ASSERT_TRUE(write(product_ / "NIRAB-PRICING.json", "{}\n", kNoFollow).ok());
  ASSERT_TRUE(write(product_ / "NIRAB-PRICING.json", "{ \"model\": \"usage\" }\n", kNoFollow).ok());
  EXPECT_EQ(read_file(product_ / "NIRAB-PRICING.json"), "{ \"model\": \"usage\" }\n");
  ASSERT_TRUE(write(product_ / "notes.md", "a\n").ok());
  ASSERT_TRUE(write(product_ / "notes.md", "b\n", {{"append", true}}).ok());
  EXPECT_EQ(read_file(product_ / "notes.md"), "a\nb\n");
  // Nothing but the files themselves is left behind.
  std::size_t entries = 0;
  // directory_iterator skips . and .. but lists dot entries, which is why .nirab is one of the
  // three counted.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(product_)) ++entries;
  EXPECT_EQ(entries, 3u);  // .nirab, NIRAB-PRICING.json, notes.md
}

// The projects folder's scope with each product folder confined, as the application sets it.
shell::FileSystemScope confined_scope() {
  shell::FileSystemScope scope = projects_scope();
  // Marks each folder one level below the projects folder, that is each product, as confined; the
  // tests below show a link from one product into another refused although both lie inside the
  // allow globs.
  scope.confined = {"$HOME/NirabProjects/*"};
  return scope;
}

// Each product confined: links planted in "shop" into the sibling product "other" and outside.
class ConfinedProducts : public FsWrites {
 protected:
  // Adds signing and public files to other, then plants in shop two file links and two folder
  // links into other and one file link to root_/outside/.bashrc.
  void SetUp() override {
    FsWrites::SetUp();
    fs::create_directories(other_ / "nirab-signing");
    write_file(other_ / "nirab-signing" / "keystore.json", "{\"alias\":\"upload\"}\n");
    fs::create_directories(other_ / "public");
    write_file(other_ / "public" / "users.json", "[]\n");
    fs::create_symlink(other_ / "nirab-signing" / "keystore.json",
                       product_ / "nirab-annotation.png");
    fs::create_symlink(other_ / "public" / "users.json", product_ / "nirab-veri-1.json");
    fs::create_directory_symlink(other_ / "public", product_ / "public");
    fs::create_directory_symlink(other_ / "src", product_ / "src-link");
    fs::create_symlink(root_ / "outside" / ".bashrc", product_ / "bashrc");
  }

  // Like FsWrites::write but for any operation, and under confined_scope.
  shell::Result<shell::Json> run(const std::string& operation, shell::Json args) {
    shell::Invocation call("fs." + operation, args, shell::Responder(), nullptr);
    return shell::run_fs_operation(confined_scope(), operation, call);
  }

  // Flattens a result to one string, the success value's JSON dump ("null" for a write) or "error:
  // " and the error text, so each case compares a single string.
  std::string outcome(const std::string& operation, shell::Json args) {
    shell::Result<shell::Json> answer = run(operation, std::move(args));
    return answer.ok() ? answer.value().dump() : "error: " + answer.error().text();
  }

  // Checks that every link target kept its text and that nothing was made through the folder
  // links, such as public/assets by mkdir or src/copy.tsx by copyFile.
  void expect_others_untouched() {
    EXPECT_EQ(read_file(other_ / "nirab-signing" / "keystore.json"), "{\"alias\":\"upload\"}\n");
    EXPECT_EQ(read_file(other_ / "public" / "users.json"), "[]\n");
    EXPECT_EQ(read_file(other_ / "src" / "App.tsx"), "export default 1;\n");
    EXPECT_EQ(read_file(root_ / "outside" / ".bashrc"), "kept\n");
    EXPECT_FALSE(fs::exists(other_ / "public" / "assets"));
    EXPECT_FALSE(fs::exists(other_ / "src" / "copy.tsx"));
  }
};

// In a confined product a write replaces a link at its name with a regular file and answers null,
// for writeFile and writeTextFile alike, and even when noFollow is passed as false.
TEST_F(ConfinedProducts, AWriteReplacesALinkAtItsNameAndNeverWritesThroughIt) {
  struct Case {
    const char* name;
    const char* operation;
    shell::Json extra;
  };
  const Case cases[] = {
      {"nirab-annotation.png", "writeFile", {{"data", "iVBORw=="}}},
      {"nirab-veri-1.json", "writeTextFile", {{"contents", "iVBORw=="}}},
      {"bashrc", "writeTextFile", {{"contents", "iVBORw=="}, {"noFollow", false}}},
  };
  for (const Case& c : cases) {
    shell::Json args = {{"path", (product_ / c.name).string()}};
    args.update(c.extra);
    EXPECT_EQ(outcome(c.operation, args), "null") << c.name;
    EXPECT_FALSE(fs::is_symlink(product_ / c.name)) << c.name;
    EXPECT_TRUE(fs::is_regular_file(product_ / c.name)) << c.name;
  }
  // writeTextFile stores its contents as given, so the text file holds the very string passed.
  EXPECT_EQ(read_file(product_ / "nirab-veri-1.json"), "iVBORw==");
  expect_others_untouched();
}

// Writes, appends, mkdir, copies and listings that pass through a link in shop fail with the link
// error, and paths with ".." fail before any link is met. stat reports a link as a link, exists
// answers false, and a recursive remove takes only the link away.
TEST_F(ConfinedProducts, NoOperationFollowsALinkOutOfTheProduct) {
  std::string shop = product_.string();
  std::string other = other_.string();
  // The operating system's text for ELOOP, error 40 on Linux, which an open that refuses to follow
  // a link reports.
  const std::string link = "Too many levels of symbolic links (os error 40)";
  struct Case {
    const char* operation;
    shell::Json args;
    std::string answer;  // the whole answer, or what an error's text ends with
  };
  const Case cases[] = {
      {"writeTextFile", {{"path", shop + "/public/users.json"}, {"contents", "x"}}, link},
      {"writeTextFile", {{"path", shop + "/bashrc"}, {"contents", "x"}, {"append", true}}, link},
      {"writeFile", {{"path", shop + "/src-link/App.tsx"}, {"data", "eA=="}}, link},
      {"mkdir", {{"path", shop + "/public/assets"}, {"recursive", true}}, link},
      {"mkdir", {{"path", shop + "/public/assets"}}, link},
      {"copyFile", {{"fromPath", shop + "/.nirab"}, {"toPath", shop + "/public/x"}}, link},
      {"copyFile", {{"fromPath", shop + "/bashrc"}, {"toPath", shop + "/copy"}}, link},
      {"copyFile", {{"fromPath", other + "/src/App.tsx"}, {"toPath", shop + "/src-link/copy.tsx"}},
       link},
      {"readDir", {{"path", shop + "/public"}}, link},
      {"readDir", {{"path", shop + "/src-link"}}, link},
      {"writeTextFile", {{"path", shop + "/../other/src/App.tsx"}, {"contents", "x"}},
       "leaves its folder with \"..\""},
      {"writeTextFile",
       {{"path", home_.string() + "/NirabProjects/../NirabProjects/other/src/App.tsx"},
        {"contents", "x"}},
       "leaves its folder with \"..\""},
      {"writeTextFile", {{"path", home_.string() + "/../home/NirabProjects/other/src/App.tsx"},
                         {"contents", "x"}},
       "reaches a confined folder other than by its own name"},
      {"stat", {{"path", shop + "/nirab-annotation.png"}}, "isSymlink:true"},
      {"exists", {{"path", shop + "/src-link"}}, "false"},
      {"exists", {{"path", shop + "/src-link/App.tsx"}}, "false"},
      {"remove", {{"path", shop + "/public"}, {"recursive", true}}, "null"},
  };
  for (const Case& c : cases) {
    std::string got = outcome(c.operation, c.args);
    // stat's answer is an object whose other fields vary, so only its isSymlink pair is looked
    // for.
    if (c.answer == "isSymlink:true") {
      EXPECT_NE(got.find("\"isSymlink\":true"), std::string::npos) << c.operation << " " << got;
      continue;
    }
    // Answers longer than six characters are error endings; short ones such as "null" (4) and
    // "false" (5) must match whole, while the link text only has to end the error.
    if (c.answer.size() > 6)
      EXPECT_TRUE(got.starts_with("error: ") && got.ends_with(c.answer))
          << c.operation << " " << c.args.dump() << ": " << got;
    else
      EXPECT_EQ(got, c.answer) << c.operation << " " << c.args.dump();
  }
  // The removed link went, what it pointed to stayed.
  EXPECT_FALSE(fs::exists(product_ / "public"));
  // The recursive remove of the public link left other/public/users.json in place.
  expect_others_untouched();
}

// A link in a product is never followed, so it is nothing there: not the package a build was to
// leave at its name, wherever it points (into the product, out of it, nowhere).
TEST_F(ConfinedProducts, ALinkInAProductDoesNotExist) {
  const fs::path apk = product_ / "android" / "app" / "build" / "outputs" / "apk" / "debug";
  fs::create_directories(apk);
  write_file(product_ / "real.apk", "PK");
  // A dangling link at the name a build's package would take.
  fs::create_symlink(root_ / "nowhere.apk", apk / "app-debug.apk");
  fs::create_symlink("../../../../../real.apk", apk / "inside.apk");
  fs::create_symlink(root_ / "outside" / ".bashrc", apk / "outside.apk");
  // A folder link, which counts as absent too.
  fs::create_directory_symlink(product_ / ".nirab", apk / "folder.apk");
  struct Case {
    const char* name;
    const char* answer;
  } cases[] = {
      {"app-debug.apk", "false"}, {"inside.apk", "false"}, {"outside.apk", "false"},
      {"folder.apk", "false"},    {"missing.apk", "false"},
  };
  // missing.apk is never made; it gives the answer for a name with nothing at it.
  for (const Case& c : cases)
    EXPECT_EQ(outcome("exists", {{"path", (apk / c.name).string()}}), c.answer) << c.name;
  // A real file and a real folder still exist, so the false answers above come from the links
  // alone.
  EXPECT_EQ(outcome("exists", {{"path", (product_ / "real.apk").string()}}), "true");
  EXPECT_EQ(outcome("exists", {{"path", apk.string()}}), "true");
}

// Without links every operation works, including a copy from shop into the sibling product and a
// mkdir straight under the projects folder.
TEST_F(ConfinedProducts, PlainPathsWorkInEveryProduct) {
  std::string shop = product_.string();
  EXPECT_EQ(outcome("mkdir", {{"path", shop + "/assets/logos"}, {"recursive", true}}), "null");
  EXPECT_EQ(
      outcome("writeTextFile", {{"path", shop + "/assets/logos/a.svg"}, {"contents", "<svg/>"}}),
      "null");
  EXPECT_EQ(outcome("writeTextFile",
                    {{"path", shop + "/assets/logos/a.svg"}, {"contents", "\n"}, {"append", true}}),
            "null");
  EXPECT_EQ(outcome("copyFile", {{"fromPath", shop + "/assets/logos/a.svg"},
                                 {"toPath", other_.string() + "/src/a.svg"}}),
            "null");
  // The copy carries the written text plus the appended line break.
  EXPECT_EQ(read_file(other_ / "src" / "a.svg"), "<svg/>\n");
  // The dump's keys come out in alphabetical order.
  EXPECT_EQ(outcome("readDir", {{"path", shop + "/assets/logos"}}),
            R"([{"isDirectory":false,"isFile":true,"isSymlink":false,"name":"a.svg"}])");
  EXPECT_EQ(outcome("exists", {{"path", shop + "/assets/logos/a.svg"}}), "true");
  // A new folder at the confined level itself, reached by its own path.
  EXPECT_EQ(outcome("mkdir", {{"path", home_.string() + "/NirabProjects/fresh"}}), "null");
  EXPECT_TRUE(fs::is_directory(home_ / "NirabProjects" / "fresh"));
  EXPECT_EQ(outcome("remove", {{"path", shop + "/assets"}, {"recursive", true}}), "null");
  EXPECT_FALSE(fs::exists(product_ / "assets"));
}

}  // namespace
