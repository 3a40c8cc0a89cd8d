#include "shell/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace shell {

namespace {

std::vector<std::string_view> names_of(std::string_view relative) {
  std::vector<std::string_view> names;
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t slash = relative.find('/', at);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string_view name = relative.substr(at, slash - at);
    if (!name.empty() && name != ".") names.push_back(name);
    at = slash + 1;
  }
  return names;
}

// "..", even one that would stay inside, and absolute names are refused before any lookup, so
// both walks answer the same.
bool leaves_root(std::string_view relative) {
  if (!relative.empty() && relative.front() == '/') return true;
  for (std::string_view name : names_of(relative))
    if (name == "..") return true;
  return false;
}

// Cleared at the first sign that the kernel (or a sandbox around us) has no openat2.
std::atomic<bool> g_have_openat2{true};

Result<UniqueFd> open_with_openat2(int root, std::string_view relative, int flags, mode_t mode,
                                   bool& unavailable) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  std::string path(relative.empty() ? "." : relative);
  for (;;) {
    long fd = syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EINTR || errno == EAGAIN) continue;
    unavailable = errno == ENOSYS || errno == EPERM;
    return Error::from_errno();
  }
}

bool is_link(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

char random_name_char() {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char byte = 0;
  if (getrandom(&byte, 1, 0) != 1) byte = static_cast<unsigned char>(::rand());
  return kChars[byte % (sizeof kChars - 1)];
}

// Longer names are cut in the temporary name, which must itself stay within NAME_MAX.
constexpr std::size_t kTemporaryNameKept = 200;

}  // namespace

Result<UniqueFd> open_beneath_by_hand(int root, std::string_view relative, int flags,
                                      mode_t mode) {
  if (leaves_root(relative)) return Error::from_errno(EXDEV);
  std::vector<std::string_view> names = names_of(relative);
  if (names.empty()) {
    int fd = ::openat(root, ".", flags | O_CLOEXEC, mode);
    if (fd < 0) return Error::from_errno();
    return UniqueFd(fd);
  }
  UniqueFd folder;
  int at = root;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    std::string name(names[i]);
    int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // A link opened with O_NOFOLLOW and O_DIRECTORY is "not a folder"; say what openat2 says.
      int code = errno == ENOTDIR && is_link(at, name) ? ELOOP : errno;
      return Error::from_errno(code);
    }
    folder = UniqueFd(next);
    at = next;
  }
  std::string last(names.back());
  int fd = ::openat(at, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    int code = errno == ENOTDIR && is_link(at, last) ? ELOOP : errno;
    return Error::from_errno(code);
  }
  UniqueFd opened(fd);
  // O_PATH with O_NOFOLLOW opens a link itself instead of refusing it.
  struct stat info {};
  if ((flags & O_PATH) && ::fstat(fd, &info) == 0 && S_ISLNK(info.st_mode) && !(flags & O_NOFOLLOW))
    return Error::from_errno(ELOOP);
  return opened;
}

Result<UniqueFd> open_beneath(int root, std::string_view relative, int flags, mode_t mode) {
  if (leaves_root(relative)) return Error::from_errno(EXDEV);
  if (g_have_openat2.load()) {
    bool unavailable = false;
    Result<UniqueFd> opened = open_with_openat2(root, relative, flags, mode, unavailable);
    if (!unavailable) return opened;
    g_have_openat2.store(false);
  }
  return open_beneath_by_hand(root, relative, flags, mode);
}

Result<UniqueFd> open_folder(const std::string& path) {
  if (path.empty() || path.front() != '/') return Error::from_errno(EINVAL);
  UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top) return Error::from_errno();
  return open_beneath(top.get(), std::string_view(path).substr(1), O_PATH | O_DIRECTORY);
}

Result<UniqueFd> open_regular_file(int root, std::string_view relative) {
  UniqueFd fd = TRY(open_beneath(root, relative, O_RDONLY | O_NONBLOCK));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error::from_errno();
  if (S_ISDIR(info.st_mode)) return Error::from_errno(EISDIR);
  if (!S_ISREG(info.st_mode)) return Error::from_errno(EINVAL);
  return fd;
}

Result<void> write_fully(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t count = ::write(fd, data.data(), data.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno();
    }
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

Result<void> copy_rest(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::read(from, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno();
    }
    if (count == 0) return {};
    TRY(write_fully(to, std::string_view(buffer, static_cast<std::size_t>(count))));
  }
}

Result<void> replace_file(int folder, const std::string& name, const FileFiller& fill,
                          FileMode mode) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Error::from_errno(EINVAL);
  struct stat old {};
  bool replaces_file = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(old.st_mode);

  // O_EXCL with O_NOFOLLOW: the temporary name is ours alone, never an entry someone else made.
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    temporary = "." + name.substr(0, kTemporaryNameKept) + ".";
    for (int i = 0; i < 6; ++i) temporary += random_name_char();
    int opened = ::openat(folder, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode.exact ? 0600 : mode.created);
    if (opened >= 0) fd = UniqueFd(opened);
    else if (errno != EEXIST) return Error::from_errno();
  }
  if (!fd) return Error::from_errno(EEXIST);
  auto fail = [&](Error error) -> Result<void> {
    ::unlinkat(folder, temporary.c_str(), 0);
    return error;
  };
  std::optional<mode_t> bits = mode.exact;
  if (!bits && replaces_file) bits = old.st_mode & 07777;
  if (bits && ::fchmod(fd.get(), *bits) != 0) return fail(Error::from_errno());
  if (Result<void> filled = fill(fd.get()); !filled.ok()) return fail(filled.release_error());
  if (::fsync(fd.get()) != 0) return fail(Error::from_errno());
  if (::close(fd.release()) != 0) return fail(Error::from_errno());
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
    return fail(Error::from_errno());
  // The rename itself reaches the disk with the folder; a folder that cannot be synced (some
  // file systems refuse) still holds the new file.
  if (UniqueFd self(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); self)
    ::fsync(self.get());
  return {};
}

