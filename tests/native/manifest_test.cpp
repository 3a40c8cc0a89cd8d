// The application manifest as the build fixes it, and the shell refusing one it cannot run.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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
  // Pairs are compared so a failure prints both sides together.
  EXPECT_EQ(std::make_pair(window.width, window.height), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(window.min_width, window.min_height), std::make_pair(720, 480));
  EXPECT_TRUE(window.resizable && window.decorated && window.visible);
  EXPECT_FALSE(window.maximized || window.fullscreen || window.always_on_top);

  ASSERT_EQ(manifest.services.updater.endpoints.size(), 1u);
  EXPECT_EQ(manifest.services.updater.endpoints[0],
            nirab::setting_text("updateEndpointBase") + "/{{target}}-{{arch}}/{{current_version}}");
  // Only the key's length is checked, not its content.
  EXPECT_EQ(manifest.services.updater.public_key.size(), 152u);
  EXPECT_EQ(manifest.services.deep_link_schemes, std::vector<std::string>{"nirab"});
  EXPECT_EQ(manifest.services.fs_scope.allow,
            (std::vector<std::string>{"$HOME/NirabProjects/**", "$HOME/NirabProjects/**/.*"}));
  EXPECT_FALSE(manifest.services.fs_scope.require_literal_leading_dot);
  // Every product folder is its own root: nothing in one follows a link.
  EXPECT_EQ(manifest.services.fs_scope.confined, std::vector<std::string>{"$HOME/NirabProjects/*"});
  EXPECT_EQ(manifest.build.frontend_dist, "../dist");
  EXPECT_EQ(manifest.capabilities.front().windows, std::vector<std::string>{"main"});
}

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, because the stream iterator starts at
// end.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads `bytes` bytes starting at `at`, with the least significant byte first, by shifting in from
// the highest address down. Bytes 01 00 with bytes = 2 give 0x0001 = 1. `at()` throws if the range
// passes the end of data.
std::uint32_t little_endian(const std::string& data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | std::uint8_t(data.at(at + i));
  return value;
}

// Reads four bytes with the most significant first: 00 00 01 00 gives 256.
std::uint32_t big_endian(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | std::uint8_t(data.at(at + i));
  return value;
}

// The side of a square image, as the desktop's own image loader reads it; 0 when it cannot.
int loaded_side(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool fed = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // The loader is closed even when the write failed, and the image counts only if both steps
  // succeeded.
  fed = gdk_pixbuf_loader_close(loader, nullptr) && fed;
  GdkPixbuf* pixbuf = fed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // A non-square image, or one that did not load, gives 0.
  int side = pixbuf && gdk_pixbuf_get_width(pixbuf) == gdk_pixbuf_get_height(pixbuf) ? gdk_pixbuf_get_width(pixbuf) : 0;
  // The pixbuf belongs to the loader, so this one unref releases both.
  g_object_unref(loader);
  return side;
}

// The images of a Windows icon, each as its directory entry states its side and as it loads
// (the desktop's loader reads no PNG entries of an ICO, so each is loaded on its own).
std::vector<std::pair<int, int>> ico_images(const std::string& ico) {
  std::vector<std::pair<int, int>> images;
  // An ICO header is six bytes: reserved 0, type 1, then the entry count. Anything else yields no
  // images.
  if (ico.size() < 6 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1) return images;
  for (std::uint32_t i = 0; i < little_endian(ico, 4, 2); ++i) {
    // Directory entries are 16 bytes each, directly after the header. Each entry holds the width
    // byte at +0, the data size at +8 and the data offset at +12.
    std::size_t entry = 6 + 16 * i;
    std::uint32_t size = little_endian(ico, entry + 8, 4), offset = little_endian(ico, entry + 12, 4);
    // A width byte of 0 stands for a 256-pixel side.
    int side = std::uint8_t(ico.at(entry)) == 0 ? 256 : std::uint8_t(ico.at(entry));
    // Data lying past the file's end is recorded as loaded side 0 instead of being read.
    images.push_back({side, offset + size <= ico.size() ? loaded_side(ico.substr(offset, size)) : 0});
  }
  return images;
}

