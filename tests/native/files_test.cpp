// Resolving beneath a folder without links, and replacing files whole, on a real temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "native/test_support.h"
#include "shell/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::mode_of;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Opener = shell::Result<shell::UniqueFd> (*)(int, std::string_view, int, mode_t);

// A root folder with a file two folders down, a link to a folder outside at the first step, and
// a link to a file outside as a last name.
class Beneath : public ::testing::TestWithParam<Opener> {
 protected:
  void SetUp() override {
    write_file(temp_ / "root" / "a" / "b" / "file.txt", "inside");
    write_file(temp_ / "outside" / "b" / "file.txt", "outside");
    fs::create_directory_symlink(temp_ / "outside", temp_ / "root" / "link");
    fs::create_symlink(temp_ / "outside" / "b" / "file.txt", temp_ / "root" / "a" / "b" / "last");
    // Opened with O_PATH, so the descriptor only anchors the walks and is never read.
    root_ = shell::UniqueFd(::open((temp_ / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }

  // errno of the failed open, 0 when it opened.
  int open_error(const std::string& relative, int flags) {
    // Mode 0 is passed; the only O_CREAT case must fail before anything is created.
    shell::Result<shell::UniqueFd> opened = GetParam()(root_.get(), relative, flags, 0);
    return opened.ok() ? 0 : opened.error().os_code();
  }

  TempDir temp_;
  shell::UniqueFd root_;
};

TEST_P(Beneath, NoStepMayBeALinkOrLeaveTheRoot) {
  struct Case {
    std::string relative;
    int flags;
    int error;
  };
  // An empty path opens the root itself, and repeated slashes and "." steps are accepted. A link
  // at any step, first or last, gives ELOOP. Any "..", even one that comes back inside as in
  // a/../a, and any absolute path give EXDEV.
  const Case cases[] = {
      {"a/b/file.txt", O_RDONLY, 0},
      {"a//./b/file.txt", O_RDONLY, 0},
      {"a/b", O_PATH | O_DIRECTORY, 0},
      {"", O_PATH | O_DIRECTORY, 0},
      {"link/b/file.txt", O_RDONLY, ELOOP},
      {"link/b", O_PATH | O_DIRECTORY, ELOOP},
      {"link", O_PATH | O_DIRECTORY, ELOOP},
      {"a/b/last", O_RDONLY, ELOOP},
      {"a/b/last", O_WRONLY | O_CREAT, ELOOP},
      {"a/../a/b/file.txt", O_RDONLY, EXDEV},
      {"..", O_PATH | O_DIRECTORY, EXDEV},
      {"/etc/passwd", O_RDONLY, EXDEV},
      {"a/missing/file.txt", O_RDONLY, ENOENT},
  };
  for (const Case& c : cases) EXPECT_EQ(open_error(c.relative, c.flags), c.error) << c.relative;
  // The O_CREAT attempt through the final link wrote nothing into the file outside.
  EXPECT_EQ(read_file(temp_ / "outside" / "b" / "file.txt"), "outside");
}

// Both walks run against the same table, so open_beneath and open_beneath_by_hand must agree on
// every case.
INSTANTIATE_TEST_SUITE_P(BothWalks, Beneath,
                         ::testing::Values(&shell::open_beneath, &shell::open_beneath_by_hand));

TEST(OpenRegularFile, TakesRegularFilesOnlyAndNeverWaitsForAFifo) {
  TempDir temp;
  write_file(temp / "file", "x");
  fs::create_directories(temp / "folder");
  // Opening a FIFO for reading normally blocks until a writer appears, so this test finishing with
  // EINVAL shows the FIFO was refused without waiting.
  ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
  shell::UniqueFd root(::open(temp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(shell::open_regular_file(root.get(), "file").ok());
  EXPECT_EQ(shell::open_regular_file(root.get(), "folder").error().os_code(), EISDIR);
  EXPECT_EQ(shell::open_regular_file(root.get(), "fifo").error().os_code(), EINVAL);
}

TEST(OpenFolder, RefusesALinkAnywhereOnTheWay) {
  TempDir temp;
  fs::create_directories(temp / "real" / "inner");
  fs::create_directory_symlink(temp / "real", temp / "alias");
  EXPECT_TRUE(shell::open_folder((temp / "real" / "inner").string()).ok());
  // A link in the middle of an absolute path gives ELOOP even though it points at a real folder.
  EXPECT_EQ(shell::open_folder((temp / "alias" / "inner").string()).error().os_code(), ELOOP);
}

class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_ / "folder");
    folder_ = shell::UniqueFd(::open((temp_ / "folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(temp_ / "folder"))
      found.push_back(entry.path().filename().string());
    // Sorted so the comparison does not depend on the order the folder lists its entries.
    std::sort(found.begin(), found.end());
    return found;
  }
  TempDir temp_;
  shell::UniqueFd folder_;
};

TEST_F(Replace, ANewFileGetsItsModeLessTheUmaskAnOldOneKeepsItsOwn) {
  // Under umask 022, a new file asked for 0666 gets 0644 (0666 with the 022 bits cleared). The
  // existing 0750 file keeps 0750, and `.exact = 0600` gives 0600 whatever the umask.
  mode_t previous = ::umask(022);
  ASSERT_TRUE(shell::replace_file(folder_.get(), "new.txt", "new", {.created = 0666}).ok());
  write_file(temp_ / "folder" / "old.sh", "old");
  fs::permissions(temp_ / "folder" / "old.sh", static_cast<fs::perms>(0750));
  ASSERT_TRUE(shell::replace_file(folder_.get(), "old.sh", "rewritten").ok());
  ASSERT_TRUE(shell::replace_file(folder_.get(), "secret", "s", {.exact = 0600}).ok());
  ::umask(previous);
  EXPECT_EQ(mode_of(temp_ / "folder" / "new.txt"), 0644u);
  EXPECT_EQ(mode_of(temp_ / "folder" / "old.sh"), 0750u);
  EXPECT_EQ(read_file(temp_ / "folder" / "old.sh"), "rewritten");
  EXPECT_EQ(mode_of(temp_ / "folder" / "secret"), 0600u);
}

TEST_F(Replace, ALinkInTheFilesPlaceIsReplacedNotWrittenThrough) {
  write_file(temp_ / "target", "kept");
  fs::create_symlink(temp_ / "target", temp_ / "folder" / "name");
  // The name itself ends up a regular file holding the new content, while the link's target keeps
  // its old content.
  ASSERT_TRUE(shell::replace_file(folder_.get(), "name", "written").ok());
  EXPECT_EQ(read_file(temp_ / "target"), "kept");
  EXPECT_FALSE(fs::is_symlink(temp_ / "folder" / "name"));
  EXPECT_EQ(read_file(temp_ / "folder" / "name"), "written");
}

TEST_F(Replace, AFailedFillLeavesTheOldContentAndNoTemporaryFile) {
  write_file(temp_ / "folder" / "spec.md", "the old spec");
  // The fill callback writes part of the content and then fails with ENOSPC. The result carries
  // that error, the old content stays, and no temporary file is left in the folder.
  shell::Result<void> result = shell::replace_file(folder_.get(), "spec.md", [](int fd) {
    EXPECT_TRUE(shell::write_fully(fd, "half of the new").ok());
    return shell::Result<void>(shell::Error::from_errno(ENOSPC));
  });
  ASSERT_FALSE(result.ok());
  // The error text pairs the system message with the errno number.
  EXPECT_EQ(result.error().text(), "No space left on device (os error 28)");
  EXPECT_EQ(read_file(temp_ / "folder" / "spec.md"), "the old spec");
  EXPECT_EQ(names(), std::vector<std::string>{"spec.md"});
}

// A projects folder with two products: "shop", whose descriptor is the root, holds a plain file,
// a link to the other product's keystore record at a name the application writes, a folder that
// is a link into the other product, and a link to a file outside both; "other" holds the record.
class ProductRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    shop_ = temp_ / "NirabProjects" / "shop";
    other_ = temp_ / "NirabProjects" / "other";
    write_file(shop_ / "src" / "App.tsx", "export default 1;\n");
    write_file(other_ / "nirab-signing" / "keystore.json", "{\"alias\":\"upload\"}\n");
    write_file(other_ / "public" / "users.json", "[]\n");
    write_file(temp_ / "outside.txt", "outside\n");
    fs::create_symlink(other_ / "nirab-signing" / "keystore.json", shop_ / "nirab-annotation.png");
    fs::create_directory_symlink(other_ / "public", shop_ / "public");
    fs::create_symlink("../../outside.txt", shop_ / "src" / "notes.txt");
    root_ = shell::UniqueFd(::open(shop_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }

  // What the other product and the file outside hold afterwards.
  void expect_untouched() {
    // Each file in the other product and the file outside must still hold its original bytes.
    EXPECT_EQ(read_file(other_ / "nirab-signing" / "keystore.json"), "{\"alias\":\"upload\"}\n");
    EXPECT_EQ(read_file(other_ / "public" / "users.json"), "[]\n");
    EXPECT_EQ(read_file(temp_ / "outside.txt"), "outside\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(other_)) ++entries;
    // Two folders (signing and public) and their two files; any file created in the other product
    // through a link would raise this count.
    EXPECT_EQ(entries, 4u);  // two folders, two files
  }

  TempDir temp_;
  fs::path shop_, other_;
  shell::UniqueFd root_;
};

TEST_F(ProductRoot, ReadsAndWritesStayInTheProductAndFollowNoLink) {
  struct Case {
    std::string relative;
    int read_error;   // read_beneath's errno, 0 when it reads
    int write_error;  // replace_beneath's errno, 0 when it writes
  };
  // The read and the write differ only on final links and new names. A read refuses a final link
  // (ELOOP) and a missing file (ENOENT), while a write replaces the link entry and creates the
  // file. A link on the way gives ELOOP for both, ".." and absolute paths EXDEV, a folder EISDIR.
  // A missing folder stays ENOENT, because the write does not create folders.
  const Case cases[] = {
      {"src/App.tsx", 0, 0},
      {"src/new.ts", ENOENT, 0},
      {"nirab-annotation.png", ELOOP, 0},  // a final link: replaced by the write, never followed
      {"src/notes.txt", ELOOP, 0},
      {"public/users.json", ELOOP, ELOOP},  // a link on the way, into the sibling product
      {"public/nirab-veri-1.json", ELOOP, ELOOP},
      {"../other/public/users.json", EXDEV, EXDEV},
      {"src/../../other/nirab-signing/keystore.json", EXDEV, EXDEV},
      {"/etc/hostname", EXDEV, EXDEV},
      {"src", EISDIR, EISDIR},
      {"missing/file.txt", ENOENT, ENOENT},
  };
  for (const Case& c : cases) {
    shell::Result<std::string> read = shell::read_beneath(root_.get(), c.relative);
    EXPECT_EQ(read.ok() ? 0 : read.error().os_code(), c.read_error) << c.relative;
    shell::Result<void> written = shell::replace_beneath(
        root_.get(), c.relative, [](int fd) { return shell::write_fully(fd, "written"); });
    EXPECT_EQ(written.ok() ? 0 : written.error().os_code(), c.write_error) << c.relative;
  }
  expect_untouched();
  // Each write replaced the entry at its own name: the links there are plain files now.
  for (const char* name : {"src/App.tsx", "src/new.ts", "nirab-annotation.png", "src/notes.txt"}) {
    EXPECT_FALSE(fs::is_symlink(shop_ / name)) << name;
    EXPECT_EQ(read_file(shop_ / name), "written") << name;
  }
  EXPECT_TRUE(fs::is_symlink(shop_ / "public"));
}

TEST_F(ProductRoot, AReadIsLimitedOnTheFileItOpened) {
  // Exactly ten bytes, so max_bytes 10 reads it and max_bytes 9 gives EFBIG: the limit is
  // inclusive.
  write_file(shop_ / "NIRAB-PRICING.json", "0123456789");
  // The hard link gives App.tsx a second name, so sole_link refuses it with EMLINK; the pricing
  // file has one link and passes.
  fs::create_hard_link(shop_ / "src" / "App.tsx", shop_ / "second-name.tsx");
  struct Case {
    std::string relative;
    shell::ReadLimits limits;
    int error;
  };
  const Case cases[] = {
      {"NIRAB-PRICING.json", {.max_bytes = 10}, 0},
      {"NIRAB-PRICING.json", {.max_bytes = 9}, EFBIG},
      {"second-name.tsx", {}, 0},
      {"second-name.tsx", {.sole_link = true}, EMLINK},
      {"NIRAB-PRICING.json", {.sole_link = true}, 0},
  };
  for (const Case& c : cases) {
    shell::Result<std::string> read = shell::read_beneath(root_.get(), c.relative, c.limits);
    EXPECT_EQ(read.ok() ? 0 : read.error().os_code(), c.error) << c.relative;
  }
  EXPECT_EQ(shell::read_beneath(root_.get(), "NIRAB-PRICING.json").value(), "0123456789");
}

TEST_F(ProductRoot, TheProductFolderItselfIsNeverALink) {
  fs::path projects = temp_ / "NirabProjects";
  fs::create_directory_symlink(other_, projects / "alias");
  struct Case {
    std::vector<std::string> names;
    int error;
  };
  // Names are walked one by one from the projects folder. A link as the first or a later folder
  // gives ELOOP, ".." as a name gives EXDEV, and a single name containing slashes and ".." gives
  // EXDEV too.
  const Case cases[] = {
      {{"shop", "src", "App.tsx"}, 0},
      {{"shop"}, 0},
      {{"alias", "public", "users.json"}, ELOOP},
      {{"shop", "public", "users.json"}, ELOOP},
      {{"..", "outside.txt"}, EXDEV},
      {{"shop", "..", "other", "public", "users.json"}, EXDEV},
      {{"shop/../other", "public", "users.json"}, EXDEV},
  };
  for (const Case& c : cases) {
    shell::Result<shell::EntryBeneath> entry = shell::locate_below(projects.string(), c.names);
    EXPECT_EQ(entry.ok() ? 0 : entry.error().os_code(), c.error) << c.names.front();
  }
  // A link as the only, final name is located rather than followed: the result is ok and carries
  // the name as given.
  shell::Result<shell::EntryBeneath> own = shell::locate_below(projects.string(), {"alias"});
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own.value().name, "alias");
}

}  // namespace
