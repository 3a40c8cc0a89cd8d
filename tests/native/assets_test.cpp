// The embedded interface: Brotli bodies looked up by path, and the table the build generated from
// the real interface.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "lib/manifest.h"
#include "shell/asset_scheme.h"
#include "shell/assets.h"

namespace {

std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 64, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(AssetLookup, DecompressesKnownKeysAndRefusesUnknownOrCorruptOnes) {
  std::string page = "<!doctype html><p>hello</p>";
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  std::string packed_page = compress(page), packed_big = compress(big);
  std::string corrupt = packed_big;
  corrupt[corrupt.size() / 2] ^= 0x5A;
  std::string truncated = packed_big.substr(0, packed_big.size() / 2);
  const shell::AssetEntry entries[] = {
      {"/index.html", bytes(packed_page), packed_page.size()},
      {"/assets/big.js", bytes(packed_big), packed_big.size()},
      {"/assets/corrupt.js", bytes(corrupt), corrupt.size()},
      {"/assets/truncated.js", bytes(truncated), truncated.size()},
      {"/assets/raw.css", bytes(page), page.size()},  // not a Brotli stream at all
  };
  shell::AssetTable table{entries, std::size(entries), {}};

  EXPECT_EQ(shell::lookup_asset(table, "/index.html"), page);
  // Every lookup decompresses anew and gives the whole body.
  EXPECT_EQ(shell::lookup_asset(table, "/assets/big.js"), big);
  EXPECT_EQ(shell::lookup_asset(table, "/assets/big.js"), big);
  for (const char* key : {"/assets/corrupt.js", "/assets/truncated.js", "/assets/raw.css",
                          "/missing.js", "index.html", "/INDEX.HTML", "/index.html/", ""})
    EXPECT_EQ(shell::lookup_asset(table, key), std::nullopt) << key;
}

TEST(AssetLookup, ContentTypesFollowTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},         {"/assets/index-1a.js", "text/javascript"},
      {"/assets/index-1a.css", "text/css"}, {"/a.svg", "image/svg+xml"},
      {"/a.woff2", "font/woff2"},           {"/a.json", "application/json"},
      {"/LICENSE", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::content_type_for(c.key), c.type) << c.key;
  EXPECT_TRUE(shell::is_html_key("/index.html"));
  EXPECT_FALSE(shell::is_html_key("/assets/index.js"));
}

TEST(EmbeddedInterface, TheEntryDocumentRefersOnlyToFilesOfTheTable) {
  const shell::AssetTable& table = nirab::embedded_assets();
  std::set<std::string> keys;
  for (std::size_t i = 0; i < table.count; ++i) {
    std::string key = table.entries[i].key;
    EXPECT_EQ(key.front(), '/') << key;
    EXPECT_TRUE(shell::lookup_asset(table, key).has_value()) << key;
    keys.insert(key);
  }
  auto document = shell::lookup_asset(table, "/index.html");
  ASSERT_TRUE(document.has_value());
  const std::string& html = *document;
  EXPECT_NE(html.find("<html lang=\"tr\">"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"UTF-8\""), std::string::npos);
  EXPECT_NE(html.find("content=\"width=device-width, initial-scale=1\""), std::string::npos);
  EXPECT_NE(html.find("<title>Nirab</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);

  std::regex script(R"re(<script type="module" crossorigin src="(/assets/[^"]+\.js)")re");
  std::regex style(R"re(<link rel="stylesheet" crossorigin href="(/assets/[^"]+\.css)")re");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(html, found, script)) << html;
  EXPECT_TRUE(keys.count(found[1])) << found[1];
  ASSERT_TRUE(std::regex_search(html, found, style)) << html;
  EXPECT_TRUE(keys.count(found[1])) << found[1];
  // The document has no inline script, so its own hash list is empty.
  EXPECT_EQ(std::regex_search(html, std::regex("<script>|<script [^>]*>[^<]")), false);
  auto hashes = table.inline_script_hashes.find("/index.html");
  ASSERT_NE(hashes, table.inline_script_hashes.end());
  EXPECT_TRUE(hashes->second.empty());
}

TEST(EmbeddedInterface, HtmlPolicyAdmitsTheShellScriptByHashAndOnlyThere) {
  shell::Manifest manifest = nirab::build_manifest();
  shell::AssetScheme scheme(*manifest.assets, manifest.asset_scheme, manifest.asset_host,
                            manifest.csp, {"'sha256-SHELL'"});
  std::string policy = scheme.policy_for("/index.html");
  EXPECT_EQ(policy.rfind("default-src 'self'; script-src 'self' 'sha256-SHELL'; ", 0), 0u)
      << policy;
  std::regex directives("^default-src [^;]+; script-src [^;]+; style-src 'self' 'unsafe-inline'; "
                        "img-src [^;]+; font-src 'self' data:; connect-src [^;]+; "
                        "object-src 'none'; base-uri 'self'; frame-src 'none'$");
  EXPECT_TRUE(std::regex_match(policy, directives)) << policy;
  EXPECT_NE(policy.find("http://localhost:* ws://localhost:*"), std::string::npos);
  EXPECT_EQ(scheme.origin(), "nirab-app://localhost");
}

}  // namespace
