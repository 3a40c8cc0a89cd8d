// Lossy UTF-8 conversion and Unicode white-space trimming, the two text helpers every command
// answer and stored credential passes through.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

// ASCII is skipped eight bytes at a time: a fault must be found wherever it falls in or after
// such a run, and at the very end.
TEST(Utf8Lossy, FindsFaultsAtEveryPlaceAroundRunsOfAscii) {
  for (std::size_t before = 0; before <= 17; ++before)
    for (std::size_t after = 0; after <= 9; ++after) {
      std::string ascii(before, 'a'), tail(after, 'z');
      std::string bad = ascii + "\x80" + tail;
      EXPECT_EQ(shell::utf8_lossy(bad), ascii + r(1) + tail) << before << " " << after;
      EXPECT_FALSE(shell::is_valid_utf8(bad)) << before << " " << after;
      std::string good = ascii + "\xC3\xA7" + tail;
      EXPECT_EQ(shell::utf8_lossy(good), good);
      EXPECT_TRUE(shell::is_valid_utf8(good)) << before << " " << after;
      std::string repaired = bad;
      shell::make_valid_utf8(repaired);
      EXPECT_EQ(repaired, ascii + r(1) + tail);
    }
}

TEST(JsonQuote, WritesWhatTheJsonLibraryWrites) {
  std::string every_byte_below_128;
  for (int c = 0; c < 128; ++c) every_byte_below_128 += static_cast<char>(c);
  for (const std::string& text :
       {std::string(), std::string("plain"), std::string("\"quoted\" \\ back\\"),
        std::string("tab\tnew\nret\rff\fbs\b"), std::string("\xC3\xA7 \xE2\x82\xAC \xF0\x9F\x98\x80"),
        every_byte_below_128, std::string("end\x01")}) {
    EXPECT_EQ(shell::json_quote(text), nlohmann::json(text).dump()) << text;
    EXPECT_EQ(nlohmann::json::parse(shell::json_quote(text)).get<std::string>(), text);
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
