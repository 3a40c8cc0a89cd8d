// The pure pieces of the start-up hook and the second-launch hand-over, the resource-folder
// lookup, and the registration of a URL scheme with the desktop's real tools.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "lib/manifest.h"
#include "lib/second_instance.h"
#include "lib/setup.h"
#include "shell/app_icons.h"
#include "shell/deep_link.h"
#include "shell/resources.h"

namespace fs = std::filesystem;
using namespace nirab;

namespace {

// Each instance makes its own uniquely named folder under /tmp and removes it, with everything
// inside, when it goes out of scope, so each braced block of a test starts from an empty tree.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/nirab-hook-XXXXXX";
    // mkdtemp fills in the six X's in place, which is why the pattern is a writable array;
    // canonical resolves any link on the way, so paths built from it compare equal to the paths
    // the functions under test return.
    path_ = fs::canonical(mkdtemp(pattern));
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // Creates any missing parent folders, then writes a one-byte file and returns its full path;
  // touch("node/bin/node") yields <root>/node/bin/node.
  fs::path touch(const fs::path& relative) const {
    fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    return file;
  }

 private:
  fs::path path_;
};

// resources/node/bin is tried before node/bin, and the first candidate whose node entry exists is
// returned.
TEST(NodeRuntime, FirstCandidateWithABinNodeWins) {
  {
    TempFolder root;
    root.touch("resources/node/bin/node");
    root.touch("node/bin/node");
    EXPECT_EQ(find_node_bin_dir(root.path()), root.path() / "resources/node/bin");
  }
  {
    TempFolder root;
    root.touch("node/bin/node");
    fs::create_directories(root.path() / "resources/node/bin");  // no node inside
    EXPECT_EQ(find_node_bin_dir(root.path()), root.path() / "node/bin");
  }
  {
    // A dangling link does not count; any existing kind of entry does.
    TempFolder root;
    fs::create_directories(root.path() / "resources/node/bin");
    fs::create_symlink(root.path() / "missing", root.path() / "resources/node/bin/node");
    fs::create_directories(root.path() / "node/bin/node");
    EXPECT_EQ(find_node_bin_dir(root.path()), root.path() / "node/bin");
  }
  {
    TempFolder root;
    // With neither candidate present the lookup gives nullopt rather than a default path.
    EXPECT_EQ(find_node_bin_dir(root.path()), std::nullopt);
  }
}

// The same folder is reused, so the second expectation sees both scripts and shows that the one
// under resources wins.
TEST(ProxyScript, FoundInResourcesFirstThenBesideIt) {
  {
    TempFolder root;
    root.touch("nirab-proxy.mjs");
    EXPECT_EQ(find_proxy_script(root.path()), root.path() / "nirab-proxy.mjs");
    root.touch("resources/nirab-proxy.mjs");
    EXPECT_EQ(find_proxy_script(root.path()), root.path() / "resources/nirab-proxy.mjs");
  }
  {
    TempFolder root;
    // The only candidate is a dangling link, and it does not count as found.
    fs::create_symlink(root.path() / "gone.mjs", root.path() / "nirab-proxy.mjs");
    EXPECT_EQ(find_proxy_script(root.path()), std::nullopt);
  }
}

// One row of the PATH table: the inherited PATH (nullopt when unset), the folder to put first, and
// the PATH expected back.
struct PathCase {
  std::optional<std::string> path;
  std::string bin;
  std::optional<std::string> expected;  // nothing: PATH stays as it is
};

// Row three traced: "/usr/bin:/bin" becomes bin + ":/usr/bin:/bin". An empty PATH keeps its empty
// entry ("bin:"), while an unset one becomes bin alone. An entry that matches bin once a trailing
// slash, doubled slashes or "." are dropped counts as already there; a relative or longer path
// does not. A bin containing ':' cannot be a PATH entry, so PATH is left alone.
TEST(PathStep, NodeBinGoesFirstUnlessItIsAlreadyThere) {
  const std::string bin = "/opt/nirab/resources/node/bin";
  const PathCase cases[] = {
      {std::nullopt, bin, bin},
      {"", bin, bin + ":"},
      {"/usr/bin:/bin", bin, bin + ":/usr/bin:/bin"},
      {"/usr/bin::/bin", bin, bin + ":/usr/bin::/bin"},
      {"/usr/bin:" + bin, bin, std::nullopt},
      {"/usr/bin:" + bin + "/", bin, std::nullopt},
      {bin + "/:/usr/bin", bin, std::nullopt},
      {"/opt//nirab/./resources/node/bin:/usr/bin", bin, std::nullopt},
      {"opt/nirab/resources/node/bin", bin, bin + ":opt/nirab/resources/node/bin"},
      {"/opt/nirab/resources/node/bin/x", bin, bin + ":/opt/nirab/resources/node/bin/x"},
      {"/usr/bin", "/opt/odd:name/node/bin", std::nullopt},
  };
  for (const PathCase& c : cases) {
    // Labels each failure with its row, since the loop reports every row under one test.
    SCOPED_TRACE(c.path.value_or("(unset)") + " + " + c.bin);
    EXPECT_EQ(path_with_bin_first(c.path, c.bin), c.expected);
  }
}

