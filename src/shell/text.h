#pragma once

#include <string>
#include <string_view>

namespace shell {

// `bytes` as UTF-8, each invalid sequence (its maximal valid prefix) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace shell
