#pragma once

// `install_claude_code`: downloads the coding agent's installer script over HTTPS, checks its
// SHA-256 digest against the configured one, and only then runs it with bash. The outcome is a
// ProcessResult of everything the steps printed, like a one-shot run.
//
// The download is `curl` with a fixed argument list (the address is one argument of its own,
// never part of a shell text), https only for the request and every redirect, certificates
// verified, HTTP errors failing, and a connect timeout so an offline machine fails at once with
// curl's own message. The script goes to a private temporary folder that is always removed.

#include <string>

#include "lib/process_runner.h"
#include "shell/result.h"

namespace nirab {

struct InstallerSource {
  std::string url;
  std::string sha256;  // 64 hex digits; empty: nothing is ever run
};

// The source from the settings `installerUrl` and `installerSha256`.
InstallerSource configured_installer();

// Fails only when bash cannot be started (or the temporary folder cannot be made); every other
// failure is a result with a non-zero code and its reason in stderr.
shell::Result<ProcessResult> install_claude_code_blocking(const InstallerSource& source);

shell::Result<ProcessResult> install_claude_code();

}  // namespace nirab
