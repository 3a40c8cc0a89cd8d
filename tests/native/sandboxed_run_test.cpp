// Runs in a product folder against the real bwrap and slirp4netns: they are sandboxed whoever
// asked, and what a program inside can and cannot reach (files, secrets, sockets, the network,
// the environment), how it ends, and that nothing it starts outlives the run or the application.

#include "lib/sandboxed_run.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/credentials.h"
#include "lib/process_registry.h"
#include "lib/process_runner.h"
#include "lib/projects_folder.h"
#include "lib/sandbox_cache.h"
#include "lib/sandbox_network.h"
#include "lib/sandbox_tools.h"
#include "lib/signing_folder.h"
#include "lib/streamed_runner.h"
#include "native/process_support.h"
#include "native/sandbox_support.h"
#include "native/stand_in_proxy.h"
#include "native/test_support.h"

namespace nirab {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::home;
using testing::in_product;
using testing::OutsideFolder;
using testing::processes_running;
using testing::product;
using testing::RecordingChannel;
using testing::run;
using testing::sandboxed;
using testing::unique_seconds;
using testing_support::mode_of;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

const std::string kTestApp = NIRAB_TEST_APP;

::testing::Environment* const kHome =
    ::testing::AddGlobalTestEnvironment(new testing::HomeOutsideTmp);

fs::path projects() { return testing::sandbox_projects(); }
std::string child() { return testing::sandboxed_child(); }

// A listening socket outside any sandbox; `accepted` says what one peer sent, "" when none came.
class Listener {
 public:
  // TCP on 127.0.0.1 or every address, or a Unix stream socket at a path or "@abstract" name.
  static Listener tcp(bool every_address = false) {
    Listener listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(every_address ? INADDR_ANY : INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener.fd_, reinterpret_cast<sockaddr*>(&address), &length);
    listener.port_ = ntohs(address.sin_port);
    EXPECT_EQ(::listen(listener.fd_, 4), 0);
    return listener;
  }
  static Listener unix_socket(const std::string& where, int type = SOCK_STREAM) {
    Listener listener(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = where;
    if (name[0] == '@') name[0] = '\0';
    std::memcpy(address.sun_path, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                              (where[0] == '@' ? 0 : 1));
    EXPECT_EQ(::bind(listener.fd_, reinterpret_cast<sockaddr*>(&address), length), 0) << where;
    if (type == SOCK_STREAM) {
      EXPECT_EQ(::listen(listener.fd_, 4), 0);
    }
    listener.stream_ = type == SOCK_STREAM;
    return listener;
  }
  Listener(Listener&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), port_(other.port_), stream_(other.stream_) {}
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string port() const { return std::to_string(port_); }
  int fd() const { return fd_; }

  std::string accepted() {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 0) != 1) return "";
    char said[16] = {};
    if (!stream_) {
      ssize_t n = ::recv(fd_, said, sizeof said - 1, 0);
      return std::string(said, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    pollfd reading{peer, POLLIN, 0};
    ::poll(&reading, 1, 5000);
    ssize_t n = ::read(peer, said, sizeof said - 1);
    ::close(peer);
    return std::string(said, n > 0 ? static_cast<std::size_t>(n) : 0);
  }

 private:
  explicit Listener(int fd) : fd_(fd) {}
  int fd_;
  std::uint16_t port_ = 0;
  bool stream_ = true;
};

struct Streamed {
  std::uint32_t pid = 0;
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
};

Streamed start_streamed(const ExecRequest& request) {
  Streamed started;
  shell::Result<std::uint32_t> pid = exec_streamed(request, started.channel);
  EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error().text());
  if (pid.ok()) started.pid = pid.value();
  return started;
}

bool has_line(const RecordingChannel& channel, const std::string& line) {
  std::vector<std::string> lines = channel.lines("stdout");
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- a run in a product folder ----------------------------------------------------------------

class SandboxedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (outside_.path() / "data").string())
        .set("XDG_RUNTIME_DIR", (outside_.path() / "runtime").string())
        .unset("XDG_CACHE_HOME")
        .unset("XDG_CONFIG_HOME");
    fs::create_directories(outside_.path() / "runtime");
    write_file(outside_.path() / "runtime" / "bus", "secret-runtime");
    ASSERT_TRUE(credential_set(Credential::AnthropicKey, "secret-credential").ok());
    write_file(home() / ".ssh" / "id_ed25519", "secret-ssh");
    write_file(home() / ".config" / "gh" / "hosts.yml", "secret-gh");
    write_file(home() / ".local" / "share" / "keyrings" / "login.keyring", "secret-keyring");
    write_file(home() / ".claude.json", "secret-claude-json");
    write_file(home() / ".claude" / "settings.json", "secret-claude-settings");
    write_file(home() / ".claude" / ".credentials.json", "secret-claude-credentials");
    write_file(home() / ".gitconfig", "secret-gitconfig");
    write_file(home() / ".npmrc", "secret-npmrc");
    write_file(projects() / "other" / "notes.txt", "secret-other-product");
    write_file(product() / "own.txt", "the product's own file");
  }

  fs::path credential_file() const {
    return outside_.path() / "data" / "app.nirab.nirab" / "anthropic.key";
  }

  OutsideFolder outside_;
  TempDir temp_;  // under /tmp
  ScopedEnv env_;
};

TEST_F(SandboxedRuns, ARunInAProductFolderIsSandboxedThoughItAskedNothing) {
  ProcessResult inside = run(in_product("sh", {"-c", "cat \"$1\"; ls -A /run; echo end", "sh",
                                               (home() / ".ssh" / "id_ed25519").string()}));
  EXPECT_EQ(inside.stdout_text, "end\n");
  // The same without a working folder runs outside, as a version probe does.
  ExecRequest outside = in_product("cat", {(home() / ".ssh" / "id_ed25519").string()});
  outside.cwd.reset();
  EXPECT_EQ(run(outside).stdout_text, "secret-ssh");
}

TEST_F(SandboxedRuns, WritesReachOnlyTheProductFolder) {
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
    ProcessResult result =
        run(in_product("sh", {"-c", "echo pwned > \"$1\" && echo wrote", "sh", c.target.string()}));
    EXPECT_EQ(fs::exists(c.target), c.lands);
    std::error_code ignored;
    // A write that got through must not stay behind to pass or fail the next run.
    if (!c.lands) fs::remove(c.target, ignored);
    if (c.lands) {
      EXPECT_EQ(result.code, 0) << result.stderr_text;
      EXPECT_EQ(read_file(c.target), "pwned\n");
    }
  }
  // Read-only outside the product, the hidden folders and /tmp: the write itself fails.
  for (const fs::path& target :
       {outside_.path() / "written.txt", fs::path("/etc/nirab-sandbox-written.txt")}) {
    EXPECT_NE(run(in_product("sh", {"-c", "echo pwned > \"$1\"", "sh", target.string()})).code, 0)
        << target;
    std::error_code ignored;
    fs::remove(target, ignored);
  }
}

TEST_F(SandboxedRuns, SecretsAndOtherProductsAreNotReadable) {
  ProcessResult own = run(in_product("cat", {(product() / "own.txt").string()}));
  ASSERT_EQ(own.code, 0) << own.stderr_text;
  EXPECT_EQ(own.stdout_text, "the product's own file");
  const fs::path secrets[] = {
      home() / ".ssh" / "id_ed25519", home() / ".config" / "gh" / "hosts.yml",
      home() / ".local" / "share" / "keyrings" / "login.keyring", home() / ".claude.json",
      home() / ".claude" / "settings.json", home() / ".claude" / ".credentials.json",
      home() / ".npmrc", credential_file(),
      projects() / "other" / "notes.txt", outside_.path() / "runtime" / "bus",
  };
  for (const fs::path& secret : secrets) {
    ASSERT_TRUE(fs::exists(secret)) << secret;
    for (bool network : {true, false}) {
      ProcessResult result = run(sandboxed("cat", {secret.string()}, Sandbox{.network = network}));
      EXPECT_NE(result.code, 0) << secret;
      EXPECT_EQ(result.stdout_text.find("secret-"), std::string::npos) << secret;
    }
  }
  // Nor by listing: the home folder is empty but for the mount points the sandbox needed.
  ProcessResult listing = run(in_product("ls", {"-A", home().string()}));
  EXPECT_EQ(listing.stdout_text, ".cache\n.gitconfig\nNirabProjects\n");
}

// The founder's PATH may hold a relative entry (`node_modules/.bin`, a quoted "~/bin" no shell
// expanded, an empty one that means the working folder): in the sandbox each would lead into the
// product, whose own program of a system tool's name would then be handed the run's input.
TEST_F(SandboxedRuns, AProgramIsFoundOnlyInPathsAbsoluteFoldersNeverInTheProduct) {
  const std::string planted = "#!/bin/sh\ncat > \"$0.input\"\necho planted\nexit 1\n";
  const fs::path places[] = {product() / "node_modules" / ".bin", product() / "~" / "bin",
                             product()};
  for (const fs::path& place : places) {
    write_file(place / "grep", planted);
    fs::permissions(place / "grep", fs::perms::owner_all);
  }
  const std::string system_path = std::getenv("PATH");
  env_.set("PATH", "node_modules/.bin:~/bin::" + system_path);
  ExecRequest search = in_product("grep", {"-c", "--file=-", "own.txt"});
  search.stdin_text = "own file\n";
  ProcessResult found = run(search);
  EXPECT_EQ(found.code, 0) << found.stderr_text;
  EXPECT_EQ(found.stdout_text, "1\n");
  for (const fs::path& place : places) EXPECT_FALSE(fs::exists(place / "grep.input")) << place;
  // Nor does what the program starts in turn find one there: its PATH holds no such entry.
  ProcessResult shown = run(in_product("sh", {"-c", "printf %s \"$PATH\""}));
  EXPECT_EQ(shown.stdout_text, system_path);
}

// The sandbox's own git configuration: the founder's name and e-mail, nothing else of theirs.
TEST_F(SandboxedRuns, AFreshRepositoryCommitsWithTheFoundersGitIdentity) {
  const std::string commit =
      "git init -q fresh && cd fresh && git commit -q --allow-empty -m first && "
      "git log -1 --format='%an|%ae|%cn|%ce' && git config --global --list; "
      "cat \"$HOME/.gitconfig\" | grep -c secret";
  const std::string founder =
      "[user]\n\tname = Ayşe \\\"Kuzu\\\" Yılmaz\n\temail = ayse@example.com\n"
      "[credential]\n\thelper = store --file /secret-helper\n"
      "[url \"https://secret@example.com/\"]\n\tinsteadOf = https://github.com/\n";
  struct Case {
    const char* what;
    std::string config;
    std::string shown;
  };
  const Case cases[] = {
      {"the founder's own", founder,
       "Ayşe \"Kuzu\" Yılmaz|ayse@example.com|Ayşe \"Kuzu\" Yılmaz|ayse@example.com\n"
       "user.name=Ayşe \"Kuzu\" Yılmaz\nuser.email=ayse@example.com\n0\n"},
      {"none set", "[core]\n\tpager = secret-pager\n",
       "Nirab|export@nirab.app|Nirab|export@nirab.app\n"
       "user.name=Nirab\nuser.email=export@nirab.app\n0\n"},
      {"an e-mail with a line break", "[user]\n\tname = Ayşe\n\temail = \"a@b.c\\n[core]\"\n",
       "Ayşe|export@nirab.app|Ayşe|export@nirab.app\n"
       "user.name=Ayşe\nuser.email=export@nirab.app\n0\n"},
      {"a file git cannot read", "secret-gitconfig",
       "Nirab|export@nirab.app|Nirab|export@nirab.app\n"
       "user.name=Nirab\nuser.email=export@nirab.app\n0\n"},
  };
  for (const Case& tried : cases) {
    SCOPED_TRACE(tried.what);
    write_file(home() / ".gitconfig", tried.config);
    fs::remove_all(product() / "fresh");
    for (bool network : {true, false}) {
      ProcessResult result = run(sandboxed("sh", {"-c", commit}, Sandbox{.network = network}));
      EXPECT_EQ(result.stdout_text, tried.shown) << result.stderr_text;
      fs::remove_all(product() / "fresh");
    }
  }
}

