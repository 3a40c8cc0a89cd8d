#include "lib/signing_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
// Beside a product's record: what was moved aside in it, one name a line.
constexpr const char* kListSuffix = ".set-aside";
// A record is one short line; anything longer is no record of ours.
constexpr std::size_t kRecordLimit = 256;
// A list holds at most the hundred set-aside names, each short.
constexpr std::size_t kListLimit = 8192;

// Held for one look at a product's signing folder, its record and its list, so that two runs
// starting at once never take the folder the other just made for one it did not make, and a
// founder's choice never meets a run's start halfway.
std::mutex g_ensure_mutex;

std::string set_aside_name(int n) {
  return n == 1 ? kSigningSetAsideName : std::string(kSigningSetAsideName) + "-" + std::to_string(n);
}

// Only the names `move_aside` gives: a list or a caller never names another entry of the product.
bool is_set_aside_name(std::string_view name) {
  for (int n = 1; n <= kSetAsideTries; ++n)
    if (name == set_aside_name(n)) return true;
  return false;
}

// Renames what lies at the folder's name to the first free set-aside name; never over anything.
shell::Result<std::string> move_aside(int product_fd) {
  for (int n = 1; n <= kSetAsideTries; ++n) {
    std::string name = set_aside_name(n);
    if (::renameat2(product_fd, kSigningFolderName, product_fd, name.c_str(), RENAME_NOREPLACE) == 0)
      return name;
    if (errno != EEXIST) return shell::Error::from_errno();
  }
  return shell::Error::from_errno(EEXIST);
}

// Hands `visit` the open folder and the name of each entry of the folder open at `folder_fd` but
// "." and "..", until it answers false. False when the folder cannot be listed.
template <typename Visit>
bool each_entry(int folder_fd, Visit visit) {
  int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!visit(::dirfd(dir), entry->d_name)) break;
  }
  ::closedir(dir);
  return true;
}

// Whether the folder holds nothing at all.
bool is_empty_folder(int folder_fd) {
  bool empty = true;
  return each_entry(folder_fd, [&](int, const char*) { return empty = false; }) && empty;
}

// Whether the folder open at `folder_fd` holds an upload key and nothing but plain files of one
// name each: no link, no folder, no file that is also elsewhere. Only such a folder may become the
// signing folder again, so that nothing done in it later reaches anywhere else.
bool holds_a_key(int folder_fd) {
  bool key = false;
  bool plain = true;
  bool listed = each_entry(folder_fd, [&](int dir_fd, const char* name) {
    struct stat info{};
    if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_nlink != 1)
      return plain = false;
    if (std::string_view(name) == kSigningKeyName) key = true;
    return true;
  });
  return listed && key && plain;
}

