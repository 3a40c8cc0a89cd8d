// The two credential files in the application's data folder, on a real temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>

#include "lib/credentials.h"
#include "lib/settings.h"
#include "native/test_support.h"

namespace {

namespace fs = std::filesystem;
using nirab::Credential;
using testing_support::mode_of;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (temp_ / "home").string()).set("XDG_DATA_HOME", (temp_ / "data").string());
    folder_ = temp_ / "data" / nirab::setting_text("identifier");
  }

  std::optional<std::string> get(Credential which) {
    auto result = nirab::credential_get(which);
    EXPECT_TRUE(result.ok()) << result.error().text();
    return result.ok() ? result.value() : std::nullopt;
  }
  void set(Credential which, const std::string& value) {
    auto result = nirab::credential_set(which, value);
    ASSERT_TRUE(result.ok()) << result.error().text();
  }
  void clear(Credential which) {
    auto result = nirab::credential_clear(which);
    ASSERT_TRUE(result.ok()) << result.error().text();
  }
  // Files in the data folder other than the two credentials (left-over temporary files).
  std::vector<std::string> strays() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::string name = entry.path().filename().string();
      if (name != "nirab.token" && name != "anthropic.key") names.push_back(name);
    }
    return names;
  }

  TempDir temp_;
  ScopedEnv env_;
  fs::path folder_;
};

TEST_F(Credentials, FilesLieInTheDataFolderNamedByTheIdentifier) {
  ASSERT_FALSE(nirab::setting_text("identifier").empty());
  EXPECT_EQ(nirab::credential_path(Credential::ServiceToken).value(), folder_ / "nirab.token");
  EXPECT_EQ(nirab::credential_path(Credential::AnthropicKey).value(), folder_ / "anthropic.key");
}

TEST_F(Credentials, DataFolderFallsBackToTheHomeUnlessXdgDataHomeIsAbsolute) {
  fs::path fallback = temp_ / "home" / ".local" / "share" / nirab::setting_text("identifier");
  for (const char* value : {"relative/data", "", "./data"}) {
    env_.set("XDG_DATA_HOME", value);
    EXPECT_EQ(nirab::app_data_dir().value(), fallback) << "XDG_DATA_HOME=" << value;
  }
  env_.unset("XDG_DATA_HOME");
  EXPECT_EQ(nirab::app_data_dir().value(), fallback);
  // With an absolute XDG_DATA_HOME no home folder is needed.
  env_.set("XDG_DATA_HOME", (temp_ / "data").string()).unset("HOME");
  EXPECT_EQ(nirab::app_data_dir().value(), folder_);

  env_.set("XDG_DATA_HOME", "relative").set("HOME", (temp_ / "home").string());
  set(Credential::ServiceToken, "tok");
  EXPECT_EQ(read_file(fallback / "nirab.token"), "tok");
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(Credentials, GetBeforeAnySetIsNoneAndCreatesTheFolder) {
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_EQ(get(Credential::ServiceToken), std::nullopt);
  EXPECT_TRUE(fs::is_directory(folder_));
  EXPECT_EQ(get(Credential::AnthropicKey), std::nullopt);
}

TEST_F(Credentials, ValuesAreTrimmedOfUnicodeWhiteSpaceBeforeTheyAreWritten) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"tok-123\n", "tok-123"},
      {"\r\n\t tok-123 \r\n", "tok-123"},
      {"\xC2\xA0tok 123\xE2\x80\x83", "tok 123"},          // no-break space, em space
      {"\xE3\x80\x80tok\xE2\x80\xA8", "tok"},               // ideographic space, line separator
      {"\xEF\xBB\xBFtok", "\xEF\xBB\xBFtok"},               // a byte-order mark is not white space
      {"sk-ant-\xC3\xA7\xC3\xB6z", "sk-ant-\xC3\xA7\xC3\xB6z"},  // text inside stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    set(Credential::ServiceToken, c.given);
    EXPECT_EQ(read_file(folder_ / "nirab.token"), c.stored);
    EXPECT_EQ(get(Credential::ServiceToken), std::optional<std::string>(c.stored));
  }
}

TEST_F(Credentials, WhiteSpaceOnlyReadsAsNone) {
  set(Credential::AnthropicKey, " \n\t\xC2\xA0");
  EXPECT_TRUE(fs::exists(folder_ / "anthropic.key"));
  EXPECT_EQ(read_file(folder_ / "anthropic.key"), "");
  EXPECT_EQ(get(Credential::AnthropicKey), std::nullopt);
  write_file(folder_ / "nirab.token", "\n\n   \n");
  EXPECT_EQ(get(Credential::ServiceToken), std::nullopt);
  // A file written by hand is trimmed on reading too.
  write_file(folder_ / "nirab.token", "  hand-written\n");
  EXPECT_EQ(get(Credential::ServiceToken), std::optional<std::string>("hand-written"));
}

