// What the sandbox is made of: bwrap's command line, which folders are hidden and shown, which
// signing files are covered, the environment, each product's cache, and whether a sandbox can be
// made here at all (against the real bwrap).

#include "lib/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/sandbox_cache.h"
#include "lib/sandbox_tools.h"
#include "lib/settings.h"
#include "native/process_support.h"
#include "native/test_support.h"

namespace nirab {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::OutsideFolder;
using testing::processes_running;
using testing::unique_seconds;
using testing_support::mode_of;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

using Kind = SandboxMount::Kind;

}  // namespace

void PrintTo(const ShownFolder& shown, std::ostream* out) {
  *out << shown.source << " at " << shown.at;
}

namespace {

// ---- bwrap's command line ---------------------------------------------------------------------

TEST(SandboxArguments, WriteTheNamespacesEveryMountInOrderAndTheInitProgramFirst) {
  const std::string p = "/home/u/NirabProjects/p";
  SandboxLine line;
  line.mounts = {
      {Kind::Tmpfs, "/tmp"},
      {Kind::Tmpfs, "/home/u"},
      {Kind::Bind, "/home/u/.nvm/v20", false, "/home/u/.nvm/v20"},
      {Kind::Bind, "/tmp/control", true, "/tmp/control"},
      {Kind::Folder, "/run/systemd/resolve"},
      {Kind::Data, "/run/systemd/resolve/stub-resolv.conf", false, {}, 5},
      {Kind::BindFd, "/opt/nirab/nirab-sandbox-init", false, {}, 6},
      {Kind::BindFd, "/home/u/.cache/app.nirab.nirab/sandbox/p-01", true, {}, 4},
      {Kind::BindFd, p, true, {}, 3},
      {Kind::Tmpfs, p + "/nirab-signing"},
      {Kind::Bind, p + "/android/key.properties", false, "/dev/null"},
  };
  line.seccomp_fd = 7;
  line.status_fd = 8;
  line.info_fd = 9;
  line.hold_fd = 10;
  line.start = p;
  line.init = "/opt/nirab/nirab-sandbox-init";
  const std::vector<std::string> head = {
      "--unshare-user", "--disable-userns", "--cap-drop", "ALL", "--unshare-pid",
      "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try"};
  const std::vector<std::string> mounts = {
      "--new-session", "--die-with-parent", "--ro-bind", "/", "/", "--dev", "/dev", "--proc",
      "/proc", "--tmpfs", "/tmp", "--tmpfs", "/home/u", "--ro-bind", "/home/u/.nvm/v20",
      "/home/u/.nvm/v20", "--bind", "/tmp/control", "/tmp/control", "--dir",
      "/run/systemd/resolve", "--ro-bind-data", "5", "/run/systemd/resolve/stub-resolv.conf",
      "--ro-bind-fd", "6", "/opt/nirab/nirab-sandbox-init", "--bind-fd", "4",
      "/home/u/.cache/app.nirab.nirab/sandbox/p-01", "--bind-fd", "3", p, "--tmpfs",
      p + "/nirab-signing", "--ro-bind", "/dev/null", p + "/android/key.properties",
      "--seccomp", "7"};
  const std::vector<std::string> program = {"--chdir", p, "--", "/opt/nirab/nirab-sandbox-init",
                                            "8", "10", "npm", "run", "build"};
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };

  // With its own user-mode network: bwrap names its process, to which the network is given.
  EXPECT_EQ(sandbox_arguments(line, "npm", {"run", "build"}),
            join({head, {"--unshare-net"}, mounts, {"--info-fd", "9"}, program}));
  // Without network: a namespace of its own with nothing in it, nothing to wait for.
  line.info_fd = -1;
  EXPECT_EQ(sandbox_arguments(line, "npm", {"run", "build"}),
            join({head, {"--unshare-net"}, mounts, program}));
  // A test build's run that keeps the machine's network.
  line.own_network = false;
  EXPECT_EQ(sandbox_arguments(line, "npm", {"run", "build"}), join({head, mounts, program}));
  // An agent run whose relay init makes on the sandbox's loopback: the socket's port and the
  // descriptor it is handed out over, before the program.
  line.own_network = true;
  line.listen_fd = 11;
  line.listen_port = 9347;
  EXPECT_EQ(sandbox_arguments(line, "claude", {"-p"}),
            join({head, {"--unshare-net"}, mounts,
                  {"--chdir", p, "--", "/opt/nirab/nirab-sandbox-init", "8", "10",
                   "--listen=9347,11", "claude", "-p"}}));
}