Result<void> replace_file(int folder, const std::string& name, std::string_view data,
                          FileMode mode) {
  return replace_file(folder, name, [data](int fd) { return write_fully(fd, data); }, mode);
}

Result<void> replace_with_link(int folder, const std::string& name, const std::string& text) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      text.empty() || text.find('\0') != std::string::npos)
    return Error::from_errno(EINVAL);
  struct stat old {};
  if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode))
    return Error::from_errno(EISDIR);
  // symlinkat never replaces an entry: the temporary name is ours alone.
  std::string temporary;
  bool made = false;
  for (int attempt = 0; attempt < 100 && !made; ++attempt) {
    temporary = "." + name.substr(0, kTemporaryNameKept) + ".";
    for (int i = 0; i < 6; ++i) temporary += random_name_char();
    if (::symlinkat(text.c_str(), folder, temporary.c_str()) == 0) made = true;
    else if (errno != EEXIST) return Error::from_errno();
  }
  if (!made) return Error::from_errno(EEXIST);
  // A rename of a link never replaces a folder (EISDIR), so a folder put at the name meanwhile
  // stays as it is.
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    int code = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    return Error::from_errno(code);
  }
  if (UniqueFd self(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); self)
    ::fsync(self.get());
  return {};
}

Result<EntryBeneath> locate_beneath(int root, std::string_view relative) {
  if (leaves_root(relative)) return Error::from_errno(EXDEV);
  std::vector<std::string_view> names = names_of(relative);
  if (names.empty()) return Error::from_errno(EINVAL);
  std::string folder;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i) folder += '/';
    folder += names[i];
  }
  UniqueFd opened = TRY(open_beneath(root, folder, O_PATH | O_DIRECTORY));
  return EntryBeneath{std::move(opened), std::string(names.back())};
}

Result<EntryBeneath> locate_below(const std::string& parent,
                                  const std::vector<std::string>& names) {
  if (names.empty()) return Error::from_errno(EINVAL);
  UniqueFd top = TRY(open_folder(parent));
  if (names.size() == 1) {
    if (leaves_root(names[0]) || names_of(names[0]).size() != 1) return Error::from_errno(EXDEV);
    return EntryBeneath{std::move(top), names[0]};
  }
  std::string own = names[0];
  if (leaves_root(own) || names_of(own).size() != 1) return Error::from_errno(EXDEV);
  UniqueFd root = TRY(open_beneath(top.get(), own, O_PATH | O_DIRECTORY));
  std::string rest;
  for (std::size_t i = 1; i < names.size(); ++i) rest += (i > 1 ? "/" : "") + names[i];
  return locate_beneath(root.get(), rest);
}

Result<std::string> read_beneath(int root, std::string_view relative, ReadLimits limits) {
  // As open_regular_file, with the one look at the file serving both its checks and the size:
  // a product scan reads thousands of small files, and each system call counts.
  UniqueFd fd = TRY(open_beneath(root, relative, O_RDONLY | O_NONBLOCK));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error::from_errno();
  if (S_ISDIR(info.st_mode)) return Error::from_errno(EISDIR);
  if (!S_ISREG(info.st_mode)) return Error::from_errno(EINVAL);
  if (limits.max_bytes && static_cast<std::size_t>(info.st_size) > *limits.max_bytes)
    return Error::from_errno(EFBIG);
  if (limits.sole_link && info.st_nlink > 1) return Error::from_errno(EMLINK);
  // Read straight into the text, with room for one byte more than the size said, so that the
  // usual file needs a single read before the one that finds its end.
  std::string data(static_cast<std::size_t>(info.st_size) + 1, '\0');
  ssize_t count;
  while ((count = ::read(fd.get(), data.data(), data.size())) < 0 && errno == EINTR) {
  }
  if (count < 0) return Error::from_errno();
  data.resize(static_cast<std::size_t>(count));
  char buffer[64 * 1024];
  while (count != 0) {
    // The file may grow after the check; what is read stays within the limit all the same.
    if (limits.max_bytes && data.size() > *limits.max_bytes) return Error::from_errno(EFBIG);
    count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno != EINTR) return Error::from_errno();
      count = 1;  // interrupted, not at the end
      continue;
    }
    data.append(buffer, static_cast<std::size_t>(count));
  }
  return data;
}

Result<void> replace_beneath(int root, std::string_view relative, const FileFiller& fill,
                             FileMode mode) {
  EntryBeneath entry = TRY(locate_beneath(root, relative));
  return replace_file(entry.folder.get(), entry.name, fill, mode);
}

}  // namespace shell
