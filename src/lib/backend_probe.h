#pragma once

// probe_backend_table: one read of a table's REST path on a product's own backend, for the check
// before a publish that the backend a product talks to holds its tables. The backend's address is
// known only at run time, so the page cannot reach it under its fixed content policy; this
// command does, and does nothing else: a GET of "<base>/rest/v1/<table>?limit=0" with the public
// anonymous key, no redirects followed, a bounded reply, an overall time limit.

#include <chrono>
#include <optional>
#include <string>

#include "shell/result.h"

namespace nirab {

struct ProbeReply {
  int status = 0;
  // At most kProbeBodyLimit bytes of the reply body, as UTF-8 (invalid bytes replaced).
  std::string body;
};

inline constexpr std::size_t kProbeBodyLimit = 64 * 1024;

// The probe's address for a backend base and a table, or an error for a base that is not an
// https address (or an http address of this machine, for local backends) or a blank table.
shell::Result<std::string> probe_url(const std::string& base, const std::string& table);

// The reply, or none when no answer came within the time limit (network failure, time-out).
shell::Result<std::optional<ProbeReply>> probe_backend_table(const std::string& base,
                                                             const std::string& anon_key,
                                                             const std::string& table,
                                                             std::chrono::milliseconds timeout);

}  // namespace nirab
