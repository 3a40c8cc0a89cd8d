// The updater's conversation with its endpoint: the address, version order and the reply.

#include <gtest/gtest.h>

#include "lib/manifest.h"
#include "shell/update_check.h"

namespace {

using shell::compare_versions;
using shell::parse_update_reply;

// The endpoint template keeps its {{target}}, {{arch}} and {{current_version}} placeholders, and
// fill_endpoint replaces each one at check time, so "linux", "x86_64" and "0.8.14" land in that
// order. The version asserted below is the one the updater fills in.
TEST(UpdateEndpoint, FillsTargetArchitectureAndVersion) {
  EXPECT_EQ(shell::fill_endpoint("https://u.example/nirab/{{target}}-{{arch}}/{{current_version}}",
                                 "linux", "x86_64", "0.8.14"),
            "https://u.example/nirab/linux-x86_64/0.8.14");
  shell::Manifest manifest = nirab::build_manifest();
  ASSERT_EQ(manifest.services.updater.endpoints.size(), 1u);
  const std::string& endpoint = manifest.services.updater.endpoints[0];
  EXPECT_TRUE(endpoint.ends_with("/{{target}}-{{arch}}/{{current_version}}")) << endpoint;
  EXPECT_EQ(manifest.identity.version, "0.8.14");
}

TEST(UpdateEndpoint, AcceptsHttpsAndLoopbackOnly) {
  EXPECT_TRUE(shell::is_acceptable_update_address("https://updates.example/x"));
  EXPECT_TRUE(shell::is_acceptable_update_address("http://127.0.0.1:8080/x"));
  EXPECT_TRUE(shell::is_acceptable_update_address("http://localhost:8080/x"));
  EXPECT_FALSE(shell::is_acceptable_update_address("http://updates.example/x"));
  EXPECT_FALSE(shell::is_acceptable_update_address("ftp://updates.example/x"));
  EXPECT_FALSE(shell::is_acceptable_update_address("file:///tmp/x"));
  EXPECT_FALSE(shell::is_acceptable_update_address("not an address"));
}

// order is 1 when a is newer than b, -1 when older and 0 when equal.
TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Parts compare as numbers, so 0.8.9 is below 0.8.14 although "9" sorts after "1" as text. A
  // pre-release sorts below its release, numeric identifiers compare numerically (alpha.2 <
  // alpha.10), a shorter identifier list sorts first, words compare as text (rc > beta), build
  // metadata after + is ignored and a leading v is allowed.
  const Case cases[] = {
      {"0.8.14", "0.8.14", 0},   {"0.8.15", "0.8.14", 1},       {"0.9.0", "0.8.14", 1},
      {"0.8.9", "0.8.14", -1},   {"1.0.0", "0.99.99", 1},       {"v0.9.0", "0.8.14", 1},
      {"1.0.0-beta", "1.0.0", -1}, {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},
  };
  for (const Case& c : cases) {
    auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order.has_value()) << c.a << " vs " << c.b;
    EXPECT_EQ(*order, c.order) << c.a << " vs " << c.b;
  }
  // These are refused: an empty string, two or four parts, a leading zero, a part that is not a
  // number and an empty pre-release.
  for (const char* bad : {"", "1.0", "1.0.0.0", "01.0.0", "1.x.0", "1.0.0-"})
    EXPECT_FALSE(compare_versions(bad, "1.0.0").has_value()) << bad;
}

// A reply with a platforms map is read through the entry named by the platform key, here
// "linux-x86_64".
TEST(UpdateReply, OffersOnlyANewerVersionForThisPlatform) {
  const std::string platforms =
      R"({"version":"0.9.0","notes":"Faster","pub_date":"2026-12-01T10:00:00Z",
          "platforms":{"linux-x86_64":{"url":"https://u/x.AppImage","signature":"c2ln"}}})";
  auto offer = parse_update_reply(200, platforms, "linux-x86_64", "0.8.14");
  ASSERT_TRUE(offer.ok()) << offer.error().text();
  ASSERT_TRUE(offer.value().has_value());
  EXPECT_EQ(offer.value()->version, "0.9.0");
  EXPECT_EQ(offer.value()->notes, "Faster");
  EXPECT_EQ(offer.value()->url, "https://u/x.AppImage");
  EXPECT_EQ(offer.value()->signature, "c2ln");
  EXPECT_EQ(offer.value()->date, "2026-12-01T10:00:00Z");

  // A flat reply carries url and signature at top level; missing notes become an empty string.
  auto flat = parse_update_reply(200, R"({"version":"0.9.0","url":"https://u/x","signature":"s"})",
                                 "linux-x86_64", "0.8.14");
  ASSERT_TRUE(flat.ok() && flat.value().has_value());
  EXPECT_EQ(flat.value()->notes, "");

  // An equal or older version is a successful reply with no offer. 0.8.2 sorts above 0.8.14 as
  // text but below it as a version, so this case needs the numeric comparison.
  for (const char* same : {R"({"version":"0.8.14","url":"u","signature":"s"})",
                           R"({"version":"0.8.2","url":"u","signature":"s"})"}) {
    auto none = parse_update_reply(200, same, "linux-x86_64", "0.8.14");
    ASSERT_TRUE(none.ok()) << same;
    EXPECT_FALSE(none.value().has_value()) << same;
  }
  // Status 204 with an empty body means no update, not an error.
  auto no_content = parse_update_reply(204, "", "linux-x86_64", "0.8.14");
  ASSERT_TRUE(no_content.ok());
  EXPECT_FALSE(no_content.value().has_value());
}

TEST(UpdateReply, ExplainsWhatIsWrongWithABadReply) {
  struct Case {
    int status;
    const char* body;
    const char* reason;
  };
  // A platforms map with no entry for this platform is an error rather than no offer.
  const Case cases[] = {
      {500, "internal error", "status 500"},
      {404, "", "status 404"},
      {200, "<html>", "not a JSON object"},
      {200, R"({"notes":"x"})", "names no version"},
      {200, R"({"version":"soon","url":"u","signature":"s"})", "is no version"},
      {200, R"({"version":"0.9.0","url":"u"})", "lacks the download address or its signature"},
      {200, R"({"version":"0.9.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "for other platforms"},
  };
  for (const Case& c : cases) {
    auto reply = parse_update_reply(c.status, c.body, "linux-x86_64", "0.8.14");
    ASSERT_FALSE(reply.ok()) << c.body;
    // The reason only has to appear somewhere in the error text.
    EXPECT_NE(reply.error().text().find(c.reason), std::string::npos)
        << c.body << ": " << reply.error().text();
  }
}

}  // namespace
