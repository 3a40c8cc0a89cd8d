#include "shell/writable_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <string>

#include "shell/files.h"
#include "shell/gobject.h"

namespace shell {

Result<void> ensure_writable_folder(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return Error::from_errno();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Error::from_errno();
  // A name no one else uses: a check left behind by a killed process never gets in the way.
  std::string name = ".write-check-" + std::to_string(getpid()) + "-" +
                     std::to_string(g_random_int());
  UniqueFd file(::openat(dir.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return Error::from_errno();
  Result<void> written = write_fully(file.get(), "write check\n");
  // A file system that takes the write into memory may still refuse it on the way to the disk.
  if (written.ok() && ::fsync(file.get()) != 0) written = Error::from_errno();
  if (written.ok() && ::close(file.release()) != 0) written = Error::from_errno();
  bool removed = ::unlinkat(dir.get(), name.c_str(), 0) == 0;
  if (!written.ok()) return written;
  if (!removed) return Error::from_errno();
  return {};
}

}  // namespace shell