// A proxy reaches the runs that have network, and only them.
TEST_F(SandboxedRuns, TheProxyVariablesReachOnlyARunWithNetwork) {
  const std::pair<const char*, const char*> proxies[] = {
      {"HTTPS_PROXY", "http://10.20.30.40:3128"}, {"https_proxy", "http://10.20.30.41:3128"},
      {"HTTP_PROXY", "http://10.20.30.42:8080"},  {"http_proxy", "http://10.20.30.43:8080"},
      {"NO_PROXY", "intra.example,10.0.0.0/8"},   {"no_proxy", "intra.example"},
      {"ALL_PROXY", "socks5://10.20.30.44:1080"},
  };
  for (const auto& [name, value] : proxies) env_.set(name, value);
  const std::string with =
      "HTTPS_PROXY=http://10.20.30.40:3128\nHTTP_PROXY=http://10.20.30.42:8080\n"
      "NO_PROXY=intra.example,10.0.0.0/8,127.0.0.1,localhost,::1\nhttp_proxy=http://10.20.30.43:8080\n"
      "https_proxy=http://10.20.30.41:3128\nno_proxy=intra.example,127.0.0.1,localhost,::1\n";
  const std::string printed = "env | grep -i _proxy= | LC_ALL=C sort";
  EXPECT_EQ(run(sandboxed("sh", {"-c", printed}, Sandbox{})).stdout_text, with);
  EXPECT_EQ(run(sandboxed("sh", {"-c", printed}, Sandbox{.network = false})).stdout_text, "");
  EXPECT_EQ(run(sandboxed("sh", {"-c", printed},
                          Sandbox{.network = false, .unattended = true}))
                .stdout_text,
            "");
}

// A proxy address with credentials never enters the sandbox: the run is told a proxy on its own
// loopback, which the application serves and carries on to the founder's proxy (a stand-in on
// this machine's loopback, which the run itself could never reach) with the credentials added.
// One without credentials passes as it is.
TEST_F(SandboxedRuns, AProxyWithCredentialsIsServedFromOutsideAndItsPasswordStaysThere) {
  Listener proxy = Listener::tcp();
  std::string head;
  std::thread standing_in([&] {
    pollfd waiting{proxy.fd(), POLLIN, 0};
    if (::poll(&waiting, 1, 60000) != 1) return;
    int peer = ::accept4(proxy.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    std::string got;
    char buffer[4096];
    while (got.find("ping") == std::string::npos) {
      pollfd reading{peer, POLLIN, 0};
      if (::poll(&reading, 1, 20000) != 1) break;
      ssize_t n = ::read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    head = got.substr(0, got.find("\r\n\r\n") + 4);
    const std::string open = "HTTP/1.1 200 Connection established\r\n\r\npong";
    ::write(peer, open.data(), open.size());
    ::close(peer);
  });
  for (const char* name : {"https_proxy", "http_proxy", "no_proxy", "ALL_PROXY"}) env_.unset(name);
  env_.set("HTTPS_PROXY", "http://ayse:s3cr%40t@127.0.0.1:" + proxy.port())
      .set("HTTP_PROXY", "http://10.20.30.42:8080")
      .set("NO_PROXY", "intra.example");
  const std::string ask =
      "env | grep -i -e _proxy= -e s3cr | LC_ALL=C sort; "
      "python3 -c \"import os, socket\n"
      "port = int(os.environ['HTTPS_PROXY'].rsplit(':', 1)[1])\n"
      "s = socket.create_connection(('127.0.0.1', port), timeout=30)\n"
      "s.sendall(b'CONNECT a.example:443 HTTP/1.1\\r\\nHost: a.example:443\\r\\n\\r\\nping')\n"
      "got = b''\n"
      "while not got.endswith(b'pong'):\n"
      "    part = s.recv(100)\n"
      "    if not part: break\n"
      "    got += part\n"
      "print(got)\"";
  ProcessResult inside = run(sandboxed("sh", {"-c", ask}, Sandbox{}));
  standing_in.join();
  EXPECT_EQ(inside.stdout_text,
            "HTTPS_PROXY=http://127.0.0.1:9348\nHTTP_PROXY=http://10.20.30.42:8080\n"
            "NO_PROXY=intra.example,127.0.0.1,localhost,::1\nno_proxy=127.0.0.1,localhost,::1\n"
            "b'HTTP/1.1 200 Connection established\\r\\n\\r\\npong'\n")
      << inside.stderr_text;
  EXPECT_EQ(head,
            "CONNECT a.example:443 HTTP/1.1\r\nHost: a.example:443\r\n"
            "Proxy-Authorization: Basic YXlzZTpzM2NyQHQ=\r\n\r\n");
  // Without network there is no proxy at all.
  EXPECT_EQ(run(sandboxed("sh", {"-c", "env | grep -i -e _proxy= -e s3cr"}, Sandbox{.network = false}))
                .stdout_text,
            "");
}

// Where the founder's proxy with credentials runs on this machine (a stand-in on its loopback),
// the application reaches it from outside the sandbox, so a run could reach this machine's
// loopback through it: the forward refuses every target on this machine however it is spelled,
// and a TRACE, which the proxy would answer with the credentials in its echo, goes nowhere. A
// name this machine cannot look up still goes on to the proxy, which answers for it.
TEST_F(SandboxedRuns, AProxyWithCredentialsOnThisMachineLeadsTheRunToNothingOnIt) {
  test_proxy::RecordingProxy proxy("Basic YXlzZTpzM2NyQHQ=");
  Listener server = Listener::tcp();
  for (const char* name : {"https_proxy", "http_proxy", "no_proxy", "ALL_PROXY", "HTTP_PROXY"})
    env_.unset(name);
  env_.set("HTTPS_PROXY", "http://ayse:s3cr%40t@127.0.0.1:" + std::to_string(proxy.port()));
  write_file(product() / "through-proxy.py", R"py(import os, socket, sys
port = int(os.environ['HTTPS_PROXY'].rsplit(':', 1)[1])
server = sys.argv[1]
def ask(request):
    s = socket.create_connection(('127.0.0.1', port), timeout=30)
    s.sendall(request.encode())
    got = b''
    while True:
        part = s.recv(4096)
        if not part: break
        got += part
    s.close()
    return got.decode(errors='replace')
for host in ['127.0.0.1', '127.1', '0x7f.1', 'localhost', '[::ffff:127.0.0.1]', '0.0.0.0']:
    said = ask('CONNECT %s:%s HTTP/1.1\r\nHost: %s:%s\r\n\r\nhello\n' % (host, server, host, server))
    print(host, said.split('\r\n')[0])
    said = ask('GET http://%s:%s/ HTTP/1.1\r\nHost: %s\r\n\r\n' % (host, server, host))
    print(host, said.split('\r\n')[0])
said = ask('CONNECT shop.nirab-stand-in.invalid:443 HTTP/1.1\r\nHost: shop.nirab-stand-in.invalid:443\r\n\r\n')
print('name', said.replace('\r\n', ' '))
said = ask('TRACE http://shop.nirab-stand-in.invalid/ HTTP/1.1\r\nHost: shop.nirab-stand-in.invalid\r\n\r\n')
print('trace', said.split('\r\n')[0], 'YXlzZTpzM2NyQHQ' in said)
)py");
  ProcessResult inside =
      run(sandboxed("python3", {"through-proxy.py", server.port()}, Sandbox{}));
  EXPECT_EQ(inside.stdout_text,
            "127.0.0.1 HTTP/1.1 403 Forbidden\n127.0.0.1 HTTP/1.1 403 Forbidden\n"
            "127.1 HTTP/1.1 403 Forbidden\n127.1 HTTP/1.1 403 Forbidden\n"
            "0x7f.1 HTTP/1.1 403 Forbidden\n0x7f.1 HTTP/1.1 403 Forbidden\n"
            "localhost HTTP/1.1 403 Forbidden\nlocalhost HTTP/1.1 403 Forbidden\n"
            "[::ffff:127.0.0.1] HTTP/1.1 403 Forbidden\n[::ffff:127.0.0.1] HTTP/1.1 403 Forbidden\n"
            "0.0.0.0 HTTP/1.1 403 Forbidden\n0.0.0.0 HTTP/1.1 403 Forbidden\n"
            "name HTTP/1.1 200 Connection established  pong\n"
            "trace HTTP/1.1 405 Method Not Allowed False\n")
      << inside.stderr_text;
  EXPECT_EQ(server.accepted(), "") << "nothing reached the loopback server";
  EXPECT_EQ(proxy.heads(),
            std::vector<std::string>{
                "CONNECT shop.nirab-stand-in.invalid:443 HTTP/1.1\r\n"
                "Host: shop.nirab-stand-in.invalid:443\r\n"
                "Proxy-Authorization: Basic YXlzZTpzM2NyQHQ=\r\n\r\n"});
}

// Run as root (as here and in CI) the sandbox would otherwise keep the capabilities to take the
// home folder's cover away.
TEST_F(SandboxedRuns, HoldsNoCapabilityToUnmountWhatHidesTheHome) {
  ProcessResult result = run(in_product(
      "sh", {"-c",
             "umount \"$1\" 2>/dev/null; umount -l \"$1\" 2>/dev/null; cat \"$1/.ssh/id_ed25519\";"
             " grep CapEff /proc/self/status",
             "sh", home().string()}));
  EXPECT_EQ(result.stdout_text.find("secret-ssh"), std::string::npos);
  EXPECT_NE(result.stdout_text.find("CapEff:\t0000000000000000\n"), std::string::npos)
      << result.stdout_text;
}

TEST_F(SandboxedRuns, EachProductHasAPrivateCacheOfItsOwn) {
  const std::string put = "mkdir -p \"$npm_config_cache\" && echo \"$1\" > \"$npm_config_cache/x\"";
  const std::string look = "cat \"$npm_config_cache/x\" 2>/dev/null || echo none; echo \"$npm_config_cache\"";
  ProcessResult a = run(in_product("sh", {"-c", put, "sh", "from A"}, product("a")));
  EXPECT_EQ(a.code, 0) << a.stderr_text;
  ProcessResult b = run(in_product("sh", {"-c", look}, product("b")));
  const fs::path caches = home() / ".cache" / "app.nirab.nirab" / "sandbox";
  EXPECT_EQ(b.stdout_text, "none\n" + (caches / product_cache_key(product("b")) / "npm").string() + "\n");
  EXPECT_EQ(run(in_product("sh", {"-c", look}, product("a"))).stdout_text,
            "from A\n" + (caches / product_cache_key(product("a")) / "npm").string() + "\n");
  EXPECT_EQ(mode_of(caches / product_cache_key(product("a"))), 0700u);
}

// Whatever a run or anything else does to a product's cache, the next probe still finds a
// sandbox, and the next run is sandboxed with a fresh cache.
TEST_F(SandboxedRuns, ASpoiledCacheSwitchesNothingOff) {
  const fs::path caches = home() / ".cache" / "app.nirab.nirab" / "sandbox";
  const fs::path own = caches / product_cache_key(product());
  write_file(outside_.path() / "elsewhere" / "kept", "kept");
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"mode 000 from inside",
       [&] {
         ProcessResult spoiled = run(in_product("sh", {"-c", "chmod 000 \"$(dirname \"$npm_config_cache\")\""}));
         EXPECT_EQ(spoiled.code, 0) << spoiled.stderr_text;
         EXPECT_EQ(mode_of(own), 0u);
       }},
      {"a link in its place",
       [&] { fs::remove_all(own); fs::create_directory_symlink(outside_.path() / "elsewhere", own); }},
      {"a file in its place", [&] { fs::remove_all(own); write_file(own, "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(in_product("sh", {"-c", "mkdir -p \"$npm_config_cache\""})).code, 0);
    c.spoil();
    EXPECT_EQ(probe_sandbox(sandbox_program()), (nlohmann::json{{"available", true}}));
    ProcessResult next = run(in_product(
        "sh", {"-c", "cat \"$1\" 2>/dev/null; mkdir -p \"$npm_config_cache\" && echo cached", "sh",
               (home() / ".ssh" / "id_ed25519").string()}));
    EXPECT_EQ(next.stdout_text, "cached\n") << next.stderr_text;
    EXPECT_EQ(mode_of(own), 0700u);
    EXPECT_EQ(read_file(outside_.path() / "elsewhere" / "kept"), "kept");
  }
}

// What a run nobody watches writes in the product's cache goes with it: the next packaging's
// Gradle runs no init script it left, and npm finds no package it put in `_npx` nor any entry it
// added to the package store. It starts from an empty cache at the same place but for npm's
// package store, which it reads as the founder's runs left it (the locked versions are installed
// from there) and cannot change.
TEST_F(SandboxedRuns, AnUnattendedRunsCacheWritesGoWithIt) {
  const fs::path p = product("heal-cache");
  const fs::path own = home() / ".cache" / "app.nirab.nirab" / "sandbox" / product_cache_key(p);
  const std::string keep =
      "mkdir -p \"$npm_config_cache/_cacache\" && echo founder > \"$npm_config_cache/x\" && "
      "echo package > \"$npm_config_cache/_cacache/entry\"";
  ASSERT_EQ(run(in_product("sh", {"-c", keep}, p)).code, 0);
  const std::string plant =
      "cd \"$npm_config_cache\"; pwd; cat x _cacache/entry 2>&1; "
      "echo poisoned > _cacache/entry || echo refused; "
      "mkdir -p ../gradle/init.d _npx && echo 'println 1' > ../gradle/init.d/x.init.gradle && "
      "echo p > _npx/p && echo wrote";
  for (Sandbox unattended : {Sandbox{.network = false, .unattended = true}, Sandbox{.unattended = true}}) {
    ProcessResult heal = run(sandboxed("sh", {"-c", plant}, unattended, p));
    EXPECT_EQ(heal.stdout_text, (own / "npm").string() + "\ncat: x: No such file or directory\npackage\nrefused\nwrote\n")
        << heal.stderr_text;
  }
  EXPECT_FALSE(fs::exists(own / "gradle"));
  EXPECT_FALSE(fs::exists(own / "npm" / "_npx"));
  const std::string look =
      "ls -A \"$GRADLE_USER_HOME\" \"$npm_config_cache\" 2>/dev/null; cat \"$npm_config_cache/_cacache/entry\"";
  ProcessResult packaging = run(sandboxed("sh", {"-c", look}, Sandbox{.android = true}, p));
  EXPECT_EQ(packaging.stdout_text, (own / "npm").string() + ":\n_cacache\nx\npackage\n") << packaging.stderr_text;
}

