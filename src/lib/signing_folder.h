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
// repository brought; but also the founder's own, brought back from a backup, or the folder of a
// product that was renamed or moved, or one an earlier version made before it kept records) is
// moved aside like a link, and a folder of the application's own is made in its place.
//
// What was moved aside is kept in a list beside the record, so it is told also after a restart.
// A folder moved aside that holds an upload key and nothing but plain files may be the founder's
// own key: it waits for the founder, who either has it used (it goes back to the folder's name and
// is recorded as the signing folder) or has a new key made (it stays where it is, never deleted).
// No new key is made while one waits. Anything else moved aside is told once.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/files.h"
#include "shell/result.h"

namespace nirab {

inline constexpr const char* kSigningFolderName = "nirab-signing";
// What stood at the folder's name is moved to this name, or to it with "-2", "-3", ...
inline constexpr const char* kSigningSetAsideName = "nirab-signing-set-aside";
// The upload key's file in the folder: a folder moved aside that holds it may be the founder's key.
inline constexpr const char* kSigningKeyName = "upload-keystore.jks";
// How a failure to keep the records in the application's data folder begins, so the page can tell
// the founder that the packaging needs the storage folder.
inline constexpr const char* kSigningRecordRefusal = "the signing record cannot be kept";

// Makes `nirab-signing` in `product` (open at `product_fd`) with mode 0700 and records it as
// made, or leaves the folder it recorded with mode 0700; anything else there (a folder it did not
// make among them) is renamed to `nirab-signing-set-aside` (`-set-aside-2`, ... when taken)
// first, and the name kept in the product's list. Answers the name it was moved to, if it was.
shell::Result<std::optional<std::string>> ensure_signing_folder(int product_fd,
                                                                const std::filesystem::path& product);

// Where the application records the signing folder it made for `product`: a file of its data
// folder named by the product's canonical path. The list of what was moved aside is beside it,
// with ".set-aside" added.
shell::Result<std::filesystem::path> signing_record_path(const std::filesystem::path& product);

// The same before a run of the product, but for a folder that is still empty (a repository is
// cloned into a folder that must be): it holds no key yet, and what a run there leaves at the
// folder's name is set aside before the next. Where the application's data folder cannot be
// written, nothing is made or moved and the run goes on: only the packaging needs the records.
shell::Result<void> ensure_signing_folder_before_run(int product_fd, const std::filesystem::path& product);

// What was moved aside in a product and not yet answered.
struct SetAside {
  // Told once: what holds no key (a link, a file, a folder without one or with anything but
  // plain files in it).
  std::vector<std::string> told;
  // Folders holding an upload key, the founder's to decide; oldest first.
  std::vector<std::string> waiting;
};

// The native command `signing_folder_prepare`: the guard of a run's working folder for
// `project_dir`, the folder made, and what was moved aside ({"setAside": told, "waiting": ...}).
shell::Result<SetAside> prepare_signing_folder(const std::string& project_dir);

// The keys that wait for the founder in `project_dir`, without making or moving anything.
shell::Result<std::vector<std::string>> waiting_signing_keys(const std::string& project_dir);

// The founder has the waiting folder `name` used as the signing folder: it is renamed back to
// `nirab-signing` and recorded. Refused for a name that does not wait, a link, or a folder that
// holds anything but plain files. The folder it takes the place of is removed when it is empty,
// else moved aside and waits in its turn.
shell::Result<void> use_set_aside_key(const std::string& project_dir, const std::string& name);

// The founder has a new key made: `name` no longer waits and stays where it is.
shell::Result<void> keep_set_aside_key(const std::string& project_dir, const std::string& name);

// For the signing steps that read a waiting key (keytool listing it): the folder `name` of the
// product, opened without following a link, only while it waits and holds only plain files.
shell::Result<shell::UniqueFd> open_waiting_key(int product_fd, const std::filesystem::path& product,
                                                const std::string& name);

}  // namespace nirab
