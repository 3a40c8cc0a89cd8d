#pragma once

// `install_claude_code`: downloads the coding agent's installer script over HTTPS, checks its
// SHA-256 digest against the configured one, and only then runs it with bash. The outcome is a
// ProcessResult of everything the steps printed, like a one-shot run.
//
// The download is `curl` with a fixed argument list (the address is one argument of its own,
// never part of a shell text), https only for the request and every redirect, certificates
// verified, HTTP errors failing, a connect timeout so an offline machine fails at once with
// curl's own message, and a limit on the whole download so a server that accepts and then stays
// silent (or drips) ends it with curl's own time-out message. The script goes to a private
// temporary folder that is always removed.

#include <chrono>
#include <string>

#include "lib/process_runner.h"
#include "shell/result.h"

namespace nirab {

struct InstallerSource {
  std::string url;
  std::string sha256;  // 64 hex digits; empty: nothing is ever run
  // The most the download may take, from the first connection attempt to the last byte.
  std::chrono::milliseconds download_limit{120'000};
};

// The source from the settings `installerUrl` and `installerSha256`.
InstallerSource configured_installer();

// Fails only when bash cannot be started (or the temporary folder cannot be made); every other
// failure is a result with a non-zero code and its reason in stderr.
shell::Result<ProcessResult> install_claude_code_blocking(const InstallerSource& source);

shell::Result<ProcessResult> install_claude_code();

}  // namespace nirab
