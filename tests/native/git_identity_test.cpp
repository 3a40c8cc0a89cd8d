#include "lib/git_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace nirab {
namespace {

const GitIdentity kOwn{"Nirab", "export@nirab.app"};

TEST(GitIdentity, OnlyPlainSingleLineTextStands) {
  struct Case {
    std::string text;
    bool plain;
  };
  const Case cases[] = {
      {"Ayşe Yılmaz", true},
      {"ayse@example.com", true},
      {"O'Brien \"Jr\" \\ x", true},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"", false},
      {"   ", false},
      {"a\nb", false},
      {"a\rb", false},
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"a\x7f", false},
      {"Ayşe <ayse@example.com>", false},
      {"\xff\xfe", false},
      {"caf\xc3", false},
  };
  for (const Case& tried : cases)
    EXPECT_EQ(is_plain_identity_text(tried.text), tried.plain) << tried.text;
}

TEST(GitIdentity, TakesTheFoundersValuesAndTheApplicationsWhereTheyFail) {
  struct Case {
    const char* what;
    std::string listing;
    GitIdentity identity;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"both", "user.name\nAyşe\0user.email\nayse@example.com\0"s, {"Ayşe", "ayse@example.com"}},
      {"the last of each wins", "user.name\nA\0user.name\nB\0user.email\na@x\0user.email\nb@x\0"s,
       {"B", "b@x"}},
      {"a name only", "user.name\nAyşe\0"s, {"Ayşe", "export@nirab.app"}},
      {"nothing", ""s, kOwn},
      {"a value with a line break", "user.name\nA\nB\0user.email\nayse@example.com\0"s,
       {"Nirab", "ayse@example.com"}},
      {"a key without a value", "user.name\0"s, kOwn},
      {"another key", "user.signingkey\nABC\0"s, kOwn},
      {"no closing zero", "user.name\nAyşe"s, kOwn},
  };
  for (const Case& tried : cases)
    EXPECT_EQ(git_identity_from(tried.listing, kOwn), tried.identity) << tried.what;
}

TEST(GitIdentity, TheConfigurationQuotesEachValue) {
  EXPECT_EQ(git_identity_config({"Ayşe \"K\" \\ Y", "a@b.c"}),
            "[user]\n\tname = \"Ayşe \\\"K\\\" \\\\ Y\"\n\temail = \"a@b.c\"\n");
}

}  // namespace
}  // namespace nirab
