// Signature verification against fixtures made with the minisign tool itself.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/minisign.h"

namespace {

// Reads a fixture from NIRAB_TEST_FIXTURES/minisign in binary mode, so signed bytes reach the
// verifier unchanged.
std::string fixture(const std::string& name) {
  std::ifstream file(std::string(NIRAB_TEST_FIXTURES) + "/minisign/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces the zero-based line `index`. Every output line ends in a newline, even if the input's
// last line did not.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::stringstream in(text);
  std::string out;
  std::string current;
  for (std::size_t i = 0; std::getline(in, current); ++i) out += (i == index ? line : current) + "\n";
  return out;
}

TEST(Minisign, AcceptsTheSignedDataAndReportsItsTrustedComment) {
  auto verified = shell::verify_minisign(fixture("payload"), fixture("payload.minisig"),
                                         fixture("test.pub"));
  ASSERT_TRUE(verified.ok()) << verified.error().text();
  // The trusted comment is reported without its "trusted comment: " prefix.
  EXPECT_EQ(verified->trusted_comment, "timestamp:1765000000\tfile:payload");

  // The legacy-format signature must verify against the same data and key.
  auto legacy = shell::verify_minisign(fixture("payload"), fixture("payload.legacy.minisig"),
                                       fixture("test.pub"));
  ASSERT_TRUE(legacy.ok()) << legacy.error().text();
  EXPECT_EQ(legacy->trusted_comment, "legacy comment");
}

TEST(Minisign, RefusesAnythingThatDoesNotVerify) {
  const std::string data = fixture("payload");
  const std::string signature = fixture("payload.minisig");
  const std::string key = fixture("test.pub");
  struct Case {
    const char* what;
    std::string data, signature, key;
    const char* reason;
  };
  // Flipping the low bit of the first byte changes the data by a single bit.
  std::string flipped = data;
  flipped[0] ^= 1;
  const Case cases[] = {
      {"changed data", flipped, signature, key, "does not match"},
      {"appended data", data + "x", signature, key, "does not match"},
      {"other key", data, signature, fixture("other.pub"), "another key"},
      {"forged trusted comment", data, replace_line(signature, 2, "trusted comment: file:other"),
       key, "trusted comment does not verify"},
      {"legacy signature with the comment of the other", data,
       replace_line(fixture("payload.legacy.minisig"), 2, "trusted comment: timestamp:1765000000"),
       key, "trusted comment does not verify"},
      {"no signature", data, "", key, "not a minisign signature"},
      {"garbled signature line", data, replace_line(signature, 1, "RUT!!!"), key,
       "not a minisign signature"},
      {"key that is no key", data, signature, "untrusted comment: x\nAAAA\n", "public key"},
  };
  for (const Case& c : cases) {
    auto verified = shell::verify_minisign(c.data, c.signature, c.key);
    ASSERT_FALSE(verified.ok()) << c.what;
    // The full error is printed so a wrong reason can be seen.
    EXPECT_NE(verified.error().text().find(c.reason), std::string::npos)
        << c.what << ": " << verified.error().text();
  }
}

}  // namespace
