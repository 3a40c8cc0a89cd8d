#pragma once

// nirab_projects_base, open_path and copy_file: the projects folder and the two guarded path
// commands. Refusals are texts that begin "Güvenlik: " and reach the founder unchanged.

#include <cstdint>
#include <string>

#include "shell/result.h"

namespace nirab {

shell::Result<std::string> nirab_projects_base();

// Starts `xdg-open` with `path` exactly as given once its canonical form lies in the projects
// folder; a background thread reaps it.
shell::Result<void> open_path(const std::string& path);

// The guard of copy_file, separated so it can be checked without copying.
shell::Result<void> check_copy_destination(const std::string& dest);

// Copies `src` over `dest` (created or replaced), giving it the permission bits of `src`. A
// `largest` above 0 refuses a source of more bytes than that.
shell::Result<void> copy_file(const std::string& src, const std::string& dest,
                              std::int64_t largest = 0);

// Copies the regular file `from` over `to` (created or replaced, mode 0600), both relative to the
// product folder `project_dir`, following no link at any step of either path: a product run
// cannot lead the copy to a file outside the product, nor into one.
shell::Result<void> copy_in_product(const std::string& project_dir, const std::string& from,
                                    const std::string& to);

// Makes the entry `path` (relative to the product folder `project_dir`) a symbolic link holding
// `text`, in place of a file or link there (see shell::replace_with_link): an undo puts a link
// back as the link it was. The text is data: it is written as given and never resolved here. The
// link's folder is reached from the product's own folder with no link followed at any step, and
// must be there already. Refused with nothing made: a path that leaves the product (absolute,
// "..", empty names), one at or under a covered name (`is_covered_in_product`), a link on the way
// and a folder at the name, each answered "link-refused:" and `outside`, `covered`, `link` or
// `folder`, so the page can say which.
shell::Result<void> link_in_product(const std::string& project_dir, const std::string& path,
                                    const std::string& text);

}  // namespace nirab
