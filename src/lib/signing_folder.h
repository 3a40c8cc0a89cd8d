#pragma once

// The folder `nirab-signing` at the top of a product, where the application keeps the upload key
// and its passwords. The application makes it, as a plain folder only its owner may enter, before
// any run in the product starts: every run's sandbox then covers it from its start, and what a run
// leaves at that name (a link into the published files, a file) never becomes the place the key
// is made in. Such a thing is moved aside to a name of its own, and the founder is told.
//
// A folder at that name is trusted only when the application made it: it keeps, in its own data
// folder (which no run sees) and per product, which folder it made. A folder it did not make (one
// a first run in a still empty product folder made, with a key of its own; one a cloned
// repository brought) is moved aside like a link, and a folder of the application's own is made
// in its place.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace nirab {

inline constexpr const char* kSigningFolderName = "nirab-signing";
// What stood at the folder's name is moved to this name, or to it with "-2", "-3", ...
inline constexpr const char* kSigningSetAsideName = "nirab-signing-set-aside";

// Makes `nirab-signing` in `product` (open at `product_fd`) with mode 0700 and records it as
// made, or leaves the folder it recorded with mode 0700; anything else there (a folder it did not
// make among them) is renamed to `nirab-signing-set-aside` (`-set-aside-2`, ... when taken)
// first. Answers the name it was moved to, if it was.
shell::Result<std::optional<std::string>> ensure_signing_folder(int product_fd,
                                                                const std::filesystem::path& product);

// Where the application records the signing folder it made for `product`: a file of its data
// folder named by the product's canonical path.
shell::Result<std::filesystem::path> signing_record_path(const std::filesystem::path& product);

// The same, recording what was moved aside for `product` until `take_set_aside` answers it.
shell::Result<void> ensure_signing_folder_of(int product_fd, const std::filesystem::path& product);
// The same before a run of the product, but for a folder that is still empty (a repository is
// cloned into a folder that must be): it holds no key yet, and what a run there leaves at the
// folder's name is set aside before the next.
shell::Result<void> ensure_signing_folder_before_run(int product_fd, const std::filesystem::path& product);

// The names moved aside in `product` since the last call, oldest first.
std::vector<std::string> take_set_aside(const std::filesystem::path& product);

// The native command `signing_folder_prepare`: the guard of a run's working folder for
// `project_dir`, the folder made, and {"setAside": [names]}.
shell::Result<std::vector<std::string>> prepare_signing_folder(const std::string& project_dir);

}  // namespace nirab