// ---- what is hidden and shown -----------------------------------------------------------------

// Which folders of PATH are shown again, on a real home folder under /tmp (hidden as a whole).
TEST(SandboxView, ShowsTheFoldersThatHoldThePathsProgramsButNothingThatHoldsOrLiesInASecret) {
  TempDir temp;
  const fs::path h = temp / "home";
  const fs::path nvm = h / ".nvm/versions/node/v20";
  const fs::path fnm = h / ".local/share/fnm/node-versions/v20/installation";
  for (const char* folder :
       {".nvm/versions/node/v20/bin", ".nvm/versions/node/v20/lib/node_modules/npm/bin",
        ".nvm/versions/node/v20/include/node", "bin", ".local/bin", ".local/share/bin",
        ".local/share/fnm/node-versions/v20/installation/bin",
        ".local/share/fnm/node-versions/v20/installation/lib/node_modules",
        ".local/state/fnm_multishells", ".local/share/keyrings/bin",
        ".local/share/claude/versions", ".claude-extra/bin", "NirabProjects/p/node_modules/.bin",
        ".ssh", "dotfiles/bin", "dotfiles/config/tool/bin", "dotfiles/config/gh/bin", "data/bin",
        "tools/node/bin", ".cache/bin", ".cargo/bin", ".npm-global/bin",
        ".npm-global/lib/node_modules/typescript/bin", ".npm-global/etc", "npm-links"})
    fs::create_directories(h / folder);
  fs::create_directories(temp / "opt" / "tool" / "bin");
  fs::create_directory_symlink(h / ".ssh", h / "link-to-ssh");
  fs::create_directory_symlink(h / "tools" / "node" / "bin", h / "node-bin");
  // A secret that is a link is judged where it leads as well.
  fs::create_directory_symlink(h / "dotfiles" / "config", h / ".config");
  // Programs that are links: into the data folder (shown), into a secret (not), to a program
  // this machine shows anyway (nothing to add).
  write_file(h / ".local/share/claude/versions/2.1.3", "agent");
  fs::create_symlink(h / ".local/share/claude/versions/2.1.3", h / ".local/bin/claude");
  write_file(h / ".ssh/tool", "secret tool");
  fs::create_symlink(h / ".ssh/tool", h / ".local/bin/sshtool");
  fs::create_symlink("/usr/bin/env", h / ".local/bin/env");
  // A node installation: npm is a relative link into lib/node_modules; beside bin lie folders its
  // programs do not need to start.
  write_file(nvm / "lib/node_modules/npm/bin/npm-cli.js", "npm");
  fs::create_symlink("../lib/node_modules/npm/bin/npm-cli.js", nvm / "bin/npm");
  // Beside bin, the folders that hold them keep credentials.
  write_file(h / ".cargo/credentials.toml", "secret-crates-token");
  write_file(h / ".npm-global/etc/npmrc", "secret-npm-token");
  write_file(h / ".npm-global/lib/node_modules/typescript/bin/tsc", "tsc");
  fs::create_symlink("../lib/node_modules/typescript/bin/tsc", h / ".npm-global/bin/tsc");
  // A link to a link: each step's folder is judged as a PATH folder would be.
  fs::create_symlink(nvm / "bin/npm", h / "npm-links/npm");
  // fnm's per-shell folder: a link to the installation, which PATH names.
  const fs::path shell = h / ".local/state/fnm_multishells/4242_1700000000";
  fs::create_directory_symlink(fnm, shell);
  ScopedEnv env;
  env.set("HOME", h.string()).set("XDG_DATA_HOME", (h / "data").string()).unset("XDG_RUNTIME_DIR")
      .unset("XDG_CONFIG_HOME").set("XDG_CACHE_HOME", (h / ".cache").string())
      .unset("XDG_STATE_HOME").unset("CLAUDE_CONFIG_DIR");

  auto own = [](std::vector<fs::path> paths) {
    std::vector<ShownFolder> shown;
    for (const fs::path& path : paths) shown.push_back({path, path});
    return shown;
  };
  auto with = [](std::vector<ShownFolder> shown, std::vector<ShownFolder> more) {
    shown.insert(shown.end(), more.begin(), more.end());
    return shown;
  };
  struct Case {
    fs::path path;
    std::vector<ShownFolder> shown;
  } cases[] = {
      // bin and what npm needs, never the installation's other folders
      {nvm / "bin", own({nvm / "bin", nvm / "lib/node_modules"})},
      {h / "bin", own({h / "bin"})},  // its parent is the home folder
      // its parent holds ~/.local/share; the agent behind its link is there
      {h / ".local/bin", own({h / ".local/bin", h / ".local/share/claude/versions"})},
      {h / ".local/share/bin", own({h / ".local/share/bin"})},  // ~/.local/share itself never
      {fnm / "bin", own({fnm / "bin", fnm / "lib/node_modules"})},
      // at the path PATH names, and its node_modules beside it, where npm's link leads
      {shell / "bin", with(own({fnm / "bin", fnm / "lib/node_modules"}),
                           {{shell / "bin", fnm / "bin"},
                            {shell / "lib/node_modules", fnm / "lib/node_modules"}})},
      {h / ".local/share/keyrings/bin", {}},
      // below ~/.config, which is a link: where it leads, and at the path PATH names
      {h / ".config/tool/bin", with(own({h / "dotfiles/config/tool/bin"}),
                                    {{h / ".config/tool/bin", h / "dotfiles/config/tool/bin"}})},
      {h / ".config/gh/bin", {}},                                        // the code host's login
      {h / ".claude-extra/bin", {}},                                     // the agent's folders
      {h / "NirabProjects/p/node_modules/.bin", {}},
      {h / "link-to-ssh", {}},
      {h / "dotfiles/bin", own({h / "dotfiles/bin"})},  // its parent holds where ~/.config leads
      {h / "data/bin", own({h / "data/bin"})},          // its parent is the data folder
      {h / ".cache/bin", own({h / ".cache/bin"})},      // its parent holds the products' caches
      {h / ".cargo/bin", own({h / ".cargo/bin"})},      // never ~/.cargo/credentials.toml
      {h / ".npm-global/bin",                           // never ~/.npm-global/etc/npmrc
       own({h / ".npm-global/bin", h / ".npm-global/lib/node_modules"})},
      {h / "npm-links", own({h / "npm-links", nvm / "bin", nvm / "lib/node_modules"})},
      // a link: shown where it leads, and at its own path
      {h / "node-bin", with(own({h / "tools/node/bin"}), {{h / "node-bin", h / "tools/node/bin"}})},
      {temp / "opt/tool/bin", own({temp / "opt/tool/bin"})},  // hidden with /tmp, not the home
      {h / "missing/bin", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    env.set("PATH", c.path.string() + ":/usr/bin:/bin::relative/bin");
    shell::Result<SandboxView> view = sandbox_view();
    ASSERT_TRUE(view.ok()) << view.error().text();
    EXPECT_EQ(view->toolchain, c.shown);
  }
  // A trailing separator names the same folder.
  env.set("PATH", (shell / "bin").string() + "/");
  shell::Result<SandboxView> view = sandbox_view();
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->toolchain,
            with(own({fnm / "bin", fnm / "lib/node_modules"}),
                 {{shell / "bin", fnm / "bin"}, {shell / "lib/node_modules", fnm / "lib/node_modules"}}));
}

