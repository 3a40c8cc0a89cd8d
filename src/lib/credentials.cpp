/*
 * Keeps the two credentials as owner-only files in the application's data folder and reads, writes
 * and removes them. Set, get and clear each go through credential_path first, which finds the
 * folder with app_data_dir and creates it. Writing trims the value and replaces the file with
 * write_private_file. Reading opens the file relative to its folder's descriptor and reads it in
 * chunks up to a size bound; a missing, linked, non-regular or oversized file reads as no
 * credential. Clearing unlinks the file, and a file already gone counts as cleared.
 */
#include "lib/credentials.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "lib/settings.h"
#include "shell/files.h"
#include "shell/gobject.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

// HOME wins when set and non-empty; otherwise the password entry of the real user id is used; none
// when neither gives a non-empty path.
std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return fs::path(entry->pw_dir);
  return std::nullopt;
}

// Every credential other than the service token gets the AI key's file name.
const char* file_name(Credential credential) {
  return credential == Credential::ServiceToken ? "nirab.token" : "anthropic.key";
}

shell::Error error_of(const std::error_code& code) { return shell::Error::from_errno(code.value()); }

}  // namespace

shell::Result<fs::path> app_data_dir() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is taken; a relative one falls back to the home folder.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    std::optional<fs::path> home = home_dir();
    if (!home) return shell::Error("could not determine the data folder: no home folder");
    base = *home / ".local" / "share";
  }
  return base / setting_text("identifier");
}

shell::Result<fs::path> credential_path(Credential credential) {
  fs::path dir = TRY(app_data_dir());
  std::error_code error;
  // The error_code overload throws nothing, and a folder that already exists is no error.
  fs::create_directories(dir, error);
  if (error) return error_of(error);
  return dir / file_name(credential);
}

shell::Result<void> write_private_file(const fs::path& path, const std::string& text) {
  // replace_file works relative to this folder descriptor and takes only the file's name.
  shell::UniqueFd folder(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return shell::Error::from_errno();
  return shell::replace_file(folder.get(), path.filename().string(), text,
                             shell::FileMode{.exact = 0600});
}

shell::Result<void> credential_set(Credential credential, const std::string& value) {
  fs::path path = TRY(credential_path(credential));
  return write_private_file(path, shell::trim_unicode_whitespace(value));
}

shell::Result<std::optional<std::string>> credential_get(Credential credential) {
  fs::path path = TRY(credential_path(credential));
  // Read on the main thread at start-up: a FIFO, a link or a huge file in the credential's
  // place must neither block nor take long; each reads as no credential, and says why.
  auto none_because = [&](const std::string& reason) {
    std::fprintf(stderr, "nirab: %s is not used as a credential: %s\n", path.c_str(),
                 reason.c_str());
    return std::optional<std::string>();
  };
  shell::UniqueFd folder(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return shell::Error::from_errno();
  shell::Result<shell::UniqueFd> opened =
      shell::open_regular_file(folder.get(), path.filename().string());
  if (!opened.ok()) {
    int code = opened.error().os_code();
    // A missing file is simply no credential, with nothing printed.
    if (code == ENOENT) return std::optional<std::string>();
    if (code == ELOOP) return none_because("it is a symbolic link");
    if (code == EINVAL) return none_because("it is not a regular file");
    // Any other open failure is passed on as an error.
    return opened.release_error();
  }
  shell::UniqueFd fd = opened.release_value();
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return shell::Error::from_errno();
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk: a file of exactly the limit is accepted, and at most one chunk
    // past the limit is read before the file is refused.
    if (content.size() > kCredentialFileLimit)
      return none_because("it is larger than " + std::to_string(kCredentialFileLimit / 1024) +
                          " KiB");
  }
  // Content that is not valid UTF-8 is an error, not "none".
  if (!shell::is_valid_utf8(content)) return shell::Error("stream did not contain valid UTF-8");
  std::string trimmed = shell::trim_unicode_whitespace(content);
  // A file of nothing but whitespace reads as no credential.
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(trimmed));
}

shell::Result<void> credential_clear(Credential credential) {
  fs::path path = TRY(credential_path(credential));
  // A file already gone (ENOENT) is not an error.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return shell::Error::from_errno();
  return {};
}

}  // namespace nirab
