#include "lib/credentials.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/settings.h"
#include "shell/gobject.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return fs::path(entry->pw_dir);
  return std::nullopt;
}

const char* file_name(Credential credential) {
  return credential == Credential::ServiceToken ? "nirab.token" : "anthropic.key";
}

shell::Error error_of(const std::error_code& code) { return shell::Error::from_errno(code.value()); }

}  // namespace

shell::Result<fs::path> app_data_dir() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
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
  fs::create_directories(dir, error);
  if (error) return error_of(error);
  return dir / file_name(credential);
}

shell::Result<void> write_private_file(const fs::path& path, const std::string& text) {
  std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file with mode 0600 and never follows or reuses an existing name.
  shell::UniqueFd fd(mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return shell::Error::from_errno();
  auto fail = [&](int code) -> shell::Result<void> {
    ::unlink(pattern.c_str());
    return shell::Error::from_errno(code);
  };
  if (fchmod(fd.get(), 0600) != 0) return fail(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(pattern.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

shell::Result<void> credential_set(Credential credential, const std::string& value) {
  fs::path path = TRY(credential_path(credential));
  return write_private_file(path, shell::trim_unicode_whitespace(value));
}

shell::Result<std::optional<std::string>> credential_get(Credential credential) {
  fs::path path = TRY(credential_path(credential));
  shell::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return shell::Error::from_errno();
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return shell::Error::from_errno();
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (!shell::is_valid_utf8(content)) return shell::Error("stream did not contain valid UTF-8");
  std::string trimmed = shell::trim_unicode_whitespace(content);
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(trimmed));
}

shell::Result<void> credential_clear(Credential credential) {
  fs::path path = TRY(credential_path(credential));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return shell::Error::from_errno();
  return {};
}

}  // namespace nirab