TEST(SandboxView, HidesTheHomeRunAndTheApplicationsFoldersWhereverTheyAre) {
  TempDir temp;
  OutsideFolder outside;
  const fs::path h = temp / "home";
  fs::create_directories(h);
  fs::create_directories(outside.path() / "runtime");
  ScopedEnv env;
  env.set("HOME", h.string()).unset("XDG_DATA_HOME").unset("XDG_RUNTIME_DIR").unset("XDG_CACHE_HOME")
      .unset("XDG_CONFIG_HOME").unset("XDG_STATE_HOME").unset("CLAUDE_CONFIG_DIR");
  shell::Result<SandboxView> view = sandbox_view();
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->hidden, (std::vector<fs::path>{"/tmp", h, "/run"}));
  EXPECT_EQ(view->caches, h / ".cache" / "app.nirab.nirab" / "sandbox");

  env.set("XDG_DATA_HOME", (outside.path() / "data").string())
      .set("XDG_RUNTIME_DIR", (outside.path() / "runtime").string());
  view = sandbox_view();
  ASSERT_TRUE(view.ok()) << view.error().text();
  // The data folder as a whole: it holds more than the application's credentials.
  EXPECT_EQ(view->hidden, (std::vector<fs::path>{"/tmp", h, "/run", outside.path() / "data",
                                                 outside.path() / "runtime"}));
  EXPECT_TRUE(fs::is_directory(outside.path() / "data" / "app.nirab.nirab"))
      << "made before the run, so a credential stored meanwhile is hidden too";

  env.set("XDG_RUNTIME_DIR", (outside.path() / "gone").string());
  view = sandbox_view();
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->hidden.size(), 4u) << "a runtime folder that is not there is not mounted over";

  // The other products stay hidden where the projects folder leads out of the home folder.
  fs::create_directories(outside.path() / "products");
  fs::create_directory_symlink(outside.path() / "products", h / "NirabProjects");
  view = sandbox_view();
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->hidden, (std::vector<fs::path>{"/tmp", h, "/run", outside.path() / "data",
                                                 outside.path() / "products"}));
}

