#pragma once

// The file service's operations that answer a JSON value (all but the reads of file contents),
// run at once on the calling thread with the service's checks: the scope, no link followed on the
// way, a final link followed only where the operation says so. The service runs them on its pool
// thread; a native test runs them directly against a real folder tree.

#include <string>
#include <vector>

#include "shell/invoke.h"
#include "shell/manifest.h"
#include "shell/result.h"

namespace shell {

Result<Json> run_fs_operation(const FileSystemScope& scope, const std::string& operation,
                              const Invocation& call);

// The answer of `fs.readTextFiles` as JSON text: each file's text (made valid UTF-8), or null
// where the path is outside the scope or the file cannot be read as a single read would, in the
// order asked.
std::string read_text_files(const FileSystemScope& scope, const std::vector<std::string>& paths);

}  // namespace shell
