// The projects-folder guard and the three path commands, on real folders, links and a recording
// stand-in for the desktop opener.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "lib/path_commands.h"
#include "lib/projects_folder.h"
#include "native/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// A home folder with a projects folder, a product in it, a sibling named like the projects
// folder plus a suffix, a file beside the projects folder and a link from a product to outside.
class ProjectsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = temp_ / "home";
    projects_ = home_ / "NirabProjects";
    write_file(projects_ / "app" / "file.txt", "inside");
    write_file(home_ / "NirabProjectsOld" / "file.txt", "sibling");
    write_file(home_ / "outside.txt", "outside");
    write_file(temp_ / "elsewhere" / "secret.txt", "secret");
    fs::create_directory_symlink(temp_ / "elsewhere", projects_ / "app" / "out");
    env_.set("HOME", home_.string()).unset("USERPROFILE");
  }

  // A stand-in for xdg-open, first on PATH, that writes each argument on a line of its log.
  fs::path install_recording_opener() {
    fs::path bin = temp_ / "bin";
    fs::create_directories(bin);
    fs::path log = temp_ / "opened.log";
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    return log;
  }

  static std::string wait_for_text(const fs::path& file) {
    for (int i = 0; i < 200 && read_file(file).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file(file);
  }

  std::string refusal(const shell::Result<void>& result) {
    return result.ok() ? std::string("(allowed)") : result.error().text();
  }

  TempDir temp_;
  fs::path home_, projects_;
  ScopedEnv env_;
};