// The founder's configuration, cache, data and state folders and the agent's are hidden wherever
// a variable or a link puts them, but never a folder the system runs from.
TEST(SandboxView, HidesTheFoundersFoldersWhereverTheyLeadButNoFolderOfTheSystems) {
  TempDir temp;
  OutsideFolder outside;
  const fs::path h = temp / "home";
  const fs::path o = outside.path();
  fs::create_directories(h);
  for (const char* folder : {"config", "cache", "state", "agent", "linked-config", "linked-cache",
                             "linked-state", "linked-agent"})
    fs::create_directories(o / folder);
  ScopedEnv env;
  env.set("HOME", h.string()).unset("XDG_RUNTIME_DIR").set("XDG_DATA_HOME", (h / "data").string());
  auto hidden_with = [&](std::vector<fs::path> more) {
    std::vector<fs::path> all = {"/tmp", h, "/run"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };

  env.set("XDG_CONFIG_HOME", (o / "config").string()).set("XDG_CACHE_HOME", (o / "cache").string())
      .set("XDG_STATE_HOME", (o / "state").string()).set("CLAUDE_CONFIG_DIR", (o / "agent").string());
  shell::Result<SandboxView> view = sandbox_view();
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->hidden, hidden_with({o / "config", o / "cache", o / "state", o / "agent"}));
  // The products' caches are made in the hidden cache folder, and shown again one by one.
  EXPECT_EQ(view->caches, o / "cache" / "app.nirab.nirab" / "sandbox");
  EXPECT_NE(std::find(view->secrets.begin(), view->secrets.end(), o / "agent"), view->secrets.end());

  // The same folders in the home folder, each a link leading out of it.
  env.unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_STATE_HOME").unset("CLAUDE_CONFIG_DIR");
  fs::create_directories(h / ".local");
  fs::create_directory_symlink(o / "linked-config", h / ".config");
  fs::create_directory_symlink(o / "linked-cache", h / ".cache");
  fs::create_directory_symlink(o / "linked-state", h / ".local" / "state");
  fs::create_directory_symlink(o / "linked-agent", h / ".claude");
  view = sandbox_view();
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->hidden, hidden_with({o / "linked-config", o / "linked-cache", o / "linked-state",
                                       o / "linked-agent"}));
  EXPECT_EQ(view->caches, o / "linked-cache" / "app.nirab.nirab" / "sandbox");

  // A variable that names a folder of the system's, or one that holds them, hides nothing.
  for (const char* system : {"/usr", "/", "/etc", "/var"}) {
    SCOPED_TRACE(system);
    env.set("XDG_STATE_HOME", system).set("CLAUDE_CONFIG_DIR", system);
    view = sandbox_view();
    ASSERT_TRUE(view.ok()) << view.error().text();
    EXPECT_EQ(view->hidden, hidden_with({o / "linked-config", o / "linked-cache", o / "linked-state",
                                         o / "linked-agent"}));
  }
}