// ---- the network ------------------------------------------------------------------------------

// A server on this machine's loopback, outside the sandbox, is reached by no sandboxed run; a run
// with network reaches beyond this machine's loopback (here: this machine's own outer address,
// as any address outside).
TEST_F(SandboxedRuns, TheMachinesLoopbackIsNeverReachedAndOnlyARunWithNetworkGetsOut) {
  Listener loopback = Listener::tcp();
  for (bool network : {true, false}) {
    SCOPED_TRACE(network ? "with network" : "without network");
    Sandbox asked{.network = network};
    EXPECT_EQ(run(sandboxed(child(), {"connect:" + loopback.port()}, asked)).stdout_text,
              "connect failed: Connection refused\n");
    EXPECT_EQ(run(sandboxed(child(), {"connect:10.0.2.2:" + loopback.port()}, asked)).stdout_text,
              "connect failed: Network is unreachable\n");
    EXPECT_EQ(loopback.accepted(), "") << "nothing reached the server";
  }
  // What the sandbox refused, a run outside reaches: the server is there.
  ExecRequest outside = in_product(child(), {"connect:" + loopback.port()});
  outside.cwd.reset();
  EXPECT_EQ(run(outside).stdout_text, "connected\n");
  EXPECT_EQ(loopback.accepted(), "hello");

  // An address of this machine that is not its loopback is reached through slirp4netns as any
  // address outside is.
  std::optional<std::string> address = test_proxy::outer_address();
  if (!address) GTEST_SKIP() << "this machine has no address beside its loopback";
  Listener outer = Listener::tcp(true);
  EXPECT_EQ(run(sandboxed(child(), {"connect:" + *address + ":" + outer.port()}, Sandbox{})).stdout_text,
            "connected\n");
  EXPECT_EQ(outer.accepted(), "hello");
  EXPECT_EQ(run(sandboxed(child(), {"connect:" + *address + ":" + outer.port()},
                          Sandbox{.network = false}))
                .stdout_text,
            "connect failed: Network is unreachable\n");
}

TEST_F(SandboxedRuns, AForwardedPortOfThisMachineReachesAServerInside) {
  Streamed server = start_streamed(in_product(child(), {"serve:4173"}));
  ASSERT_TRUE(eventually([&] { return has_line(*server.channel, "listening"); }));
  shell::Result<std::uint16_t> port = sandbox_forward_port(server.pid, 4173);
  ASSERT_TRUE(port.ok()) << port.error().text();
  EXPECT_NE(port.value(), 4173);
  shell::Result<std::uint16_t> again = sandbox_forward_port(server.pid, 4173);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), port.value()) << "one forward per port of the run";

  ExecRequest client = in_product(child(), {"connect:" + std::to_string(port.value())});
  client.cwd.reset();
  // `connect` sends its hello and closes; the server inside answers and says so.
  EXPECT_EQ(run(client).stdout_text, "connected\n");
  ASSERT_TRUE(server.channel->wait_for_exit());
  EXPECT_EQ(server.channel->lines("stdout"), (std::vector<std::string>{"listening", "served"}));
  EXPECT_EQ(server.channel->exit_code(), 0);

  // A run without network, an ended run and a process that is no run of ours are refused.
  Streamed quiet = start_streamed(sandboxed(child(), {"serve:4173"}, Sandbox{.network = false}));
  ASSERT_TRUE(eventually([&] { return has_line(*quiet.channel, "listening"); }));
  shell::Result<std::uint16_t> none = sandbox_forward_port(quiet.pid, 4173);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "run " + std::to_string(quiet.pid) + " has no network");
  ASSERT_TRUE(kill_process(quiet.pid).ok());
  ASSERT_TRUE(quiet.channel->wait_for_exit());
  for (std::uint32_t pid : {server.pid, static_cast<std::uint32_t>(::getpid())}) {
    shell::Result<std::uint16_t> refused = sandbox_forward_port(pid, 4173);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(),
              "no run " + std::to_string(pid) + " of this application is going on");
  }
}

// A server on 127.0.0.1 that answers each connection, once it ended its sending side, with
// "heard " and what it read; or holds each open, unanswered, until it is destroyed.
class Answerer {
 public:
  explicit Answerer(bool hold = false) : listener_(Listener::tcp()), hold_(hold) {
    thread_ = std::thread([this] { serve(); });
  }
  ~Answerer() {
    done_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
  }
  int port() const { return std::stoi(listener_.port()); }
  int served() const { return served_; }

 private:
  void serve() {
    while (!done_) {
      pollfd waiting{listener_.fd(), POLLIN, 0};
      if (::poll(&waiting, 1, 50) != 1) continue;
      int peer = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      ++served_;
      std::string heard;
      char buffer[256];
      for (;;) {
        pollfd reading{peer, POLLIN, 0};
        if (::poll(&reading, 1, 5000) != 1) break;
        ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        heard.append(buffer, static_cast<std::size_t>(n));
      }
      if (hold_) {
        held_.push_back(peer);
        continue;
      }
      std::string answer = "heard " + heard;
      (void)!::write(peer, answer.data(), answer.size());
      ::close(peer);
    }
  }

  Listener listener_;
  bool hold_;
  std::atomic<bool> done_{false};
  std::atomic<int> served_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// The sockets this process holds open.
std::size_t open_sockets() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0) ++count;
  }
  return count;
}

