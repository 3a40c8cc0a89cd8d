#pragma once

// The two credentials, each in a private file of the application's data folder: the service token
// (`nirab.token`) and the founder's own AI key (`anthropic.key`).

#include <cstddef>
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

// No credential is anywhere near this long; a bigger file is refused before it is read through.
constexpr std::size_t kCredentialFileLimit = 64 * 1024;

shell::Result<void> credential_set(Credential credential, const std::string& value);
// The stored value, or none. A FIFO, a link, any other kind of file that is not a regular one,
// or one larger than `kCredentialFileLimit` reads as none, with the reason (never the content)
// on standard error.
shell::Result<std::optional<std::string>> credential_get(Credential credential);
shell::Result<void> credential_clear(Credential credential);

// Replaces `path` with `text`, readable by the owner only. The text goes to a private temporary
// file in the same folder that is renamed over the old one, so a failed write never leaves the
// credential empty or half written.
shell::Result<void> write_private_file(const std::filesystem::path& path, const std::string& text);

}  // namespace nirab
