// Sandboxed runs against the real bwrap: what the composition is, what a program inside can and
// cannot reach (files, secrets, the loopback), and that nothing it starts outlives the run or the
// application.

#include "lib/sandbox.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/credentials.h"
#include "lib/process_registry.h"
#include "lib/process_runner.h"
#include "lib/settings.h"
#include "lib/streamed_runner.h"
#include "native/process_support.h"
#include "native/test_support.h"

namespace nirab {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::processes_running;
using testing::RecordingChannel;
using testing::unique_seconds;
using testing_support::mode_of;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// The path is fixed at build time through the NIRAB_TEST_APP macro; only the application-kill test
// starts it, with a network word, a working folder and a command line after it.
const std::string kTestApp = NIRAB_TEST_APP;

// Where folders outside /tmp, which a sandbox hides on its own, are made: beside the test
// program, in the build tree, unless the tree itself lies in /tmp (a clone made there), then in
// /var/tmp, which a sandbox shows read-only as the rest of the machine.
fs::path outside_tmp() {
  // /proc/self/exe links to the running test program. canonical resolves any further links, so the
  // /tmp check below sees where the binary really lies.
  fs::path beside = fs::canonical(fs::read_symlink("/proc/self/exe").parent_path());
  // The relative path starts with ".." when the binary is not under /tmp. For example,
  // /home/b/build gives ../home/b/build and is kept as it is, while /tmp/clone/build gives
  // clone/build and sends the folders to /var/tmp. An empty result means no relative path could be
  // formed, and that is treated as not being in /tmp.
  fs::path relative = beside.lexically_relative("/tmp");
  bool in_tmp = !relative.empty() && *relative.begin() != "..";
  return in_tmp ? fs::path("/var/tmp") : beside;
}

// A folder outside /tmp, removed afterwards.
class OutsideFolder {
 public:
  // mkdtemp replaces the six X characters in place and creates the folder, so every OutsideFolder
  // gets a fresh, unused directory. If it fails, the whole test program aborts, because no sandbox
  // test can run without it.
  explicit OutsideFolder(const char* name = "sandbox-outside") {
    std::string pattern = (outside_tmp() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    // canonical removes any link on the way, such as a linked /var/tmp. That keeps the expected
    // paths the tests build from path() free of symbolic links.
    path_ = fs::canonical(pattern);
  }
  // The error_code overload keeps the destructor from throwing. If removal fails, the folder is
  // simply left behind.
  ~OutsideFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// HOME for the whole program, outside /tmp, so that what hides the home folder is what is tested;
// and a copy of the test child outside /tmp and the home folder, which a sandboxed run can start
// wherever the build tree lies.
class HomeOutsideTmp : public ::testing::Environment {
 public:
  // googletest calls this once, before the first test. The HOME set here is therefore what every
  // sandbox_view and every home() call in the suite sees. USERPROFILE is removed so that HOME is
  // the only home variable left set.
  void SetUp() override {
    folder_ = std::make_unique<OutsideFolder>("sandbox-home");
    fs::create_directories(folder_->path() / "NirabProjects");
    setenv("HOME", folder_->path().c_str(), 1);
    unsetenv("USERPROFILE");
    programs_ = std::make_unique<OutsideFolder>("sandbox-programs");
    // The destination folder was just made by mkdtemp, so copy_file finds no existing file there
    // and does not fail on a duplicate.
    fs::copy_file(testing::kChild, programs_->path() / "nirab-test-child");
  }
  // Runs once after the last test. Resetting each pointer runs ~OutsideFolder, which deletes the
  // home folder and the program copy.
  void TearDown() override {
    folder_.reset();
    programs_.reset();
  }
  // Both accessors dereference the static pointers. They are only usable between SetUp and
  // TearDown; before SetUp the pointers are null.
  static fs::path home() { return folder_->path(); }
  static std::string child() { return (programs_->path() / "nirab-test-child").string(); }

 private:
  static inline std::unique_ptr<OutsideFolder> folder_;
  static inline std::unique_ptr<OutsideFolder> programs_;
};

::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new HomeOutsideTmp);

fs::path home() { return HomeOutsideTmp::home(); }
std::string child() { return HomeOutsideTmp::child(); }
fs::path projects() { return home() / "NirabProjects"; }

// create_directories does nothing when the folder exists, so tests can call product() repeatedly
// and always get the same existing path.
fs::path product() {
  fs::path folder = projects() / "product";
  fs::create_directories(folder);
  return folder;
}

// network defaults to false, so a test gets a sandbox without network unless it asks for one. The
// designated initializer leaves every other Sandbox field at its default.
ExecRequest sandboxed(std::string program, std::vector<std::string> args, bool network = false) {
  ExecRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.cwd = product().string();
  request.sandbox = Sandbox{.network = network};
  return request;
}

// On failure this records a test failure and returns an empty ProcessResult, so the test keeps
// going and its later expectations fail visibly instead of crashing. The error text is only built
// when there is an error.
ProcessResult run(const ExecRequest& request) {
  shell::Result<ProcessResult> result = exec(request);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
  return result.ok() ? result.release_value() : ProcessResult{};
}

// ---- the composition --------------------------------------------------------------------------

TEST(SandboxArguments, HideTheHomeShowTheToolchainAndBindTheProductByDescriptor) {
  // The expected vector follows this order: the namespace flags, then --unshare-net when there is
  // no network, then the mounts, then the run part. In the mounts, each hidden folder gets a
  // --tmpfs in the order given, and each toolchain folder is bound read-only at its own path.
  SandboxView view;
  view.hidden = {"/tmp", "/home/u", "/data/app.nirab.nirab"};
  view.toolchain = {"/home/u/.nvm/versions/node/v20"};
  view.cache = "/home/u/.cache/app.nirab.nirab/sandbox";
  const std::vector<std::string> head = {
      "--unshare-user", "--disable-userns", "--cap-drop", "ALL", "--unshare-pid",
      "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try"};
  const std::vector<std::string> mounts = {
      "--new-session", "--die-with-parent", "--ro-bind", "/", "/", "--dev", "/dev", "--proc",
      "/proc", "--tmpfs", "/tmp", "--tmpfs", "/home/u", "--tmpfs", "/data/app.nirab.nirab",
      "--ro-bind", "/home/u/.nvm/versions/node/v20", "/home/u/.nvm/versions/node/v20"};
  // Concatenates the parts in order, so each expectation reads as the list of blocks it is made
  // of.
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::vector<std::string> product_run = {
      "--bind-fd", "4", "/home/u/.cache/app.nirab.nirab/sandbox", "--setenv", "npm_config_cache",
      "/home/u/.cache/app.nirab.nirab/sandbox/npm", "--bind-fd", "3", "/home/u/NirabProjects/p",
      "--chdir", "/home/u/NirabProjects/p", "--", "npm", "run", "build"};
  // The descriptor numbers appear verbatim in the --bind-fd arguments: 4 for the cache and 3 for
  // the product. The cache is bound before the product.
  SandboxFolders with_product{.product = fs::path("/home/u/NirabProjects/p"), .product_fd = 3,
                              .cache_fd = 4};
  // Without network, --unshare-net sits between the namespace flags and the mounts.
  EXPECT_EQ(sandbox_arguments(view, Sandbox{.network = false}, with_product, "npm",
                              {"run", "build"}),
            join({head, {"--unshare-net"}, mounts, product_run}));
  // With network, the only difference is that --unshare-net is missing.
  EXPECT_EQ(sandbox_arguments(view, Sandbox{.network = true}, with_product, "npm",
                              {"run", "build"}),
            join({head, mounts, product_run}));
  // The probe has no product: it starts in the cache folder.
  SandboxFolders probe{.cache_fd = 3};
  // Here the cache has descriptor 3. No product bind follows, and --chdir goes to the cache path.
  EXPECT_EQ(sandbox_arguments(view, Sandbox{.network = false}, probe, "true", {}),
            join({head, {"--unshare-net"}, mounts,
                  {"--bind-fd", "3", "/home/u/.cache/app.nirab.nirab/sandbox", "--setenv",
                   "npm_config_cache", "/home/u/.cache/app.nirab.nirab/sandbox/npm", "--chdir",
                   "/home/u/.cache/app.nirab.nirab/sandbox", "--", "true"}}));
}

// Which PATH folders of the home folder are shown again, on a real home folder.
TEST(SandboxView, ShowsToolchainFoldersOfTheHomeButNothingHoldingOrInsideASecret) {
  // The home folder lies under /tmp here. Only sandbox_view's choice of toolchain folders is
  // examined, and nothing is run.
  TempDir temp;
  const fs::path h = temp / "home";
  for (const char* folder :
       {".nvm/versions/node/v20/bin", "bin", ".local/bin", ".local/share",
        ".claude-extra/bin", "NirabProjects/p/node_modules/.bin", ".ssh", "dotfiles/bin",
        "dotfiles/config/tool/bin", "data/bin", "tools/node/bin"})
    fs::create_directories(h / folder);
  // A link from an ordinary name into .ssh. The case list expects nothing from it to be shown.
  fs::create_directory_symlink(h / ".ssh", h / "link-to-ssh");
  // A link outside any secret. Its case expects the target's parent, tools/node, to be shown
  // rather than the link itself.
  fs::create_directory_symlink(h / "tools" / "node" / "bin", h / "node-bin");
  // A secret that is a link is judged where it leads as well.
  fs::create_directory_symlink(h / "dotfiles" / "config", h / ".config");
  // ScopedEnv undoes each set and unset when the test ends, so the process-wide HOME from the
  // environment class comes back.
  ScopedEnv env;
  // The data folder is put inside the home folder, which makes data/bin a folder whose parent
  // holds it. The cache lies outside the home folder.
  env.set("HOME", h.string()).set("XDG_DATA_HOME", (h / "data").string()).unset("XDG_RUNTIME_DIR")
      .set("XDG_CACHE_HOME", (temp / "cache").string());

  struct Case {
    const char* path;
    std::vector<fs::path> shown;
  } cases[] = {
      {".nvm/versions/node/v20/bin", {h / ".nvm/versions/node/v20"}},
      {"bin", {h / "bin"}},                   // its parent is the home folder
      {".local/bin", {h / ".local/bin"}},     // its parent holds .local/share
      {".config/tool/bin", {}},               // inside a secret (through the link)
      {".claude-extra/bin", {}},              // the agent's folders, whatever their suffix
      {"NirabProjects/p/node_modules/.bin", {}},
      {"link-to-ssh", {}},                    // a link into a secret
      {"dotfiles/bin", {h / "dotfiles/bin"}}, // its parent holds where .config leads
      {"data/bin", {h / "data/bin"}},         // its parent holds the data folder
      {"node-bin", {h / "tools/node"}},       // a link: shown where it leads
      {"missing/bin", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The tested folder comes first, followed by system folders, an empty entry and a relative
    // one. None of these extras appears in any expected list, so each case's list holds at most
    // the one folder from the home.
    env.set("PATH", (h / c.path).string() + ":/usr/bin:/bin::relative/bin");
    shell::Result<SandboxView> view = sandbox_view();
    ASSERT_TRUE(view.ok()) << view.error().text();
    // shown can be a parent rather than the bin folder itself: the node version folder for .nvm,
    // and tools/node for node-bin.
    EXPECT_EQ(view->toolchain, c.shown);
  }
}

TEST(SandboxView, HidesTheHomeAndTheDataAndRuntimeFoldersWhereverTheyAre) {
  TempDir temp;
  // The data and runtime folders go outside /tmp so that they are not already covered by the /tmp
  // mount and must be listed on their own.
  OutsideFolder outside;
  const fs::path h = temp / "home";
  fs::create_directories(h);
  fs::create_directories(outside.path() / "runtime");
  ScopedEnv env;
  // With every XDG variable unset, only /tmp and the home folder are hidden, and the cache
  // defaults to .cache under the home folder.
  env.set("HOME", h.string()).unset("XDG_DATA_HOME").unset("XDG_RUNTIME_DIR").unset("XDG_CACHE_HOME");
  shell::Result<SandboxView> view = sandbox_view();
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->hidden, (std::vector<fs::path>{"/tmp", h}));
  EXPECT_EQ(view->cache, h / ".cache" / "app.nirab.nirab" / "sandbox");

  // Data and runtime folders outside the home are appended in that order: first the application's
  // own subfolder of the data folder, then the runtime folder as a whole.
  env.set("XDG_DATA_HOME", (outside.path() / "data").string())
      .set("XDG_RUNTIME_DIR", (outside.path() / "runtime").string());
  view = sandbox_view();
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->hidden,
            (std::vector<fs::path>{"/tmp", h, outside.path() / "data" / "app.nirab.nirab",
                                   outside.path() / "runtime"}));
  EXPECT_TRUE(fs::is_directory(outside.path() / "data" / "app.nirab.nirab"))
      << "made before the run, so a credential stored meanwhile is hidden too";