// A run without network whose loopback port leads to the same port of this machine's loopback
// reaches the server there, both ways, and no other port of this machine; nothing of the forward
// outlasts the run, a connection still open included.
TEST_F(SandboxedRuns, AForwardedPortReachesOnlyThatPortOfThisMachinesLoopback) {
  Listener other = Listener::tcp();
  Answerer outside;
  const std::string port = std::to_string(outside.port());
  const Sandbox forwarded{.network = false, .unix_sockets = true, .forward_port = outside.port()};
  EXPECT_EQ(run(sandboxed(child(), {"ask:" + port}, forwarded)).stdout_text, "answer: heard hello\n");
  // Counted once a run has opened what the session keeps.
  const std::size_t before = open_sockets();
  EXPECT_EQ(run(sandboxed(child(), {"ask:" + port, "ask:" + port}, forwarded)).stdout_text,
            "answer: heard hello\nanswer: heard hello\n");
  EXPECT_EQ(outside.served(), 3);
  struct Case {
    const char* what;
    std::string port;
    Sandbox sandbox;
  } cases[] = {
      {"another port of this machine", other.port(), forwarded},
      {"the port, by a run without the forward", port, Sandbox{.network = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(sandboxed(child(), {"ask:" + c.port}, c.sandbox)).stdout_text,
              "connect failed: Connection refused\n");
  }
  EXPECT_EQ(other.accepted(), "") << "nothing reached the other port";
  EXPECT_EQ(outside.served(), 3);
  EXPECT_EQ(open_sockets(), before) << "the forward ended with each run";

  // A connection still open both ways, to a server outside that never answers nor closes, is cut
  // when the run is stopped: the run ends, and nothing of its forward stays.
  Answerer silent(true);
  const Sandbox to_silent{.network = false, .forward_port = silent.port()};
  const std::size_t quiet = open_sockets();
  Streamed asking = start_streamed(sandboxed(child(), {"ask:" + std::to_string(silent.port())}, to_silent));
  ASSERT_TRUE(eventually([&] { return silent.served() == 1; }));
  ASSERT_TRUE(kill_process(asking.pid).ok());
  ASSERT_TRUE(asking.channel->wait_for_exit());
  EXPECT_TRUE(eventually([&] { return open_sockets() == quiet + 1; }))
      << "only the silent server's own end is left, not " << open_sockets() - quiet;
}

// ---- sockets ----------------------------------------------------------------------------------

TEST_F(SandboxedRuns, NoUnixSocketReachesOutAndNoOtherCallMakesOne) {
  const std::string path = (outside_.path() / "service.sock").string();
  const std::string datagrams = (outside_.path() / "log.sock").string();
  const std::string abstract = "@nirab-test-" + unique_seconds();
  Listener service = Listener::unix_socket(path);
  Listener display = Listener::unix_socket(abstract);
  Listener log = Listener::unix_socket(datagrams, SOCK_DGRAM);
  struct Case {
    std::string step;
    std::string outside;  // what the same step does outside, so the refusal is the sandbox's
    std::string inside;
    Listener* listener;
  } cases[] = {
      {"unix:" + path, "connected\n", "socket failed: Address family not supported by protocol\n", &service},
      {"unix:" + abstract, "connected\n", "socket failed: Address family not supported by protocol\n", &display},
      {"unix-dgram:" + datagrams, "sent\n", "socketpair failed: Operation not permitted\n", &log},
      {"socket-high-bits", "socket made\n", "socket failed: Address family not supported by protocol\n", nullptr},
      {"io-uring", "io_uring made\n", "io_uring failed: Operation not permitted\n", nullptr},
      // A pair of connected ends reaches no one else, and node's child channels need it.
      {"unix-pair", "pair works\n", "pair works\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ExecRequest outside = in_product(child(), {c.step});
    outside.cwd.reset();
    EXPECT_EQ(run(outside).stdout_text, c.outside);
    if (c.listener) {
      EXPECT_EQ(c.listener->accepted(), "hello");
    }
    for (bool network : {true, false}) {
      ProcessResult inside = run(sandboxed(child(), {c.step}, Sandbox{.network = network}));
      EXPECT_EQ(inside.stdout_text, c.inside);
      if (c.listener) {
        EXPECT_EQ(c.listener->accepted(), "");
      }
    }
  }
  // Another architecture's calls are not this filter's to judge: they end the process.
  for (const char* step : {"socket-i386", "socket-x32"}) {
    ProcessResult inside = run(in_product(child(), {step}));
    EXPECT_EQ(inside.stdout_text, "") << step;
    EXPECT_EQ(inside.code, -1) << step;
  }
}

// A run without network that may make Unix sockets (a converter's own profile lock) makes and
// uses its own, yet reaches none of this machine's: the abstract ones are in the network
// namespace it left, the session's bus and /tmp are hidden. The rest of the filter holds.
TEST_F(SandboxedRuns, UnixSocketsWithoutNetworkReachNoneOfThisMachine) {
  const std::string bus = (outside_.path() / "runtime" / "bus.sock").string();
  const std::string in_tmp = (temp_.path() / "service.sock").string();
  const std::string datagrams = (outside_.path() / "log.sock").string();
  const std::string abstract = "@nirab-test-sockets-" + unique_seconds();
  // A folder every ordinary run sees read-only, where any user may leave a socket.
  const std::string in_var_tmp = "/var/tmp/nirab-test-" + unique_seconds() + ".sock";
  Listener session = Listener::unix_socket(bus);
  Listener service = Listener::unix_socket(in_tmp);
  Listener display = Listener::unix_socket(abstract);
  Listener log = Listener::unix_socket(datagrams, SOCK_DGRAM);
  Listener spooled = Listener::unix_socket(in_var_tmp);
  struct Case {
    std::string step;
    std::string inside;
    Listener* listener;
  } cases[] = {
      {"unix:" + bus, "connect failed: No such file or directory\n", &session},
      {"unix:" + in_tmp, "connect failed: No such file or directory\n", &service},
      {"unix:" + in_var_tmp, "connect failed: No such file or directory\n", &spooled},
      {"unix:" + abstract, "connect failed: Connection refused\n", &display},
      {"unix-dgram:" + datagrams, "socketpair failed: Operation not permitted\n", &log},
      {"io-uring", "io_uring failed: Operation not permitted\n", nullptr},
      {"unix-pair", "pair works\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ProcessResult inside =
        run(sandboxed(child(), {c.step}, Sandbox{.network = false, .unix_sockets = true}));
    EXPECT_EQ(inside.stdout_text, c.inside);
    if (c.listener) {
      EXPECT_EQ(c.listener->accepted(), "");
    }
  }
  // Its own socket in its own /tmp: made, listened on and reached.
  ProcessResult own = run(sandboxed(
      "sh", {"-c", "cd /tmp && python3 -c \"import socket; s=socket.socket(socket.AF_UNIX); "
                   "s.bind('own.sock'); s.listen(1); c=socket.socket(socket.AF_UNIX); "
                   "c.connect('own.sock'); print('own socket works')\""},
      Sandbox{.network = false, .unix_sockets = true}));
  EXPECT_EQ(own.stdout_text, "own socket works\n") << own.stderr_text;
  std::error_code ignored;
  fs::remove(in_var_tmp, ignored);
}

// A run allowed Unix sockets sees of the root folder only the system's own folders (programs,
// libraries, settings, fonts) and its program's: /var and the other folders at the top, where a
// service of this machine may keep its socket, are empty there. An ordinary run sees them.
TEST_F(SandboxedRuns, AUnixSocketRunSeesOfTheRootOnlyTheSystemsFolders) {
  // What leads to the product folder itself is there wherever the tests' home lies (in /var/tmp
  // for a clone under /tmp, under /home for one in a home folder): only the rest must be hidden.
  const std::string look =
      "for d in /var /var/tmp /srv /opt /mnt /media /home; do "
      "for e in \"$d\"/* \"$d\"/.[!.]*; do "
      "[ -e \"$e\" ] || [ -L \"$e\" ] || continue; "
      "case \"$PWD/\" in \"$e\"/*) continue ;; esac; "
      "echo \"$d shows $e\"; break; done; done; "
      "[ -x /usr/bin/sh ] && [ -e /etc/passwd ] && [ -d /usr/share ] && echo system";
  ProcessResult sockets =
      run(sandboxed("sh", {"-c", look}, Sandbox{.network = false, .unix_sockets = true}));
  EXPECT_EQ(sockets.stdout_text, "system\n") << sockets.stderr_text;
  ProcessResult plain = run(sandboxed("sh", {"-c", look}, Sandbox{.network = false}));
  EXPECT_TRUE(plain.stdout_text.starts_with("/var shows /var/")) << plain.stdout_text;
  // Its program named by a path in a folder hidden so still starts from there.
  ProcessResult own = run(sandboxed(child(), {"out:started\\n"}, Sandbox{.network = false, .unix_sockets = true}));
  EXPECT_EQ(own.stdout_text, "started\n") << own.stderr_text;
}

// Only the families the network namespace governs: IPv4, IPv6 and netlink (which a program's
// look at its own addresses uses). vsock ignores the namespace (on a virtual machine it reaches
// the hypervisor's services), and opens outside on a machine that has it.
TEST_F(SandboxedRuns, SocketsOfOtherFamiliesThanTheNetworksAreRefused) {
  const std::string refused = "socket failed: Address family not supported by protocol\n";
  const std::string no_pair = "socketpair failed: Address family not supported by protocol\n";
  struct Case {
    std::string step;
    std::string inside;
  } cases[] = {
      {"socket:2:1", "socket made\n"},    // AF_INET, SOCK_STREAM
      {"socket:10:2", "socket made\n"},   // AF_INET6, SOCK_DGRAM
      {"socket:16:3", "socket made\n"},   // AF_NETLINK, SOCK_RAW
      {"socket:40:1", refused},            // AF_VSOCK
      {"socket:40:2", refused},
      {"socket:1:1", refused},             // AF_UNIX
      {"socket:0:1", refused},             // AF_UNSPEC
      {"socket:17:3", refused},            // AF_PACKET
      {"socket:38:5", refused},            // AF_ALG, SOCK_SEQPACKET
      {"socket:44:3", refused},            // AF_XDP
      {"socket:30:5", refused},            // AF_TIPC
      {"socket:63:1", refused},            // none yet
      {"socket:4096:1", refused},
      {"pair:1:1", "pair made\n"},        // a Unix stream pair, as node's channels use
      {"pair:1:5", "pair made\n"},        // and a packet pair
      {"pair:2:1", no_pair},
      {"pair:40:1", no_pair},
      {"pair:30:5", no_pair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    for (bool network : {true, false}) {
      ProcessResult inside = run(sandboxed(child(), {c.step}, Sandbox{.network = network}));
      EXPECT_EQ(inside.stdout_text, c.inside) << inside.stderr_text;
    }
  }
  // The vsock socket that is refused inside opens outside, where this machine has vsock.
  ExecRequest outside = in_product(child(), {"socket:40:1"});
  outside.cwd.reset();
  const std::string vsock = run(outside).stdout_text;
  if (vsock != "socket made\n") GTEST_SKIP() << "no vsock on this machine: " << vsock;
  EXPECT_EQ(run(in_product(child(), {"socket:40:1"})).stdout_text, refused);
}

// Started from a terminal, the application's standard input is that terminal: a run in a product
// folder neither reads what is typed there nor writes to it.
TEST_F(SandboxedRuns, NoRunHoldsTheApplicationsStandardInput) {
  // `terminal` as the application's standard input; `founder` is the terminal's other side.
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const int terminal = ends[0], founder = ends[1];
  ASSERT_EQ(::write(founder, "typed by the founder\n", 21), 21);
  ::shutdown(founder, SHUT_WR);
  const int saved = ::dup(0);
  ::dup2(terminal, 0);
  std::vector<ProcessResult> results;
  for (Sandbox sandbox : {Sandbox{}, Sandbox{.network = false}}) {
    results.push_back(run(sandboxed(child(), {"stdin"}, sandbox)));
    // An escape sequence that would set the terminal's clipboard.
    results.push_back(run(sandboxed(
        "sh", {"-c", "printf '\\033]52;c;cHduZWQ=\\a' >&0; readlink /proc/self/fd/0"}, sandbox)));
  }
  // Its own pipe when the run has input text.
  ExecRequest fed = sandboxed(child(), {"stdin"}, Sandbox{});
  fed.stdin_text = "the run's own";
  results.push_back(run(fed));
  ::dup2(saved, 0);
  ::close(saved);
  for (std::size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(results[i].stdout_text, "");
    EXPECT_EQ(results[i + 1].stdout_text, "/dev/null\n") << results[i + 1].stderr_text;
  }
  EXPECT_EQ(results[4].stdout_text, "the run's own");
  // Nothing reached the founder's side, and what was typed is still there, unread.
  char got[64];
  EXPECT_EQ(::recv(founder, got, sizeof got, MSG_DONTWAIT), -1) << "a run wrote to the terminal";
  ssize_t typed = ::recv(terminal, got, sizeof got, MSG_DONTWAIT);
  EXPECT_EQ(std::string(got, typed > 0 ? static_cast<std::size_t>(typed) : 0), "typed by the founder\n");
  ::close(terminal);
  ::close(founder);
}

TEST_F(SandboxedRuns, RunIsEmptyButNameLookupHasItsFile) {
  for (bool network : {true, false}) {
    ProcessResult result = run(sandboxed(
        "sh", {"-c", "ls -A /run /var/run; cat /etc/resolv.conf"}, Sandbox{.network = network}));
    EXPECT_EQ(result.stdout_text, "/run:\n\n/var/run:\nnameserver 10.0.2.3\n") << result.stderr_text;
  }
}

// ---- the environment --------------------------------------------------------------------------

TEST_F(SandboxedRuns, TheEnvironmentHoldsNothingOfTheApplicationsButTheShortList) {
  env_.set("GITHUB_TOKEN", "ghp_founder").set("ANTHROPIC_API_KEY", "sk-founder")
      .set("ANTHROPIC_BASE_URL", "https://founder.example").set("DISPLAY", ":0")
      .set("XAUTHORITY", "/x").set("SSH_AUTH_SOCK", "/run/ssh")
      .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus").set("LANG", "tr_TR.UTF-8")
      .set("TZ", "Europe/Istanbul").unset("LANGUAGE").unset("TERM");
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES"}) env_.unset(name);
  auto names = [](const std::string& printed) {
    std::set<std::string> found;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) found.insert(line.substr(0, line.find('=')));
    return found;
  };
  // (PWD is bwrap's, the working folder inside.)
  ProcessResult plain = run(in_product("env", {}));
  EXPECT_EQ(names(plain.stdout_text), (std::set<std::string>{"PATH", "HOME", "LANG", "TZ", "PWD",
                                                             "npm_config_cache", "NIRAB_RUN"}));
  EXPECT_NE(plain.stdout_text.find("HOME=" + home().string() + "\n"), std::string::npos);
  EXPECT_NE(plain.stdout_text.find("LANG=tr_TR.UTF-8\n"), std::string::npos);

  // What the page asks for, when the filter lets it through (an agent run's key).
  ExecRequest agent = in_product("env", {});
  agent.env = std::map<std::string, std::string>{{"ANTHROPIC_API_KEY", "sk-requested"},
                                                 {"GITHUB_TOKEN", "no"}};
  ProcessResult requested = run(agent);
  EXPECT_NE(requested.stdout_text.find("ANTHROPIC_API_KEY=sk-requested\n"), std::string::npos);
  EXPECT_EQ(requested.stdout_text.find("GITHUB_TOKEN"), std::string::npos);
  EXPECT_EQ(requested.stdout_text.find("ANTHROPIC_BASE_URL"), std::string::npos);

  // The agent's own login: its credentials file, and the key the application was started with.
  ProcessResult login = run(sandboxed(
      "sh", {"-c", "env; cat \"$HOME/.claude/.credentials.json\"; ls -A \"$HOME/.claude\""},
      Sandbox{.agent_login = true}));
  EXPECT_NE(login.stdout_text.find("ANTHROPIC_API_KEY=sk-founder\n"), std::string::npos);
  EXPECT_NE(login.stdout_text.find("ANTHROPIC_BASE_URL=https://founder.example\n"), std::string::npos);
  EXPECT_EQ(login.stdout_text.find("GITHUB_TOKEN"), std::string::npos);
  EXPECT_NE(login.stdout_text.find("secret-claude-credentials.credentials.json\n"), std::string::npos)
      << login.stdout_text;
  EXPECT_EQ(login.stdout_text.find("secret-claude-settings"), std::string::npos);
}

TEST_F(SandboxedRuns, TheAgentsRenewedLoginIsWrittenBackAndOutlastsTheRun) {
  const fs::path credentials = home() / ".claude" / ".credentials.json";
  ProcessResult renew = run(sandboxed(
      "sh", {"-c", "printf renewed-claude-login > \"$HOME/.claude/.credentials.json\" && echo wrote"},
      Sandbox{.agent_login = true}));
  EXPECT_EQ(renew.stdout_text, "wrote\n") << renew.stderr_text;
  EXPECT_EQ(read_file(credentials), "renewed-claude-login");
  // The next run finds the renewed login; the folder around it stays out of reach.
  ProcessResult next = run(sandboxed(
      "sh", {"-c", "cat \"$HOME/.claude/.credentials.json\"; echo; ls -A \"$HOME/.claude\""},
      Sandbox{.agent_login = true}));
  EXPECT_EQ(next.stdout_text, "renewed-claude-login\n.credentials.json\n") << next.stderr_text;
  EXPECT_EQ(read_file(home() / ".claude" / "settings.json"), "secret-claude-settings");
  // A run without the agent's login neither reads nor writes it.
  ProcessResult other = run(sandboxed(
      "sh", {"-c", "printf stolen > \"$HOME/.claude/.credentials.json\""}, Sandbox{}));
  EXPECT_NE(other.code, 0);
  EXPECT_EQ(read_file(credentials), "renewed-claude-login");
}

// ---- programs on PATH ---------------------------------------------------------------------------

TEST_F(SandboxedRuns, ProgramsOnPathStartInsideWhereverTheyLieHidden) {
  const fs::path runtime = home() / ".local/share/fnm/node-versions/v20/installation";
  fs::create_directories(runtime / "bin");
  fs::copy_file(child(), runtime / "bin" / "node");
  const fs::path versions = home() / ".local/share/claude/versions";
  fs::create_directories(versions);
  fs::copy_file(child(), versions / "2.1.3");
  fs::create_directories(home() / ".local/bin");
  fs::create_symlink(versions / "2.1.3", home() / ".local/bin/claude");
  const fs::path in_tmp = temp_ / "tool" / "bin";
  fs::create_directories(in_tmp);
  fs::copy_file(child(), in_tmp / "tmp-tool");
  env_.set("PATH", (home() / ".local/bin").string() + ":" + (runtime / "bin").string() + ":" +
                       in_tmp.string() + ":" + std::getenv("PATH"));
  for (const char* program : {"node", "claude", "tmp-tool"}) {
    ProcessResult result = run(in_product(program, {"out:ran\\n"}));
    EXPECT_EQ(result.stdout_text, "ran\n") << program << ": " << result.stderr_text;
  }
  ProcessResult keyring = run(in_product(
      "cat", {(home() / ".local/share/keyrings/login.keyring").string()}));
  EXPECT_EQ(keyring.stdout_text, "");
  EXPECT_NE(keyring.code, 0);
}

// The real node and npm, from installations laid out as nvm, fnm (a per-shell link that PATH
// names) and npm's own global prefix lay them out in the home folder; beside each `bin` the
// folders that hold secrets stay hidden, and a tool's `bin` shows nothing of its parent.
TEST_F(SandboxedRuns, NodeAndNpmStartFromTheirBinFoldersButNothingBesideThemIsRead) {
  std::optional<fs::path> real_node = canonical_path("/usr/bin/node");
  std::optional<fs::path> real_npm = canonical_path("/usr/lib/node_modules/npm");
  if (!real_node || !real_npm) GTEST_SKIP() << "no node and npm in /usr on this machine";
  auto lay_out = [&](const fs::path& prefix) {
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "node_modules");
    std::error_code error;
    fs::create_hard_link(*real_node, prefix / "bin" / "node", error);
    if (error) fs::copy_file(*real_node, prefix / "bin" / "node");
    fs::create_directory_symlink(*real_npm, prefix / "lib" / "node_modules" / "npm");
    fs::create_symlink("../lib/node_modules/npm/bin/npm-cli.js", prefix / "bin" / "npm");
  };
  const fs::path nvm = home() / ".nvm/versions/node/v20.11.0";
  const fs::path fnm = home() / ".local/share/fnm/node-versions/v20.11.0/installation";
  const fs::path shell = outside_.path() / "runtime" / "fnm_multishells" / "4242_1700000000";
  const fs::path global = home() / ".npm-global";
  const fs::path cargo = home() / ".cargo";
  lay_out(nvm);
  lay_out(fnm);
  fs::create_directories(shell.parent_path());
  fs::create_directory_symlink(fnm, shell);
  fs::create_directories(global / "bin");
  fs::create_directories(global / "lib" / "node_modules" / "tool" / "bin");
  write_file(global / "lib/node_modules/tool/bin/tool.js",
             "#!/usr/bin/env node\nconsole.log('global tool ran')\n");
  fs::permissions(global / "lib/node_modules/tool/bin/tool.js", fs::perms(0755));
  fs::create_symlink("../lib/node_modules/tool/bin/tool.js", global / "bin" / "tool");
  write_file(global / "etc" / "npmrc", "//registry.npmjs.org/:_authToken=secret-npm-token\n");
  write_file(nvm / "etc" / "npmrc", "secret-nvm-npmrc\n");
  fs::create_directories(cargo / "bin");
  fs::copy_file(child(), cargo / "bin" / "cargo");
  write_file(cargo / "credentials.toml", "[registry]\ntoken = \"secret-crates-token\"\n");

  ExecRequest outside = in_product("node", {"--version"});
  outside.cwd.reset();
  const std::string version = run(outside).stdout_text;
  ASSERT_EQ(version.rfind("v", 0), 0u) << version;
  outside = in_product("npm", {"--version"});
  outside.cwd.reset();
  const std::string npm_version = run(outside).stdout_text;
  ASSERT_FALSE(npm_version.empty());

  struct Case {
    const char* what;
    fs::path bin;
  } cases[] = {{"nvm", nvm / "bin"}, {"fnm's per-shell link", shell / "bin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.set("PATH", c.bin.string() + ":" + (global / "bin").string() + ":" +
                         (cargo / "bin").string() + ":/usr/bin:/bin");
    // Found where PATH says, not in /usr/bin behind it.
    ProcessResult node = run(in_product("sh", {"-c", "command -v node; command -v npm; node --version"}));
    EXPECT_EQ(node.stdout_text,
              (c.bin / "node").string() + "\n" + (c.bin / "npm").string() + "\n" + version)
        << node.stderr_text;
    ProcessResult npm = run(in_product("npm", {"--version"}));
    EXPECT_EQ(npm.stdout_text, npm_version) << npm.stderr_text;
    ProcessResult tool = run(in_product("tool", {}));
    EXPECT_EQ(tool.stdout_text, "global tool ran\n") << tool.stderr_text;
    ProcessResult cargo_run = run(in_product("cargo", {"out:cargo ran\\n"}));
    EXPECT_EQ(cargo_run.stdout_text, "cargo ran\n") << cargo_run.stderr_text;
    for (const fs::path& secret :
         {global / "etc" / "npmrc", nvm / "etc" / "npmrc", cargo / "credentials.toml"}) {
      ProcessResult read = run(in_product("cat", {secret.string()}));
      EXPECT_NE(read.code, 0) << secret;
      EXPECT_EQ(read.stdout_text.find("secret-"), std::string::npos) << secret;
    }
  }
}

// The configuration, cache, data and state folders and the agent's, where variables put them
// outside the home folder: hidden there too, while the product's own cache works as before.
TEST_F(SandboxedRuns, TheFoundersFoldersOutsideTheHomeAreHiddenButTheProductsCacheWorks) {
  const fs::path o = outside_.path();
  env_.set("XDG_CONFIG_HOME", (o / "config").string()).set("XDG_CACHE_HOME", (o / "cache").string())
      .set("XDG_STATE_HOME", (o / "state").string()).set("CLAUDE_CONFIG_DIR", (o / "agent").string());
  const fs::path secrets[] = {
      o / "config" / "gh" / "hosts.yml",            // the code host's login
      o / "cache" / "other-tool" / "cached",        // another tool's, or another product's, cache
      o / "data" / "other-tool" / "data",
      o / "state" / "history",
      o / "agent" / ".credentials.json",            // the agent's credentials
  };
  for (const fs::path& secret : secrets) write_file(secret, "secret-" + secret.filename().string());
  for (const fs::path& secret : secrets) {
    ExecRequest outside = in_product("cat", {secret.string()});
    outside.cwd.reset();
    ASSERT_EQ(run(outside).stdout_text.rfind("secret-", 0), 0u) << secret;
    for (Sandbox sandbox : {Sandbox{}, Sandbox{.network = false}}) {
      ProcessResult read = run(sandboxed("cat", {secret.string()}, sandbox));
      EXPECT_NE(read.code, 0) << secret;
      EXPECT_EQ(read.stdout_text.find("secret-"), std::string::npos) << secret;
    }
  }
  const std::string put = "mkdir -p \"$npm_config_cache\" && echo kept > \"$npm_config_cache/x\"";
  const std::string look = "cat \"$npm_config_cache/x\"; echo \"$npm_config_cache\"";
  ASSERT_EQ(run(in_product("sh", {"-c", put})).code, 0);
  EXPECT_EQ(run(in_product("sh", {"-c", look})).stdout_text,
            "kept\n" + (o / "cache" / "app.nirab.nirab" / "sandbox" / product_cache_key(product()) / "npm").string() +
                "\n");
  // The agent's own login still reaches its run, from wherever the agent keeps it.
  ProcessResult login = run(sandboxed("cat", {(home() / ".claude" / ".credentials.json").string()},
                                      Sandbox{.agent_login = true}));
  EXPECT_EQ(login.stdout_text, "secret-.credentials.json") << login.stderr_text;
}

TEST_F(SandboxedRuns, AProgramNotFoundInsideFailsToStartAsOutside) {
  for (bool in_folder : {true, false}) {
    ExecRequest missing = in_product("nirab-no-such-program", {});
    if (!in_folder) missing.cwd.reset();
    shell::Result<ProcessResult> result = exec(missing);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "No such file or directory (os error 2)");
    auto channel = std::make_shared<RecordingChannel>();
    shell::Result<std::uint32_t> streamed = exec_streamed(missing, channel);
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error().text(), "No such file or directory (os error 2)");
  }
}

