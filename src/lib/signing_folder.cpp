#include "lib/signing_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>

#include "lib/process_runner.h"
#include "lib/projects_folder.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSetAsideName = "nirab-signing-set-aside";
constexpr int kSetAsideTries = 100;

std::mutex g_mutex;
std::map<fs::path, std::vector<std::string>> g_set_aside;

// Renames what lies at the folder's name to the first free set-aside name; never over anything.
shell::Result<std::string> move_aside(int product_fd) {
  for (int n = 1; n <= kSetAsideTries; ++n) {
    std::string name = n == 1 ? kSetAsideName : std::string(kSetAsideName) + "-" + std::to_string(n);
    if (::renameat2(product_fd, kSigningFolderName, product_fd, name.c_str(), RENAME_NOREPLACE) == 0)
      return name;
    if (errno != EEXIST) return shell::Error::from_errno();
  }
  return shell::Error::from_errno(EEXIST);
}

// Whether the folder holds nothing at all.
bool is_empty_folder(int folder_fd) {
  int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

}  // namespace

shell::Result<std::optional<std::string>> ensure_signing_folder(int product_fd) {
  std::optional<std::string> moved;
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat info{};
    if (::fstatat(product_fd, kSigningFolderName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return shell::Error::from_errno();
      if (::mkdirat(product_fd, kSigningFolderName, 0700) != 0 && errno != EEXIST)
        return shell::Error::from_errno();
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      moved = TRY(move_aside(product_fd));
      continue;
    }
    // The folder itself, never where a link swapped in meanwhile would lead.
    int fd = ::openat(product_fd, kSigningFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
      return shell::Error::from_errno();
    }
    int changed = (info.st_mode & 07777) == 0700 ? 0 : ::fchmod(fd, 0700);
    int error = errno;
    ::close(fd);
    if (changed != 0) return shell::Error::from_errno(error);
    return moved;
  }
  return shell::Error("the folder " + std::string(kSigningFolderName) + " kept changing");
}

shell::Result<void> ensure_signing_folder_before_run(int product_fd, const fs::path& product) {
  if (is_empty_folder(product_fd)) return {};
  return ensure_signing_folder_of(product_fd, product);
}

shell::Result<void> ensure_signing_folder_of(int product_fd, const fs::path& product) {
  std::optional<std::string> moved = TRY(ensure_signing_folder(product_fd));
  if (moved) {
    std::lock_guard lock(g_mutex);
    g_set_aside[product].push_back(*moved);
  }
  return {};
}

std::vector<std::string> take_set_aside(const fs::path& product) {
  std::lock_guard lock(g_mutex);
  auto found = g_set_aside.find(product);
  if (found == g_set_aside.end()) return {};
  std::vector<std::string> names = std::move(found->second);
  g_set_aside.erase(found);
  return names;
}

shell::Result<std::vector<std::string>> prepare_signing_folder(const std::string& project_dir) {
  RunFolder folder = TRY(ensure_cwd_in_projects(project_dir));
  std::optional<fs::path> projects = projects_folder_for_guard();
  if (!folder.fd || !projects || folder.path.parent_path() != *projects)
    return shell::Error("Güvenlik: " + project_dir + " bir ürün klasörü değil.");
  TRY(ensure_signing_folder_of(folder.fd.get(), folder.path));
  return take_set_aside(folder.path);
}

}  // namespace nirab