TEST(SigningCovers, AreTheSigningFolderWhatWasSetAsideTheKeyPropertiesAndTheDataExportsAtTheTop) {
  TempDir temp;
  const fs::path p = temp / "p";
  write_file(p / "nirab-signing" / "keystore.json", "{}");
  write_file(p / "nirab-signing-set-aside-2" / "keystore.json", "{}");
  write_file(p / "nirab-signing-set-aside" / "keystore.json", "{}");
  write_file(p / "nirab-signing-set-aside-3", "a file");
  fs::create_directory_symlink(p / "nirab-signing", p / "nirab-signing-set-aside-4");
  write_file(p / "src" / "nirab-signing-set-aside" / "keystore.json", "{}");
  write_file(p / "android" / "key.properties", "storePassword=x");
  for (const char* name : {"nirab-veri-1.json", "NIRAB-VERI-2.JSON", "nirab-veri-.json",
                           "nirab-verix.json", "nirab-veri-3.json.bak", "src/nirab-veri-4.json"})
    write_file(p / name, "[]");
  fs::create_symlink(p / "nirab-veri-1.json", p / "nirab-veri-link.json");
  SigningCovers covers = signing_covers(p);
  EXPECT_EQ(covers.folders,
            (std::vector<fs::path>{p / "nirab-signing", p / "nirab-signing-set-aside",
                                   p / "nirab-signing-set-aside-2"}));
  EXPECT_EQ(covers.files,
            (std::vector<fs::path>{p / "android" / "key.properties", p / "nirab-signing-set-aside-3",
                                   p / "NIRAB-VERI-2.JSON", p / "nirab-veri-.json",
                                   p / "nirab-veri-1.json"}));

  // A signing "folder" that is a file is covered as a file; an `android` that is a link is not
  // followed to a key.properties elsewhere.
  const fs::path q = temp / "q";
  write_file(q / "nirab-signing", "not a folder");
  fs::create_directory_symlink(p / "android", q / "android");
  covers = signing_covers(q);
  EXPECT_EQ(covers.folders, std::vector<fs::path>{});
  EXPECT_EQ(covers.files, std::vector<fs::path>{q / "nirab-signing"});
}

TEST(SandboxEnvironment, HoldsTheShortListThenWhatTheRunNeedsThenTheAllowedRequests) {
  const std::vector<std::string> application = {
      "PATH=/usr/bin", "HOME=/home/u", "LANG=tr_TR.UTF-8", "LANGUAGE=tr", "LC_ALL=C.UTF-8",
      "TZ=Europe/Istanbul", "TERM=xterm", "GITHUB_TOKEN=ghp_founder", "ANTHROPIC_API_KEY=sk-founder",
      "DISPLAY=:0", "XAUTHORITY=/home/u/.Xauthority", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus",
      "SSH_AUTH_SOCK=/run/ssh", "NIRAB_FAKE_CLAUDE_DIR=/tmp/c", "NIRAB_RUN=inherited",
      "LD_PRELOAD=/tmp/x.so", "npm_config_cache=/elsewhere", "no-equals-sign"};
  const std::map<std::string, std::string> requested = {
      {"ANTHROPIC_API_KEY", "sk-requested"}, {"ANTHROPIC_BASE_URL", "https://ai.example"},
      {"CI", "1"}, {"GIT_CONFIG_COUNT", "1"}, {"PATH", "/nowhere"}, {"GITHUB_TOKEN", "no"},
      {"ANTHROPIC_X=PATH", "no"}};
  SandboxEnvFacts facts{.home = "/home/u", .cache = "/c", .marker = "m1"};
  EXPECT_EQ(sandbox_environment(application, requested, facts),
            (std::vector<std::string>{"PATH=/usr/bin", "LANG=tr_TR.UTF-8", "LANGUAGE=tr",
                                      "LC_ALL=C.UTF-8", "TZ=Europe/Istanbul", "TERM=xterm",
                                      "HOME=/home/u", "npm_config_cache=/c/npm", "NIRAB_RUN=m1",
                                      "ANTHROPIC_API_KEY=sk-requested",
                                      "ANTHROPIC_BASE_URL=https://ai.example", "CI=1",
                                      "GIT_CONFIG_COUNT=1"}));

  // With network, the proxy variables pass, but never one whose address holds credentials.
  EXPECT_EQ(sandbox_environment({"HTTPS_PROXY=http://ayse:s3cret@proxy.example:3128",
                                 "https_proxy=socks5://ayse:s3cret@proxy.example:1080",
                                 "HTTP_PROXY=http://proxy.example:3128", "NO_PROXY=intra.example",
                                 "ALL_PROXY=http://proxy.example:3128"},
                                std::nullopt, SandboxEnvFacts{.home = "/h", .cache = "/c", .network = true}),
            (std::vector<std::string>{"HTTP_PROXY=http://proxy.example:3128", "NO_PROXY=intra.example",
                                      "HOME=/h", "npm_config_cache=/c/npm"}));

  // Where a proxy is named, the sandbox's own loopback is kept off it, in both letter cases.
  struct LoopbackCase {
    std::vector<std::string> env;
    std::vector<std::string> kept;
  };
  for (const LoopbackCase& c : std::vector<LoopbackCase>{
           {{"PATH=/usr/bin"}, {"PATH=/usr/bin"}},
           {{"HTTPS_PROXY=", "NO_PROXY=intra.example"}, {"HTTPS_PROXY=", "NO_PROXY=intra.example"}},
           {{"HTTPS_PROXY=http://proxy.example:3128"},
            {"HTTPS_PROXY=http://proxy.example:3128", "NO_PROXY=127.0.0.1,localhost,::1",
             "no_proxy=127.0.0.1,localhost,::1"}},
           {{"http_proxy=http://127.0.0.1:9348", "no_proxy=intra.example", "NO_PROXY="},
            {"http_proxy=http://127.0.0.1:9348", "no_proxy=intra.example,127.0.0.1,localhost,::1",
             "NO_PROXY=127.0.0.1,localhost,::1"}},
           // The window's own list names the loopback already: each entry stands once.
           {{"HTTPS_PROXY=http://proxy.example:3128", "NO_PROXY=localhost,127.0.0.1,::1",
             "no_proxy=intra.example, LOCALHOST,,intra.example"},
            {"HTTPS_PROXY=http://proxy.example:3128", "NO_PROXY=localhost,127.0.0.1,::1",
             "no_proxy=intra.example,LOCALHOST,127.0.0.1,::1"}},
       }) {
    std::vector<std::string> env = c.env;
    keep_loopback_off_proxies(env);
    EXPECT_EQ(env, c.kept);
  }

  // The signing run's Gradle and SDK, the agent's own login, a test build's stand-in folder.
  facts.gradle = true;
  facts.passed = {"ANTHROPIC_API_KEY", "NIRAB_FAKE_CLAUDE_DIR"};
  facts.set = {{"ANDROID_HOME", "/sdk"}};
  facts.marker.clear();
  EXPECT_EQ(sandbox_environment({"PATH=/usr/bin", "ANTHROPIC_API_KEY=sk-founder",
                                 "NIRAB_FAKE_CLAUDE_DIR=/tmp/c", "GITHUB_TOKEN=ghp_founder"},
                                std::nullopt, facts),
            (std::vector<std::string>{"PATH=/usr/bin", "ANTHROPIC_API_KEY=sk-founder",
                                      "NIRAB_FAKE_CLAUDE_DIR=/tmp/c", "HOME=/home/u",
                                      "npm_config_cache=/c/npm", "GRADLE_USER_HOME=/c/gradle",
                                      "ANDROID_HOME=/sdk"}));
}

