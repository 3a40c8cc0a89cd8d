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

shell::FileSystemScope projects_scope() {
  return {.allow = {"$HOME/NirabProjects/**", "$HOME/NirabProjects/**/.*"},
          .deny = {},
          .require_literal_leading_dot = false};
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FsWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nirab-fs-service-XXXXXX";
    root_ = fs::path(mkdtemp(pattern));
    home_ = root_ / "home";
    product_ = home_ / "NirabProjects" / "shop";
    other_ = home_ / "NirabProjects" / "other";
    fs::create_directories(product_ / ".nirab");
    fs::create_directories(other_ / "src");
    fs::create_directories(root_ / "outside");
    write_file(other_ / "src" / "App.tsx", "export default 1;\n");
    write_file(root_ / "outside" / ".bashrc", "kept\n");
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_.empty())
      ::unsetenv("HOME");
    else
      ::setenv("HOME", saved_home_.c_str(), 1);
    fs::remove_all(root_);
  }

  shell::Result<shell::Json> write(const fs::path& path, const std::string& contents,
                                   shell::Json options = shell::Json::object()) {
    shell::Json args = {{"path", path.string()}, {"contents", contents}};
    args.update(options);
    shell::Invocation call("fs.writeTextFile", args, shell::Responder(), nullptr);
    return shell::run_fs_operation(projects_scope(), "writeTextFile", call);
  }

  fs::path root_, home_, product_, other_;
  std::string saved_home_;
};

const shell::Json kNoFollow = {{"noFollow", true}};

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
    std::string before = fs::exists(c.target) ? read_file(c.target) : "";
    ASSERT_TRUE(write(paper, "the paper\n", kNoFollow).ok()) << c.name;
    EXPECT_FALSE(fs::is_symlink(paper)) << c.name;
    EXPECT_TRUE(fs::is_regular_file(paper)) << c.name;
    EXPECT_EQ(read_file(paper), "the paper\n") << c.name;
    EXPECT_EQ(fs::exists(c.target) ? read_file(c.target) : "", before) << c.name;
  }
  EXPECT_FALSE(fs::exists(root_ / "outside" / "missing"));
}

TEST_F(FsWrites, WithoutFollowingAFinalLinkStillKeepsToTheProjectsFolder) {
  fs::create_directory_symlink(root_ / "outside", product_ / "linked");
  EXPECT_FALSE(write(product_ / "linked" / "NIRAB-AUDIT.md", "x", kNoFollow).ok());
  EXPECT_FALSE(write(root_ / "outside" / ".bashrc", "x", kNoFollow).ok());
  EXPECT_FALSE(write(home_ / "NIRAB-PRICING.json", "x", kNoFollow).ok());
  EXPECT_EQ(read_file(root_ / "outside" / ".bashrc"), "kept\n");
  EXPECT_EQ(read_file(other_ / "src" / "App.tsx"), "export default 1;\n");
  EXPECT_FALSE(fs::exists(home_ / "NIRAB-PRICING.json"));
}

TEST_F(FsWrites, WithoutFollowingALinkRefusesToAppendThroughOneOrToReplaceAFolder) {
  fs::create_symlink(other_ / "src" / "App.tsx", product_ / ".nirab" / "papers.json");
  EXPECT_FALSE(write(product_ / ".nirab" / "papers.json", "{}\n", {{"noFollow", true}, {"append", true}}).ok());
  EXPECT_TRUE(fs::is_symlink(product_ / ".nirab" / "papers.json"));
  EXPECT_EQ(read_file(other_ / "src" / "App.tsx"), "export default 1;\n");
  fs::create_directory(product_ / "NIRAB-SPEC.md");
  EXPECT_FALSE(write(product_ / "NIRAB-SPEC.md", "# Spec\n", kNoFollow).ok());
  EXPECT_TRUE(fs::is_directory(product_ / "NIRAB-SPEC.md"));
}

TEST_F(FsWrites, AnOrdinaryWriteFollowsAFinalLinkWithinTheProjectsFolderAndRefusesOneOutOfIt) {
  fs::create_symlink(other_ / "src" / "App.tsx", product_ / "linked.tsx");
  ASSERT_TRUE(write(product_ / "linked.tsx", "export default 2;\n").ok());
  EXPECT_TRUE(fs::is_symlink(product_ / "linked.tsx"));
  EXPECT_EQ(read_file(other_ / "src" / "App.tsx"), "export default 2;\n");
  fs::create_symlink(root_ / "outside" / ".bashrc", product_ / "bashrc");
  EXPECT_FALSE(write(product_ / "bashrc", "x").ok());
  EXPECT_EQ(read_file(root_ / "outside" / ".bashrc"), "kept\n");
}

TEST_F(FsWrites, WritesAPlainFileWithOrWithoutFollowing) {
  ASSERT_TRUE(write(product_ / "NIRAB-PRICING.json", "{}\n", kNoFollow).ok());
  ASSERT_TRUE(write(product_ / "NIRAB-PRICING.json", "{ \"model\": \"usage\" }\n", kNoFollow).ok());
  EXPECT_EQ(read_file(product_ / "NIRAB-PRICING.json"), "{ \"model\": \"usage\" }\n");
  ASSERT_TRUE(write(product_ / "notes.md", "a\n").ok());
  ASSERT_TRUE(write(product_ / "notes.md", "b\n", {{"append", true}}).ok());
  EXPECT_EQ(read_file(product_ / "notes.md"), "a\nb\n");
  // Nothing but the files themselves is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(product_)) ++entries;
  EXPECT_EQ(entries, 3u);  // .nirab, NIRAB-PRICING.json, notes.md
}

}  // namespace