TEST(PathIsWithin, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  } cases[] = {
      {"/h/NirabProjects", "/h/NirabProjects", true},
      {"/h/NirabProjects/a/b", "/h/NirabProjects", true},
      {"/h/NirabProjectsOld/a", "/h/NirabProjects", false},
      {"/h/NirabProject", "/h/NirabProjects", false},
      {"/h", "/h/NirabProjects", false},
      {"/", "/h/NirabProjects", false},
      {"/h/NirabProjects/a", "/h/NirabProjects/", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nirab::path_is_within(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST_F(ProjectsFolder, OpenPathRefusesEverythingOutsideTheProjectsFolder) {
  install_recording_opener();
  std::string p = projects_.string();
  struct Case {
    std::string path;
    std::string refusal;
  } cases[] = {
      {p + "/../outside.txt", "Güvenlik: '" + p + "/../outside.txt' NirabProjects dışında."},
      {p + "/app/out/secret.txt", "Güvenlik: '" + p + "/app/out/secret.txt' NirabProjects dışında."},
      {home_.string() + "/NirabProjectsOld/file.txt",
       "Güvenlik: '" + home_.string() + "/NirabProjectsOld/file.txt' NirabProjects dışında."},
      {home_.string(), "Güvenlik: '" + home_.string() + "' NirabProjects dışında."},
      {p + "/app/missing.txt", "Güvenlik: '" + p + "/app/missing.txt' geçerli bir yol değil."},
      {"", "Güvenlik: '' geçerli bir yol değil."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(nirab::open_path(c.path)), c.refusal) << c.path;
}

TEST_F(ProjectsFolder, OpenPathHandsTheOpenerThePathAsSent) {
  fs::path log = install_recording_opener();
  std::string as_sent = projects_.string() + "/app/../app/./file.txt";
  ASSERT_EQ(refusal(nirab::open_path(as_sent)), "(allowed)");
  EXPECT_EQ(wait_for_text(log), as_sent + "\n");
  fs::remove(log);
  // The folder itself counts as inside.
  ASSERT_EQ(refusal(nirab::open_path(projects_.string())), "(allowed)");
  EXPECT_EQ(wait_for_text(log), projects_.string() + "\n");
}

TEST_F(ProjectsFolder, OpenPathReportsAnOpenerThatCannotStart) {
  fs::path empty = temp_ / "empty-bin";
  fs::create_directories(empty);
  env_.set("PATH", empty.string());
  EXPECT_EQ(refusal(nirab::open_path(projects_.string())), "No such file or directory (os error 2)");
}

TEST_F(ProjectsFolder, WithoutAHomeFolderExistingPathsAreRefusedAndMissingOnesStayInvalid) {
  install_recording_opener();
  env_.unset("HOME").unset("USERPROFILE");
  EXPECT_EQ(refusal(nirab::open_path((projects_ / "app" / "file.txt").string())),
            "Güvenlik: ev dizini bulunamadı.");
  EXPECT_EQ(refusal(nirab::open_path((projects_ / "nothing").string())),
            "Güvenlik: '" + (projects_ / "nothing").string() + "' geçerli bir yol değil.");
  EXPECT_EQ(refusal(nirab::check_copy_destination((projects_ / "app" / "x.png").string())),
            "Güvenlik: ev dizini bulunamadı.");
  auto base = nirab::nirab_projects_base();
  ASSERT_FALSE(base.ok());
  EXPECT_EQ(base.error().text(), "ev dizini bulunamadı");
}

TEST_F(ProjectsFolder, UserProfileStandsInForAnUnsetHome) {
  install_recording_opener();
  TempDir profile;
  write_file(profile / "NirabProjects" / "p" / "a.txt", "x");
  env_.unset("HOME").set("USERPROFILE", profile.path().string());
  EXPECT_EQ(refusal(nirab::open_path((profile / "NirabProjects" / "p" / "a.txt").string())),
            "(allowed)");
  EXPECT_EQ(refusal(nirab::open_path((projects_ / "app" / "file.txt").string())),
            "Güvenlik: '" + (projects_ / "app" / "file.txt").string() + "' NirabProjects dışında.");
  EXPECT_EQ(nirab::nirab_projects_base().value(), (profile / "NirabProjects").string());
}

TEST_F(ProjectsFolder, ProjectsBaseCreatesTheFolderAndAnswersItsCanonicalForm) {
  fs::path real = temp_ / "real-home";
  fs::create_directories(real);
  fs::create_directory_symlink(real, temp_ / "home-link");
  env_.set("HOME", (temp_ / "home-link").string() + "/");
  auto base = nirab::nirab_projects_base();
  ASSERT_TRUE(base.ok()) << base.error().text();
  EXPECT_EQ(base.value(), (real / "NirabProjects").string());
  EXPECT_TRUE(fs::is_directory(real / "NirabProjects"));
  // A second call finds the folder in place.
  EXPECT_EQ(nirab::nirab_projects_base().value(), (real / "NirabProjects").string());
  // Paths through the link are judged by where they lead.
  write_file(real / "NirabProjects" / "a.txt", "a");
  install_recording_opener();
  EXPECT_EQ(refusal(nirab::open_path((temp_ / "home-link" / "NirabProjects" / "a.txt").string())),
            "(allowed)");
}

TEST_F(ProjectsFolder, ProjectsBaseReportsAFolderItCannotCreateAndReplacesBadBytes) {
  write_file(temp_ / "plain-file", "not a folder");
  env_.set("HOME", (temp_ / "plain-file").string());
  auto failed = nirab::nirab_projects_base();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().text().find(" (os error "), std::string::npos) << failed.error().text();

  fs::path odd = temp_ / "h\xff";
  fs::create_directories(odd);
  env_.set("HOME", odd.string());
  EXPECT_EQ(nirab::nirab_projects_base().value(),
            temp_.path().string() + "/h\xEF\xBF\xBD/NirabProjects");
}

TEST_F(ProjectsFolder, CopyDestinationRefusals) {
  std::string p = projects_.string();
  fs::create_directory_symlink(projects_ / "app", projects_ / "app" / "inner-link");
  write_file(projects_ / "app" / "target.png", "t");
  fs::create_symlink(projects_ / "app" / "target.png", projects_ / "app" / "link.png");
  fs::create_directories(projects_ / "other");
  fs::create_directory_symlink(projects_ / "other", projects_ / "app" / "sibling");
  fs::create_directory_symlink(projects_ / "other", projects_ / "linked-product");
  struct Case {
    std::string dest;
    std::string refusal;
  } cases[] = {
      {"", "Güvenlik: geçersiz hedef."},
      {"/", "Güvenlik: geçersiz hedef."},
      {"//", "Güvenlik: geçersiz hedef."},
      {"image.png", "Güvenlik: 'image.png' geçerli bir hedef değil."},
      {p + "/new/image.png", "Güvenlik: '" + p + "/new/image.png' geçerli bir hedef değil."},
      {p + "/../image.png", "Güvenlik: '" + p + "/../image.png' NirabProjects dışında."},
      {p + "/app/out/x.png", "Güvenlik: '" + p + "/app/out/x.png' yolunda bir sembolik bağ var."},
      // A link on the way is never followed, even one that stays in the product or leads to a
      // sibling product.
      {p + "/app/inner-link/x.png",
       "Güvenlik: '" + p + "/app/inner-link/x.png' yolunda bir sembolik bağ var."},
      {p + "/app/sibling/x.png", "Güvenlik: '" + p + "/app/sibling/x.png' yolunda bir sembolik bağ var."},
      {p + "/linked-product/x.png",
       "Güvenlik: '" + p + "/linked-product/x.png' yolunda bir sembolik bağ var."},
      {p + "/app/../other/x.png", "Güvenlik: '" + p + "/app/../other/x.png' NirabProjects dışında."},
      {home_.string() + "/NirabProjectsOld/x.png",
       "Güvenlik: '" + home_.string() + "/NirabProjectsOld/x.png' NirabProjects dışında."},
      {p + "/app/link.png", "Güvenlik: '" + p + "/app/link.png' bir sembolik bağ."},
      {p + "/app/inner-link", "Güvenlik: '" + p + "/app/inner-link' bir sembolik bağ."},
      {p + "/x.png", "(allowed)"},
      {p + "/app/./x.png", "(allowed)"},
      {p + "/app/target.png", "(allowed)"},
      {p + "/other/x.png", "(allowed)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(nirab::check_copy_destination(c.dest)), c.refusal) << c.dest;
  EXPECT_FALSE(fs::exists(projects_ / "new")) << "a refused copy creates no folder";
  EXPECT_TRUE(fs::is_empty(projects_ / "other"));
}

TEST_F(ProjectsFolder, CopyFileCopiesContentAndPermissionBits) {
  fs::path src = temp_ / "elsewhere" / "photo.png";
  write_file(src, "short");
  fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::path dest = projects_ / "app" / "photo.png";
  write_file(dest, "a much longer earlier content");
  ASSERT_EQ(refusal(nirab::copy_file(src.string(), dest.string())), "(allowed)");
  EXPECT_EQ(read_file(dest), "short");
  EXPECT_EQ(testing_support::mode_of(dest), 0640u);
}

TEST_F(ProjectsFolder, CopyFileRefusesASourceLargerThanItsLimit) {
  fs::path src = temp_ / "elsewhere" / "photo.png";
  write_file(src, "12345");
  fs::path dest = projects_ / "app" / "photo.png";
  struct Case {
    std::int64_t largest;
    bool copied;
  } cases[] = {{0, true}, {5, true}, {6, true}, {4, false}, {1, false}};
  for (const Case& c : cases) {
    fs::remove(dest);
    std::string said = refusal(nirab::copy_file(src.string(), dest.string(), c.largest));
    EXPECT_EQ(said, c.copied ? "(allowed)" : "'" + src.string() + "' is larger than " +
                                                 std::to_string(c.largest) + " bytes")
        << c.largest;
    EXPECT_EQ(fs::exists(dest), c.copied) << c.largest;
  }
}

TEST_F(ProjectsFolder, CopyFileOntoItselfKeepsTheFile) {
  fs::path file = projects_ / "app" / "file.txt";
  ASSERT_EQ(refusal(nirab::copy_file(file.string(), file.string())), "(allowed)");
  EXPECT_EQ(read_file(file), "inside");
  // The same file reached under another name is the same file.
  ASSERT_EQ(refusal(nirab::copy_file((projects_ / "app" / "." / "file.txt").string(),
                                     file.string())),
            "(allowed)");
  EXPECT_EQ(read_file(file), "inside");
  // A way up within a product is refused, as it is for the destination.
  const std::string up = (projects_ / "app" / ".." / "app" / "file.txt").string();
  EXPECT_EQ(refusal(nirab::copy_file(up, file.string())), "Güvenlik: '" + up + "' NirabProjects dışında.");
  EXPECT_EQ(read_file(file), "inside");
}

// A product's file is outside input: a copy from one (the founder picking the product's own
// logo for its assets) follows no link at any step, so a planted link never carries a file from
// elsewhere into a folder a build publishes. A pick from outside the projects folder is the
// founder's own and is copied as picked, through its links.
TEST_F(ProjectsFolder, CopyFileFollowsNoLinkInAProductsSource) {
  const fs::path app = projects_ / "app";
  const std::string p = app.string();
  const fs::path key = home_ / ".ssh" / "id_ed25519";
  write_file(key, "PRIVATE KEY");
  fs::create_directories(app / "public");
  fs::create_symlink(key, app / "public" / "logo.png");
  fs::create_symlink(temp_ / "nowhere", app / "public" / "dangling.png");
  fs::create_symlink("../file.txt", app / "public" / "inside.png");
  fs::create_directory_symlink(home_ / ".ssh", app / "keys");
  ASSERT_EQ(mkfifo((app / "public" / "pipe.png").c_str(), 0600), 0);
  const std::string dest = p + "/public/assets/logo.png";
  fs::create_directories(app / "public" / "assets");
  struct Case {
    std::string src;
    std::string refusal;
  } refused[] = {
      {p + "/public/logo.png", "Güvenlik: '" + p + "/public/logo.png' bir sembolik bağ."},
      {p + "/public/dangling.png", "Güvenlik: '" + p + "/public/dangling.png' bir sembolik bağ."},
      {p + "/public/inside.png", "Güvenlik: '" + p + "/public/inside.png' bir sembolik bağ."},
      {p + "/keys/id_ed25519", "Güvenlik: '" + p + "/keys/id_ed25519' yolunda bir sembolik bağ var."},
      {p + "/out/secret.txt", "Güvenlik: '" + p + "/out/secret.txt' yolunda bir sembolik bağ var."},
      {p + "/public/pipe.png", "Güvenlik: '" + p + "/public/pipe.png' sıradan bir dosya değil."},
      {p + "/public/missing.png", "No such file or directory (os error 2)"},
      {p + "/public", "Is a directory (os error 21)"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(refusal(nirab::copy_file(c.src, dest)), c.refusal) << c.src;
    EXPECT_FALSE(fs::exists(dest)) << c.src;
  }
  // The product's own file, and a pick from outside that is itself a link, are copied.
  ASSERT_EQ(refusal(nirab::copy_file(p + "/file.txt", dest)), "(allowed)");
  EXPECT_EQ(read_file(dest), "inside");
  fs::create_symlink(temp_ / "elsewhere" / "secret.txt", temp_ / "picked.png");
  ASSERT_EQ(refusal(nirab::copy_file((temp_ / "picked.png").string(), dest)), "(allowed)");
  EXPECT_EQ(read_file(dest), "secret");
}

// A pick is judged by where it really lies: one that reaches a product through a link the
// founder made outside the projects folder (the product on the desktop) is a product's file, and
// follows no link of the product's at any step.
TEST_F(ProjectsFolder, CopyFileJudgesAPickReachedThroughALinkToTheProductByWhereItLies) {
  const fs::path app = projects_ / "app";
  const fs::path key = home_ / ".ssh" / "id_ed25519";
  write_file(key, "PRIVATE KEY");
  write_file(app / "public" / "own.png", "own logo");
  fs::create_symlink(key, app / "public" / "logo.png");
  fs::create_directory_symlink(home_ / ".ssh", app / "keys");
  const fs::path desktop = home_ / "Desktop";
  fs::create_directories(desktop);
  fs::create_directory_symlink(app, desktop / "shop");
  fs::create_directory_symlink("../NirabProjects/app", desktop / "relative");
  fs::create_directory_symlink(app / "public", desktop / "pub");
  fs::create_directory_symlink(projects_, desktop / "projects");
  fs::create_directory_symlink(app / "keys", desktop / "keys");
  fs::create_symlink(app / "public" / "logo.png", desktop / "logo.png");
  fs::create_symlink(desktop / "shop", temp_ / "shop-again");
  const std::string d = desktop.string();
  const fs::path dest = app / "public" / "assets" / "logo.png";
  fs::create_directories(dest.parent_path());
  struct Case {
    std::string src;
    std::string said;  // the refusal, or "(allowed)"
    std::string copied;
  };
  const auto link_at_end = [](const std::string& src) {
    return "Güvenlik: '" + src + "' bir sembolik bağ.";
  };
  const auto link_on_way = [](const std::string& src) {
    return "Güvenlik: '" + src + "' yolunda bir sembolik bağ var.";
  };
  const Case cases[] = {
      {d + "/shop/public/logo.png", link_at_end(d + "/shop/public/logo.png"), ""},
      {d + "/relative/public/logo.png", link_at_end(d + "/relative/public/logo.png"), ""},
      {d + "/pub/logo.png", link_at_end(d + "/pub/logo.png"), ""},
      {d + "/logo.png", link_at_end(d + "/logo.png"), ""},
      {d + "/projects/app/public/logo.png", link_at_end(d + "/projects/app/public/logo.png"), ""},
      {(temp_ / "shop-again" / "public" / "logo.png").string(),
       link_at_end((temp_ / "shop-again" / "public" / "logo.png").string()), ""},
      {d + "/shop/keys/id_ed25519", link_on_way(d + "/shop/keys/id_ed25519"), ""},
      {d + "/keys/id_ed25519", link_on_way(d + "/keys/id_ed25519"), ""},
      {d + "/projects/app/out/secret.txt", link_on_way(d + "/projects/app/out/secret.txt"), ""},
      {d + "/shop/../shop/public/logo.png",
       "Güvenlik: '" + d + "/shop/../shop/public/logo.png' NirabProjects dışında.", ""},
      {d + "/shop/public/own.png", "(allowed)", "own logo"},
      {d + "/pub/./own.png", "(allowed)", "own logo"},
      {d + "/relative/file.txt", "(allowed)", "inside"},
      {d + "/../Desktop/shop/file.txt", "(allowed)", "inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    std::error_code ignored;
    fs::remove(dest, ignored);
    EXPECT_EQ(refusal(nirab::copy_file(c.src, dest.string())), c.said);
    if (c.copied.empty()) EXPECT_FALSE(fs::exists(dest));
    else EXPECT_EQ(read_file(dest), c.copied);
  }
}

TEST_F(ProjectsFolder, CopyFileReportsSourceErrors) {
  std::string dest = (projects_ / "app" / "x").string();
  EXPECT_EQ(refusal(nirab::copy_file((temp_ / "missing").string(), dest)),
            "No such file or directory (os error 2)");
  EXPECT_EQ(refusal(nirab::copy_file((temp_ / "elsewhere").string(), dest)),
            "Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(dest));
  // The guard comes first: a bad destination is refused whatever the source.
  EXPECT_EQ(refusal(nirab::copy_file((temp_ / "missing").string(), "/tmp/x")),
            "Güvenlik: '/tmp/x' NirabProjects dışında.");
}

// The application's own copies inside a product (the bundle into the signing folder and back)
// follow no link at any step: a product run cannot lead one to read a file outside, nor to write
// there.
TEST_F(ProjectsFolder, CopyInProductFollowsNoLink) {
  const fs::path app = projects_ / "app";
  fs::create_directories(app / "sub");
  fs::create_symlink(temp_ / "elsewhere" / "secret.txt", app / "secret-link.txt");
  fs::create_symlink(temp_ / "elsewhere" / "secret.txt", app / "sub" / "dest-link");
  ASSERT_EQ(refusal(nirab::copy_in_product(app.string(), "file.txt", "sub/copy.txt")), "(allowed)");
  EXPECT_EQ(read_file(app / "sub" / "copy.txt"), "inside");
  EXPECT_EQ(testing_support::mode_of(app / "sub" / "copy.txt"), 0600u);
  // A link in the destination's place is replaced, never written through.
  ASSERT_EQ(refusal(nirab::copy_in_product(app.string(), "file.txt", "sub/dest-link")), "(allowed)");
  EXPECT_FALSE(fs::is_symlink(app / "sub" / "dest-link"));
  EXPECT_EQ(read_file(temp_ / "elsewhere" / "secret.txt"), "secret");

  struct Case {
    const char* what;
    std::string project, from, to;
  } refused[] = {
      {"a source through a linked folder", app.string(), "out/secret.txt", "sub/a.txt"},
      {"a source that is a link", app.string(), "secret-link.txt", "sub/b.txt"},
      {"a source above the product", app.string(), "../NirabProjects/app/file.txt", "sub/c.txt"},
      {"a destination through a linked folder", app.string(), "file.txt", "out/d.txt"},
      {"an absolute destination", app.string(), "file.txt", (temp_ / "elsewhere" / "e.txt").string()},
      {"the projects folder itself", projects_.string(), "app/file.txt", "f.txt"},
      {"a folder outside the projects", (temp_ / "elsewhere").string(), "secret.txt", "g.txt"},
  };
  for (const Case& c : refused)
    EXPECT_NE(refusal(nirab::copy_in_product(c.project, c.from, c.to)), "(allowed)") << c.what;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_FALSE(fs::exists(app / "sub" / name));
  for (const char* name : {"d.txt", "e.txt", "g.txt"})
    EXPECT_FALSE(fs::exists(temp_ / "elsewhere" / name));
  EXPECT_FALSE(fs::exists(projects_ / "f.txt"));
}

// Undo puts a link back as the link it was: made at its own name in the product, in place of a
// file or another link, through no link on the way, never over a folder or a covered name, and
// with its text kept as given (what it names is never looked at).
TEST_F(ProjectsFolder, LinkInProductMakesALinkOnlyWhereItChecked) {
  const fs::path app = projects_ / "app";
  const fs::path elsewhere = temp_ / "elsewhere";
  auto link_text = [](const fs::path& path) -> std::string {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path)) ? fs::read_symlink(path, error).string()
                                                    : std::string("(no link)");
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string project, path, text, said;
    // Where the link stands after (relative to the product) and the text it holds there.
    std::string at, holds;
  } cases[] = {
      {"a new link", [] {}, app.string(), "CLAUDE.md", "docs/AGENTS.md", "(allowed)", "CLAUDE.md",
       "docs/AGENTS.md"},
      {"a link in a real folder", [&] { write_file(app / "docs" / "AGENTS.md", "# A\n"); },
       app.string(), "docs/CLAUDE.md", "AGENTS.md", "(allowed)", "docs/CLAUDE.md", "AGENTS.md"},
      {"in place of a file", [&] { write_file(app / ".mcp.json", "{}"); }, app.string(),
       ".mcp.json", "a.json", "(allowed)", ".mcp.json", "a.json"},
      {"in place of a link",
       [&] { fs::create_symlink("b.json", app / "package.json"); }, app.string(), "package.json",
       "pkg/p.json", "(allowed)", "package.json", "pkg/p.json"},
      {"with a text that leads out, kept as it is", [] {}, app.string(), "vite.config.ts",
       "../../../elsewhere/secret.txt", "(allowed)", "vite.config.ts",
       "../../../elsewhere/secret.txt"},
      {"a folder at the name",
       [&] { write_file(app / ".claude" / "settings.json", "{}"); }, app.string(), ".claude",
       "tools/x", "link-refused:folder", ".claude", "(no link)"},
      {"a folder on the way that is a link", [] {}, app.string(), "out/CLAUDE.md", "x",
       "link-refused:link", "out/CLAUDE.md", "(no link)"},
      {"the signing folder", [] {}, app.string(), "nirab-signing", "public",
       "link-refused:covered", "nirab-signing", "(no link)"},
      {"a name in the signing folder",
       [&] { write_file(app / "nirab-signing" / "keystore.json", "{}"); }, app.string(),
       "nirab-signing/keystore.json", "../public/k.json", "link-refused:covered",
       "nirab-signing/keystore.json", "(no link)"},
      {"what was set aside from the signing folder", [] {}, app.string(),
       "Nirab-Signing-Set-Aside-2", "x", "link-refused:covered", "Nirab-Signing-Set-Aside-2",
       "(no link)"},
      {"the Android key's properties", [&] { write_file(app / "android" / "build.gradle", ""); },
       app.string(), "android/key.properties", "x", "link-refused:covered",
       "android/key.properties", "(no link)"},
      {"a data export, deeper down", [&] { write_file(app / "sub" / "a.txt", ""); }, app.string(),
       "sub/NIRAB-VERI-20250101.json", "x", "link-refused:covered",
       "sub/NIRAB-VERI-20250101.json", "(no link)"},
      {"a path above the product", [] {}, app.string(), "../CLAUDE.md", "x",
       "link-refused:outside", "../CLAUDE.md", "(no link)"},
      {"a path that comes back down", [] {}, app.string(), "sub/../CLAUDE2.md", "x",
       "link-refused:outside", "CLAUDE2.md", "(no link)"},
      {"an absolute path outside", [] {}, app.string(), (elsewhere / "CLAUDE.md").string(), "x",
       "link-refused:outside", "out/CLAUDE.md", "(no link)"},
      {"an empty path", [] {}, app.string(), "", "x", "link-refused:outside", "", "(no link)"},
      {"an empty text", [] {}, app.string(), "AGENTS.md", "", "Güvenlik: geçersiz bağ.",
       "AGENTS.md", "(no link)"},
      {"the projects folder itself", [] {}, projects_.string(), "app/GEMINI.md", "x",
       "Güvenlik: '" + projects_.string() + "' bir ürünün kendi dizini değil.", "GEMINI.md",
       "(no link)"},
      {"a folder inside a product", [&] { write_file(app / "src" / "a.ts", ""); },
       (app / "src").string(), "GEMINI.md", "x",
       "Güvenlik: '" + (app / "src").string() + "' bir ürünün kendi dizini değil.",
       "src/GEMINI.md", "(no link)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(refusal(nirab::link_in_product(c.project, c.path, c.text)), c.said);
    EXPECT_EQ(link_text(app / c.at), c.holds);
  }
  // What stood where a link was refused is as it was, and nothing was made elsewhere.
  EXPECT_EQ(read_file(app / ".claude" / "settings.json"), "{}");
  EXPECT_EQ(read_file(app / "nirab-signing" / "keystore.json"), "{}");
  EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "CLAUDE.md")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(projects_ / "CLAUDE.md")));
  EXPECT_EQ(read_file(elsewhere / "secret.txt"), "secret");
  // No temporary link is left behind.
  const std::regex temporary(R"(\..+\.[A-Za-z0-9]{6})");
  for (const auto& entry : fs::recursive_directory_iterator(app))
    EXPECT_FALSE(std::regex_match(entry.path().filename().string(), temporary)) << entry.path();
}

// A C string ends at its first NUL: a path holding one would be acted on as the name cut there
// (package.json for "package.json\0.png"). Either path holding one is refused before anything
// is read or written.
TEST_F(ProjectsFolder, CopyFileRefusesAPathHoldingANul) {
  using namespace std::string_literals;
  fs::path src = temp_ / "elsewhere" / "photo.png";
  write_file(src, "picked");
  write_file(projects_ / "app" / "package.json", "{}");
  const std::string p = projects_.string();
  const std::string secret = (temp_ / "elsewhere" / "secret.txt").string();
  struct Case {
    const char* name;
    std::string src, dest;
  } cases[] = {
      {"destination cut to an existing file", src.string(), p + "/app/package.json\0.png"s},
      {"destination cut to a new file", src.string(), p + "/app/new.txt\0.png"s},
      {"destination's folder holding a NUL", src.string(), p + "/app\0x/picked.png"s},
      {"source cut to another file", secret + "\0.png"s, p + "/app/from-secret.png"},
      {"NUL at the source's start", "\0"s + src.string(), p + "/app/from-nul.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(nirab::copy_file(c.src, c.dest)), "Güvenlik: yol NUL karakteri içeriyor.")
        << c.name;
  EXPECT_EQ(read_file(projects_ / "app" / "package.json"), "{}");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(projects_ / "app"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "out", "package.json"}))
      << "nothing was written";
}

// Opening a FIFO for reading waits for a writer; the copy must refuse it at once instead (a
// reader that blocks is let go after a while by opening the other end, so a failure shows).
TEST_F(ProjectsFolder, CopyFileRefusesAFifoSourceWithoutWaiting) {
  fs::path fifo = temp_ / "elsewhere" / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::path dest = projects_ / "app" / "from-fifo";
  auto copying = std::async(std::launch::async, [&] {
    return nirab::copy_file(fifo.string(), dest.string());
  });
  bool finished = copying.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!finished) {
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  shell::Result<void> result = copying.get();
  EXPECT_TRUE(finished) << "the copy waited for a writer";
  EXPECT_EQ(refusal(result), "Güvenlik: '" + fifo.string() + "' sıradan bir dosya değil.");
  EXPECT_FALSE(fs::exists(dest));
}

// A folder of the destination swapped for a link to elsewhere, over and over while copies run
// (the swap is one atomic exchange, so the folder is always one or the other): whatever copy
// lands between its check and its write, none may land outside the projects folder.
TEST_F(ProjectsFolder, CopyFileNeverLandsOutsideWhileAFolderFlipsToALink) {
  fs::path src = temp_ / "source.txt";
  write_file(src, "copied");
  fs::path flip = projects_ / "app" / "flip";
  fs::create_directories(flip);
  fs::path link = projects_ / "app" / "flip-link";
  fs::create_directory_symlink(temp_ / "elsewhere", link);
  std::atomic<bool> running{true};
  std::thread flipper([&] {
    while (running)
      renameat2(AT_FDCWD, flip.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  for (int i = 0; i < 3000; ++i)
    (void)nirab::copy_file(src.string(), (flip / ("copy-" + std::to_string(i))).string());
  running = false;
  flipper.join();
  for (const auto& entry : fs::directory_iterator(temp_ / "elsewhere"))
    EXPECT_EQ(entry.path().filename().string().rfind("copy-", 0), std::string::npos)
        << entry.path() << " was written outside the projects folder";
}

// The copy replaces the destination whole: one that fails part-way (here at a file-size limit,
// as on a full disk) leaves the old file as it was.
TEST_F(ProjectsFolder, AFailedCopyLeavesTheOldDestination) {
  fs::path src = temp_ / "big.png";
  write_file(src, std::string(64 * 1024, 'b'));
  fs::path dest = projects_ / "app" / "logo.png";
  write_file(dest, "the old logo");
  shell::Result<void> result = testing_support::with_file_size_limit(
      1024, [&] { return nirab::copy_file(src.string(), dest.string()); });
  EXPECT_EQ(refusal(result), "File too large (os error 27)");
  EXPECT_EQ(read_file(dest), "the old logo");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(projects_ / "app"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "logo.png", "out"}))
      << "no temporary file is left";
}

TEST_F(ProjectsFolder, BeforeTheProjectsFolderExistsEveryPathIsRefused) {
  TempDir fresh;
  write_file(fresh / "doc.txt", "d");
  env_.set("HOME", fresh.path().string());
  EXPECT_EQ(refusal(nirab::open_path((fresh / "doc.txt").string())),
            "Güvenlik: '" + (fresh / "doc.txt").string() + "' NirabProjects dışında.");
  EXPECT_EQ(refusal(nirab::check_copy_destination((fresh / "NirabProjects" / "a.png").string())),
            "Güvenlik: '" + (fresh / "NirabProjects" / "a.png").string() +
                "' geçerli bir hedef değil.");
  EXPECT_FALSE(fs::exists(fresh / "NirabProjects"));
}

}  // namespace