// The arguments a second launch receives, program name first, and the link expected to be picked
// out of them.
struct LinkCase {
  std::vector<std::string> args;
  std::optional<std::string> link;
};

TEST(SecondLaunch, FirstArgumentWithTheExactSchemePrefixIsTheLink) {
  const std::string auth = "nirab://auth?token=a%2Bb%20c&state=x%2Fy#frag";
  const LinkCase cases[] = {
      {{"/usr/bin/nirab", "--verbose", auth, "nirab://second"}, auth},
      {{"/usr/bin/nirab"}, std::nullopt},
      {{"/usr/bin/nirab", "nirab://"}, "nirab://"},
      {{"/usr/bin/nirab", "NIRAB://auth"}, std::nullopt},
      {{"/usr/bin/nirab", "nirab:auth", "nirab:/auth"}, std::nullopt},
      {{"/usr/bin/nirab", " nirab://auth"}, std::nullopt},
      {{"/usr/bin/nirab", "nirab:/", "nirab://x y"}, "nirab://x y"},
      {{"/usr/bin/nirab", std::string("nirab://\xff\xfe")}, std::string("nirab://\xff\xfe")},
  };
  for (const LinkCase& c : cases) {
    // Shows the first argument after the program name, which need not be the link.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(no arguments)");
    EXPECT_EQ(first_link(c.args), c.link);
  }
}

// In the fake tree a program in build keeps its resources beside it, a program in bin uses a
// sibling lib/nirab when one exists, and a bare bin without it falls back to bin itself.
TEST(ResourceFolder, ToldFromTheProgramsOwnLocation) {
  TempFolder root;
  const fs::path& r = root.path();
  root.touch("build/nirab");
  root.touch("usr/bin/nirab");
  fs::create_directories(r / "usr/lib/nirab");
  root.touch("bare/bin/nirab");
  root.touch("image/usr/bin/nirab");
  root.touch("other-image/usr/bin/tool");
  fs::create_directories(r / "other-image/usr/lib/nirab");

  shell::AppImageEnvironment none;
  // ours has APPIMAGE set and an APPDIR holding the running program; foreign names another image
  // whose tree does not hold these executables.
  shell::AppImageEnvironment ours{(r / "Nirab.AppImage").string(), (r / "image").string()};
  shell::AppImageEnvironment foreign{(r / "Other.AppImage").string(), (r / "other-image").string()};
  shell::AppImageEnvironment appdir_only{"", (r / "image").string()};

  struct Case {
    fs::path executable;
    shell::AppImageEnvironment environment;
    std::optional<fs::path> expected;
  };
  // The AppImage row expects image/usr/lib/nirab although that folder is never created, while
  // bare/bin falls back to bin because its lib folder is missing; an empty executable path gives
  // nullopt.
  const Case cases[] = {
      {r / "build/nirab", none, r / "build"},
      {r / "usr/bin/nirab", none, r / "usr/lib/nirab"},
      {r / "bare/bin/nirab", none, r / "bare/bin"},
      {r / "image/usr/bin/nirab", ours, r / "image/usr/lib/nirab"},
      // An APPDIR inherited from another image, or without APPIMAGE, says nothing about us.
      {r / "build/nirab", foreign, r / "build"},
      {r / "usr/bin/nirab", foreign, r / "usr/lib/nirab"},
      {r / "build/nirab", appdir_only, r / "build"},
      {"", none, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable.string() + " APPDIR=" + c.environment.appdir);
    // The name "nirab" matches the lib/nirab folder the rows expect.
    EXPECT_EQ(shell::resource_dir_for(c.executable, "nirab", c.environment), c.expected);
  }
}

// Expected values are C++ literals, so backslashes appear doubled once more. Spaces, quotes, '$'
// and '\' cause quoting; inside quotes '$', '"' and '\' are backslash-escaped, and the entry's
// string escaping doubles each of those backslashes again, so a$b becomes a\\$b in the file. '%'
// is doubled without quoting, and an empty argument becomes "".
TEST(DeepLink, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/nirab", "/usr/bin/nirab"},
      {"/opt/My Apps/nirab", "\"/opt/My Apps/nirab\""},
      {"/opt/a$b/\"q\"/nirab", "\"/opt/a\\\\$b/\\\\\"q\\\\\"/nirab\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/100%/nirab", "/opt/100%%/nirab"},
      {"/opt/it's", "\"/opt/it's\""},
      {"", "\"\""},
  };
  for (const auto& [argument, expected] : cases) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(shell::desktop_exec_argument(argument), expected);
  }
}

// Collects a command's standard output and strips trailing line ends, so a tool's one-line answer
// compares equal to a plain string; if popen fails the result is empty.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (pipe) pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

