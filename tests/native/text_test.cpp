// Lossy UTF-8 conversion and Unicode white-space trimming, the two text helpers every command
// answer and stored credential passes through.

#include <gtest/gtest.h>

#include "shell/text.h"

namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

std::string r(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kFffd;
  return out;
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"valid text is unchanged", "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a lone continuation byte", "a\x80z", "a" + r(1) + "z"},
      {"a byte never used in UTF-8", "\xFF\xFE", r(2)},
      {"an overlong two-byte form", "\xC0\xAF", r(2)},
      {"an overlong three-byte form", "\xE0\x80\xAF", r(3)},
      {"a truncated three-byte sequence", "\xE2\x82z", r(1) + "z"},
      {"a truncated sequence at the end", "ab\xF0\x9F\x98", "ab" + r(1)},
      {"a surrogate", "\xED\xA0\x80", r(3)},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", r(4)},
      {"a lead byte followed by another lead", "\xC3\xC3\xA7", r(1) + "\xC3\xA7"},
      {"a NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::utf8_lossy(c.bytes), c.text) << c.what;
    EXPECT_EQ(shell::is_valid_utf8(c.bytes), c.bytes == c.text) << c.what;
  }
}

TEST(TrimUnicodeWhitespace, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string given;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\x85x\xC2\xA0", "x"},                        // next line, no-break space
      {"\xE1\x9A\x80x\xE2\x80\x8A", "x"},                // ogham space mark, hair space
      {"\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F", "x"},    // paragraph sep., narrow nbsp, math space
      {"\xE3\x80\x80x y\xE3\x80\x80", "x y"},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},                // Mongolian vowel separator is not
      {" \xFF ", "\xFF"},                                 // invalid bytes are kept as they are
  };
  for (const auto& c : cases) EXPECT_EQ(shell::trim_unicode_whitespace(c.given), c.trimmed) << c.given;
}

}  // namespace
