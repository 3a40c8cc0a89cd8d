#pragma once

// The agent's own login: the credentials file the agent keeps in its configuration folder when the
// founder signed it in itself. The application never reads that login for itself: it looks for its
// texts in what is about to leave the machine, and tells the founder whether there is one.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace nirab {

// CLAUDE_CONFIG_DIR when it is absolute, else the home folder's ".claude".
std::filesystem::path agent_config_folder(const std::filesystem::path& home);

// A credentials file larger than this is no login; it is left unread.
constexpr std::size_t kAgentLoginFileLimit = 64 * 1024;
// Shorter texts of the file (an expiry, a scope, a plan name) are no secret.
constexpr std::size_t kAgentLoginTextMinLength = 20;

// The texts of the agent's login under `home` (its tokens: every text of the JSON file at least
// `kAgentLoginTextMinLength` long), each once. None when there is no such regular file (a link in
// its place is not followed), when it is too large or when it is not JSON.
std::vector<std::string> agent_login_texts(const std::filesystem::path& home);

// Whether the agent under `home` is signed in itself: its credentials file holds a login by the
// rule of `agent_login_texts`. Runs without a key of the application's use that login.
bool agent_login_present(const std::filesystem::path& home);

}  // namespace nirab