// A relative or empty entry is looked up from the product folder, where the product's own program
// of a system tool's name would be found first.
TEST(SandboxEnvironment, KeepsOnlyTheAbsoluteFoldersOfPath) {
  struct Case {
    const char* path;
    const char* kept;
  } cases[] = {
      {"/usr/local/bin:/usr/bin:/bin", "/usr/local/bin:/usr/bin:/bin"},
      {"node_modules/.bin:/usr/bin", "/usr/bin"},
      {"/usr/bin::/bin", "/usr/bin:/bin"},
      {":/usr/bin:", "/usr/bin"},
      {"\"~/bin\":~/bin:./bin:.:/opt/node/bin", "/opt/node/bin"},
      {"bin:.:", "/usr/bin:/bin"},
      {"", "/usr/bin:/bin"},
  };
  const SandboxEnvFacts facts{.home = "/home/u", .cache = "/c"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> env =
        sandbox_environment({std::string("PATH=") + c.path}, std::nullopt, facts);
    ASSERT_FALSE(env.empty());
    EXPECT_EQ(env[0], std::string("PATH=") + c.kept);
  }
}

// ---- each product's cache ---------------------------------------------------------------------

TEST(LoopbackProxy, IsAProxyVariableThatNamesThisMachinesOwnLoopback) {
  struct Case {
    std::vector<std::string> environment;
    std::optional<LoopbackProxy> found;
  };
  const Case cases[] = {
      {{"HTTPS_PROXY=http://127.0.0.1:3128"}, LoopbackProxy{"HTTPS_PROXY", "127.0.0.1:3128"}},
      // With credentials, the application reaches it from outside; not over TLS or SOCKS.
      {{"https_proxy=http://user:secret@localhost:8080/"}, std::nullopt},
      {{"https_proxy=https://user:secret@localhost:8080/"}, LoopbackProxy{"https_proxy", "localhost:8080"}},
      {{"HTTP_PROXY=127.1.2.3:3128"}, LoopbackProxy{"HTTP_PROXY", "127.1.2.3:3128"}},
      {{"http_proxy=socks5://[::1]:1080"}, LoopbackProxy{"http_proxy", "[::1]:1080"}},
      {{"HTTPS_PROXY=http://0.0.0.0:3128"}, LoopbackProxy{"HTTPS_PROXY", "0.0.0.0:3128"}},
      {{"HTTPS_PROXY=http://proxy.localhost:3128"}, LoopbackProxy{"HTTPS_PROXY", "proxy.localhost:3128"}},
      {{"HTTPS_PROXY=http://LOCALHOST:3128"}, LoopbackProxy{"HTTPS_PROXY", "LOCALHOST:3128"}},
      // Every spelling the resolver reads as the loopback.
      {{"HTTPS_PROXY=http://127.1:3128"}, LoopbackProxy{"HTTPS_PROXY", "127.1:3128"}},
      {{"HTTPS_PROXY=http://2130706433:3128"}, LoopbackProxy{"HTTPS_PROXY", "2130706433:3128"}},
      {{"HTTPS_PROXY=http://0x7f.1:3128"}, LoopbackProxy{"HTTPS_PROXY", "0x7f.1:3128"}},
      {{"HTTPS_PROXY=http://localhost.:3128"}, LoopbackProxy{"HTTPS_PROXY", "localhost.:3128"}},
      {{"HTTPS_PROXY=http://127.0.0.1.:3128"}, LoopbackProxy{"HTTPS_PROXY", "127.0.0.1.:3128"}},
      {{"HTTPS_PROXY=http://[::ffff:127.0.0.1]:3128"}, LoopbackProxy{"HTTPS_PROXY", "[::ffff:127.0.0.1]:3128"}},
      {{"HTTPS_PROXY=http://[::]:3128"}, LoopbackProxy{"HTTPS_PROXY", "[::]:3128"}},
      {{"HTTPS_PROXY=http://10.20.30.40:3128", "HTTP_PROXY=http://127.0.0.1:8080"},
       LoopbackProxy{"HTTP_PROXY", "127.0.0.1:8080"}},
      {{"HTTPS_PROXY=http://10.20.30.40:3128"}, std::nullopt},
      {{"HTTPS_PROXY=http://127.0.0.1.example.com:3128"}, std::nullopt},
      {{"HTTPS_PROXY=http://localhost.example.com:3128"}, std::nullopt},
      {{"NO_PROXY=localhost,127.0.0.1"}, std::nullopt},
      {{"ALL_PROXY=http://127.0.0.1:3128"}, std::nullopt},
      {{"HTTPS_PROXY="}, std::nullopt},
      {{"PATH=/usr/bin"}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(loopback_proxy(c.environment), c.found) << c.environment.back();
}

TEST(ProductCache, IsNamedByTheFolderAndAHashOfItsWholePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/NirabProjects/shop", "shop-0d730e7946c8cf0c"},
      {"/home/u/NirabProjects/Café şık", "Caf_______k-756b0cdb3bdb11f3"},
      {"/home/u/NirabProjects/.hidden", "_hidden-fee9340fb7795eed"},
      {"/home/u/NirabProjects/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-3d84efe4ff2ab39b"},
  };
  for (const auto& [product, key] : cases) EXPECT_EQ(product_cache_key(product), key) << product;
}

TEST(ProductCache, IsMadePrivateAndWhateverWasPutInItsPlaceIsReplaced) {
  TempDir temp;
  const fs::path caches = temp / "base" / "app.nirab.nirab" / "sandbox";
  fs::create_directories(temp / "base");
  const fs::path p = "/home/u/NirabProjects/shop";
  const fs::path own = caches / "shop-0d730e7946c8cf0c";
  shell::Result<ProductCache> opened = open_product_cache(caches, p);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(opened->path, own);
  EXPECT_EQ(mode_of(caches), 0700u);
  EXPECT_EQ(mode_of(own), 0700u);

  write_file(temp / "elsewhere" / "kept", "not the cache's");
  write_file(temp / "elsewhere-file", "not the cache's");
  // What a link in the cache's place leads to keeps its mode: the clean-up follows no link.
  fs::permissions(temp / "elsewhere", fs::perms(0751));
  fs::permissions(temp / "elsewhere-file", fs::perms(0640));
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"mode 000", [&] { fs::permissions(own, fs::perms::none); }},
      {"mode 0777", [&] { fs::permissions(own, fs::perms::all); }},
      // Run as root (as here and in CI) the folder can be given away; otherwise this case is
      // the same as the previous one.
      {"another user's", [&] { if (::chown(own.c_str(), 65534, 65534) != 0) fs::permissions(own, fs::perms::all); }},
      {"a link", [&] { fs::remove_all(own); fs::create_directory_symlink(temp / "elsewhere", own); }},
      {"a link to a file", [&] { fs::remove_all(own); fs::create_symlink(temp / "elsewhere-file", own); }},
      {"a file", [&] { fs::remove_all(own); write_file(own, "x"); }},
      {"the folder above, mode 000", [&] { fs::permissions(caches, fs::perms::none); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(own / "poisoned", "from a run");
    c.spoil();
    shell::Result<ProductCache> again = open_product_cache(caches, p);
    ASSERT_TRUE(again.ok()) << again.error().text();
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(own)));
    EXPECT_EQ(mode_of(own), 0700u);
    EXPECT_EQ(mode_of(caches), 0700u);
    EXPECT_FALSE(fs::exists(own / "poisoned"));
    EXPECT_EQ(read_file(temp / "elsewhere" / "kept"), "not the cache's");
    EXPECT_EQ(mode_of(temp / "elsewhere"), 0751u);
    EXPECT_EQ(mode_of(temp / "elsewhere-file"), 0640u);
    // Nothing of the old one is left beside it.
    std::vector<fs::path> entries(fs::directory_iterator(caches), fs::directory_iterator{});
    EXPECT_EQ(entries, std::vector<fs::path>{own});
  }
  // Another product's cache is another folder.
  shell::Result<ProductCache> other = open_product_cache(caches, "/home/u/NirabProjects/shop2");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->path, own);
}

