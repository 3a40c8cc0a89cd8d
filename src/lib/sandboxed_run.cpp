#include "lib/sandboxed_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "edit_server/random_id.h"
#include "lib/agent_login.h"
#include "lib/env_sdk.h"
#include "lib/git_identity.h"
#include "lib/process_runner.h"
#include "lib/projects_folder.h"
#include "lib/sandbox_cache.h"
#include "lib/sandbox_filter.h"
#include "lib/signing_folder.h"
#include "lib/settings.h"
#include "shell/files.h"
#include "shell/resources.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The resource folder's name: the product's name in lower case (lib/manifest.cpp).
constexpr const char* kResourceName = "nirab";
constexpr const char* kInitName = "nirab-sandbox-init";
// npm's package store in a product's cache (`npm_config_cache` is the cache's `npm`).
constexpr const char* kPackageStore = "npm/_cacache";
// How long bwrap's own complaint may take to arrive once it failed.
constexpr std::chrono::seconds kComplaintLimit{1};

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

enum class Read { Data, End, Late };

// One read of `fd` into `into`, waiting until `deadline`.
Read read_some(int fd, std::string& into, Clock::time_point deadline) {
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    int ready = poll(&waiting, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Read::Late;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Read::End;
    into.append(buffer, static_cast<std::size_t>(n));
    return Read::Data;
  }
}

// Writes one byte to a pipe whose reader may be gone (a bwrap that failed meanwhile): a broken
// pipe is an error here, never a SIGPIPE to the application.
bool release(int pipe) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  ssize_t written;
  while ((written = ::write(pipe, "1", 1)) < 0 && errno == EINTR) {
  }
  if (written < 0 && errno == EPIPE) {
    // The signal the failed write left pending on this thread, taken before it is unblocked.
    timespec now{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return written == 1;
}

shell::Result<shell::UniqueFd> memory_file(const char* name, const std::string& text) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return shell::Error::from_errno();
  shell::UniqueFd file(fd);
  TRY(shell::write_fully(file.get(), text));
  if (lseek(file.get(), 0, SEEK_SET) != 0) return shell::Error::from_errno();
  return file;
}

// Where /etc/resolv.conf leads, link by link (a resolver's file under /run, often): the file to
// put the sandbox's own in place of. None when there is no such file at all.
std::optional<fs::path> resolver_file() {
  fs::path at = "/etc/resolv.conf";
  for (int step = 0; step < 16; ++step) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(at, error);
    if (error || !fs::exists(status)) return step == 0 ? std::nullopt : std::optional(at);
    if (!fs::is_symlink(status)) return at;
    fs::path target = fs::read_symlink(at, error);
    if (error) return std::nullopt;
    at = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
  }
  return std::nullopt;
}

