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

#include "lib/credentials.h"
#include "lib/process_runner.h"
#include "lib/projects_folder.h"
#include "lib/sandbox_cache.h"
#include "shell/files.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

constexpr int kSetAsideTries = 100;
// The folder of the application's data that holds one record per product.
constexpr const char* kRecordsName = "signing-folders";
// A record is one short line; anything longer is no record of ours.
constexpr std::size_t kRecordLimit = 256;

std::mutex g_mutex;
// Held for one look at a product's signing folder and its record, so that two runs starting at
// once never take the folder the other just made for one it did not make.
std::mutex g_ensure_mutex;
std::map<fs::path, std::vector<std::string>> g_set_aside;

// Renames what lies at the folder's name to the first free set-aside name; never over anything.
shell::Result<std::string> move_aside(int product_fd) {
  for (int n = 1; n <= kSetAsideTries; ++n) {
    std::string name = n == 1 ? kSigningSetAsideName : std::string(kSigningSetAsideName) + "-" + std::to_string(n);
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

// Which folder this is, so that no other can pass for it: its device and inode, and its birth
// time where the file system keeps one, so that a folder made later at a freed inode's number
// does not match either. None when it cannot be told.
std::optional<std::string> identity_of(int fd) {
  struct statx info{};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0)
    return std::nullopt;
  std::string identity = std::to_string(info.stx_dev_major) + ":" +
                         std::to_string(info.stx_dev_minor) + " " + std::to_string(info.stx_ino);
  if (info.stx_mask & STATX_BTIME)
    identity += " " + std::to_string(info.stx_btime.tv_sec) + "." +
                std::to_string(info.stx_btime.tv_nsec);
  return identity;
}

// The identity recorded for the product, if there is a record that reads as one.
std::optional<std::string> recorded_identity(const fs::path& record) {
  // The application's own data folder, not a product's: opened as its path says.
  shell::UniqueFd folder(::open(record.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::nullopt;
  shell::Result<std::string> text = shell::read_beneath(
      folder.get(), record.filename().string(), {.max_bytes = kRecordLimit, .sole_link = true});
  if (!text.ok() || text->empty() || text->back() != '\n') return std::nullopt;
  return text->substr(0, text->size() - 1);
}

shell::Result<void> write_record(const fs::path& record, const std::string& identity) {
  const fs::path records = record.parent_path();
  std::error_code error;
  fs::create_directories(records.parent_path(), error);
  if (error) return shell::Error::from_errno(error.value());
  if (::mkdir(records.c_str(), 0700) != 0 && errno != EEXIST) return shell::Error::from_errno();
  shell::UniqueFd folder(::open(records.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return shell::Error::from_errno();
  return shell::replace_file(folder.get(), record.filename().string(), identity + "\n",
                             shell::FileMode{.exact = 0600});
}

}  // namespace

shell::Result<fs::path> signing_record_path(const fs::path& product) {
  return TRY(app_data_dir()) / kRecordsName / product_cache_key(product);
}

shell::Result<std::optional<std::string>> ensure_signing_folder(int product_fd,
                                                                const fs::path& product) {
  const fs::path record = TRY(signing_record_path(product));
  std::lock_guard lock(g_ensure_mutex);
  const std::optional<std::string> made = recorded_identity(record);
  std::optional<std::string> moved;
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat info{};
    if (::fstatat(product_fd, kSigningFolderName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return shell::Error::from_errno();
      if (::mkdirat(product_fd, kSigningFolderName, 0700) != 0) {
        if (errno == EEXIST) continue;
        return shell::Error::from_errno();
      }
      int fd = ::openat(product_fd, kSigningFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      shell::UniqueFd folder(fd);
      // What stands at the name now is the folder just made only while nothing was put in it.
      if (!is_empty_folder(folder.get()) || ::fchmod(folder.get(), 0700) != 0) continue;
      std::optional<std::string> identity = identity_of(folder.get());
      if (!identity) return shell::Error::from_errno();
      TRY(write_record(record, *identity));
      return moved;
    }
    if (!S_ISDIR(info.st_mode)) {
      moved = TRY(move_aside(product_fd));
      continue;
    }
    // The folder itself, never where a link swapped in meanwhile would lead, and as the entry it
    // is, whatever its mode (a run may have left one of mode 000).
    int fd = ::openat(product_fd, kSigningFolderName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
      return shell::Error::from_errno();
    }
    shell::UniqueFd folder(fd);
    if (!made || identity_of(folder.get()) != made) {
      moved = TRY(move_aside(product_fd));
      continue;
    }
    // Through the descriptor, so a link swapped in meanwhile changes nothing where it leads.
    const std::string self = "/proc/self/fd/" + std::to_string(folder.get());
    if ((info.st_mode & 07777) != 0700 && ::chmod(self.c_str(), 0700) != 0)
      return shell::Error::from_errno();
    return moved;
  }
  return shell::Error("the folder " + std::string(kSigningFolderName) + " kept changing");
}

shell::Result<void> ensure_signing_folder_before_run(int product_fd, const fs::path& product) {
  if (is_empty_folder(product_fd)) return {};
  return ensure_signing_folder_of(product_fd, product);
}

shell::Result<void> ensure_signing_folder_of(int product_fd, const fs::path& product) {
  std::optional<std::string> moved = TRY(ensure_signing_folder(product_fd, product));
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