// ---- whether a sandbox can be made ------------------------------------------------------------

TEST(SandboxStatus, SaysNoOnlyWithoutTheProgramOrWhenTheSystemRefusesTheNamespaces) {
  EXPECT_EQ(setting_text("sandboxProgram"), "/usr/bin/bwrap");
  TempDir temp;
  const fs::path plain = temp / "not-executable";
  write_file(plain, "#!/bin/sh\nexit 0\n");
  const fs::path refused = temp / "refusing-bwrap";
  write_file(refused,
             "#!/bin/sh\necho 'bwrap: No permissions to create new namespace, likely because the "
             "kernel does not allow non-privileged user namespaces.' >&2\nexit 1\n");
  fs::permissions(refused, fs::perms::owner_all);
  const fs::path restricted = temp / "restricted-bwrap";
  write_file(restricted, "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n");
  fs::permissions(restricted, fs::perms::owner_all);
  struct Case {
    std::string program;
    nlohmann::json answer;
  } cases[] = {
      {"/usr/bin/bwrap", {{"available", true}}},
      {"/nonexistent/bwrap",
       {{"available", false},
        {"kind", "missing"},
        {"reason", "/nonexistent/bwrap cannot be started: No such file or directory (os error 2)"}}},
      {plain.string(),
       {{"available", false},
        {"kind", "missing"},
        {"reason", plain.string() + " cannot be started: Permission denied (os error 13)"}}},
      {refused.string(),
       {{"available", false},
        {"kind", "refused"},
        {"reason", refused.string() + " failed (exit code 1): bwrap: No permissions to create "
                                      "new namespace, likely because the kernel does not allow "
                                      "non-privileged user namespaces."}}},
      {restricted.string(),
       {{"available", false},
        {"kind", "refused"},
        {"reason", restricted.string() + " failed (exit code 1): bwrap: setting up uid map: "
                                         "Permission denied"}}},
      // Any other failure is no verdict on the system: each run then says its own.
      {"/bin/false", {{"available", true}, {"problem", "/bin/false failed (exit code 1)"}}},
      {"", {{"available", false}, {"kind", "missing"}, {"reason", "no sandbox program is set"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(probe_sandbox(c.program), c.answer) << c.program;
  EXPECT_EQ(sandbox_status(), (nlohmann::json{{"available", true}}));
}

TEST(SandboxStatus, EndsAProbeThatHangsAtItsLimitWithItsWholeGroupAsNoVerdict) {
  TempDir temp;
  const fs::path hanging = temp / "bwrap";
  const std::string seconds = unique_seconds();
  write_file(hanging, "#!/bin/sh\nsleep " + seconds + " & sleep " + seconds + "\n");
  fs::permissions(hanging, fs::perms::owner_all);
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_sandbox(hanging.string()),
            (nlohmann::json{{"available", true},
                            {"problem", "the sandbox did not start within 10 s"}}));
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, std::chrono::seconds(10));
  // Ended, not waited out: the hanging sleeps take 321 s. The margin is for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_TRUE(eventually([&] { return processes_running({"sleep", seconds}).empty(); }));
}

}  // namespace
}  // namespace nirab