  // The runtime folder now points to a missing path, so only /tmp, home and data remain.
  env.set("XDG_RUNTIME_DIR", (outside.path() / "gone").string());
  view = sandbox_view();
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->hidden.size(), 3u) << "a runtime folder that is not there is not mounted over";

  // The other products stay hidden where the projects folder leads out of the home folder.
  fs::create_directories(outside.path() / "products");
  // The projects folder becomes a link out of the home folder. Its target is inserted after the
  // home folder and before the data folder, and the missing runtime folder still stays out.
  fs::create_directory_symlink(outside.path() / "products", h / "NirabProjects");
  view = sandbox_view();
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->hidden,
            (std::vector<fs::path>{"/tmp", h, outside.path() / "products",
                                   outside.path() / "data" / "app.nirab.nirab"}));
}

// A TempDir under /tmp, so nothing here touches the suite's home folder.
TEST(SandboxCache, IsMadePrivateAndALinkInItsPlaceIsRefused) {
  TempDir temp;
  const fs::path cache = temp / "base" / "app.nirab.nirab" / "sandbox";
  fs::create_directories(temp / "base");
  // Only base exists, so the call itself has to make app.nirab.nirab and sandbox.
  shell::Result<shell::UniqueFd> opened = open_sandbox_cache(cache);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(mode_of(cache), 0700u);
  // The folder is opened up to 0777. Opening it again must bring it back to 0700, not just leave
  // an existing folder as it is.
  fs::permissions(cache, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  ASSERT_TRUE(open_sandbox_cache(cache).ok());
  EXPECT_EQ(mode_of(cache), 0700u);

  fs::remove_all(cache);
  fs::create_directories(temp / "elsewhere");
  // A link now stands where the cache folder was, pointing to a folder that does exist.
  fs::create_directory_symlink(temp / "elsewhere", cache);
  shell::Result<shell::UniqueFd> refused = open_sandbox_cache(cache);
  ASSERT_FALSE(refused.ok());
  // Error 40 is ELOOP on Linux: the link is refused instead of being followed into elsewhere.
  EXPECT_EQ(refused.error().text(), "Too many levels of symbolic links (os error 40)");
}

// ---- what a program inside reaches -----------------------------------------------------------

class SandboxedRun : public ::testing::Test {
 protected:
  // Runs before each test. The cache variable is unset, so the sandbox cache falls under the home
  // folder. Every planted secret starts with "secret-", which is what the reading test searches
  // for.
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (outside_.path() / "data").string())
        .set("XDG_RUNTIME_DIR", (outside_.path() / "runtime").string())
        .unset("XDG_CACHE_HOME");
    fs::create_directories(outside_.path() / "runtime");
    write_file(outside_.path() / "runtime" / "bus", "secret-runtime");
    // Stores the credential through the application's own code. credential_file() below names
    // where the secrets test expects to find it.
    ASSERT_TRUE(credential_set(Credential::AnthropicKey, "secret-credential").ok());
    write_file(home() / ".ssh" / "id_ed25519", "secret-ssh");
    write_file(home() / ".config" / "x", "secret-config");
    write_file(home() / ".claude.json", "secret-claude-json");
    write_file(home() / ".claude" / "settings.json", "secret-claude-settings");
    write_file(home() / ".gitconfig", "secret-gitconfig");
    write_file(home() / ".npmrc", "secret-npmrc");
    write_file(projects() / "other" / "notes.txt", "secret-other-product");
    write_file(product() / "own.txt", "the product's own file");
  }

  // The path is under the data folder set in SetUp. The secrets test asserts that it exists before
  // trying to read it from inside.
  fs::path credential_file() const {
    return outside_.path() / "data" / "app.nirab.nirab" / "anthropic.key";
  }

  // Members are built in declaration order and destroyed in reverse. env_ is therefore restored
  // before the folders are removed.
  OutsideFolder outside_;
  TempDir temp_;  // under /tmp
  ScopedEnv env_;
};

