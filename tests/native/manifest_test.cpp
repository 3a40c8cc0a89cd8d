// The application manifest as the build fixes it, and the shell refusing one it cannot run.

#include <gtest/gtest.h>

#include "lib/manifest.h"
#include "lib/settings.h"
#include "shell/app.h"

namespace {

TEST(Manifest, IdentityWindowAndUpdaterFollowTheBuildSettings) {
  shell::Manifest manifest = nirab::build_manifest();
  EXPECT_EQ(manifest.identity.product_name, "Nirab");
  EXPECT_EQ(manifest.identity.version, "0.8.14");
  EXPECT_EQ(manifest.identity.package_name, "nirab-desktop");
  EXPECT_EQ(manifest.identity.description, "Nirab — yönetim asistanı");
  EXPECT_EQ(manifest.identity.identifier, nirab::setting_text("identifier"));
  EXPECT_EQ(manifest.identity.author, nirab::setting_text("maker"));

  ASSERT_EQ(manifest.windows.size(), 1u);
  const shell::WindowConfig& window = manifest.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Nirab");
  EXPECT_EQ(std::make_pair(window.width, window.height), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(window.min_width, window.min_height), std::make_pair(720, 480));
  EXPECT_TRUE(window.resizable && window.decorated && window.visible);
  EXPECT_FALSE(window.maximized || window.fullscreen || window.always_on_top);

  ASSERT_EQ(manifest.services.updater.endpoints.size(), 1u);
  EXPECT_EQ(manifest.services.updater.endpoints[0],
            nirab::setting_text("updateEndpointBase") + "/{{target}}-{{arch}}/{{current_version}}");
  EXPECT_EQ(manifest.services.updater.public_key.size(), 152u);
  EXPECT_EQ(manifest.services.deep_link_schemes, std::vector<std::string>{"nirab"});
  EXPECT_EQ(manifest.services.fs_scope.allow,
            (std::vector<std::string>{"$HOME/NirabProjects/**", "$HOME/NirabProjects/**/.*"}));
  EXPECT_FALSE(manifest.services.fs_scope.require_literal_leading_dot);
  EXPECT_EQ(manifest.build.frontend_dist, "../dist");
  EXPECT_EQ(manifest.build.icons.front(), "icons/32x32.png");
  EXPECT_EQ(manifest.capabilities.front().windows, std::vector<std::string>{"main"});
}

TEST(Manifest, SettingOverridesReplaceWholeValues) {
  nlohmann::json defaults = {{"identifier", "a.b.c"}, {"urls", {{"x", 1}, {"y", 2}}}};
  nlohmann::json merged =
      nirab::merge_settings(defaults, {{"urls", {{"x", 3}}}, {"extra", "e"}});
  EXPECT_EQ(merged["identifier"], "a.b.c");
  EXPECT_EQ(merged["urls"], (nlohmann::json{{"x", 3}}));
  EXPECT_EQ(merged["extra"], "e");
  EXPECT_EQ(nirab::merge_settings(defaults, nlohmann::json::array({1})), defaults);
}

TEST(Manifest, TheShellRejectsOneItCannotRun) {
  struct Case {
    const char* what;
    void (*spoil)(shell::Manifest&);
    const char* error;
  } cases[] = {
      {"an identifier that is no D-Bus name",
       [](shell::Manifest& m) { m.identity.identifier = "not valid!"; },
       "invalid application identifier `not valid!`"},
      {"a window without a label", [](shell::Manifest& m) { m.windows[0].label.clear(); },
       "a window without a label"},
      {"a window of no size", [](shell::Manifest& m) { m.windows[0].width = 0; },
       "window `main` has an invalid size"},
      {"no assets", [](shell::Manifest& m) { m.assets = nullptr; }, "no embedded assets"},
  };
  for (const auto& c : cases) {
    shell::Manifest manifest = nirab::build_manifest();
    c.spoil(manifest);
    auto built = shell::Builder().build(std::move(manifest));
    ASSERT_FALSE(built.ok()) << c.what;
    EXPECT_EQ(built.error().text(), c.error) << c.what;
  }
  EXPECT_TRUE(shell::Builder().build(nirab::build_manifest()).ok());
}

}  // namespace