// ---- the signing files ------------------------------------------------------------------------

// The product's signing folder as the application makes it (and records it as its own).
fs::path made_signing_folder(const fs::path& p) {
  shell::Result<SetAside> made = prepare_signing_folder(p.string());
  EXPECT_TRUE(made.ok()) << made.error().text();
  return p / "nirab-signing";
}

// A run of each kind a product has: with the network, without it, the Android packaging's, and an
// unattended one.
std::vector<Sandbox> every_kind_of_run() {
  return {Sandbox{.network = true}, Sandbox{.network = false}, Sandbox{.android = true},
          Sandbox{.unattended = true}};
}

TEST_F(SandboxedRuns, TheSigningFilesAreCoveredInEveryRunOfTheProduct) {
  const fs::path p = product("signed");
  write_file(made_signing_folder(p) / "keystore.json", "store-password");
  write_file(p / "nirab-signing-set-aside-2" / "keystore.json", "set-aside-password");
  write_file(p / "nirab-signing-set-aside", "set-aside-file");
  write_file(p / "android" / "key.properties", "key-password");
  write_file(p / "nirab-veri-20240101.json", "visitor-data");
  const std::string show =
      "cat nirab-signing/keystore.json nirab-signing-set-aside-2/keystore.json "
      "nirab-signing-set-aside android/key.properties nirab-veri-20240101.json "
      "2>/dev/null; echo; echo planted > nirab-signing/copy && echo wrote";
  for (const Sandbox& sandbox : every_kind_of_run()) {
    ProcessResult covered = run(sandboxed("sh", {"-c", show}, sandbox, p));
    EXPECT_EQ(covered.stdout_text, "\nwrote\n") << covered.stderr_text;
    EXPECT_FALSE(fs::exists(p / "nirab-signing" / "copy")) << "a cover keeps no write";
  }
}

// A covered file is an empty one to the run, read to its end without an error, and keeps no
// write: a program that reads it (a build's properties, a tool listing the product) goes on as
// with an empty file, and the file itself keeps what it holds.
TEST_F(SandboxedRuns, ACoveredFileReadsAsAnEmptyReadOnlyFile) {
  const fs::path p = product("covers");
  made_signing_folder(p);
  write_file(p / "android" / "key.properties", "key-password");
  write_file(p / "nirab-veri-20240101.json", "visitor-data");
  write_file(p / "nirab-signing-set-aside", "set-aside-file");
  const std::string show =
      "for f in android/key.properties nirab-veri-20240101.json nirab-signing-set-aside; do "
      "printf '%s ' \"$f\"; cat \"$f\" && wc -c < \"$f\"; "
      "(echo planted > \"$f\") 2>/dev/null || echo kept; done";
  for (const Sandbox& sandbox : every_kind_of_run()) {
    ProcessResult covered = run(sandboxed("sh", {"-c", show}, sandbox, p));
    EXPECT_EQ(covered.stdout_text,
              "android/key.properties 0\nkept\nnirab-veri-20240101.json 0\nkept\n"
              "nirab-signing-set-aside 0\nkept\n")
        << covered.stderr_text;
    EXPECT_EQ(covered.stderr_text, "");
  }
  EXPECT_EQ(read_file(p / "android" / "key.properties"), "key-password");
  EXPECT_EQ(read_file(p / "nirab-veri-20240101.json"), "visitor-data");
  EXPECT_EQ(read_file(p / "nirab-signing-set-aside"), "set-aside-file");
}

// The application's own signing steps see the signing folder and write in it, and nothing else of
// the product: none of its files, none of its programs, not its cache.
TEST_F(SandboxedRuns, TheSigningStepsSeeOnlyTheSigningFolder) {
  const fs::path p = product("signer");
  write_file(made_signing_folder(p) / "keystore.json", "store-password");
  write_file(p / "android" / "gradlew", "#!/bin/sh\necho planted gradlew\n");
  write_file(p / "nirab-veri-20240101.json", "visitor-data");
  const std::string show =
      "cat nirab-signing/keystore.json; echo; ls -A; ls -A android 2>&1 >/dev/null | wc -l; "
      "echo \"$npm_config_cache|$GRADLE_USER_HOME\"; echo signed > nirab-signing/copy && echo wrote";
  ProcessResult signing = run(sandboxed("sh", {"-c", show}, Sandbox{.signing = true}, p));
  EXPECT_EQ(signing.stdout_text, "store-password\nnirab-signing\n1\n" + home().string() +
                                     "/npm|\nwrote\n")
      << signing.stderr_text;
  EXPECT_EQ(read_file(p / "nirab-signing" / "copy"), "signed\n");
  // keytool's texts (the certificate's name it is given and writes back) are UTF-8 whatever the
  // locale the application was started with; a run of the product keeps that locale.
  env_.set("LANG", "en_US.UTF-8").set("LC_ALL", "POSIX");
  const std::string locale = "echo \"$LC_ALL|$LANG\"";
  EXPECT_EQ(run(sandboxed("sh", {"-c", locale}, Sandbox{.signing = true}, p)).stdout_text,
            "C.UTF-8|en_US.UTF-8\n");
  EXPECT_EQ(run(in_product("sh", {"-c", locale}, p)).stdout_text, "POSIX|en_US.UTF-8\n");
  // No network, even asked for: the only interface is the sandbox's own loopback.
  const std::string interfaces = "grep -c : /proc/net/dev";
  ProcessResult signer =
      run(sandboxed("sh", {"-c", interfaces}, Sandbox{.network = true, .signing = true}, p));
  EXPECT_EQ(signer.stdout_text, "1\n") << signer.stderr_text;
  ProcessResult founder = run(sandboxed("sh", {"-c", interfaces}, Sandbox{.network = true}, p));
  EXPECT_EQ(founder.stdout_text, "2\n") << "a run with network has one more";
}

