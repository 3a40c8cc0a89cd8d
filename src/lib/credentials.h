#pragma once

// The two credentials, each in a private file of the application's data folder: the service token
// (`nirab.token`) and the founder's own AI key (`anthropic.key`).

#include <filesystem>
#include <optional>
#include <string>

#include "shell/result.h"

namespace nirab {

enum class Credential { ServiceToken, AnthropicKey };

// XDG_DATA_HOME when set, non-empty and absolute, else the home folder's ".local/share"; joined
// with the application identifier. Not created here.
shell::Result<std::filesystem::path> app_data_dir();

// The credential's file, with its folder created.
shell::Result<std::filesystem::path> credential_path(Credential credential);

shell::Result<void> credential_set(Credential credential, const std::string& value);
shell::Result<std::optional<std::string>> credential_get(Credential credential);
shell::Result<void> credential_clear(Credential credential);

// Replaces `path` with `text`, readable by the owner only. The text goes to a private temporary
// file in the same folder that is renamed over the old one, so a failed write never leaves the
// credential empty or half written.
shell::Result<void> write_private_file(const std::filesystem::path& path, const std::string& text);

}  // namespace nirab