std::string machine_resolver_text() {
  std::ifstream file("/etc/resolv.conf");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The agent's credentials file, opened as the file it is (a link in its place is not followed).
shell::UniqueFd open_credentials(const fs::path& home) {
  fs::path file = agent_config_folder(home) / ".credentials.json";
  int fd = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  shell::UniqueFd opened(fd);
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return opened;
}

// The listening socket init hands over on `channel`, within `deadline`.
shell::Result<shell::UniqueFd> received_listener(const shell::UniqueFd& channel,
                                                 Clock::time_point deadline, const char* what) {
  const shell::Error missing(std::string("the sandbox did not hand over ") + what);
  pollfd waiting{channel.get(), POLLIN, 0};
  int ready;
  while ((ready = poll(&waiting, 1, milliseconds_until(deadline))) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return missing;
  char byte;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = ::recvmsg(channel.get(), &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  cmsghdr* header = got == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(sizeof(int)))
    return missing;
  int fd;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return shell::UniqueFd(fd);
}

// The two ends of the channel init hands a listening socket over on: ours, and init's.
shell::Result<void> listener_channel(shell::UniqueFd& ours, shell::UniqueFd& inner) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
    return shell::Error::from_errno();
  ours = shell::UniqueFd(pair[0]);
  inner = shell::UniqueFd(pair[1]);
  return {};
}

// A socket listening on this machine's loopback at a port the system picks, which `port` tells.
shell::Result<shell::UniqueFd> machine_loopback_listener(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return shell::Error::from_errno();
  shell::UniqueFd listener(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return shell::Error::from_errno();
  port = ntohs(address.sin_port);
  return listener;
}

bool sandbox_keeps_machine_network() {
#ifdef NIRAB_TESTING
  // A suite whose product or git must reach a stand-in on this machine's loopback keeps the
  // machine's network for its sandboxed runs; every other suite sees it refused.
  auto it = settings().find("testSandboxHostLoopback");
  return it != settings().end() && it->is_boolean() && it->get<bool>();
#else
  return false;
#endif
}

std::vector<std::string> passed_test_names() {
  std::vector<std::string> names;
#ifdef NIRAB_TESTING
  // The names of the application's variables a test build passes into every sandboxed run: the
  // stand-in agent finds its control folder by one.
  auto it = settings().find("testSandboxEnv");
  if (it != settings().end() && it->is_array())
    for (const nlohmann::json& name : *it)
      if (name.is_string()) names.push_back(name.get<std::string>());
#endif
  return names;
}

void add_test_folders(std::vector<SandboxMount>& mounts) {
#ifdef NIRAB_TESTING
  // Folders a test build shows at their own paths (setting `testSandboxFolders`, a list of
  // {path, writable}): the stand-in agent's control folder and the fixtures it copies from.
  auto it = settings().find("testSandboxFolders");
  if (it == settings().end() || !it->is_array()) return;
  for (const nlohmann::json& folder : *it) {
    if (!folder.is_object() || !folder.contains("path") || !folder["path"].is_string()) continue;
    std::optional<fs::path> path = canonical_path(folder["path"].get<std::string>());
    std::error_code error;
    if (!path || !fs::is_directory(*path, error)) continue;
    bool writable = folder.value("writable", false);
    mounts.push_back({SandboxMount::Kind::Bind, *path, writable, *path});
  }
#else
  (void)mounts;
#endif
}

// The folder of a program named by its path, where the sandbox hides it (a run allowed Unix
// sockets sees little of the root folder): shown read-only at the path that names it, unless it
// is, holds or lies in a secret. A program named by its name alone is on PATH, whose folders the
// toolchain shows.
std::optional<ShownFolder> program_folder(const std::string& program, const SandboxView& view) {
  if (program.empty() || program.front() != '/') return std::nullopt;
  const fs::path at = fs::path(program).lexically_normal().parent_path();
  std::optional<fs::path> source = canonical_path(at);
  if (!source) return std::nullopt;
  bool hidden = false;
  for (const fs::path& folder : view.hidden)
    hidden = hidden || path_is_within(at, folder) || path_is_within(*source, folder);
  for (const fs::path& secret : view.secrets)
    for (const fs::path& place : {at, *source})
      if (path_is_within(place, secret) || path_is_within(secret, place)) return std::nullopt;
  if (!hidden) return std::nullopt;
  return ShownFolder{at, *source};
}

}  // namespace

fs::path sandbox_init_program() {
  std::error_code error;
  fs::path executable = fs::canonical("/proc/self/exe", error);
  std::optional<fs::path> folder = shell::resource_dir_for(
      executable, kResourceName, shell::AppImageEnvironment::from_process());
  return (folder ? *folder : executable.parent_path()) / kInitName;
}

shell::Result<std::unique_ptr<SandboxedRun>> SandboxedRun::prepare(
    shell::SpawnOptions& command, const Sandbox& sandbox, const SandboxedFolder& folder,
    const std::optional<std::map<std::string, std::string>>& requested, const std::string& marker) {
  SandboxView view = TRY(sandbox_view(sandbox.unix_sockets));
  std::unique_ptr<SandboxedRun> run(new SandboxedRun);
  std::optional<fs::path> projects = projects_folder_for_guard();
  // A product's own folder (not the projects folder, nor one inside a product).
  const bool product = projects && folder.path != *projects && folder.path.parent_path() == *projects;
  if (product) TRY(ensure_signing_folder_before_run(folder.fd, folder.path));
  if (sandbox.signing) {
    if (!product) return shell::Error("the signing steps run only in a product's own folder");
    // Opened as the folder made above: a link in its place fails the open.
    run->signing_ = sandbox.signing_aside.empty()
                        ? TRY(shell::open_beneath(folder.fd, kSigningFolderName, O_PATH | O_DIRECTORY))
                        : TRY(open_waiting_key(folder.fd, folder.path, sandbox.signing_aside));
  } else if (sandbox.unattended) {
    // Nobody watches this run, and a later one of the founder's (the Android packaging, with its
    // network) would run what it left in the cache (a Gradle init script, a package in npm's
    // `_npx`): it gets an empty cache of its own at the same place, which goes with it. Only
    // npm's package store is there as the founder's runs left it, read-only, for the install of
    // the locked versions from it.
    ProductCache cache = TRY(open_product_cache(view.caches, folder.path));
    shell::Result<shell::UniqueFd> store =
        shell::open_beneath(cache.fd.get(), kPackageStore, O_PATH | O_DIRECTORY);
    if (store.ok()) run->package_store_ = store.release_value();
    run->cache_.path = cache.path;
  } else {
    run->cache_ = TRY(open_product_cache(view.caches, folder.path));
  }
  const fs::path init = sandbox_init_program();
  int init_fd = ::open(init.c_str(), O_PATH | O_CLOEXEC);
  if (init_fd < 0)
    return shell::Error("the sandbox's " + std::string(kInitName) + " cannot be opened at " +
                        path_text(init) + ": " + shell::Error::from_errno().text());
  run->init_ = shell::UniqueFd(init_fd);
  run->filter_ = TRY(socket_filter_fd(sandbox.unix_sockets && !sandbox.network));

  const bool network = sandbox.network && !sandbox.signing;
  run->own_network_ = !(network && sandbox_keeps_machine_network());
  run->user_mode_network_ = network && run->own_network_;
  run->resolver_ = TRY(memory_file(
      "nirab-resolv.conf", run->own_network_ ? std::string("nameserver ") + kSandboxResolver + "\n"
                                             : machine_resolver_text()));

  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return shell::Error::from_errno();
  run->status_read_ = shell::UniqueFd(pipes[0]);
  run->status_write_ = shell::UniqueFd(pipes[1]);
  if (pipe2(pipes, O_CLOEXEC) != 0) return shell::Error::from_errno();
  run->hold_read_ = shell::UniqueFd(pipes[0]);
  run->stop_ = std::make_shared<SandboxStop>(shell::UniqueFd(pipes[1]));
  if (run->user_mode_network_) {
    if (pipe2(pipes, O_CLOEXEC) != 0) return shell::Error::from_errno();
    run->info_read_ = shell::UniqueFd(pipes[0]);
    run->info_write_ = shell::UniqueFd(pipes[1]);
  }
  if (sandbox.agent_login) run->credentials_ = open_credentials(view.home);
  run->git_identity_ =
      TRY(memory_file("nirab-gitconfig", git_identity_config(founder_git_identity())));

  // Descriptors from 3 on, in the order of `pass_fds`.
  command.pass_fds.clear();
  auto pass = [&](int fd) {
    command.pass_fds.push_back(fd);
    return 2 + static_cast<int>(command.pass_fds.size());
  };
  SandboxLine line;
  line.own_network = run->own_network_;
  line.init = init;
  std::vector<SandboxMount>& mounts = line.mounts;
  for (const fs::path& hidden : view.hidden) mounts.push_back({SandboxMount::Kind::Tmpfs, hidden});
  for (const ShownFolder& shown : view.toolchain)
    mounts.push_back({SandboxMount::Kind::Bind, shown.at, false, shown.source});
  if (sandbox.unix_sockets)
    if (std::optional<ShownFolder> own = program_folder(command.program, view))
      mounts.push_back({SandboxMount::Kind::Bind, own->at, false, own->source});
  add_test_folders(mounts);

  SandboxEnvFacts facts{.home = view.home.string(),
                        .cache = sandbox.signing ? view.home.string() : run->cache_.path.string(),
                        .marker = marker, .gradle = sandbox.android && !sandbox.signing,
                        .network = sandbox.network};
  facts.passed = passed_test_names();
  const std::vector<std::string> application = shell::current_environment();
  if (sandbox.agent_login)
    for (const std::string& entry : application)
      if (entry.rfind("ANTHROPIC_", 0) == 0) facts.passed.push_back(entry.substr(0, entry.find('=')));
  // Java reads its arguments and writes its output in the locale's encoding: where the founder's
  // is not installed (or is POSIX), the key's certificate name ("CN=Kafe Sipariş") would be made
  // and read back with question marks. The signing steps' texts are the application's own, in
  // UTF-8.
  if (sandbox.signing) facts.set.emplace_back("LC_ALL", "C.UTF-8");
  if (sandbox.android || sandbox.signing) {
    // Gradle and keytool find the SDK and Java by these, read-only where they lie hidden, at the
    // paths the variables name (a link to a JDK, as a version manager keeps one, too).
    std::optional<std::string> sdk =
        sandbox.android ? detect_android_sdk() : std::optional<std::string>();
    std::optional<std::string> java = read_env("JAVA_HOME");
    for (const std::optional<std::string>& place : {sdk, java}) {
      if (!place || place->empty() || place->front() != '/') continue;
      std::optional<fs::path> canonical = canonical_path(*place);
      std::error_code error;
      if (canonical && fs::is_directory(*canonical, error))
        mounts.push_back({SandboxMount::Kind::Bind, fs::path(*place).lexically_normal(), false, *canonical});
    }
    if (sdk) facts.set = {{"ANDROID_HOME", *sdk}, {"ANDROID_SDK_ROOT", *sdk}};
    if (java) facts.set.emplace_back("JAVA_HOME", *java);
  }

  if (std::optional<fs::path> resolver = resolver_file()) {
    mounts.push_back({SandboxMount::Kind::Folder, resolver->parent_path()});
    mounts.push_back({SandboxMount::Kind::Data, *resolver, false, {}, pass(run->resolver_.get())});
  }
  mounts.push_back({SandboxMount::Kind::BindFd, init, false, {}, pass(run->init_.get())});
  if (run->cache_.fd)
    mounts.push_back(
        {SandboxMount::Kind::BindFd, run->cache_.path, true, {}, pass(run->cache_.fd.get())});
  else if (!sandbox.signing)
    mounts.push_back({SandboxMount::Kind::Tmpfs, run->cache_.path});
  if (run->package_store_)
    mounts.push_back({SandboxMount::Kind::BindFd, run->cache_.path / kPackageStore, false, {},
                      pass(run->package_store_.get())});
  if (run->credentials_) {
    // Writable: the agent renews its login by writing the file again, and the renewed login must
    // outlast the run. The rest of its folder stays hidden.
    const fs::path login = view.home / ".claude";
    mounts.push_back({SandboxMount::Kind::Folder, login});
    mounts.push_back({SandboxMount::Kind::BindFd, login / ".credentials.json", true, {},
                      pass(run->credentials_.get())});
  }
  // The founder's name and e-mail for the run's commits, and nothing else of git's settings.
  mounts.push_back({SandboxMount::Kind::Data, view.home / ".gitconfig", false, {},
                    pass(run->git_identity_.get())});
  if (sandbox.signing) {
    // Of the product only the signing folder, in a product folder that is otherwise empty.
    mounts.push_back({SandboxMount::Kind::Folder, folder.path});
    // A key that waits for the founder is only read.
    mounts.push_back({SandboxMount::Kind::BindFd, folder.path / kSigningFolderName,
                      sandbox.signing_aside.empty(), {}, pass(run->signing_.get())});
  } else if (projects && folder.path == *projects) {
    // The projects folder itself is no product: a run there (the idea chat) starts in it as it
    // is inside, hidden and empty.
    mounts.push_back({SandboxMount::Kind::Folder, folder.path});
  } else {
    mounts.push_back({SandboxMount::Kind::BindFd, folder.path, true, {}, pass(folder.fd)});
    SigningCovers covers = signing_covers(folder.path);
    for (const fs::path& covered : covers.folders)
      mounts.push_back({SandboxMount::Kind::Tmpfs, covered});
    // A covered file reads as an empty one: bwrap's binds keep no device, so /dev/null bound
    // there would read as "Permission denied". Each cover reads the same empty file to its end.
    if (!covers.files.empty()) run->covered_ = TRY(memory_file("nirab-covered", ""));
    for (const fs::path& covered : covers.files)
      mounts.push_back({SandboxMount::Kind::Data, covered, false, {}, pass(run->covered_.get())});
  }

  line.seccomp_fd = pass(run->filter_.get());
  line.status_fd = pass(run->status_write_.get());
  line.hold_fd = pass(run->hold_read_.get());
  if (run->user_mode_network_) line.info_fd = pass(run->info_write_.get());
  line.start = folder.path;
  command.env = sandbox_environment(application, requested, facts);
  if (sandbox.relay != AiKey::None) {
    TRY(run->prepare_relay(sandbox.relay, *command.env, line.listen_port));
    if (run->listen_inner_) line.listen_fd = pass(run->listen_inner_.get());
  } else if (sandbox.forward_port > 0) {
    // The run's loopback port of the same number leads to this machine's, and nowhere else.
    TRY(listener_channel(run->forward_channel_, run->listen_inner_));
    run->forward_port_ = sandbox.forward_port;
    line.listen_port = sandbox.forward_port;
    line.listen_fd = pass(run->listen_inner_.get());
  }
  if (network) {
    TRY(run->prepare_proxies(application, *command.env));
    for (Proxy& proxy : run->proxies_)
      if (proxy.inner) line.proxy_listens.emplace_back(proxy.port, pass(proxy.inner.get()));
    keep_loopback_off_proxies(*command.env);
  }
  command.args = sandbox_arguments(line, command.program, command.args);
  command.program = sandbox_program();
  // bwrap puts the program in the product folder itself (`--chdir`).
  command.cwd_folder = -1;
  return run;
}

SandboxedRun::~SandboxedRun() = default;

shell::Result<void> SandboxedRun::prepare_relay(AiKey kind, std::vector<std::string>& env,
                                                int& port) {
  upstream_ = TRY(relay_upstream(kind));
  std::optional<std::string> secret = edit_server::random_hex_id();
  if (!secret) return shell::Error("no key could be made for the agent's AI relay");
  relay_secret_ = *secret;
  port = kSandboxRelayPort;
  if (own_network_) {
    TRY(listener_channel(relay_channel_, listen_inner_));
  } else {
    // A test build's run on the machine's own network reaches the relay on the machine's
    // loopback, at a port of its own.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return shell::Error::from_errno();
    relay_listener_ = shell::UniqueFd(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return shell::Error::from_errno();
    port = ntohs(address.sin_port);
  }
  // The agent reads these two; a bearer token of the application's would bypass the relay.
  std::erase_if(env, [](const std::string& entry) {
    return entry.rfind("ANTHROPIC_AUTH_TOKEN=", 0) == 0;
  });
  set_entry(env, "ANTHROPIC_BASE_URL", "http://127.0.0.1:" + std::to_string(port));
  set_entry(env, "ANTHROPIC_API_KEY", relay_secret_);
  // The relay forwards the agent's AI requests alone; its own telemetry, event logging and other
  // calls beyond them would be answered 404, so the agent is told not to make them.
  set_entry(env, "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
  return {};
}

shell::Result<void> SandboxedRun::prepare_proxies(const std::vector<std::string>& application,
                                                   std::vector<std::string>& env) {
  for (const SandboxProxy& found : sandbox_proxies(application, kSandboxProxyPort)) {
    Proxy& proxy = proxies_.emplace_back();
    proxy.upstream = found.upstream;
    proxy.port = found.port;
    if (own_network_) {
      TRY(listener_channel(proxy.channel, proxy.inner));
    } else {
      // A test build's run on the machine's own network reaches it on the machine's loopback,
      // at a port of its own.
      proxy.listener = TRY(machine_loopback_listener(proxy.port));
    }
    for (const std::string& name : found.variables)
      set_entry(env, name, "http://127.0.0.1:" + std::to_string(proxy.port));
  }
  return {};
}

shell::Result<void> SandboxedRun::start_proxies(Clock::time_point deadline) {
  for (Proxy& proxy : proxies_) {
    shell::UniqueFd listener = proxy.listener ? std::move(proxy.listener)
                                              : TRY(received_listener(proxy.channel, deadline,
                                                                      "the proxy's socket"));
    proxy.channel.reset();
    shell::Result<std::unique_ptr<PortForward>> forward =
        PortForward::start(std::move(listener), proxy_connector(proxy.upstream));
    if (!forward.ok())
      return shell::Error("the proxy could not be started in the sandbox: " +
                          forward.error().text());
    proxy_forwards_.push_back(forward.release_value());
  }
  return {};
}

shell::Result<void> SandboxedRun::start_relay(Clock::time_point deadline) {
  if (!upstream_) return {};
  if (!relay_listener_) {
    relay_listener_ = TRY(received_listener(relay_channel_, deadline, "the agent's AI relay"));
    relay_channel_.reset();
  }
  shell::Result<std::unique_ptr<AiRelay>> relay =
      AiRelay::start(std::move(relay_listener_), *upstream_, relay_secret_);
  if (!relay.ok())
    return shell::Error("the agent's AI relay could not be started in the sandbox: " +
                        relay.error().text());
  relay_ = relay.release_value();
  return {};
}

shell::Result<void> SandboxedRun::start_forward(Clock::time_point deadline) {
  if (!forward_channel_) return {};
  shell::UniqueFd listener =
      TRY(received_listener(forward_channel_, deadline, "the forwarded port's socket"));
  forward_channel_.reset();
  shell::Result<std::unique_ptr<PortForward>> forward =
      PortForward::start(std::move(listener), forward_port_);
  if (!forward.ok())
    return shell::Error("the forwarded port could not be started in the sandbox: " +
                        forward.error().text());
  forward_ = forward.release_value();
  return {};
}

RunNetwork SandboxedRun::network_kind() const {
  if (user_mode_network_) return RunNetwork::UserMode;
  return own_network_ ? RunNetwork::None : RunNetwork::Machine;
}

bool SandboxStop::send() {
  std::lock_guard lock(mutex_);
  return hold_ && release(hold_.get());
}

shell::Error SandboxedRun::fail(shell::Child& child, shell::Error error) {
  failed_before_program_ = true;
  ::kill(-child.pid(), SIGKILL);
  child.wait();
  network_.reset();
  return error;
}

// bwrap ended before its program started: what it said on its standard error is why.
shell::Error SandboxedRun::refused(shell::Child& child, const std::string& program) {
  failed_before_program_ = true;
  std::string complaint;
  if (child.has_stderr()) {
    shell::UniqueFd err = child.take_stderr();
    Clock::time_point until = Clock::now() + kComplaintLimit;
    while (complaint.size() < 4096 && read_some(err.get(), complaint, until) == Read::Data) {
    }
  }
  int code = child.wait();
  network_.reset();
  std::string first = complaint.substr(0, complaint.find('\n'));
  if (first.size() > 300) first.resize(300);
  return shell::Error("the sandbox could not be made: " +
                      (first.empty() ? program + " ended (exit code " + std::to_string(code) + ")"
                                     : shell::utf8_lossy(first)));
}

SandboxedRun::Said SandboxedRun::next_line(std::string& line, Clock::time_point deadline) {
  while (status_.find('\n') == std::string::npos) {
    Read got = read_some(status_read_.get(), status_, deadline);
    if (got == Read::Late) return Said::Late;
    if (got == Read::End) return Said::End;
  }
  line = status_.substr(0, status_.find('\n'));
  status_.erase(0, line.size() + 1);
  return Said::Line;
}

shell::Result<shell::Child> SandboxedRun::start(const shell::SpawnOptions& command) {
  failed_before_program_ = false;
  const Clock::time_point deadline = Clock::now() + kSandboxStartLimit;
  const shell::Error late("the sandbox did not start within " +
                          std::to_string(kSandboxStartLimit.count()) + " s");
  shell::Child child = TRY(shell::spawn(command));
  // bwrap has its own copies now.
  for (shell::UniqueFd* borrowed :
       {&cache_.fd, &package_store_, &signing_, &init_, &filter_, &resolver_, &credentials_,
        &git_identity_, &covered_, &status_write_, &info_write_, &hold_read_, &listen_inner_})
    borrowed->reset();
  for (Proxy& proxy : proxies_) proxy.inner.reset();
  // Without a network to give it, the program may go as soon as the sandbox stands.
  if (!user_mode_network_) stop_->send();

  pid_t inner = 0;
  if (user_mode_network_) {
    std::string info;
    for (;;) {
      Read got = read_some(info_read_.get(), info, deadline);
      if (got == Read::Late) return fail(child, late);
      if (got == Read::End) return refused(child, command.program);
      nlohmann::json said = nlohmann::json::parse(info, nullptr, false);
      if (said.is_object() && said.contains("child-pid") && said["child-pid"].is_number_integer()) {
        inner = said["child-pid"].get<pid_t>();
        break;
      }
    }
    info_read_.reset();
  }

  std::string line;
  Said said = next_line(line, deadline);
  if (said == Said::Late) return fail(child, late);
  if (said == Said::End) return refused(child, command.program);
  if (line != "ready")
    return fail(child, shell::Error("the sandbox's start said something unexpected: " +
                                    shell::utf8_lossy(line)));

  if (user_mode_network_) {
    // bwrap's set-up of the namespace is over (init runs): the network cannot race it now.
    shell::Result<std::unique_ptr<SandboxNetwork>> network = SandboxNetwork::start(
        sandbox_network_program(), inner, std::min(deadline, Clock::now() + kSandboxNetworkLimit));
    if (!network.ok()) {
      // A bwrap that failed meanwhile took the namespace with it: its words are the reason.
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == child.pid())
        return refused(child, command.program);
      return fail(child, network.release_error());
    }
    network_ = std::shared_ptr<SandboxNetwork>(network.release_value());
    // The program may go on: its network is there. A sandbox that ended meanwhile says so below.
    stop_->send();
  }

  said = next_line(line, deadline);
  if (said == Said::Late) return fail(child, late);
  if (said == Said::End) return refused(child, command.program);
  if (line == "started") {
    shell::Result<void> relayed = start_relay(deadline);
    if (!relayed.ok()) return fail(child, relayed.release_error());
    shell::Result<void> forwarded = start_forward(deadline);
    if (!forwarded.ok()) return fail(child, forwarded.release_error());
    shell::Result<void> proxied = start_proxies(deadline);
    if (!proxied.ok()) return fail(child, proxied.release_error());
    return child;
  }
  if (line.rfind("listen-failed ", 0) == 0) {
    int error = std::atoi(line.c_str() + 14);
    failed_before_program_ = true;
    child.wait();
    network_.reset();
    const char* what = forward_port_ > 0 ? "the forwarded port"
                       : upstream_           ? "the agent's AI relay"
                                             : "the proxy";
    return shell::Error(std::string(what) + " could not listen in the sandbox: " +
                        shell::Error::from_errno(error > 0 ? error : EADDRINUSE).text());
  }
  if (line.rfind("exec-failed ", 0) == 0) {
    int error = std::atoi(line.c_str() + 12);
    child.wait();
    network_.reset();
    return shell::Error::from_errno(error > 0 ? error : ENOEXEC);
  }
  return fail(child, shell::Error("the sandbox's start said something unexpected: " +
                                  shell::utf8_lossy(line)));
}

int SandboxedRun::exit_code(int code) {
  (void)code;
  // Nothing inside is left to ask the relay anything, nor to connect to the forwarded port.
  relay_.reset();
  forward_.reset();
  proxy_forwards_.clear();
  // The sandbox has ended, and with it everything that held the status pipe: it is read to its
  // end at once.
  Clock::time_point until = Clock::now() + kComplaintLimit;
  while (status_read_ && status_.size() < 4096 &&
         read_some(status_read_.get(), status_, until) == Read::Data) {
  }
  status_read_.reset();
  std::istringstream lines(status_);
  std::string line, last;
  while (std::getline(lines, line))
    if (!line.empty()) last = line;
  if (last.rfind("exit ", 0) == 0) return std::atoi(last.c_str() + 5);
  // "signal N", or no word at all: init itself was ended, by Stop or by the program.
  return -1;
}

}  // namespace nirab
