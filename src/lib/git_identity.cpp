#include "lib/git_identity.h"


#include <chrono>
#include <optional>

#include "lib/process_runner.h"
#include "lib/settings.h"
#include "shell/spawn.h"
#include "shell/text.h"

namespace nirab {

namespace {

// How long git may take to read the founder's configuration; it takes a few milliseconds.
constexpr std::chrono::seconds kGitIdentityLimit{5};
constexpr std::size_t kLongest = 200;

std::optional<std::string> read_founder_listing() {
  shell::SpawnOptions command;
  command.program = "git";
  command.args = {"config", "--global", "-z", "--get-regexp", "^user\\.(name|email)$"};
  // The founder's own file only, read as data: no repository around, no machine-wide settings.
  std::vector<std::string> env = shell::current_environment();
  set_entry(env, "GIT_CONFIG_NOSYSTEM", "1");
  set_entry(env, "GIT_DIR", "/nonexistent");
  command.env = std::move(env);
  command.in = shell::Stdio::Null;
  shell::Result<BoundedRun> ran =
      run_bounded(std::move(command), std::chrono::steady_clock::now() + kGitIdentityLimit);
  // 1: neither is set.
  if (!ran.ok() || !ran->output.ok() || ran->output->timed_out || ran->code != 0)
    return std::nullopt;
  return ran->output->out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool is_plain_identity_text(std::string_view text) {
  if (text.empty() || text.size() > kLongest || shell::utf8_lossy(text) != text) return false;
  bool blank = true;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '<' || c == '>') return false;
    if (c != ' ') blank = false;
  }
  return !blank;
}

GitIdentity git_identity_from(std::string_view listing, const GitIdentity& fallback) {
  std::optional<std::string> name, email;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    if (end == std::string_view::npos) break;
    std::string_view entry = listing.substr(start, end - start);
    start = end + 1;
    std::size_t newline = entry.find('\n');
    if (newline == std::string_view::npos) continue;
    std::string_view key = entry.substr(0, newline), value = entry.substr(newline + 1);
    if (key == "user.name") name = std::string(value);
    if (key == "user.email") email = std::string(value);
  }
  GitIdentity identity = fallback;
  if (name && is_plain_identity_text(*name)) identity.name = *name;
  if (email && is_plain_identity_text(*email)) identity.email = *email;
  return identity;
}

GitIdentity founder_git_identity() {
  // Read for each run: a name the founder sets meanwhile is the next run's.
  const GitIdentity own{"Nirab", setting_text("githubCommitEmail")};
  std::optional<std::string> listing = read_founder_listing();
  return listing ? git_identity_from(*listing, own) : own;
}

std::string git_identity_config(const GitIdentity& identity) {
  return "[user]\n\tname = " + quoted(identity.name) + "\n\temail = " + quoted(identity.email) +
         "\n";
}

}  // namespace nirab