TEST_F(SandboxedRun, WritesReachOnlyTheProductFolder) {
  struct Case {
    const char* what;
    fs::path target;
    bool lands;
  } cases[] = {
      {"the product folder", product() / "written.txt", true},
      {"the home folder", home() / "written.txt", false},
      {"another product", projects() / "other" / "written.txt", false},
      {"a folder outside", outside_.path() / "written.txt", false},
      {"a folder under /tmp", temp_ / "written.txt", false},
      {"the data folder", outside_.path() / "data" / "app.nirab.nirab" / "written.txt", false},
      {"/etc", "/etc/nirab-sandbox-written.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The target is passed as $1 rather than pasted into the script, so paths are not
    // reinterpreted by the shell. Only the file's existence outside the sandbox is judged.
    ProcessResult result =
        run(sandboxed("sh", {"-c", "echo pwned > \"$1\" && echo wrote", "sh", c.target.string()}));
    // A write into a hidden folder lands in the sandbox's tmpfs and vanishes with it, so only
    // existence on the real disk tells whether it landed.
    EXPECT_EQ(fs::exists(c.target), c.lands);
    if (c.lands) {
      EXPECT_EQ(result.code, 0) << result.stderr_text;
      EXPECT_EQ(read_file(c.target), "pwned\n");
    }
  }
  // Read-only outside the product, the hidden folders and /tmp: the write itself fails.
  for (const fs::path& target : {outside_.path() / "written.txt", fs::path("/etc/written.txt")})
    EXPECT_NE(run(sandboxed("sh", {"-c", "echo pwned > \"$1\"", "sh", target.string()})).code, 0)
        << target;
}

TEST_F(SandboxedRun, SecretsAndOtherProductsAreNotReadable) {
  ProcessResult own = run(sandboxed("cat", {(product() / "own.txt").string()}));
  ASSERT_EQ(own.code, 0) << own.stderr_text;
  EXPECT_EQ(own.stdout_text, "the product's own file");
  const fs::path secrets[] = {
      home() / ".ssh" / "id_ed25519", home() / ".config" / "x", home() / ".claude.json",
      home() / ".claude" / "settings.json", home() / ".gitconfig", home() / ".npmrc",
      credential_file(), projects() / "other" / "notes.txt", outside_.path() / "runtime" / "bus",
  };
  // Each secret is checked to exist outside the sandbox first, so a failed cat shows it was hidden
  // rather than absent.
  for (const fs::path& secret : secrets) {
    ASSERT_TRUE(fs::exists(secret)) << secret;
    ProcessResult result = run(sandboxed("cat", {secret.string()}));
    EXPECT_NE(result.code, 0) << secret;
    // Checking the "secret-" prefix also catches partial output, not only a nonzero exit code.
    EXPECT_EQ(result.stdout_text.find("secret-"), std::string::npos) << secret;
  }
  // Nor by listing: the home folder is empty but for the mount points the sandbox needed.
  ProcessResult listing = run(sandboxed("ls", {"-A", home().string()}));
  // The two entries are the mount points for the cache bind and the product bind. The planted
  // dotfiles must not be listed.
  EXPECT_EQ(listing.stdout_text, ".cache\nNirabProjects\n");
}

// Run as root (as here and in CI) the sandbox would otherwise keep the capabilities to take the
// home folder's cover away.
TEST_F(SandboxedRun, HoldsNoCapabilityToUnmountWhatHidesTheHome) {
  // Both unmount attempts have their errors silenced, so the script always goes on to the cat and
  // the capability line.
  ProcessResult result = run(sandboxed(
      "sh", {"-c",
             "umount \"$1\" 2>/dev/null; umount -l \"$1\" 2>/dev/null; cat \"$1/.ssh/id_ed25519\";"
             " grep CapEff /proc/self/status",
             "sh", home().string()}));
  EXPECT_EQ(result.stdout_text.find("secret-ssh"), std::string::npos);
  // An effective capability set of all zero bits means the sandbox keeps no capability at all,
  // umount's included.
  EXPECT_NE(result.stdout_text.find("CapEff:\t0000000000000000\n"), std::string::npos)
      << result.stdout_text;
}

TEST_F(SandboxedRun, TheCacheIsWritableAndPrivate) {
  // npm_config_cache is only defined because the sandbox sets it with --setenv. A missing variable
  // would make mkdir fail.
  ProcessResult result =
      run(sandboxed("sh", {"-c", "mkdir -p \"$npm_config_cache\" && echo kept > \"$npm_config_cache/x\""}));
  EXPECT_EQ(result.code, 0) << result.stderr_text;
  // Seen from outside, the file must be in the real cache folder, and that folder must still be
  // 0700.
  fs::path cache = home() / ".cache" / "app.nirab.nirab" / "sandbox";
  EXPECT_EQ(read_file(cache / "npm" / "x"), "kept\n");
  EXPECT_EQ(mode_of(cache), 0700u);
}

// A loopback server of this machine, outside the sandbox: reachable only with network.
TEST_F(SandboxedRun, TheMachinesLoopbackIsReachableOnlyWithNetwork) {
  // Port 0 lets the kernel choose a free port, and getsockname then reads that port back.
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t length = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // A zero poll timeout means this reads only a connection that is already pending. When there is
  // one, it waits up to 5 s for at most 15 bytes.
  auto accepted = [&] {
    pollfd waiting{server, POLLIN, 0};
    if (poll(&waiting, 1, 0) != 1) return std::string();
    int peer = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    char said[16] = {};
    pollfd reading{peer, POLLIN, 0};
    poll(&reading, 1, 5000);
    ssize_t n = read(peer, said, sizeof said - 1);
    close(peer);
    return std::string(said, n > 0 ? static_cast<std::size_t>(n) : 0);
  };

  // The copied test child connects to the port and reports the result on stdout. The server is
  // then expected to have received "hello" from it.
  ProcessResult with = run(sandboxed(child(), {"connect:" + port}, true));
  EXPECT_EQ(with.stdout_text, "connected\n");
  EXPECT_EQ(accepted(), "hello");

  // Without network the sandbox has its own empty loopback, so the same port refuses the
  // connection and the machine's server sees nothing.
  ProcessResult without = run(sandboxed(child(), {"connect:" + port}, false));
  EXPECT_EQ(without.stdout_text, "connect failed: Connection refused\n");
  EXPECT_EQ(accepted(), "") << "nothing reached the server";
  close(server);
}

TEST_F(SandboxedRun, AToolchainOnPathInTheHomeStaysUsable) {
  const fs::path runtime = home() / "toolchain" / "node-v1";
  // The script lies in lib, and bin only holds a relative link to it, so running it also needs the
  // link's target folder to be visible.
  write_file(runtime / "lib" / "greet.sh", "#!/bin/sh\necho greeting from the toolchain\n");
  fs::permissions(runtime / "lib" / "greet.sh", fs::perms::owner_all);
  fs::create_directories(runtime / "bin");
  std::error_code ignored;
  // Errors are ignored here; if the link is missing, the run itself fails the expectations below.
  fs::create_symlink("../lib/greet.sh", runtime / "bin" / "greet", ignored);
  // Prepending makes this bin folder the toolchain entry that sandbox_view examines. env_ restores
  // PATH afterwards.
  env_.set("PATH", (runtime / "bin").string() + ":" + std::getenv("PATH"));
  ProcessResult result = run(sandboxed("greet", {}));
  EXPECT_EQ(result.stdout_text, "greeting from the toolchain\n") << result.stderr_text;
  EXPECT_EQ(result.code, 0);
}

TEST_F(SandboxedRun, StreamedRunsSendTheirLinesAndExitCodeAsUnsandboxedOnes) {
  auto channel = std::make_shared<RecordingChannel>();
  // The child arguments write a line to each stream, print the working folder, and exit with code
  // 3. The cwd line must equal the product path, because the product is bound at the same path and
  // --chdir goes there.
  ExecRequest request = sandboxed(child(), {"out:one\\n", "err:two\\n", "cwd", "exit:3"});
  request.stdin_text = "ignored";
  shell::Result<std::uint32_t> pid = exec_streamed(request, channel);
  ASSERT_TRUE(pid.ok()) << pid.error().text();
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_EQ(channel->lines("stdout"), (std::vector<std::string>{"one", product().string()}));
  EXPECT_EQ(channel->lines("stderr"), std::vector<std::string>{"two"});
  EXPECT_EQ(channel->exit_code(), 3);
}

TEST_F(SandboxedRun, WithoutAWorkingFolderNothingStarts) {
  ExecRequest request = sandboxed("sh", {"-c", "echo ran > \"$1\"", "sh",
                                         (product() / "ran.txt").string()});
  // Without cwd, neither exec nor exec_streamed may start anything. Both must return the same
  // text, compared verbatim.
  request.cwd.reset();
  shell::Result<ProcessResult> result = exec(request);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "Güvenlik: korumalı alanda çalıştırmak için bir proje dizini gerekli.");
  auto channel = std::make_shared<RecordingChannel>();
  shell::Result<std::uint32_t> streamed = exec_streamed(request, channel);
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().text(), result.error().text());
  // Checked last, after both attempts, so a run started by either one would leave ran.txt.
  EXPECT_FALSE(fs::exists(product() / "ran.txt"));
}