// The same for the entry `name` of the product, never where a link there leads.
bool entry_holds_a_key(int product_fd, const std::string& name) {
  shell::UniqueFd folder(::openat(product_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder && holds_a_key(folder.get());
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

// The application's own data folder, not a product's: opened as its path says.
struct Records {
  shell::UniqueFd folder;
  std::string record;  // the record's name in it
  std::string list() const { return record + kListSuffix; }
};

shell::Error refusal(const fs::path& records, const shell::Error& error) {
  return shell::Error(std::string(kSigningRecordRefusal) + ": " + records.string() + ": " + error.text());
}

// The records folder for `product`, made where it is missing; refused (`kSigningRecordRefusal`)
// where it cannot be written, a read-only data folder among them.
shell::Result<Records> writable_records(const fs::path& product) {
  const fs::path record = TRY(signing_record_path(product));
  const fs::path records = record.parent_path();
  std::error_code error;
  fs::create_directories(records.parent_path(), error);
  if (error) return refusal(records, shell::Error::from_errno(error.value()));
  if (::mkdir(records.c_str(), 0700) != 0 && errno != EEXIST)
    return refusal(records, shell::Error::from_errno());
  shell::UniqueFd folder(::open(records.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return refusal(records, shell::Error::from_errno());
  if (::faccessat(folder.get(), ".", W_OK, AT_EACCESS) != 0)
    return refusal(records, shell::Error::from_errno());
  return Records{std::move(folder), record.filename().string()};
}

// The identity recorded for the product, if there is a record that reads as one.
std::optional<std::string> recorded_identity(const Records& records) {
  shell::Result<std::string> text = shell::read_beneath(
      records.folder.get(), records.record, {.max_bytes = kRecordLimit, .sole_link = true});
  if (!text.ok() || text->empty() || text->back() != '\n') return std::nullopt;
  return text->substr(0, text->size() - 1);
}

shell::Result<void> write_record(const Records& records, const std::string& identity) {
  return shell::replace_file(records.folder.get(), records.record, identity + "\n",
                             shell::FileMode{.exact = 0600});
}

// The names kept in the product's list, each once, in the order they were moved aside.
std::vector<std::string> read_list(const Records& records) {
  shell::Result<std::string> text = shell::read_beneath(
      records.folder.get(), records.list(), {.max_bytes = kListLimit, .sole_link = true});
  std::vector<std::string> names;
  if (!text.ok()) return names;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    const std::string name(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (is_set_aside_name(name) && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  return names;
}

shell::Result<void> write_list(const Records& records, const std::vector<std::string>& names) {
  if (names.empty()) {
    if (::unlinkat(records.folder.get(), records.list().c_str(), 0) != 0 && errno != ENOENT)
      return shell::Error::from_errno();
    return {};
  }
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return shell::replace_file(records.folder.get(), records.list(), text, shell::FileMode{.exact = 0600});
}

shell::Result<void> add_to_list(const Records& records, const std::string& name) {
  std::vector<std::string> names = read_list(records);
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return write_list(records, names);
}

// Closes the folder open at `fd` to all but its owner, through the descriptor, so a link swapped
// in meanwhile changes nothing where it leads.
shell::Result<void> close_to_others(int fd, mode_t mode) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if ((mode & 07777) != 0700 && ::chmod(self.c_str(), 0700) != 0) return shell::Error::from_errno();
  return {};
}

// The look itself, with the lock held and the records folder writable.
shell::Result<std::optional<std::string>> ensure_locked(int product_fd, const Records& records) {
  const std::optional<std::string> made = recorded_identity(records);
  std::optional<std::string> moved;
  auto set_aside = [&]() -> shell::Result<void> {
    moved = TRY(move_aside(product_fd));
    return add_to_list(records, *moved);
  };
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
      TRY(write_record(records, *identity));
      return moved;
    }
    if (!S_ISDIR(info.st_mode)) {
      TRY(set_aside());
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
      TRY(set_aside());
      continue;
    }
    TRY(close_to_others(folder.get(), info.st_mode));
    return moved;
  }
  return shell::Error("the folder " + std::string(kSigningFolderName) + " kept changing");
}

// A product's own folder in the projects folder, opened as the working-folder guard opens it.
shell::Result<RunFolder> product_folder(const std::string& project_dir) {
  RunFolder folder = TRY(ensure_cwd_in_projects(project_dir));
  std::optional<fs::path> projects = projects_folder_for_guard();
  if (!folder.fd || !projects || folder.path.parent_path() != *projects)
    return shell::Error("Güvenlik: " + project_dir + " bir ürün klasörü değil.");
  return folder;
}

// The listed names that are still there and hold a key.
std::vector<std::string> keys_of(int product_fd, const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  for (const std::string& name : names)
    if (entry_holds_a_key(product_fd, name)) keys.push_back(name);
  return keys;
}

shell::Error not_waiting(const std::string& name) {
  return shell::Error("no key waits as " + name);
}

}  // namespace

shell::Result<fs::path> signing_record_path(const fs::path& product) {
  return TRY(app_data_dir()) / kRecordsName / product_cache_key(product);
}

shell::Result<std::optional<std::string>> ensure_signing_folder(int product_fd,
                                                                const fs::path& product) {
  const Records records = TRY(writable_records(product));
  std::lock_guard lock(g_ensure_mutex);
  return ensure_locked(product_fd, records);
}

shell::Result<void> ensure_signing_folder_before_run(int product_fd, const fs::path& product) {
  if (is_empty_folder(product_fd)) return {};
  shell::Result<Records> records = writable_records(product);
  // Without the records no folder here is trusted later, so none is made: the run goes on, and
  // the packaging tells the founder what it needs.
  if (!records.ok()) return {};
  std::lock_guard lock(g_ensure_mutex);
  TRY(ensure_locked(product_fd, *records));
  return {};
}

shell::Result<SetAside> prepare_signing_folder(const std::string& project_dir) {
  RunFolder folder = TRY(product_folder(project_dir));
  const Records records = TRY(writable_records(folder.path));
  std::lock_guard lock(g_ensure_mutex);
  TRY(ensure_locked(folder.fd.get(), records));
  SetAside answer;
  for (const std::string& name : read_list(records)) {
    struct stat info{};
    // Gone meanwhile (the founder moved or deleted it): nothing to tell.
    if (::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    (entry_holds_a_key(folder.fd.get(), name) ? answer.waiting : answer.told).push_back(name);
  }
  TRY(write_list(records, answer.waiting));
  return answer;
}

shell::Result<std::vector<std::string>> waiting_signing_keys(const std::string& project_dir) {
  RunFolder folder = TRY(product_folder(project_dir));
  const fs::path record = TRY(signing_record_path(folder.path));
  // Read only: a read-only data folder still shows what waits.
  shell::UniqueFd records(::open(record.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!records) return std::vector<std::string>{};
  std::lock_guard lock(g_ensure_mutex);
  return keys_of(folder.fd.get(), read_list(Records{std::move(records), record.filename().string()}));
}

shell::Result<void> use_set_aside_key(const std::string& project_dir, const std::string& name) {
  RunFolder folder = TRY(product_folder(project_dir));
  const int product_fd = folder.fd.get();
  const Records records = TRY(writable_records(folder.path));
  std::lock_guard lock(g_ensure_mutex);
  std::vector<std::string> names = read_list(records);
  if (!is_set_aside_name(name) || std::find(names.begin(), names.end(), name) == names.end())
    return not_waiting(name);
  shell::UniqueFd chosen(::openat(product_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!chosen) {
    if (errno == ELOOP || errno == ENOTDIR) return shell::Error(name + " is a link, not a folder");
    return shell::Error::from_errno();
  }
  if (!holds_a_key(chosen.get()))
    return shell::Error(name + " holds something other than plain files, or no upload key");
  const std::optional<std::string> identity = identity_of(chosen.get());
  if (!identity) return shell::Error::from_errno();

  // What stands at the folder's name now: an empty folder goes (nothing is lost with it), anything
  // else is moved aside and waits in its turn.
  if (::unlinkat(product_fd, kSigningFolderName, AT_REMOVEDIR) != 0) {
    if (errno != ENOENT) {
      std::string moved = TRY(move_aside(product_fd));
      names.push_back(moved);
    }
  }
  if (::renameat2(product_fd, name.c_str(), product_fd, kSigningFolderName, RENAME_NOREPLACE) != 0)
    return shell::Error::from_errno();
  names.erase(std::find(names.begin(), names.end(), name));
  TRY(write_list(records, names));
  // What now stands at the name must be the folder that was checked.
  shell::UniqueFd placed(::openat(product_fd, kSigningFolderName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!placed || identity_of(placed.get()) != identity)
    return shell::Error("the folder " + std::string(kSigningFolderName) + " changed while it was put back");
  struct stat info{};
  if (::fstat(placed.get(), &info) != 0) return shell::Error::from_errno();
  TRY(close_to_others(placed.get(), info.st_mode));
  return write_record(records, *identity);
}

shell::Result<void> keep_set_aside_key(const std::string& project_dir, const std::string& name) {
  RunFolder folder = TRY(product_folder(project_dir));
  const Records records = TRY(writable_records(folder.path));
  std::lock_guard lock(g_ensure_mutex);
  std::vector<std::string> names = read_list(records);
  auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return not_waiting(name);
  names.erase(found);
  return write_list(records, names);
}

shell::Result<shell::UniqueFd> open_waiting_key(int product_fd, const fs::path& product,
                                                const std::string& name) {
  if (!is_set_aside_name(name)) return not_waiting(name);
  const fs::path record = TRY(signing_record_path(product));
  shell::UniqueFd records(::open(record.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!records) return not_waiting(name);
  std::lock_guard lock(g_ensure_mutex);
  const std::vector<std::string> names = read_list(Records{std::move(records), record.filename().string()});
  if (std::find(names.begin(), names.end(), name) == names.end()) return not_waiting(name);
  shell::UniqueFd chosen(::openat(product_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!chosen || !holds_a_key(chosen.get()))
    return shell::Error(name + " is no folder that holds only an upload key and plain files");
  return chosen;
}

}  // namespace nirab
