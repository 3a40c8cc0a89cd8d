#pragma once

#include <string>
#include <string_view>

namespace shell {

// `bytes` as UTF-8, each invalid sequence (its maximal valid prefix) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The same as utf8_lossy, in place; valid text (the usual case) is not copied.
void make_valid_utf8(std::string& bytes);

// Valid UTF-8 `text` as a JSON string literal (quotes included), written as the JSON library
// writes it (non-ASCII kept, control characters escaped) but without decoding every character:
// for answers of megabytes and floods of lines.
void append_json_string(std::string& out, std::string_view text);
std::string json_quote(std::string_view text);

// Removes Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace shell