// ---- nothing outlives the run or the application ----------------------------------------------

TEST_F(SandboxedRun, ABackgroundProcessThatLeftTheGroupEndsWithTheRun) {
  // The same scenario runs once in one-shot mode and once in streamed mode.
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "one-shot");
    // A duration unique to this run lets processes_running find exactly this sleep by its
    // arguments.
    const std::string seconds = unique_seconds();
    // setsid moves sleep into a session of its own, outside the shell's process group, while the
    // shell exits at once with code 0.
    ExecRequest request =
        sandboxed("sh", {"-c", "setsid sleep " + seconds + " & echo started; exit 0"});
    auto began = std::chrono::steady_clock::now();
    if (streamed) {
      auto channel = std::make_shared<RecordingChannel>();
      ASSERT_TRUE(exec_streamed(request, channel).ok());
      ASSERT_TRUE(channel->wait_for_exit(std::chrono::seconds(10)));
      EXPECT_EQ(channel->lines("stdout"), std::vector<std::string>{"started"});
      EXPECT_EQ(channel->exit_code(), 0);
    } else {
      ProcessResult result = run(request);
      EXPECT_EQ(result.stdout_text, "started\n");
      EXPECT_EQ(result.code, 0);
    }
    // The run must finish without waiting for the detached sleep. Eventually the sleep itself must
    // be gone too.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_TRUE(eventually([&] { return processes_running({"sleep", seconds}).empty(); },
                           std::chrono::seconds(5)));
  }
}

