#pragma once

// Files opened and replaced so that nothing another process does meanwhile can lead a write
// elsewhere or leave a file half written: names are resolved beneath a folder's descriptor
// without following a link at any step, and a file is replaced by renaming a synced private copy
// over it, so a failed write (a full disk, a size limit) leaves the old content as it was.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gobject.h"
#include "shell/result.h"

namespace shell {

// Opens `relative` (names separated by '/'; empty or "." is `root` itself) beneath the folder
// `root` with open(2)'s `flags` and `mode`. No step may be a symbolic link (ELOOP) or leave
// `root` (".." and absolute names are refused with EXDEV). Uses openat2 where the kernel has it,
// else `open_beneath_by_hand`.
Result<UniqueFd> open_beneath(int root, std::string_view relative, int flags, mode_t mode = 0);

// The same walk one name at a time with O_NOFOLLOW, for kernels without openat2 (before 5.6, or
// where a sandbox refuses it).
Result<UniqueFd> open_beneath_by_hand(int root, std::string_view relative, int flags,
                                      mode_t mode = 0);

// Opens the folder at `path` (absolute, and canonical: a link at any step is refused).
Result<UniqueFd> open_folder(const std::string& path);

// Opens `relative` beneath `root` (as `open_beneath`) for reading, only when it is a regular
// file: without blocking, so a FIFO put in its place is refused instead of waiting for a writer.
// A folder is EISDIR, any other kind of file EINVAL.
Result<UniqueFd> open_regular_file(int root, std::string_view relative);

// Writes all of `data`, retrying after interruptions.
Result<void> write_fully(int fd, std::string_view data);

// Copies what is left to read of `from` into `to`.
Result<void> copy_rest(int from, int to);

// The permission bits a replaced file gets.
struct FileMode {
  // These exactly, whatever the umask and the old file's.
  std::optional<mode_t> exact;
  // Otherwise an existing regular file keeps its bits, and a new file gets these, less the umask.
  mode_t created = 0644;
};

// Fills a temporary file through its descriptor.
using FileFiller = std::function<Result<void>(int fd)>;

// Replaces the entry `name` of `folder` with what `fill` writes: into a private temporary file
// beside it (".<name>.XXXXXX"), synced, then renamed over the old entry. On failure the
// temporary file is removed and the old entry is untouched. A link in `name`'s place is itself
// replaced, never written through.
Result<void> replace_file(int folder, const std::string& name, const FileFiller& fill,
                          FileMode mode = {});
Result<void> replace_file(int folder, const std::string& name, std::string_view data,
                          FileMode mode = {});

}  // namespace shell
