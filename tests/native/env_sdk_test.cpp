// read_env's allow-list and the Android SDK candidates, on real folders.

#include <gtest/gtest.h>

#include "lib/env_sdk.h"
#include "native/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

TEST(ReadEnv, AnswersOnlyTheThreeAllowedNamesExactlyAsSpelled) {
  ScopedEnv env;
  // The lowercase java_home is set too, yet its lookup must still give none: only the three exact
  // upper-case names are answered.
  env.set("JAVA_HOME", "/opt/jdk-17").set("ANDROID_HOME", "/opt/android/")
      .set("ANDROID_SDK_ROOT", "/sdk").set("PATH", "/bin").set("HOME", "/home/x")
      .set("java_home", "/lower");
  struct Case {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"JAVA_HOME", "/opt/jdk-17"},
      {"ANDROID_HOME", "/opt/android/"},
      {"ANDROID_SDK_ROOT", "/sdk"},
      {"java_home", std::nullopt},
      {"Java_Home", std::nullopt},
      {"path", std::nullopt},
      {"PATH", std::nullopt},
      {"HOME", std::nullopt},
      {"home", std::nullopt},
      {"JAVA_HOME ", std::nullopt},
      {" JAVA_HOME", std::nullopt},
      {"", std::nullopt},
  };
  // The backticks in the failure message make the cases with leading or trailing spaces visible.
  for (const Case& c : cases) EXPECT_EQ(nirab::read_env(c.name), c.value) << "`" << c.name << "`";
}

TEST(ReadEnv, EmptyUnsetAndNonUtf8ValuesAreNone) {
  ScopedEnv env;
  // An empty value, an unset name and a value ending in a byte that is not valid UTF-8 each read
  // as none.
  env.set("JAVA_HOME", "").unset("ANDROID_HOME").set("ANDROID_SDK_ROOT", "/sdk\xff");
  EXPECT_EQ(nirab::read_env("JAVA_HOME"), std::nullopt);
  EXPECT_EQ(nirab::read_env("ANDROID_HOME"), std::nullopt);
  EXPECT_EQ(nirab::read_env("ANDROID_SDK_ROOT"), std::nullopt);
}

class AndroidSdk : public ::testing::Test {
 protected:
  // HOME points at an empty temporary home, and USERPROFILE and both SDK variables are cleared, so
  // only folders made by a test can be found.
  void SetUp() override {
    env_.set("HOME", (temp_ / "home").string()).unset("USERPROFILE").unset("ANDROID_HOME")
        .unset("ANDROID_SDK_ROOT");
    fs::create_directories(temp_ / "home");
  }
  // Creates where/marker and returns where. For example, sdk("root-sdk", "licenses") makes
  // temp/root-sdk/licenses and returns temp/root-sdk.
  fs::path sdk(const std::string& where, const char* marker = "platform-tools") {
    fs::create_directories(temp_ / where / marker);
    return temp_ / where;
  }
  TempDir temp_;
  ScopedEnv env_;
};

TEST_F(AndroidSdk, AnyOneMarkerFolderMakesAnSdk) {
  for (const char* marker :
       {"platform-tools", "platforms", "cmdline-tools", "build-tools", "licenses"}) {
    fs::path folder = sdk(std::string("sdk-") + marker, marker);
    EXPECT_TRUE(nirab::has_android_sdk_marker(folder)) << marker;
  }
  fs::create_directories(temp_ / "empty");
  // A marker name that is a regular file does not count; it has to be a folder.
  write_file(temp_ / "files-only" / "platform-tools", "a file, not a folder");
  write_file(temp_ / "files-only" / "licenses", "");
  EXPECT_FALSE(nirab::has_android_sdk_marker(temp_ / "empty"));
  EXPECT_FALSE(nirab::has_android_sdk_marker(temp_ / "files-only"));
  EXPECT_FALSE(nirab::has_android_sdk_marker(temp_ / "missing"));
  // A marker reached through a link counts.
  fs::create_directories(temp_ / "real-tools");
  fs::create_directories(temp_ / "linked");
  fs::create_directory_symlink(temp_ / "real-tools", temp_ / "linked" / "build-tools");
  EXPECT_TRUE(nirab::has_android_sdk_marker(temp_ / "linked"));
}

