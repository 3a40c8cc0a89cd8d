/*
 * Reads the agent's credentials file after checks on its type and size, then parses it as JSON. It
 * collects every distinct string of at least kAgentLoginTextMinLength characters, searching all
 * nested objects and arrays.
 */
#include "lib/agent_login.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

#include "shell/files.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

void collect_texts(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() >= kAgentLoginTextMinLength && std::find(out.begin(), out.end(), text) == out.end())
      out.push_back(text);
  } else if (value.is_structured()) {
    for (const nlohmann::json& inner : value) collect_texts(inner, out);
  }
}

}  // namespace

fs::path agent_config_folder(const fs::path& home) {
  const char* configured = std::getenv("CLAUDE_CONFIG_DIR");
  // Only an absolute, non-empty CLAUDE_CONFIG_DIR is used; a relative one falls back to
  // home/.claude.
  if (configured && *configured == '/') return configured;
  return home / ".claude";
}

std::vector<std::string> agent_login_texts(const fs::path& home) {
  const fs::path file = agent_config_folder(home) / ".credentials.json";
  // O_NONBLOCK keeps open from hanging on a FIFO in the file's place; fstat then rejects anything
  // that is not a regular file.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  shell::UniqueFd opened(fd);
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kAgentLoginFileLimit)
    return {};
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) return {};
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Checked again while reading, since the file may grow after fstat.
    if (text.size() > kAgentLoginFileLimit) return {};
  }
  // Parses without exceptions, so bad JSON gives a discarded value.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return {};
  std::vector<std::string> texts;
  collect_texts(parsed, texts);
  return texts;
}

bool agent_login_present(const fs::path& home) { return !agent_login_texts(home).empty(); }

}  // namespace nirab
