// The writability check on real folders: one that is missing, a path that is a file, a folder the
// user may not write in, a read-only mount and a full file system. The mounts are made in a mount
// namespace of a child's own, so they never show anywhere else and need no cleaning up.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "native/test_support.h"
#include "shell/writable_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::mode_of;
using testing_support::TempDir;
using testing_support::write_file;

int check(const fs::path& folder) {
  shell::Result<void> checked = shell::ensure_writable_folder(folder);
  return checked.ok() ? 0 : checked.error().os_code();
}

// What a child answers when it could not set up what the case needs.
constexpr int kNoSetup = 250;

// Runs `body` in a child process and answers its exit status (the errno it saw, 0, or kNoSetup).
int in_child(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return kNoSetup;
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return kNoSetup;
  return WEXITSTATUS(status);
}

// `body` with a tmpfs mounted over `at` (with `flags` and `options`) in the child's own mount
// namespace; only root may make one.
int with_tmpfs(const fs::path& at, unsigned long flags, const char* options,
               const std::function<int()>& body) {
  return in_child([&] {
    if (unshare(CLONE_NEWNS) != 0) return kNoSetup;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoSetup;
    if (mount("tmpfs", at.c_str(), "tmpfs", flags, options) != 0) return kNoSetup;
    return body();
  });
}

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(WritableFolder, MakesAMissingFolderAndLeavesNothingInIt) {
  TempDir temp;
  fs::path folder = temp / "share" / "app" / "webview" / "localstorage";
  EXPECT_EQ(check(folder), 0);
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(entries_in(folder), 0u);
  EXPECT_EQ(mode_of(temp / "share") & 0777, 0700u);
  // Again on the folder that is now there, with something of its own in it.
  write_file(folder / "origin.sqlite3", "kept");
  EXPECT_EQ(check(folder), 0);
  EXPECT_EQ(entries_in(folder), 1u);
}

TEST(WritableFolder, RefusesAPathThatIsAFile) {
  TempDir temp;
  write_file(temp / "webview", "not a folder");
  const fs::path cases[] = {temp / "webview", temp / "webview" / "localstorage"};
  for (const fs::path& path : cases) EXPECT_EQ(check(path), ENOTDIR) << path;
  EXPECT_TRUE(fs::is_regular_file(temp / "webview"));
}

TEST(WritableFolder, RefusesAFolderTheUserMayNotWriteIn) {
  TempDir temp;
  fs::create_directories(temp / "locked");
  fs::permissions(temp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
  const fs::path cases[] = {temp / "locked", temp / "locked" / "inner"};
  for (const fs::path& folder : cases) {
    // Root writes past permission bits, so as root the check runs under another user.
    int seen = in_child([&] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return kNoSetup;
      return check(folder);
    });
    if (seen == kNoSetup) GTEST_SKIP() << "could not run the check as another user";
    EXPECT_EQ(seen, EACCES) << folder;
  }
  EXPECT_FALSE(fs::exists(temp / "locked" / "inner"));
}

TEST(WritableFolder, RefusesAReadOnlyMount) {
  TempDir temp;
  fs::create_directories(temp / "share");
  const fs::path cases[] = {temp / "share", temp / "share" / "app" / "webview"};
  for (const fs::path& folder : cases) {
    int seen = with_tmpfs(temp / "share", MS_RDONLY, "size=64k", [&] { return check(folder); });
    if (seen == kNoSetup) GTEST_SKIP() << "mounting a file system needs root (a mount namespace)";
    EXPECT_EQ(seen, EROFS) << folder;
  }
}

TEST(WritableFolder, RefusesAFullFileSystemAndRemovesItsCheck) {
  TempDir temp;
  fs::create_directories(temp / "share");
  int seen = with_tmpfs(temp / "share", 0, "size=16k", [&] {
    fs::path folder = temp / "share" / "webview";
    if (check(folder) != 0) return kNoSetup;
    // Filled to the last page.
    {
      std::FILE* filler = std::fopen((folder / "filler").c_str(), "w");
      if (!filler) return kNoSetup;
      std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
             std::fflush(filler) == 0) {
      }
      std::fclose(filler);
    }
    int error = check(folder);
    // Nothing but the filler is left behind.
    if (entries_in(folder) != 1) return 251;
    return error;
  });
  if (seen == kNoSetup) GTEST_SKIP() << "mounting a file system needs root (a mount namespace)";
  EXPECT_EQ(seen, ENOSPC);
}

}  // namespace