TEST_F(AndroidSdk, CandidatesAreTriedInOrder) {
  fs::path home = temp_ / "home";
  fs::path from_home = sdk("home/Android/Sdk");
  fs::path mac_style = sdk("home/Library/Android/sdk");
  fs::path windows_style = sdk("home/AppData/Local/Android/Sdk");
  fs::path from_root = sdk("root-sdk", "licenses");
  fs::path from_home_variable = sdk("home-sdk", "licenses");

  // With no variable set, the home candidates are tried in order: Android/Sdk, then
  // Library/Android/sdk, then AppData/Local/Android/Sdk. Removing each winner exposes the next
  // one.
  EXPECT_EQ(nirab::detect_android_sdk(), from_home.string());
  fs::remove_all(from_home);
  EXPECT_EQ(nirab::detect_android_sdk(), mac_style.string());
  fs::remove_all(mac_style);
  EXPECT_EQ(nirab::detect_android_sdk(), windows_style.string());

  // ANDROID_SDK_ROOT wins over every home candidate, and ANDROID_HOME, set next, wins over
  // ANDROID_SDK_ROOT.
  env_.set("ANDROID_SDK_ROOT", from_root.string());
  EXPECT_EQ(nirab::detect_android_sdk(), from_root.string());
  env_.set("ANDROID_HOME", from_home_variable.string());
  EXPECT_EQ(nirab::detect_android_sdk(), from_home_variable.string());
}

TEST_F(AndroidSdk, VariablesThatNameNoSdkAreSkipped) {
  fs::path complete = sdk("home/Android/Sdk");
  fs::create_directories(temp_ / "bare");
  write_file(temp_ / "a-file", "x");
  for (std::string value : {(temp_ / "bare").string(), (temp_ / "a-file").string(),
                            (temp_ / "missing").string(), std::string()}) {
    // A folder with no marker, a file, a missing path and an empty value all fall through to the
    // home candidate.
    env_.set("ANDROID_HOME", value).set("ANDROID_SDK_ROOT", value);
    EXPECT_EQ(nirab::detect_android_sdk(), complete.string()) << "ANDROID_HOME=" << value;
  }
}

TEST_F(AndroidSdk, TheAnswerIsTheValueAsSetWithItsTrailingSlash) {
  fs::path folder = sdk("sdk", "licenses");
  // The value comes back exactly as set, not normalized: both the trailing slash and the ".." step
  // are kept.
  env_.set("ANDROID_HOME", folder.string() + "/");
  EXPECT_EQ(nirab::detect_android_sdk(), folder.string() + "/");
  env_.set("ANDROID_HOME", (temp_ / "sdk" / ".." / "sdk").string());
  EXPECT_EQ(nirab::detect_android_sdk(), (temp_ / "sdk" / ".." / "sdk").string());
}

TEST_F(AndroidSdk, UserProfileStandsInForHomeAndWithNeitherTheAnswerIsNone) {
  fs::path profile_sdk = sdk("profile/Android/Sdk");
  // With neither HOME nor USERPROFILE set, there is no answer even though profile/Android/Sdk
  // exists.
  env_.unset("HOME");
  EXPECT_EQ(nirab::detect_android_sdk(), std::nullopt);
  env_.set("USERPROFILE", (temp_ / "profile").string());
  EXPECT_EQ(nirab::detect_android_sdk(), profile_sdk.string());
}

TEST_F(AndroidSdk, InvalidBytesInTheAnswerBecomeReplacementCharacters) {
  fs::path folder = sdk("sdk\xff", "platforms");
  env_.set("ANDROID_HOME", folder.string());
  // The 0xff byte in the folder name comes back as the three-byte UTF-8 encoding of the
  // replacement character.
  EXPECT_EQ(nirab::detect_android_sdk(), temp_.path().string() + "/sdk\xEF\xBF\xBD");
}

}  // namespace