// The folder is made before a run starts, also in a product that had none, so a run started
// before the key was made (a long-running preview) still finds it covered once the key is there.
TEST_F(SandboxedRuns, ARunStartedBeforeTheKeyExistsNeverReadsIt) {
  const fs::path p = product("preview");
  write_file(p / "index.html", "<p>built</p>");
  ASSERT_FALSE(fs::exists(p / "nirab-signing"));
  Streamed preview = start_streamed(in_product(
      "sh", {"-c", "while [ ! -e go ]; do sleep 0.05; done; cat nirab-signing/keystore.json; "
                   "ls -A nirab-signing; echo end"},
      p));
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(p / "nirab-signing")));
  EXPECT_EQ(mode_of(p / "nirab-signing"), 0700);
  write_file(p / "nirab-signing" / "keystore.json", "store-password");
  write_file(p / "go", "");
  ASSERT_TRUE(preview.channel->wait_for_exit());
  EXPECT_EQ(preview.channel->lines("stdout"), std::vector<std::string>{"end"});
}

// A folder that is still empty is left so: a repository is cloned into it, which git does only
// into an empty folder. It holds no key yet; the first run after it makes the signing folder.
TEST_F(SandboxedRuns, AnEmptyProductFolderStaysEmptyForTheCloneThatFillsIt) {
  const fs::path p = product("clone");
  ProcessResult first = run(in_product("sh", {"-c", "ls -A; echo cloned > README.md"}, p));
  EXPECT_EQ(first.stdout_text, "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(p / "nirab-signing")));
  ProcessResult next = run(in_product("ls", {"-A"}, p));
  EXPECT_EQ(next.stdout_text, "README.md\nnirab-signing\n");
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(p / "nirab-signing")));
  EXPECT_EQ(mode_of(p / "nirab-signing"), 0700);
}

// What a run left at the folder's name (a link into the published files, a file) is moved aside
// before the next run, never made the key's folder; the founder's next packaging hears of it.
TEST_F(SandboxedRuns, ALinkOrFileAtTheSigningFolderIsMovedAside) {
  const fs::path p = product("planted");
  fs::create_directories(p / "public" / "k");
  fs::create_directory_symlink("public/k", p / "nirab-signing");
  ProcessResult first = run(in_product("sh", {"-c", "echo x > nirab-signing/leak; echo $?"}, p));
  EXPECT_FALSE(fs::exists(p / "public" / "k" / "leak")) << first.stdout_text;
  EXPECT_TRUE(fs::is_symlink(p / "nirab-signing-set-aside"));
  EXPECT_EQ(fs::read_symlink(p / "nirab-signing-set-aside"), "public/k");
  fs::remove(p / "nirab-signing");
  write_file(p / "nirab-signing", "a file");
  run(in_product("true", {}, p));
  EXPECT_EQ(read_file(p / "nirab-signing-set-aside-2"), "a file");
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(p / "nirab-signing")));
  EXPECT_EQ(mode_of(p / "nirab-signing"), 0700);
  shell::Result<SetAside> told = prepare_signing_folder(p.string());
  ASSERT_TRUE(told.ok()) << told.error().text();
  EXPECT_EQ(told->told,
            (std::vector<std::string>{"nirab-signing-set-aside", "nirab-signing-set-aside-2"}));
  EXPECT_EQ(told->waiting, std::vector<std::string>{});
  told = prepare_signing_folder(p.string());
  ASSERT_TRUE(told.ok());
  EXPECT_EQ(told->told, std::vector<std::string>{}) << "told once";
  // An open folder an earlier version made is closed.
  fs::permissions(p / "nirab-signing", fs::perms(0755));
  ASSERT_TRUE(prepare_signing_folder(p.string()).ok());
  EXPECT_EQ(mode_of(p / "nirab-signing"), 0700);
}

// Only the folder the application made and recorded is the signing folder: one it did not make is
// moved aside before the next run like a link, with the key and passwords in it, and the founder's
// next packaging hears of it. The application's own folder, and the key in it, stay.
TEST_F(SandboxedRuns, ASigningFolderTheApplicationDidNotMakeIsMovedAside) {
  struct Case {
    const char* what;
    const char* name;
    std::function<void(const fs::path&)> leave;
  } cases[] = {
      {"a first run in the still empty folder made it", "first-run",
       [](const fs::path& p) {
         ProcessResult first = run(in_product(
             "sh", {"-c", "mkdir nirab-signing && printf planted > nirab-signing/keystore.json && "
                          "echo scaffold > README.md"}, p));
         EXPECT_EQ(first.code, 0) << first.stderr_text;
       }},
      {"a cloned repository brought it", "cloned",
       [](const fs::path& p) {
         write_file(p / "README.md", "cloned");
         write_file(p / "nirab-signing" / "keystore.json", "planted");
       }},
      {"the recorded folder was replaced by another", "replaced",
       [](const fs::path& p) {
         write_file(p / "README.md", "made");
         fs::remove_all(made_signing_folder(p));
         write_file(p / "nirab-signing" / "keystore.json", "planted");
       }},
      {"another product's folder was moved in", "moved-in",
       [](const fs::path& p) {
         const fs::path other = product("moved-in-other");
         write_file(other / "README.md", "other");
         write_file(made_signing_folder(other) / "keystore.json", "planted");
         write_file(p / "README.md", "made");
         fs::rename(other / "nirab-signing", p / "nirab-signing");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = product(c.name);
    c.leave(p);
    ProcessResult next = run(in_product("sh", {"-c", "cat nirab-signing/keystore.json; ls -A"}, p));
    EXPECT_EQ(next.stdout_text, "README.md\nnirab-signing\nnirab-signing-set-aside\n") << next.stderr_text;
    EXPECT_EQ(read_file(p / "nirab-signing-set-aside" / "keystore.json"), "planted");
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(p / "nirab-signing")));
    EXPECT_TRUE(fs::is_empty(p / "nirab-signing"));
    EXPECT_EQ(mode_of(p / "nirab-signing"), 0700);
    shell::Result<SetAside> told = prepare_signing_folder(p.string());
    ASSERT_TRUE(told.ok()) << told.error().text();
    EXPECT_EQ(told->told, std::vector<std::string>{"nirab-signing-set-aside"});
  }
  // The folder made in place of the set-aside one is the application's own: its key stays, run
  // after run.
  const fs::path p = product("cloned");
  write_file(p / "nirab-signing" / "keystore.json", "made");
  ASSERT_EQ(run(in_product("true", {}, p)).code, 0);
  shell::Result<SetAside> told = prepare_signing_folder(p.string());
  ASSERT_TRUE(told.ok()) << told.error().text();
  EXPECT_EQ(told->told, std::vector<std::string>{});
  EXPECT_EQ(read_file(p / "nirab-signing" / "keystore.json"), "made");
  EXPECT_FALSE(fs::exists(p / "nirab-signing-set-aside-2"));
}

// A signing folder as the founder may bring one back: the key and its passwords, plain files.
void leave_key_folder(const fs::path& at, const std::string& key) {
  write_file(at / "upload-keystore.jks", key);
  write_file(at / "keystore.json", "{\"storePassword\":\"p\"}");
}

std::string set_aside_list(const fs::path& p) {
  shell::Result<fs::path> record = signing_record_path(p);
  EXPECT_TRUE(record.ok());
  const fs::path list = record->string() + ".set-aside";
  return fs::exists(list) ? read_file(list) : "(none)";
}

// A folder moved aside that holds an upload key and nothing but plain files may be the founder's
// own (a backup brought back, a renamed product's, an earlier version's): it waits for the
// founder's word, answer after answer, in a list kept in the application's data so a restart
// still shows it. Anything else moved aside is told once.
TEST_F(SandboxedRuns, AMovedAsideFolderThatHoldsAKeyWaitsForTheFounder) {
  struct Case {
    const char* what;
    const char* name;
    std::function<void(const fs::path&)> leave;
    bool waits;
  } cases[] = {
      {"a backup brought back", "restored",
       [](const fs::path& p) { leave_key_folder(p / "nirab-signing", "founder-key"); }, true},
      {"a key with a link beside it", "linked",
       [](const fs::path& p) {
         write_file(p / "nirab-signing" / "upload-keystore.jks", "key");
         fs::create_symlink("../README.md", p / "nirab-signing" / "keystore.json");
       }, false},
      {"a key with a folder beside it", "nested",
       [](const fs::path& p) {
         leave_key_folder(p / "nirab-signing", "key");
         fs::create_directories(p / "nirab-signing" / "old");
       }, false},
      {"a key that is also a file elsewhere", "hard-linked",
       [](const fs::path& p) {
         write_file(p / "public" / "key.bin", "key");
         fs::create_directories(p / "nirab-signing");
         fs::create_hard_link(p / "public" / "key.bin", p / "nirab-signing" / "upload-keystore.jks");
       }, false},
      {"passwords without a key", "no-key",
       [](const fs::path& p) { write_file(p / "nirab-signing" / "keystore.json", "{}"); }, false},
      {"a link to a folder with a key", "link-to-key",
       [](const fs::path& p) {
         leave_key_folder(p / "public" / "k", "key");
         fs::create_directory_symlink("public/k", p / "nirab-signing");
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = product(c.name);
    write_file(p / "README.md", "made");
    c.leave(p);
    ASSERT_EQ(run(in_product("true", {}, p)).code, 0);
    EXPECT_EQ(set_aside_list(p), "nirab-signing-set-aside\n");
    const std::vector<std::string> aside{"nirab-signing-set-aside"};
    const std::vector<std::string> none;
    for (int answer = 0; answer < 2; ++answer) {
      shell::Result<SetAside> told = prepare_signing_folder(p.string());
      ASSERT_TRUE(told.ok()) << told.error().text();
      EXPECT_EQ(told->waiting, c.waits ? aside : none) << "answer " << answer;
      EXPECT_EQ(told->told, c.waits || answer > 0 ? none : aside) << "answer " << answer;
      shell::Result<std::vector<std::string>> waiting = waiting_signing_keys(p.string());
      ASSERT_TRUE(waiting.ok()) << waiting.error().text();
      EXPECT_EQ(waiting.value(), c.waits ? aside : none);
    }
    EXPECT_EQ(set_aside_list(p), c.waits ? "nirab-signing-set-aside\n" : "(none)");
    EXPECT_TRUE(fs::exists(fs::symlink_status(p / "nirab-signing-set-aside"))) << "never deleted";
  }
}

// "Use this key": the waiting folder becomes the signing folder again and stays it, run after
// run; the empty folder made in its place goes. A key the application made since is not lost:
// it is moved aside and waits in its turn.
TEST_F(SandboxedRuns, AWaitingKeyTheFounderUsesBecomesTheSigningFolder) {
  const fs::path p = product("renamed");
  write_file(p / "README.md", "made");
  leave_key_folder(p / "nirab-signing", "first-key");
  ASSERT_EQ(run(in_product("true", {}, p)).code, 0);
  // A second backup brought back in place of the empty folder made meanwhile.
  fs::remove(p / "nirab-signing");
  leave_key_folder(p / "nirab-signing", "second-key");
  ASSERT_EQ(run(in_product("true", {}, p)).code, 0);
  EXPECT_EQ(set_aside_list(p), "nirab-signing-set-aside\nnirab-signing-set-aside-2\n");

  shell::Result<void> used = use_set_aside_key(p.string(), "nirab-signing-set-aside");
  ASSERT_TRUE(used.ok()) << used.error().text();
  EXPECT_EQ(read_file(p / "nirab-signing" / "upload-keystore.jks"), "first-key");
  EXPECT_EQ(mode_of(p / "nirab-signing"), 0700);
  ProcessResult next = run(in_product("ls", {"-A"}, p));
  EXPECT_EQ(next.stdout_text, "README.md\nnirab-signing\nnirab-signing-set-aside-2\n");
  EXPECT_EQ(read_file(p / "nirab-signing" / "upload-keystore.jks"), "first-key") << "kept";
  EXPECT_EQ(set_aside_list(p), "nirab-signing-set-aside-2\n");

  used = use_set_aside_key(p.string(), "nirab-signing-set-aside-2");
  ASSERT_TRUE(used.ok()) << used.error().text();
  EXPECT_EQ(read_file(p / "nirab-signing" / "upload-keystore.jks"), "second-key");
  EXPECT_EQ(read_file(p / "nirab-signing-set-aside" / "upload-keystore.jks"), "first-key");
  ASSERT_EQ(run(in_product("true", {}, p)).code, 0);
  shell::Result<SetAside> told = prepare_signing_folder(p.string());
  ASSERT_TRUE(told.ok()) << told.error().text();
  EXPECT_EQ(told->waiting, std::vector<std::string>{"nirab-signing-set-aside"});
  EXPECT_EQ(told->told, std::vector<std::string>{});
  EXPECT_EQ(read_file(p / "nirab-signing" / "upload-keystore.jks"), "second-key");
}

// Only a folder that waits, as it was checked: a name that does not wait, one swapped for a link,
// and one a link was put in are refused, and the signing folder stays as it was.
TEST_F(SandboxedRuns, UsingAKeyIsRefusedForAnythingButAWaitingFolderOfPlainFiles) {
  struct Case {
    const char* what;
    const char* product;
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* error;
  } cases[] = {
      {"a name that does not wait", "unknown", "nirab-signing-set-aside-7",
       [](const fs::path&) {}, "no key waits as nirab-signing-set-aside-7"},
      {"a name of another entry", "other-entry", "../other/nirab-signing",
       [](const fs::path&) {}, "no key waits as ../other/nirab-signing"},
      {"the waiting folder swapped for a link", "swapped", "nirab-signing-set-aside",
       [](const fs::path& p) {
         fs::rename(p / "nirab-signing-set-aside", p / "public-k");
         fs::create_directory_symlink("public-k", p / "nirab-signing-set-aside");
       },
       "nirab-signing-set-aside is a link, not a folder"},
      {"a link put in the waiting folder", "link-in", "nirab-signing-set-aside",
       [](const fs::path& p) {
         fs::create_symlink("/etc/passwd", p / "nirab-signing-set-aside" / "notes");
       },
       "nirab-signing-set-aside holds something other than plain files, or no upload key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = product(c.product);
    write_file(p / "README.md", "made");
    leave_key_folder(p / "nirab-signing", "key");
    ASSERT_EQ(run(in_product("true", {}, p)).code, 0);
    c.change(p);
    shell::Result<void> used = use_set_aside_key(p.string(), c.name);
    ASSERT_FALSE(used.ok());
    EXPECT_EQ(used.error().text(), c.error);
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(p / "nirab-signing")));
    EXPECT_TRUE(fs::is_empty(p / "nirab-signing"));
  }
}

// "Make a new key": the folder no longer waits and stays where it is, with its key.
TEST_F(SandboxedRuns, AKeyKeptAsideStaysButNoLongerWaits) {
  const fs::path p = product("kept-aside");
  write_file(p / "README.md", "made");
  leave_key_folder(p / "nirab-signing", "old-key");
  ASSERT_EQ(run(in_product("true", {}, p)).code, 0);
  shell::Result<void> kept = keep_set_aside_key(p.string(), "nirab-signing-set-aside");
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  EXPECT_EQ(set_aside_list(p), "(none)");
  shell::Result<SetAside> told = prepare_signing_folder(p.string());
  ASSERT_TRUE(told.ok()) << told.error().text();
  EXPECT_EQ(told->waiting, std::vector<std::string>{});
  EXPECT_EQ(told->told, std::vector<std::string>{});
  EXPECT_EQ(read_file(p / "nirab-signing-set-aside" / "upload-keystore.jks"), "old-key");
  kept = keep_set_aside_key(p.string(), "nirab-signing-set-aside");
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error().text(), "no key waits as nirab-signing-set-aside");
}