// The element types of an Apple icon set whose lengths add up to the whole file.
std::vector<std::string> icns_types(const std::string& icns) {
  std::vector<std::string> types;
  // The header is the "icns" tag followed by the big-endian length of the whole file, which must
  // match the actual file size.
  if (icns.size() < 8 || icns.compare(0, 4, "icns") != 0 || big_endian(icns, 4) != icns.size()) return {};
  // Each element starts with its 4-byte type and its big-endian length (header included), and the
  // walk steps by that length.
  for (std::size_t at = 8; at + 8 <= icns.size(); at += big_endian(icns, at + 4)) {
    // A length below 8 would never advance past its own header, so it rejects the whole file.
    if (big_endian(icns, at + 4) < 8) return {};
    types.push_back(icns.substr(at, 4));
  }
  return types;
}

// The package icons, relative to the build's manifest folder as the built interface is: every
// one is there and is the image its name says.
TEST(Manifest, EveryPackageIconItNamesIsInTheBuild) {
  shell::Manifest manifest = nirab::build_manifest();
  // NIRAB_MANIFEST_DIR is defined at build time, and both the interface and icon paths are
  // resolved against it.
  const fs::path folder = NIRAB_MANIFEST_DIR;
  EXPECT_TRUE(fs::is_regular_file(folder / manifest.build.frontend_dist / "index.html"));
  ASSERT_EQ(manifest.build.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico", "icons/icon.png"}));
  for (const std::string& icon : manifest.build.icons)
    EXPECT_TRUE(fs::is_regular_file(folder / icon)) << icon << " is not in " << folder;

  // Each PNG is paired with the side it must load at; the @2x file is 256.
  const std::pair<const char*, int> pngs[] = {
      {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}, {"icons/icon.png", 512}};
  for (const auto& [icon, side] : pngs) EXPECT_EQ(loaded_side(file_bytes(folder / icon)), side) << icon;

  // Each pair is the side stated in the directory and the side the image actually loads at, and
  // the two must agree for all seven sizes.
  EXPECT_EQ(ico_images(file_bytes(folder / "icons/icon.ico")),
            (std::vector<std::pair<int, int>>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
  std::string icns = file_bytes(folder / "icons/icon.icns");
  EXPECT_EQ(icns_types(icns), (std::vector<std::string>{"icp4", "icp5", "icp6", "ic07", "ic08", "ic09"}));
  // The whole icon set, given to the desktop loader, must load as one 512-pixel square.
  EXPECT_EQ(loaded_side(icns), 512);
}

// A top-level key in the override replaces the default outright: "urls" keeps only x = 3 and loses
// y. Keys absent from the defaults are added.
TEST(Manifest, SettingOverridesReplaceWholeValues) {
  nlohmann::json defaults = {{"identifier", "a.b.c"}, {"urls", {{"x", 1}, {"y", 2}}}};
  nlohmann::json merged =
      nirab::merge_settings(defaults, {{"urls", {{"x", 3}}}, {"extra", "e"}});
  EXPECT_EQ(merged["identifier"], "a.b.c");
  EXPECT_EQ(merged["urls"], (nlohmann::json{{"x", 3}}));
  EXPECT_EQ(merged["extra"], "e");
  // An override that is not an object leaves the defaults unchanged.
  EXPECT_EQ(nirab::merge_settings(defaults, nlohmann::json::array({1})), defaults);
}

TEST(Manifest, TheShellRejectsOneItCannotRun) {
  // Each case spoils one field through a captureless lambda, which converts to the plain function
  // pointer `spoil`.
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
    // A fresh manifest per case ensures only that case's one spoilt field can cause the refusal.
    shell::Manifest manifest = nirab::build_manifest();
    c.spoil(manifest);
    auto built = shell::Builder().build(std::move(manifest));
    ASSERT_FALSE(built.ok()) << c.what;
    EXPECT_EQ(built.error().text(), c.error) << c.what;
  }
  // The unspoilt manifest builds, so each failure above comes from its spoil alone.
  EXPECT_TRUE(shell::Builder().build(nirab::build_manifest()).ok());
}

}  // namespace