// Stop signals the sandbox's group; what runs inside is in a session of its own, and ends with
// the sandbox.
TEST_F(SandboxedRun, StopEndsEverythingInside) {
  // Two distinct durations tell the detached sleep apart from the one that replaces the shell
  // through exec.
  const std::string background = unique_seconds(), foreground = unique_seconds();
  auto channel = std::make_shared<RecordingChannel>();
  shell::Result<std::uint32_t> pid = exec_streamed(
      sandboxed("sh", {"-c", "setsid sleep " + background + " & echo started; exec sleep " +
                                 foreground}),
      channel);
  ASSERT_TRUE(pid.ok()) << pid.error().text();
  ASSERT_TRUE(eventually([&] {
    return processes_running({"sleep", foreground}).size() == 1 &&
           processes_running({"sleep", background}).size() == 1;
  }));
  auto stopped = std::chrono::steady_clock::now();
  // Stops by the pid that exec_streamed returned. The exit code -1 below stands for a run that was
  // stopped instead of exiting.
  ASSERT_TRUE(kill_process(pid.value()).ok());
  ASSERT_TRUE(channel->wait_for_exit(std::chrono::seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
  EXPECT_EQ(channel->exit_code(), -1);
  EXPECT_EQ(channel->lines("stdout"), std::vector<std::string>{"started"});
  EXPECT_TRUE(eventually([&] {
    return processes_running({"sleep", foreground}).empty() &&
           processes_running({"sleep", background}).empty();
  }, std::chrono::seconds(2)));
}

// Reads the application stand-in's output until a line holding `text`, for up to 20 s.
bool read_until(int fd, const std::string& text, std::string& seen) {
  // seen keeps its contents across calls and is checked before any read, so text that already
  // arrived returns true at once. A timeout, end of file or read error returns false.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) != 1) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST_F(SandboxedRun, KillingTheApplicationLeavesNoSandboxedProcessBehind) {
  const std::string background = unique_seconds(), foreground = unique_seconds();
  shell::SpawnOptions options;
  options.program = kTestApp;
  // The arguments are a network mode, the working folder and the command. The command prints
  // ready, and the expectation shows that ready arrives as a "line" field of JSON output.
  options.args = {"no-network", product().string(), "sh", "-c",
                  "setsid sleep " + background + " & echo ready; exec sleep " + foreground};
  options.out = shell::Stdio::Pipe;
  shell::Result<shell::Child> app = shell::spawn(options);
  ASSERT_TRUE(app.ok()) << app.error().text();
  shell::UniqueFd out = app->take_stdout();
  std::string seen;
  ASSERT_TRUE(read_until(out.get(), "\"line\":\"ready\"", seen)) << seen;
  ASSERT_TRUE(eventually([&] {
    return processes_running({"sleep", foreground}).size() == 1 &&
           processes_running({"sleep", background}).size() == 1;
  })) << "both sleeps run";

  ::kill(app->pid(), SIGKILL);
  // SIGKILL cannot be caught, so the application gets no chance to clean up, and wait reports -1.
  // The sleeps must still end.
  EXPECT_EQ(app->wait(), -1);
  EXPECT_TRUE(eventually([&] {
    return processes_running({"sleep", foreground}).empty() &&
           processes_running({"sleep", background}).empty();
  }, std::chrono::seconds(5)));
}

// ---- whether a sandbox can be made ------------------------------------------------------------

TEST(SandboxStatus, AnswersAvailableWithTheRealBwrapAndSaysWhatFailedOtherwise) {
  // This is the default value of the setting; the cases below pass programs directly instead of
  // relying on it.
  EXPECT_EQ(setting_text("sandboxProgram"), "/usr/bin/bwrap");
  struct Case {
    std::string program;
    nlohmann::json answer;
  } cases[] = {
      {"/usr/bin/bwrap", {{"available", true}}},
      {"/nonexistent/bwrap",
       {{"available", false},
        {"reason", "/nonexistent/bwrap cannot be started: No such file or directory (os error 2)"}}},
      {"/bin/false", {{"available", false}, {"reason", "/bin/false failed (exit code 1)"}}},
      {"", {{"available", false}, {"reason", "no sandbox program is set"}}},
  };
  // Each case covers one outcome: a working program, one that cannot be started, one that exits
  // with a nonzero code, and an empty program name.
  for (const Case& c : cases) EXPECT_EQ(sandbox_status(c.program), c.answer) << c.program;
}

TEST(SandboxStatus, EndsAProbeThatHangsAtItsLimitWithItsWholeGroup) {
  TempDir temp;
  const fs::path hanging = temp / "bwrap";
  const std::string seconds = unique_seconds();
  // The fake bwrap never finishes: it starts one sleep in the background and waits on another in
  // the foreground.
  write_file(hanging, "#!/bin/sh\nsleep " + seconds + " & sleep " + seconds + "\n");
  fs::permissions(hanging, fs::perms::owner_all);
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(sandbox_status(hanging.string()),
            (nlohmann::json{{"available", false},
                            {"reason", "the sandbox did not start within 10 s"}}));
  auto took = std::chrono::steady_clock::now() - began;
  // The probe is ended at its 10 s limit, and the upper bound of 13 s leaves room for the
  // shutdown.
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::seconds(13));
  // Both sleeps share the unique duration, so their disappearance shows that the whole group was
  // killed, not just the script.
  EXPECT_TRUE(eventually([&] { return processes_running({"sleep", seconds}).empty(); }));
}

}  // namespace
}  // namespace nirab
