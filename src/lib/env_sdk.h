#pragma once

// read_env and detect_android_sdk: the few environment facts the interface may read, and where an
// Android SDK lies. Neither fails: every negative outcome is none.

#include <filesystem>
#include <optional>
#include <string>

namespace nirab {

bool is_readable_env_var(const std::string& name);
std::optional<std::string> read_env(const std::string& name);

bool has_android_sdk_marker(const std::filesystem::path& folder);
std::optional<std::string> detect_android_sdk();

}  // namespace nirab