TEST_F(Credentials, FilesAreOwnerOnlyWhateverTheUmaskAndEarlierMode) {
  mode_t previous = umask(0);
  set(Credential::ServiceToken, "a");
  EXPECT_EQ(mode_of(folder_ / "nirab.token"), 0600u);
  umask(previous);

  write_file(folder_ / "anthropic.key", "by hand");
  fs::permissions(folder_ / "anthropic.key", static_cast<fs::perms>(0644));
  ASSERT_EQ(mode_of(folder_ / "anthropic.key"), 0644u);
  set(Credential::AnthropicKey, "sk-new");
  EXPECT_EQ(mode_of(folder_ / "anthropic.key"), 0600u);
  EXPECT_EQ(get(Credential::AnthropicKey), std::optional<std::string>("sk-new"));
  EXPECT_TRUE(strays().empty());
}

TEST_F(Credentials, TheTwoCredentialsAreIndependent) {
  set(Credential::ServiceToken, "tok");
  set(Credential::AnthropicKey, "key");
  clear(Credential::ServiceToken);
  EXPECT_EQ(get(Credential::ServiceToken), std::nullopt);
  EXPECT_EQ(get(Credential::AnthropicKey), std::optional<std::string>("key"));
  set(Credential::ServiceToken, "tok2");
  clear(Credential::AnthropicKey);
  EXPECT_EQ(get(Credential::ServiceToken), std::optional<std::string>("tok2"));
  EXPECT_EQ(get(Credential::AnthropicKey), std::nullopt);
}

TEST_F(Credentials, ClearingTwiceSucceedsTwice) {
  set(Credential::ServiceToken, "tok");
  clear(Credential::ServiceToken);
  clear(Credential::ServiceToken);
  EXPECT_FALSE(fs::exists(folder_ / "nirab.token"));
}

TEST_F(Credentials, AFailedWriteLeavesTheStoredValueIntact) {
  set(Credential::ServiceToken, "the-old-token");
  // The file-size limit makes the write of a longer value fail part-way.
  auto failed = testing_support::with_file_size_limit(8, [] {
    return nirab::credential_set(Credential::ServiceToken, std::string(4096, 'n'));
  });

  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "File too large (os error 27)");
  EXPECT_EQ(get(Credential::ServiceToken), std::optional<std::string>("the-old-token"));
  EXPECT_TRUE(strays().empty()) << "the temporary file is removed";
}

TEST_F(Credentials, AFolderInTheFilesPlaceIsAnErrorForEveryOperation) {
  fs::create_directories(folder_ / "nirab.token");
  auto got = nirab::credential_get(Credential::ServiceToken);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "Is a directory (os error 21)");
  auto written = nirab::credential_set(Credential::ServiceToken, "tok");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().text().find(" (os error "), std::string::npos);
  EXPECT_TRUE(strays().empty());
  EXPECT_FALSE(nirab::credential_clear(Credential::ServiceToken).ok());
}

TEST_F(Credentials, ContentThatIsNotUtf8IsAnError) {
  write_file(folder_ / "anthropic.key", "sk-\xff\xfe");
  auto got = nirab::credential_get(Credential::AnthropicKey);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "stream did not contain valid UTF-8");
}

TEST_F(Credentials, AFolderThatCannotBeCreatedIsAnError) {
  write_file(temp_ / "data", "a file where the data folder should be");
  auto result = nirab::credential_get(Credential::ServiceToken);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "Not a directory (os error 20)");
}

// Read on the main thread at start-up, so none of these may block or take long; each is no
// credential. A reader that blocks on the FIFO is let go after a while by opening its other end,
// so a failure shows as a failure rather than a hung suite.
TEST_F(Credentials, AFifoALinkOrAHugeFileInTheTokensPlaceReadsAsNone) {
  fs::create_directories(folder_);
  const fs::path token = folder_ / "nirab.token";
  write_file(temp_ / "elsewhere", "a-token-from-elsewhere");
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(token.c_str(), 0600), 0); }},
      {"a link", [&] { fs::create_symlink(temp_ / "elsewhere", token); }},
      {"a 200 MB file", [&] {
         write_file(token, "t");
         ASSERT_EQ(truncate(token.c_str(), 200 * 1000 * 1000), 0);
       }},
      {"a file just past 64 KiB", [&] { write_file(token, std::string(64 * 1024 + 1, 'k')); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    fs::remove(token);
    make();
    auto reading = std::async(std::launch::async, [] {
      return nirab::credential_get(Credential::ServiceToken);
    });
    bool finished = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
      int writer = ::open(token.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    auto got = reading.get();
    EXPECT_TRUE(finished) << "the read blocked";
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got.value(), std::nullopt);
  }
  fs::remove(token);
  write_file(token, std::string(64 * 1024 - 2, 'k') + "\n");
  EXPECT_EQ(get(Credential::ServiceToken).value_or("").size(), 64u * 1024 - 2)
      << "a file of 64 KiB is still read";
}

}  // namespace
