/*
 * Answers two environment questions without failing. read_env gives a variable's value only for
 * three allowed names. detect_android_sdk looks for an Android SDK, first in ANDROID_HOME and
 * ANDROID_SDK_ROOT, then in three usual places under the home folder. A folder counts as an SDK
 * when it is a directory that holds at least one of five marker subdirectories.
 */
#include "lib/env_sdk.h"

#include <array>
#include <cstdlib>

#include "lib/projects_folder.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 3> kReadableEnvVars = {"JAVA_HOME", "ANDROID_HOME",
                                                         "ANDROID_SDK_ROOT"};
constexpr std::array<const char*, 5> kAndroidSdkMarkers = {"platform-tools", "platforms",
                                                           "cmdline-tools", "build-tools",
                                                           "licenses"};

bool is_sdk(const fs::path& candidate) {
  std::error_code error;
  // The error_code overload makes an unreadable path count as no SDK instead of throwing.
  return fs::is_directory(candidate, error) && has_android_sdk_marker(candidate);
}

}  // namespace

bool is_readable_env_var(const std::string& name) {
  for (const char* allowed : kReadableEnvVars)
    if (name == allowed) return true;
  return false;
}

std::optional<std::string> read_env(const std::string& name) {
  if (!is_readable_env_var(name)) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  // An unset, empty or non-UTF-8 value reads as none.
  if (!value || !*value || !shell::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool has_android_sdk_marker(const fs::path& folder) {
  for (const char* marker : kAndroidSdkMarkers) {
    std::error_code error;
    if (fs::is_directory(folder / marker, error)) return true;
  }
  return false;
}

std::optional<std::string> detect_android_sdk() {
  for (const char* variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    // Values from the environment go through utf8_lossy; found home candidates go through
    // path_text.
    if (is_sdk(value)) return shell::utf8_lossy(value);
  }
  std::optional<fs::path> home = home_folder();
  if (!home) return std::nullopt;
  const fs::path candidates[] = {
      *home / "Android" / "Sdk",
      *home / "Library" / "Android" / "sdk",
      *home / "AppData" / "Local" / "Android" / "Sdk",
  };
  for (const fs::path& candidate : candidates)
    if (is_sdk(candidate)) return path_text(candidate);
  return std::nullopt;
}

}  // namespace nirab
