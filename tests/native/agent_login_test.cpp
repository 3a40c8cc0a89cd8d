// The agent's own login as the search before anything leaves the machine reads it, from a real
// credentials file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/agent_login.h"
#include "native/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

const char* const kAccess = "sk-ant-oat01-kafeAccessToken0123456789";
const char* const kRefresh = "sk-ant-ort01-kafeRefreshToken0123456789";

class AgentLogin : public ::testing::Test {
 protected:
  void SetUp() override { env_.unset("CLAUDE_CONFIG_DIR"); }
  fs::path home() const { return temp_ / "home"; }
  fs::path file() const { return home() / ".claude" / ".credentials.json"; }

  TempDir temp_;
  ScopedEnv env_;
};

TEST_F(AgentLogin, TheTokensOfTheFileAreItsTexts) {
  const std::string login = std::string(R"({"claudeAiOauth":{"accessToken":")") + kAccess +
                            R"(","refreshToken":")" + kRefresh +
                            R"(","expiresAt":1797000000000,"scopes":["user:inference","user:profile"],)" +
                            R"("subscriptionType":"max"},"other":{"again":")" + kAccess + R"("}})";
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> texts;
  } cases[] = {
      {"a signed-in agent", login, {kAccess, kRefresh}},
      {"a file that is no JSON", std::string("accessToken=") + kAccess, {}},
      {"a login of short texts only", R"({"accessToken":"short-token-19chars"})", {}},
      {"a file too large to be a login",
       std::string(R"({"accessToken":")") + std::string(64 * 1024, 'a') + R"("})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(file(), c.content);
    EXPECT_EQ(nirab::agent_login_texts(home()), c.texts);
    EXPECT_EQ(nirab::agent_login_present(home()), !c.texts.empty());
  }
}

TEST_F(AgentLogin, NoFileOrALinkInItsPlaceHoldsNoLogin) {
  EXPECT_TRUE(nirab::agent_login_texts(home()).empty());
  EXPECT_FALSE(nirab::agent_login_present(home()));
  const fs::path elsewhere = temp_ / "elsewhere.json";
  write_file(elsewhere, std::string(R"({"accessToken":")") + kAccess + R"("})");
  fs::create_directories(file().parent_path());
  fs::create_symlink(elsewhere, file());
  EXPECT_TRUE(nirab::agent_login_texts(home()).empty());
  EXPECT_FALSE(nirab::agent_login_present(home()));
}

TEST_F(AgentLogin, AConfiguredFolderIsReadInsteadOfTheHomeFolders) {
  const fs::path configured = temp_ / "agent-config";
  write_file(configured / ".credentials.json", std::string(R"({"accessToken":")") + kAccess + R"("})");
  write_file(file(), std::string(R"({"accessToken":")") + kRefresh + R"("})");
  env_.set("CLAUDE_CONFIG_DIR", configured.string());
  EXPECT_EQ(nirab::agent_login_texts(home()), std::vector<std::string>{kAccess});
  env_.set("CLAUDE_CONFIG_DIR", "relative/folder");
  EXPECT_EQ(nirab::agent_login_texts(home()), std::vector<std::string>{kRefresh});
}

}  // namespace