TEST(DeepLink, RegisteredEntryBecomesTheDesktopsHandlerOfTheScheme) {
  TempFolder home;
  // The desktop's tools read these; no desktop environment is named, so they use the generic
  // freedesktop files.
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  // HOME points into the temporary folder too, so tools that fall back to it stay out of the real
  // one.
  setenv("HOME", home.path().c_str(), 1);
  for (const char* variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                               "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
    unsetenv(variable);

  // The program path holds a space, so the Exec line has to quote it.
  shell::SchemeHandler handler{
      .scheme = "nirab",
      .desktop_id = "app.nirab.test.nirab-handler.desktop",
      .display_name = "Nirab",
      .program = "/opt/Nirab Test/nirab",
      .icon_name = "app.nirab.test",
      .applications_dir = home.path() / "data/applications",
  };
  ASSERT_TRUE(shell::register_scheme_handler(handler).ok());
  fs::path entry = handler.applications_dir / handler.desktop_id;
  ASSERT_TRUE(fs::exists(entry));
  // desktop-file-validate prints nothing for a valid entry, and stderr is merged so any warning
  // fails the check.
  EXPECT_EQ(run("desktop-file-validate '" + entry.string() + "' 2>&1"), "");
  std::ifstream file(entry);
  std::string contents((std::istreambuf_iterator<char>(file)), {});
  // The quoted program is followed by %u, the field code for a single URL.
  EXPECT_NE(contents.find("Exec=\"/opt/Nirab Test/nirab\" %u\n"), std::string::npos);
  EXPECT_NE(contents.find("MimeType=x-scheme-handler/nirab;\n"), std::string::npos);
  EXPECT_NE(contents.find("Icon=app.nirab.test\n"), std::string::npos);

  // The tools run in the background; wait for the default to show.
  std::string handler_id;
  // Asks up to 100 times, 50 ms apart, which allows about five seconds.
  for (int i = 0; i < 100 && handler_id != handler.desktop_id; ++i) {
    handler_id = run("xdg-mime query default x-scheme-handler/nirab 2>/dev/null");
    if (handler_id != handler.desktop_id)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(handler_id, handler.desktop_id);
  // Reaps whatever child processes have already exited, without waiting for any still running.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(DeepLink, EntryNamesAnIconOnlyWhenThereIsOne) {
  shell::SchemeHandler handler{.scheme = "nirab", .desktop_id = "x.desktop", .display_name = "Nirab",
                               .program = "/opt/nirab"};
  // Without an icon name the entry has no Icon line at all.
  EXPECT_EQ(shell::scheme_handler_entry(handler).find("Icon="), std::string::npos);
  handler.icon_name = "app.nirab.nirab";
  EXPECT_NE(shell::scheme_handler_entry(handler).find("\nIcon=app.nirab.nirab\n"), std::string::npos);
}

// The program carries the drawing and eight raster sizes; each lands in the user's hicolor theme
// under the application's identifier, where the desktop entries find it.
TEST(AppIcons, EveryIconOfTheProgramLandsInTheUsersHicolorTheme) {
  const std::vector<shell::IconFile> icons = build_manifest().icons;
  // Nine: the drawing plus the eight raster sizes checked below.
  ASSERT_EQ(icons.size(), 9u);
  TempFolder data;
  ASSERT_TRUE(shell::install_theme_icons(data.path(), "app.nirab.test", icons).ok());

  fs::path svg = data.path() / "icons/hicolor/scalable/apps/app.nirab.test.svg";
  ASSERT_TRUE(fs::exists(svg));
  std::ifstream drawing(svg);
  std::string text((std::istreambuf_iterator<char>(drawing)), {});
  EXPECT_NE(text.find("<svg"), std::string::npos);
  // Each PNG is decoded, which shows it is a real image of the right square size with an alpha
  // channel, not just a file that exists.
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    std::string folder = std::to_string(size) + "x" + std::to_string(size);
    fs::path png = data.path() / "icons/hicolor" / folder / "apps/app.nirab.test.png";
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << png << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size) << png;
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size) << png;
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf)) << png;
    g_object_unref(pixbuf);
  }

  // A second start finds the same files and leaves them alone.
  auto written = fs::last_write_time(svg);
  // The pause lets a rewrite show a later modification time than the one saved.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(shell::install_theme_icons(data.path(), "app.nirab.test", icons).ok());
  EXPECT_EQ(fs::last_write_time(svg), written);
}

TEST(AppIcons, AnIconMissingFromTheProgramIsNamedAndTheOthersStillLand) {
  TempFolder data;
  std::vector<shell::IconFile> icons = build_manifest().icons;
  // Putting the missing icon first shows that a failure on one icon does not stop the ones after
  // it.
  icons.insert(icons.begin(), shell::IconFile{"/app/nirab/icons/missing.png", "20x20"});
  shell::Result<void> installed = shell::install_theme_icons(data.path(), "app.nirab.test", icons);
  ASSERT_FALSE(installed.ok());
  // The error must name the source path that could not be read.
  EXPECT_NE(installed.error().text().find("/app/nirab/icons/missing.png"), std::string::npos);
  EXPECT_TRUE(fs::exists(data.path() / "icons/hicolor/48x48/apps/app.nirab.test.png"));
}

}  // namespace
