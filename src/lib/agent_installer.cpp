/*
 * Installs in three steps: curl saves the script into a PrivateFolder, GLib computes its SHA-256
 * digest to compare with the configured one, and bash runs it only on a match. Each step's output
 * is added to out and err and turned into a ProcessResult by finish. A failed check becomes a
 * result with code 1, and the folder is removed when install_claude_code_blocking returns.
 */
#include "lib/agent_installer.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "lib/settings.h"
#include "shell/gobject.h"
#include "shell/spawn.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

// Seconds curl may take to reach the server (name lookup included).
constexpr const char* kConnectTimeoutSeconds = "20";

// curl's --max-time, in seconds with a fraction.
std::string seconds_text(std::chrono::milliseconds limit) {
  char text[32];
  // Milliseconds become seconds with three decimals, so 120000 gives "120.000".
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(limit.count()) / 1000.0);
  return text;
}

// A folder only we can enter, removed with everything in it when this goes away.
class PrivateFolder {
 public:
  static shell::Result<PrivateFolder> create() {
    std::string pattern = (fs::path(g_get_tmp_dir()) / "nirab-installer-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700; on failure the
    // error comes from errno.
    if (!mkdtemp(pattern.data())) return shell::Error::from_errno();
    return PrivateFolder(pattern);
  }
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
    // The moved-from folder's path is cleared so its destructor removes nothing.
    other.path_.clear();
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Removal errors are ignored, since a destructor cannot report them.
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

struct StepOutput {
  std::string out;
  std::string err;
  int code = 0;
};

// One step with empty input and both outputs captured.
shell::Result<StepOutput> run_step(const std::string& program, std::vector<std::string> args) {
  shell::SpawnOptions command;
  command.program = program;
  command.args = std::move(args);
  command.in = shell::Stdio::Null;
  command.out = shell::Stdio::Pipe;
  command.err = shell::Stdio::Pipe;
  shell::Child child = TRY(shell::spawn(command));
  // The output is read before the wait, and the child is waited on even when reading failed, so it
  // is reaped either way.
  shell::Result<RawOutput> output = drain_both(child.take_stdout(), child.take_stderr());
  int code = child.wait();
  if (!output.ok()) return output.release_error();
  return StepOutput{std::move(output->out), std::move(output->err), code};
}

std::string lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool is_sha256_hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

shell::Result<std::string> sha256_of_file(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link in the script's place.
  shell::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return shell::Error::from_errno();
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    // An interrupted read is retried; any other error frees the checksum before returning.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      g_checksum_free(checksum);
      return shell::Error::from_errno(code);
    }
    if (n == 0) break;
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(buffer), n);
  }
  // Copied into a std::string before the checksum, which owns that text, is freed.
  std::string digest = g_checksum_get_string(checksum);
  g_checksum_free(checksum);
  return digest;
}

ProcessResult finish(std::string out, std::string err, int code) {
  return ProcessResult{shell::utf8_lossy(out), shell::utf8_lossy(err), code};
}

}  // namespace

InstallerSource configured_installer() {
  InstallerSource source{setting_text("installerUrl"), setting_text("installerSha256")};
  // download_limit passes through request_limit, starting from the 120-second default.
  source.download_limit = request_limit(source.download_limit);
  return source;
}

shell::Result<ProcessResult> install_claude_code_blocking(const InstallerSource& source) {
  PrivateFolder folder = TRY(PrivateFolder::create());
  const std::string script = folder.path() + "/install.sh";

  std::string out, err;
  shell::Result<StepOutput> download = run_step(
      "curl", {"-q",  // no ~/.curlrc: nothing outside this list changes the request
               "--proto", "=https", "--proto-redir", "=https", "--location", "--fail",
               "--silent", "--show-error", "--globoff", "--connect-timeout",
               kConnectTimeoutSeconds, "--max-time", seconds_text(source.download_limit),
               "--output", script, "--url", source.url});
  // When run_step fails (curl not started or its output unreadable), the failure is reported as a
  // result with code 127, the shell's code for a missing command.
  if (!download.ok()) return finish("", "curl: " + download.error().text() + "\n", 127);
  out += download->out;
  err += download->err;
  // A non-zero curl code (failed download, HTTP error, time-out) is returned as it is, and nothing
  // is checked or run.
  if (download->code != 0) return finish(out, err, download->code);

  // Lowercased so that an uppercase configured digest matches GLib's lowercase hex.
  std::string expected = lowercase(source.sha256);
  if (expected.empty())
    return finish(out, err + "installer not run: no expected SHA-256 digest is configured\n", 1);
  if (!is_sha256_hex(expected))
    return finish(out, err + "installer not run: the configured SHA-256 digest is not 64 hex "
                             "digits\n", 1);
  shell::Result<std::string> actual = sha256_of_file(script);
  if (!actual.ok())
    return finish(out, err + "installer not run: cannot read the download: " +
                           actual.error().text() + "\n", 1);
  if (actual.value() != expected)
    return finish(out, err + "installer not run: SHA-256 digest mismatch (expected " + expected +
                           ", got " + actual.value() + ")\n", 1);

  // Only here can the whole call fail: TRY passes on an error starting bash.
  StepOutput installer = TRY(run_step("bash", {script}));
  out += installer.out;
  err += installer.err;
  return finish(out, err, installer.code);
}

shell::Result<ProcessResult> install_claude_code() {
  return install_claude_code_blocking(configured_installer());
}

}  // namespace nirab
