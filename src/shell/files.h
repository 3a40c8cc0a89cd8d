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
#include <vector>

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

// Replaces the entry `name` of `folder` with a symbolic link holding `text`, exactly as given and
// never resolved: made at a private temporary name beside it (".<name>.XXXXXX"), then renamed
// over the old entry, so whoever looks sees the old entry or the new link, never neither. A file
// or a link at `name` is replaced; a folder there is refused (EISDIR) and left as it is, even one
// put there after the check. On failure the temporary link is removed.
Result<void> replace_with_link(int folder, const std::string& name, const std::string& text);

// An entry beneath a folder: the folder that holds it, reached from `root` without following a
// link at any step, and the entry's own name there. The entry itself is not opened: whoever acts
// on it decides how (never through a link). `relative` must name an entry below `root`; ".."
// and absolute names are EXDEV, a link on the way ELOOP.
struct EntryBeneath {
  UniqueFd folder;
  std::string name;
};
Result<EntryBeneath> locate_beneath(int root, std::string_view relative);

// The entry `names` below the folder at `parent` (absolute and canonical, see `open_folder`): the
// first name is a folder in `parent` that is itself the root of everything below it, as
// `locate_beneath` takes it; with that one name alone, the entry is the folder itself, an entry of
// `parent`. No name is followed when it is a link.
Result<EntryBeneath> locate_below(const std::string& parent, const std::vector<std::string>& names);

// What a whole read takes, checked on the descriptor that is read.
struct ReadLimits {
  // Larger files are EFBIG.
  std::optional<std::size_t> max_bytes;
  // A file with a second hard link (it may be a file from elsewhere under a harmless name) is
  // EMLINK.
  bool sole_link = false;
};

// The whole content of the regular file `relative` beneath `root`, read through the descriptor
// opened without following a link at any step, the last name included (ELOOP), so what is read is
// what was checked. Anything but a regular file is refused as `open_regular_file` does.
Result<std::string> read_beneath(int root, std::string_view relative, ReadLimits limits = {});

// Replaces the file `relative` beneath `root` as `replace_file` does, in the folder reached
// without following a link (ELOOP): a link at the file's own name is replaced, never written
// through.
Result<void> replace_beneath(int root, std::string_view relative, const FileFiller& fill,
                             FileMode mode = {});

}  // namespace shell