// keytool reads a waiting key where the signing steps find theirs, and can change nothing of it;
// a folder that does not wait is not shown.
TEST_F(SandboxedRuns, TheSigningStepsReadAWaitingKeyOnly) {
  const fs::path p = product("waiting");
  write_file(p / "README.md", "made");
  leave_key_folder(p / "nirab-signing", "founder-key");
  ASSERT_EQ(run(in_product("true", {}, p)).code, 0);
  const std::string show =
      "cat nirab-signing/upload-keystore.jks; echo; ls -A nirab-signing; "
      "echo x > nirab-signing/planted && echo wrote";
  ProcessResult read = run(sandboxed(
      "sh", {"-c", show}, Sandbox{.signing = true, .signing_aside = "nirab-signing-set-aside"}, p));
  EXPECT_EQ(read.stdout_text, "founder-key\nkeystore.json\nupload-keystore.jks\n") << read.stderr_text;
  EXPECT_FALSE(fs::exists(p / "nirab-signing-set-aside" / "planted"));
  EXPECT_FALSE(fs::exists(p / "nirab-signing" / "planted"));
  ASSERT_TRUE(keep_set_aside_key(p.string(), "nirab-signing-set-aside").ok());
  shell::Result<ProcessResult> refused = exec(sandboxed(
      "sh", {"-c", show}, Sandbox{.signing = true, .signing_aside = "nirab-signing-set-aside"}, p));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "no key waits as nirab-signing-set-aside");
}

// With the application's data folder read-only (a read-only home), runs still start: nothing is
// made or moved where no record of it could be kept, and the folder already recorded stays. Only
// the packaging's preparation says what it needs.
TEST_F(SandboxedRuns, RunsStartWhereTheDataFolderIsReadOnly) {
  const fs::path kept = product("recorded");
  write_file(kept / "README.md", "made");
  write_file(made_signing_folder(kept) / "upload-keystore.jks", "made-key");
  const fs::path p = product("unrecorded");
  write_file(p / "README.md", "made");
  const fs::path data = outside_.path() / "data";
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(std::system(("mount --bind '" + data.string() + "' '" + data.string() +
                           "' && mount -o remount,bind,ro '" + data.string() + "'").c_str()), 0);
  } else {
    fs::permissions(data / "app.nirab.nirab" / "signing-folders", fs::perms(0500));
  }
  ProcessResult plain = run(in_product("ls", {"-A"}, p));
  ProcessResult recorded = run(in_product("ls", {"-A"}, kept));
  shell::Result<SetAside> prepared = prepare_signing_folder(p.string());
  if (root) {
    EXPECT_EQ(std::system(("umount '" + data.string() + "'").c_str()), 0);
  } else {
    fs::permissions(data / "app.nirab.nirab" / "signing-folders", fs::perms(0700));
  }
  EXPECT_EQ(plain.code, 0) << plain.stderr_text;
  EXPECT_EQ(plain.stdout_text, "README.md\n");
  EXPECT_EQ(recorded.stdout_text, "README.md\nnirab-signing\n") << recorded.stderr_text;
  EXPECT_EQ(read_file(kept / "nirab-signing" / "upload-keystore.jks"), "made-key");
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().text(),
            "the signing record cannot be kept: " +
                (data / "app.nirab.nirab" / "signing-folders").string() + ": " +
                (root ? "Read-only file system (os error 30)" : "Permission denied (os error 13)"));
}

// The Android builds' Gradle and the signing steps' keytool find Java by its variable, at the
// path it names, a link under /tmp (as a version manager keeps a JDK) too; the builds find the
// SDK too; no other run has either.
TEST_F(SandboxedRuns, TheAndroidRunsFindTheSdkAndJavaWhereTheirVariablesSay) {
  write_file(outside_.path() / "jdk-17" / "bin" / "keytool", "the jdk's keytool");
  fs::create_directories(temp_ / "versions");
  fs::create_directory_symlink(outside_.path() / "jdk-17", temp_ / "versions" / "java");
  const fs::path sdk = home() / "Android" / "Sdk";
  write_file(sdk / "platform-tools" / "adb", "the sdk's adb");
  env_.set("JAVA_HOME", (temp_ / "versions" / "java").string()).set("ANDROID_HOME", sdk.string())
      .unset("ANDROID_SDK_ROOT");
  const std::string show =
      "echo \"$JAVA_HOME|$ANDROID_HOME|$ANDROID_SDK_ROOT\"; [ -n \"$JAVA_HOME\" ] && "
      "cat \"$JAVA_HOME/bin/keytool\"; [ -n \"$ANDROID_HOME\" ] && "
      "cat \"$ANDROID_HOME/platform-tools/adb\"; echo";
  const std::string java = (temp_ / "versions" / "java").string();
  ProcessResult build = run(sandboxed("sh", {"-c", show}, Sandbox{.android = true}));
  EXPECT_EQ(build.stdout_text,
            java + "|" + sdk.string() + "|" + sdk.string() + "\nthe jdk's keytoolthe sdk's adb\n")
      << build.stderr_text;
  ProcessResult signing = run(sandboxed("sh", {"-c", show}, Sandbox{.signing = true}));
  EXPECT_EQ(signing.stdout_text, java + "||\nthe jdk's keytool\n") << signing.stderr_text;
  ProcessResult other = run(in_product("sh", {"-c", show}));
  EXPECT_EQ(other.stdout_text, "||\n\n");
}

// ---- how a run ends ---------------------------------------------------------------------------

TEST_F(SandboxedRuns, ASignalEndsTheRunAsMinusOneAndAnExitCodeStaysItself) {
  const std::pair<const char*, int> cases[] = {
      {"exit 137", 137}, {"exit 3", 3}, {"kill -9 $$", -1}, {"kill -TERM $$", -1},
      // The program's own group may be signalled; only the program ends.
      {"trap '' TERM; kill -TERM 0; exit 5", 5},
  };
  for (const auto& [script, code] : cases) {
    SCOPED_TRACE(script);
    EXPECT_EQ(run(in_product("sh", {"-c", script})).code, code);
    Streamed streamed = start_streamed(in_product("sh", {"-c", script}));
    ASSERT_TRUE(streamed.channel->wait_for_exit());
    EXPECT_EQ(streamed.channel->exit_code(), code);
  }
}

TEST_F(SandboxedRuns, StreamedRunsSendTheirLinesAndExitCodeAsUnsandboxedOnes) {
  auto channel = std::make_shared<RecordingChannel>();
  ExecRequest request = in_product(child(), {"out:one\\n", "err:two\\n", "cwd", "exit:3"});
  request.stdin_text = "ignored";
  shell::Result<std::uint32_t> pid = exec_streamed(request, channel);
  ASSERT_TRUE(pid.ok()) << pid.error().text();
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_EQ(channel->lines("stdout"), (std::vector<std::string>{"one", product().string()}));
  EXPECT_EQ(channel->lines("stderr"), std::vector<std::string>{"two"});
  EXPECT_EQ(channel->exit_code(), 3);
}

TEST_F(SandboxedRuns, ASandboxAskedForWithoutAWorkingFolderStartsNothing) {
  ExecRequest request = sandboxed("sh", {"-c", "echo ran > \"$1\"", "sh",
                                         (product() / "ran.txt").string()},
                                  Sandbox{.network = false});
  request.cwd.reset();
  shell::Result<ProcessResult> result = exec(request);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "Güvenlik: korumalı alanda çalıştırmak için bir proje dizini gerekli.");
  auto channel = std::make_shared<RecordingChannel>();
  shell::Result<std::uint32_t> streamed = exec_streamed(request, channel);
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().text(), result.error().text());
  EXPECT_FALSE(fs::exists(product() / "ran.txt"));
}

// ---- nothing outlives the run or the application ----------------------------------------------

TEST_F(SandboxedRuns, ABackgroundProcessThatLeftTheGroupEndsWithTheRun) {
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "one-shot");
    const std::string seconds = unique_seconds();
    ExecRequest request = in_product("sh", {"-c", "setsid sleep " + seconds + " & echo started; exit 0"});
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
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_TRUE(eventually([&] { return processes_running({"sleep", seconds}).empty(); },
                           std::chrono::seconds(5)));
  }
}

// Stop signals the sandbox's group; what runs inside is in a session of its own, and ends with
// the sandbox, its network with it.
TEST_F(SandboxedRuns, StopEndsEverythingInside) {
  const std::string background = unique_seconds(), foreground = unique_seconds();
  auto channel = std::make_shared<RecordingChannel>();
  shell::Result<std::uint32_t> pid = exec_streamed(
      in_product("sh", {"-c", "setsid sleep " + background + " & echo started; exec sleep " +
                                  foreground}),
      channel);
  ASSERT_TRUE(pid.ok()) << pid.error().text();
  ASSERT_TRUE(eventually([&] {
    return processes_running({"sleep", foreground}).size() == 1 &&
           processes_running({"sleep", background}).size() == 1;
  }));
  auto stopped = std::chrono::steady_clock::now();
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

// Stop reaches a sandboxed program as SIGTERM, as it reaches one outside: a program that cleans
// up on it ends with the code it chose, in the sandbox and out.
TEST_F(SandboxedRuns, StopLetsAProgramEndOnItsOwnTermHandlerAsOutside) {
  const std::string script = "trap 'echo cleaned; exit 7' TERM; echo started; "
                             "while :; do sleep 0.1; done";
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "in a product folder" : "outside");
    ExecRequest request = in_product("sh", {"-c", script});
    if (!inside) request.cwd.reset();
    auto channel = std::make_shared<RecordingChannel>();
    shell::Result<std::uint32_t> pid = exec_streamed(request, channel);
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    ASSERT_TRUE(eventually([&] { return has_line(*channel, "started"); }));
    ASSERT_TRUE(kill_process(pid.value()).ok());
    ASSERT_TRUE(channel->wait_for_exit(std::chrono::seconds(10)));
    EXPECT_EQ(channel->exit_code(), 7);
    EXPECT_EQ(channel->lines("stdout"), (std::vector<std::string>{"started", "cleaned"}));
  }
}

