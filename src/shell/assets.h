#pragma once

// The embedded interface: Brotli bodies keyed by path, decompressed anew at every lookup.

#include <optional>
#include <string>
#include <string_view>

#include "shell/manifest.h"

namespace shell {

// The decompressed body of `key`, or nothing when the key is unknown or its body is corrupt.
std::optional<std::string> lookup_asset(const AssetTable& table, std::string_view key);

// Content type from the key's extension; unknown extensions are served as bytes.
std::string_view content_type_for(std::string_view key);

bool is_html_key(std::string_view key);

}  // namespace shell
