/*
 * Validates, repairs, trims and JSON-quotes UTF-8 byte strings. The validating functions share one
 * walk: ascii_run_end skips plain ASCII eight bytes at a time, and valid_sequence decodes the
 * multi-byte sequence at the byte it stops on. trim_unicode_whitespace decodes every character so
 * it can test it against the white-space list. append_json_string works on single bytes and relies
 * on its input already being valid.
 */
#include "shell/text.h"

#include <cstdint>
#include <cstring>

namespace shell {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `at`, or 0 with `invalid_length` set to the number of
// bytes that form the maximal prefix of a valid sequence (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t at, std::size_t& invalid_length,
                           char32_t* code_point = nullptr) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  invalid_length = 1;
  if (lead < 0x80) {
    if (code_point) *code_point = lead;
    return 1;
  }
  std::size_t length;
  // Bounds for the first continuation byte; the narrowed ones below reject overlong forms (after
  // E0 and F0), surrogates (after ED) and code points above U+10FFFF (after F4).
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes start no sequence, so one byte is replaced.
    return 0;
  }
  // The payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= s.size()) return 0;
    unsigned char next = byte(at + i);
    unsigned char min = i == 1 ? low : 0x80, max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    value = (value << 6) | (next & 0x3F);
    // Each accepted continuation widens the invalid prefix, so a cut-off E2 82 at the end is
    // replaced by one U+FFFD covering both bytes.
    invalid_length = i + 1;
  }
  if (code_point) *code_point = value;
  return length;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The end of the run of ASCII bytes starting at `at`, eight bytes at a time: most text is ASCII,
// and decoding it byte by byte made reading a large file slower than the disk.
std::size_t ascii_run_end(std::string_view s, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (at + 8 <= s.size()) {
    std::uint64_t word;
    // memcpy instead of a pointer cast avoids an unaligned read; a high bit set anywhere in the
    // word sends the rest to the byte loop.
    std::memcpy(&word, s.data() + at, 8);
    if (word & kHighBits) break;
    at += 8;
  }
  while (at < s.size() && static_cast<unsigned char>(s[at]) < 0x80) ++at;
  return at;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t ascii_end = ascii_run_end(bytes, at);
    if (ascii_end > at) {
      out.append(bytes.substr(at, ascii_end - at));
      at = ascii_end;
      if (at == bytes.size()) break;
    }
    std::size_t invalid = 0;
    std::size_t length = valid_sequence(bytes, at, invalid);
    if (length) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append(kReplacement);
      at += invalid;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    at = ascii_run_end(bytes, at);
    if (at == bytes.size()) break;
    std::size_t invalid = 0;
    std::size_t length = valid_sequence(bytes, at, invalid);
    if (!length) return false;
    at += length;
  }
  return true;
}

void make_valid_utf8(std::string& bytes) {
  // Valid input costs one pass and no allocation; invalid input is scanned twice.
  if (!is_valid_utf8(bytes)) bytes = utf8_lossy(bytes);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the stretch that needs no escaping
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Only control bytes, the quote and the backslash break the run; bytes from 0x80 up pass
    // through unchanged, which is why the input must already be valid UTF-8.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  append_json_string(out, text);
  return out;
}

std::string trim_unicode_whitespace(std::string_view text) {
  // Walk forwards over leading white space, remember where the last non-space ends.
  std::size_t at = 0, start = text.size(), end = 0;
  while (at < text.size()) {
    std::size_t invalid = 0;
    char32_t c = 0;
    std::size_t length = valid_sequence(text, at, invalid, &c);
    if (!length) {
      length = invalid;
      // An invalid sequence counts as one non-space character, so it is kept inside the trimmed
      // text.
      c = 0xFFFD;
    }
    if (!is_white_space(c)) {
      if (start == text.size()) start = at;
      end = at + length;
    }
    at += length;
  }
  // start still at its sentinel means the text is empty or all white space; for "  a b  " start is
  // 2 and end 5, giving "a b".
  if (start == text.size()) return {};
  return std::string(text.substr(start, end - start));
}

}  // namespace shell
