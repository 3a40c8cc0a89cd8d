#pragma once

// Whether a folder can really be written. Permission bits say little here: root writes past
// them, while a read-only mount or a full disk refuses whatever they say. So the check does what
// a writer does: it makes the folder when it is missing, then creates, writes, syncs and removes
// a small file in it. A disk that fills up later is not foreseen by it.

#include <filesystem>

#include "shell/result.h"

namespace shell {

// Fails with the operating system's error: EROFS, EACCES, ENOSPC, ENOTDIR (the path or one of
// its parents is not a folder), ...
Result<void> ensure_writable_folder(const std::filesystem::path& folder);

}  // namespace shell
