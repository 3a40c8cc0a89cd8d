#include "lib/git_identity.h"


#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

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
  // With the files it includes, as git itself reads them for a commit; the include directives
  // come along, each with the file it stands in, so the files they name are watched too.
  command.args = {"config",        "--global",   "--includes", "--show-origin", "-z",
                  "--get-regexp", "^(user\\.(name|email)|include\\.path|includeif\\..+\\.path)$"};
  // The founder's own file only, read as data: no repository around, no machine-wide settings.
  std::vector<std::string> env = shell::current_environment();
  set_entry(env, "GIT_CONFIG_NOSYSTEM", "1");
  set_entry(env, "GIT_DIR", "/nonexistent");
  command.env = std::move(env);
  command.in = shell::Stdio::Null;
  shell::Result<BoundedRun> ran =
      run_bounded(std::move(command), std::chrono::steady_clock::now() + kGitIdentityLimit);
  if (!ran.ok() || !ran->output.ok() || ran->output->timed_out) return std::nullopt;
  // 1: neither is set, which is an answer too.
  if (ran->code == 1) return std::string();
  if (ran->code != 0) return std::nullopt;
  return ran->output->out;
}

// What says whether a file changed: where it is, how large, when its content and its entry last
// changed; a file replaced by a rename is another file. A missing file is marked by its error.
struct FileMark {
  std::string path;
  int error = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileMark& other) const {
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return path == other.path && error == other.error && device == other.device &&
           inode == other.inode && size == other.size && same(modified, other.modified) &&
           same(changed, other.changed);
  }
};

FileMark mark_of(std::string path) {
  FileMark mark{.path = std::move(path)};
  struct stat info{};
  if (::stat(mark.path.c_str(), &info) != 0) {
    mark.error = errno;
    return mark;
  }
  mark.device = info.st_dev;
  mark.inode = info.st_ino;
  mark.size = info.st_size;
  mark.modified = info.st_mtim;
  mark.changed = info.st_ctim;
  return mark;
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The files `git config --global` reads, as git finds them: the one GIT_CONFIG_GLOBAL names, or
// the XDG one and ~/.gitconfig; then `included`, the files they were last found to include.
std::vector<FileMark> founder_file_marks(const std::vector<std::string>& included) {
  std::vector<FileMark> marks;
  if (std::string named = variable("GIT_CONFIG_GLOBAL"); !named.empty()) {
    marks.push_back(mark_of(named));
  } else {
    const std::string home = variable("HOME");
    const std::string xdg = variable("XDG_CONFIG_HOME");
    marks.push_back(mark_of((xdg.empty() ? home + "/.config" : xdg) + "/git/config"));
    marks.push_back(mark_of(home + "/.gitconfig"));
  }
  for (const std::string& path : included) marks.push_back(mark_of(path));
  return marks;
}

// The last identity read, the files it found included, and the marks all of them had just
// before: every sandboxed run needs it, and asking git costs a process start each time.
struct IdentityRead {
  std::mutex mutex;
  std::optional<std::vector<FileMark>> marks;
  std::vector<std::string> included;
  GitIdentity own;
  GitIdentity identity;
};

// How often one identity is read again because it names files not marked before it was read;
// git itself follows includes no deeper than ten.
constexpr int kIncludeRounds = 10;

// The path an include directive's `value` names, found in the file `origin`: "~/" is the home
// folder, a relative path lies beside the file that holds it. None for what cannot be watched
// (another user's home, a path relative to git's own installation).
std::optional<std::string> included_path(std::string_view value, std::string_view origin) {
  if (value.empty()) return std::nullopt;
  if (value.starts_with("~/")) return variable("HOME") + std::string(value.substr(1));
  if (value.front() == '~' || value.starts_with("%(prefix)/")) return std::nullopt;
  if (value.front() == '/') return std::string(value);
  std::size_t slash = origin.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(origin.substr(0, slash + 1)) + std::string(value);
}

IdentityRead& last_read() {
  static IdentityRead read;
  return read;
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

FounderConfig founder_config_from(std::string_view listing) {
  FounderConfig config;
  constexpr std::string_view kFileOrigin = "file:";
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t origin_end = listing.find('\0', start);
    if (origin_end == std::string_view::npos) break;
    std::size_t end = listing.find('\0', origin_end + 1);
    if (end == std::string_view::npos) break;
    std::string_view origin = listing.substr(start, origin_end - start);
    std::string_view entry = listing.substr(origin_end + 1, end - origin_end - 1);
    start = end + 1;
    std::size_t newline = entry.find('\n');
    std::string_view key = entry.substr(0, newline);
    if (key.starts_with("user.")) {
      config.listing.append(entry);
      config.listing.push_back('\0');
      continue;
    }
    if (newline == std::string_view::npos || !origin.starts_with(kFileOrigin)) continue;
    std::optional<std::string> path =
        included_path(entry.substr(newline + 1), origin.substr(kFileOrigin.size()));
    if (path && std::find(config.included.begin(), config.included.end(), *path) ==
                    config.included.end())
      config.included.push_back(std::move(*path));
  }
  return config;
}

GitIdentity founder_git_identity() {
  const GitIdentity own{"Nirab", setting_text("githubCommitEmail")};
  IdentityRead& read = last_read();
  // Held while git reads: runs that start together ask it once.
  std::lock_guard lock(read.mutex);
  // Taken before git reads, so a change while it reads is seen by the next run.
  std::vector<FileMark> marks = founder_file_marks(read.included);
  if (read.marks == marks && read.own == own) return read.identity;
  std::vector<std::string> marked = read.included;
  for (int round = 0;; ++round) {
    std::optional<std::string> listing = read_founder_listing();
    // A read that failed (git missing, late) is asked again by the next run.
    if (!listing) {
      read.marks.reset();
      read.included.clear();
      return own;
    }
    FounderConfig config = founder_config_from(*listing);
    read.own = own;
    read.identity = git_identity_from(config.listing, own);
    read.included = std::move(config.included);
    bool all_marked = std::all_of(read.included.begin(), read.included.end(), [&](auto& path) {
      return std::find(marked.begin(), marked.end(), path) != marked.end();
    });
    if (all_marked) {
      // The marks taken before this read, of the files it read: one no longer included goes.
      std::size_t top = marks.size() - marked.size();
      std::vector<FileMark> kept(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(top));
      for (const std::string& path : read.included)
        kept.push_back(*std::find_if(marks.begin() + static_cast<std::ptrdiff_t>(top), marks.end(),
                                     [&](const FileMark& mark) { return mark.path == path; }));
      read.marks = std::move(kept);
      return read.identity;
    }
    // A file git read that was not marked before it read it: read once more with it marked, so
    // a change to it while git read is not missed.
    if (round + 1 == kIncludeRounds) {
      read.marks.reset();
      return read.identity;
    }
    marked = read.included;
    marks = founder_file_marks(marked);
  }
}

std::string git_identity_config(const GitIdentity& identity) {
  return "[user]\n\tname = " + quoted(identity.name) + "\n\temail = " + quoted(identity.email) +
         "\n";
}

}  // namespace nirab
