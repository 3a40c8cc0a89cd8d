#include "lib/sandbox_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "edit_server/random_id.h"
#include "shell/files.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNameLength = 40;

bool is_private_folder_of_ours(int fd) {
  struct stat info{};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) == 0700;
}

// `parent`'s entry `name` opened as the folder it is, never through a link, made accessible to
// its owner first where it is not (a run may have left one of mode 000). -1: not a folder, or
// not one to open.
int open_folder_entry(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  // The entry as it is, without opening what it holds; its mode is changed through this
  // descriptor, so an entry switched to a link meanwhile changes nothing where the link leads.
  int entry = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) return -1;
  struct stat info{};
  if (::fstat(entry, &info) == 0 && S_ISDIR(info.st_mode)) {
    const std::string self = "/proc/self/fd/" + std::to_string(entry);
    if (::chmod(self.c_str(), 0700) == 0)
      fd = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ::close(entry);
  return fd;
}

// Removes what `parent`'s entry `name` holds, and the entry itself, as far as it can; a link is
// removed as the link it is. What cannot be removed stays where it was moved to.
void remove_tree(int parent, const char* name) {
  int fd = open_folder_entry(parent, name);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  ::fchmod(fd, 0700);
  if (DIR* listing = ::fdopendir(fd)) {
    while (dirent* found = ::readdir(listing)) {
      std::string_view entry = found->d_name;
      if (entry == "." || entry == "..") continue;
      if (::unlinkat(fd, found->d_name, 0) != 0) remove_tree(fd, found->d_name);
    }
    ::closedir(listing);
  } else {
    ::close(fd);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// The entry `name` of `parent` as a private folder of ours: made when missing; when it cannot be
// opened as one (a link, a file, a folder of mode 000 or another owner's), moved aside, removed
// and made again.
shell::Result<shell::UniqueFd> private_folder(int parent, const std::string& name) {
  for (int attempt = 0;; ++attempt) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
      return shell::Error::from_errno();
    shell::Result<shell::UniqueFd> opened =
        shell::open_beneath(parent, name, O_RDONLY | O_DIRECTORY);
    if (opened.ok() && is_private_folder_of_ours(opened->get())) return opened;
    if (attempt > 0) {
      if (!opened.ok()) return opened.release_error();
      return shell::Error("'" + name + "' is not a private folder of this user");
    }
    std::string aside = "." + name + ".replaced-" + edit_server::random_hex_id().value_or("0");
    if (::renameat(parent, name.c_str(), parent, aside.c_str()) != 0)
      return shell::Error::from_errno();
    remove_tree(parent, aside.c_str());
  }
}

}  // namespace

std::string product_cache_key(const fs::path& product) {
  std::string name;
  for (char c : product.filename().string()) {
    if (name.size() == kNameLength) break;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  // A name of dots alone would be "." or "..", or hide the folder from a plain listing.
  if (name.find_first_not_of('.') == std::string::npos) name = "product";
  if (name.front() == '.') name.front() = '_';
  const std::string& whole = product.native();
  unsigned char digest[8];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(whole.data()),
                     whole.size(), nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  name += '-';
  for (unsigned char byte : digest) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name;
}

shell::Result<ProductCache> open_product_cache(const fs::path& caches, const fs::path& product) {
  const fs::path ours = caches.parent_path();
  shell::UniqueFd base = TRY(shell::open_folder(ours.parent_path().string()));
  const std::string identifier = ours.filename().string();
  if (::mkdirat(base.get(), identifier.c_str(), 0700) != 0 && errno != EEXIST)
    return shell::Error::from_errno();
  shell::UniqueFd application =
      TRY(shell::open_beneath(base.get(), identifier, O_RDONLY | O_DIRECTORY));
  shell::UniqueFd all = TRY(private_folder(application.get(), caches.filename().string()));
  const std::string key = product_cache_key(product);
  shell::UniqueFd own = TRY(private_folder(all.get(), key));
  return ProductCache{caches / key, std::move(own)};
}

}  // namespace nirab