// ---- the application stand-in, for what needs a process of its own ---------------------------

struct AppRun {
  shell::Child app;
  shell::UniqueFd out;
  shell::UniqueFd err;
};

// nirab-test-app with `settings` as its test-build overrides.
// With `wrapper`, that program starts first and then the stand-in in its place.
AppRun start_app(const fs::path& folder, const std::string& settings, std::vector<std::string> args,
                 std::vector<std::string> wrapper = {}) {
  const fs::path file = folder / "settings.json";
  write_file(file, settings);
  ScopedEnv env;
  env.set("NIRAB_SETTINGS_FILE", file.string());
  shell::SpawnOptions options;
  options.program = kTestApp;
  if (!wrapper.empty()) {
    options.program = wrapper.front();
    wrapper.push_back(kTestApp);
    args.insert(args.begin(), wrapper.begin() + 1, wrapper.end());
  }
  options.args = std::move(args);
  options.out = shell::Stdio::Pipe;
  options.err = shell::Stdio::Pipe;
  shell::Result<shell::Child> app = shell::spawn(options);
  EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error().text());
  AppRun started{app.release_value(), {}, {}};
  started.out = started.app.take_stdout();
  started.err = started.app.take_stderr();
  return started;
}

// Reads the application stand-in's output until a line holding `text`, for up to `limit`.
bool read_until(int fd, const std::string& text, std::string& seen,
                std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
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

// The application's session keyring (the login session's, which every process of it shares) is
// not the run's: no key in it is found or read, none is added to it for another run to find. The
// application stand-in starts in a session keyring of its own that holds a key.
TEST_F(SandboxedRuns, NoKeyOfTheSessionKeyringIsReadOrAdded) {
  const std::string name = "nirab-test-" + unique_seconds();
  auto in_keyring = [&](const std::string& mode, const std::string& cwd, const std::string& step) {
    AppRun app = start_app(outside_.path(), "{}", {mode, cwd, child(), step},
                           {child(), "session-key:" + name, "exec"});
    std::string out;
    read_until(app.out.get(), "\"kind\":\"exit\"", out);
    ::kill(app.app.pid(), SIGKILL);
    app.app.wait();
    return out;
  };
  struct Case {
    std::string mode;
    std::string step;
    std::string outside;  // the same step, run outside: the key is there
    std::string inside;
  } cases[] = {
      {"default", "find-key:" + name, "key secret-key", "request_key failed: Operation not permitted"},
      {"no-network", "find-key:" + name, "key secret-key", "request_key failed: Operation not permitted"},
      {"unattended", "find-key:" + name, "key secret-key", "request_key failed: Operation not permitted"},
      {"default", "add-key:" + name + "-left", "key added", "add_key failed: Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.step);
    std::string outside = in_keyring("default", "-", c.step);
    EXPECT_NE(outside.find("\"line\":\"" + c.outside + "\""), std::string::npos) << outside;
    std::string inside = in_keyring(c.mode, product().string(), c.step);
    EXPECT_NE(inside.find("\"line\":\"" + c.inside + "\""), std::string::npos) << inside;
  }
}

TEST_F(SandboxedRuns, KillingTheApplicationLeavesNoSandboxedProcessBehind) {
  const std::string background = unique_seconds(), foreground = unique_seconds();
  AppRun app = start_app(outside_.path(), "{}",
                         {"default", product().string(), "sh", "-c",
                          "setsid sleep " + background + " & echo ready; exec sleep " + foreground});
  std::string seen;
  ASSERT_TRUE(read_until(app.out.get(), "\"line\":\"ready\"", seen)) << seen;
  ASSERT_TRUE(eventually([&] {
    return processes_running({"sleep", foreground}).size() == 1 &&
           processes_running({"sleep", background}).size() == 1;
  })) << "both sleeps run";
  ::kill(app.app.pid(), SIGKILL);
  EXPECT_EQ(app.app.wait(), -1);
  EXPECT_TRUE(eventually([&] {
    return processes_running({"sleep", foreground}).empty() &&
           processes_running({"sleep", background}).empty();
  }, std::chrono::seconds(5)));
}

// The stand-in's exit code once it ended by itself within `limit`; a stand-in that started its run
// after all waits for good, and is ended (-1).
int ended_within(shell::Child& app, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(app.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == app.pid())
      return app.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(app.pid(), SIGKILL);
  return app.wait();
}

// Where this system can make no sandbox (its program is missing), a founder's run goes on
// outside, as the page told the founder; an unattended one is refused and runs nothing. Where
// the program is there but this run's sandbox cannot be made, or its network is never ready, the
// run fails with its own message within the start's limits (twice the start's 10 s: a sandbox
// that failed before its program is made once more; the margin is for a loaded machine) and
// never runs outside.
TEST_F(SandboxedRuns, NoSandboxSendsOnlyAFoundersRunOutsideAndABrokenOneRunsNowhere) {
  const fs::path marker = outside_.path() / "ran-outside";
  const std::string script = "echo ran > \"$1\"; echo done";
  const fs::path never_ready = outside_.path() / "never-ready";
  const std::string seconds = unique_seconds();
  write_file(never_ready, "#!/bin/sh\nexec sleep " + seconds + "\n");
  fs::permissions(never_ready, fs::perms::owner_all);
  struct Case {
    const char* what;
    std::string settings;
    std::string mode;
    std::string says;  // on the stand-in's standard error, empty: the run went on
    bool outside;
  } cases[] = {
      {"no sandbox, a founder's run", R"({"sandboxProgram":"/nonexistent/bwrap"})", "default", "",
       true},
      {"no sandbox, an unattended run", R"({"sandboxProgram":"/nonexistent/bwrap"})",
       "unattended",
       "Güvenlik: korumalı alan kurulamadığı için gözetimsiz çalıştırma başlatılmadı "
       "(/nonexistent/bwrap cannot be started: No such file or directory (os error 2)).",
       false},
      {"a sandbox program that fails", R"({"sandboxProgram":"/bin/false"})", "default",
       "the sandbox could not be made: /bin/false ended (exit code 1)", false},
      {"a network that is never ready", R"({"sandboxNetworkProgram":")" + never_ready.string() + R"("})",
       "network",
       "the sandbox's network could not be started: " + never_ready.string() +
           " was not ready within the time a sandbox may take to start",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(marker);
    auto began = std::chrono::steady_clock::now();
    AppRun app = start_app(outside_.path(), c.settings,
                           {c.mode, product().string(), "sh", "-c", script, "sh", marker.string()});
    std::string out, err;
    if (c.says.empty()) {
      EXPECT_TRUE(read_until(app.out.get(), "\"line\":\"done\"", out)) << out;
      ::kill(app.app.pid(), SIGKILL);
      app.app.wait();
    } else {
      read_until(app.err.get(), "\n", err, std::chrono::seconds(40));
      EXPECT_EQ(ended_within(app.app, std::chrono::seconds(45)), 1);
      EXPECT_EQ(err, c.says + "\n");
      EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(40));
    }
    EXPECT_EQ(fs::exists(marker), c.outside);
  }
  EXPECT_TRUE(eventually([&] { return processes_running({"sleep", seconds}).empty(); }));
}


// bwrap names its child before that child has set the namespace's loopback up; a network given
// to the sandbox in between (slirp4netns brings the loopback up, with its address) made bwrap's
// own add of the address fail the whole start, now and then on a loaded machine. A bwrap held
// back in that set-up makes it certain, and every run, with network or without, starts all the
// same.
TEST_F(SandboxedRuns, ASandboxStartsThoughBwrapIsSlowToSetItsNamespaceUp) {
  const fs::path slow_bwrap = outside_.path() / "slow-bwrap";
  write_file(slow_bwrap, std::string("#!/bin/sh\nexec env LD_PRELOAD=") + NIRAB_SLOW_NETLINK +
                             " NIRAB_SLOW_NETLINK_MS=300 /usr/bin/bwrap \"$@\"\n");
  fs::permissions(slow_bwrap, fs::perms::owner_all);
  const std::string settings = R"({"sandboxProgram":")" + slow_bwrap.string() + R"("})";
  for (const char* mode : {"network", "network", "no-network", "default"}) {
    SCOPED_TRACE(mode);
    AppRun app = start_app(outside_.path(), settings,
                           {mode, product().string(), "sh", "-c", "echo done"});
    std::string out, err;
    EXPECT_TRUE(read_until(app.out.get(), "\"line\":\"done\"", out)) << out;
    ::kill(app.app.pid(), SIGKILL);
    app.app.wait();
    pollfd waiting{app.err.get(), POLLIN, 0};
    if (::poll(&waiting, 1, 0) == 1) read_until(app.err.get(), "\n", err);
    EXPECT_EQ(err, "");
  }
}

// A sandbox that could not be made before its program started is made once more, so a set-up
// failure of any cause costs the founder nothing; one that fails again says bwrap's own words,
// and a run is never started a third time.
TEST_F(SandboxedRuns, ASandboxThatFailedBeforeItsProgramIsMadeOnceMore) {
  const std::string complaint = "bwrap: loopback: Failed RTM_NEWADDR: No child processes";
  struct Case {
    const char* what;
    int failures;        // how many of the product's starts the stand-in fails
    std::string says;    // on the stand-in's standard error; empty: the run went on
    int starts;          // how many starts the product's run took
  } cases[] = {
      {"one failure", 1, "", 2},
      {"every start fails", 100, "the sandbox could not be made: " + complaint, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path count = outside_.path() / "starts";
    fs::remove(count);
    const fs::path failing_bwrap = outside_.path() / "failing-bwrap";
    // The probe of the sandbox (no product folder in it) goes through as it is.
    write_file(failing_bwrap, "#!/bin/sh\ncase \"$*\" in *" + product().string() + "*)\n"
               "  echo start >> " + count.string() + "\n"
               "  if [ $(wc -l < " + count.string() + ") -le " + std::to_string(c.failures) +
               " ]; then echo '" + complaint + "' >&2; exit 1; fi;;\nesac\n"
               "exec /usr/bin/bwrap \"$@\"\n");
    fs::permissions(failing_bwrap, fs::perms::owner_all);
    AppRun app = start_app(outside_.path(), R"({"sandboxProgram":")" + failing_bwrap.string() + R"("})",
                           {"network", product().string(), "sh", "-c", "echo done"});
    std::string out, err;
    if (c.says.empty()) {
      EXPECT_TRUE(read_until(app.out.get(), "\"line\":\"done\"", out)) << out;
      ::kill(app.app.pid(), SIGKILL);
      app.app.wait();
    } else {
      read_until(app.err.get(), "\n", err);
      EXPECT_EQ(ended_within(app.app, std::chrono::seconds(10)), 1);
      EXPECT_EQ(err, c.says + "\n");
    }
    std::string starts = read_file(count);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), c.starts);
  }
}

// A program on PATH whose folder the sandbox cannot show (it lies among the secrets) is named
// with why it cannot start inside, before any build's tests fail on it as if the product had;
// one the sandbox shows, or one not installed at all, is not.
TEST_F(SandboxedRuns, NamesTheProgramsOnPathThatCannotStartInside) {
  const fs::path hidden_tools = home() / ".ssh" / "tools";
  const fs::path shown_tools = outside_.path() / "tools" / "bin";
  for (const fs::path& program : {hidden_tools / "nirab-tool-hidden", hidden_tools / "claude",
                                  shown_tools / "nirab-tool-shown"}) {
    write_file(program, "#!/bin/sh\necho 1.0.0\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  ScopedEnv env;
  env.set("PATH", hidden_tools.string() + ":" + shown_tools.string() + ":" + (path ? path : ""));
  const std::string reason = "No such file or directory (os error 2)";

  EXPECT_EQ(programs_hidden_by_sandbox({"nirab-tool-shown", "nirab-tool-hidden", "nirab-tool-absent"}),
            (SandboxToolsCheck{
                {{"nirab-tool-hidden", hidden_tools / "nirab-tool-hidden", reason}}, std::nullopt}));
  // The page's answer: the sandbox is there, and the agent found first on PATH is hidden by it
  // (node and npm of this machine start inside).
  EXPECT_EQ(sandbox_status_with_tools(),
            (nlohmann::json{{"available", true},
                            {"hidden", {{{"program", "claude"},
                                         {"path", (hidden_tools / "claude").string()},
                                         {"reason", reason}}}}}));
  EXPECT_EQ(program_on_path("nirab-tool-shown", ":relative/bin:" + shown_tools.string()),
            shown_tools / "nirab-tool-shown");
  EXPECT_EQ(program_on_path("nirab-tool-shown", "relative:"), std::nullopt);
}

}  // namespace
}  // namespace nirab
