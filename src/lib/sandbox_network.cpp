#include "lib/sandbox_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <linux/nsfs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "lib/process_registry.h"
#include "shell/spawn.h"
#include "shell/text.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

// How long slirp4netns may take to end once its exit pipe closed (it ends at once here).
constexpr std::chrono::seconds kEndLimit{2};
// How long one request to slirp4netns's control socket may take.
constexpr std::chrono::seconds kRequestLimit{5};
// Tries of another free port when the one picked was taken meanwhile.
constexpr int kForwardTries = 5;

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

// Waits for `pid` to end until `deadline` without reaping it; false when it has not.
bool ended_by(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return true;  // gone already
  shell::UniqueFd owned(pidfd);
  for (;;) {
    pollfd waiting{owned.get(), POLLIN, 0};
    int ready = poll(&waiting, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Ends `pid` (its group) when it has not ended by `deadline`, and reaps it; answers its code.
int end_and_reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  if (!ended_by(pid, deadline)) ::kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return shell::exit_code_of(status);
}

// The last line slirp4netns wrote, as valid text, for a message.
std::string last_words(int log) {
  char buffer[4096];
  off_t size = lseek(log, 0, SEEK_END);
  off_t from = std::max<off_t>(0, size - static_cast<off_t>(sizeof buffer));
  ssize_t n = pread(log, buffer, sizeof buffer, from);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string line = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  if (line.size() > 300) line.resize(300);
  return shell::utf8_lossy(line);
}

// A private folder for the control socket, short enough for a socket's address.
shell::Result<fs::path> control_folder() {
  std::vector<fs::path> bases;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    bases.emplace_back(runtime);
  bases.emplace_back("/tmp");
  int error = 0;
  for (const fs::path& base : bases) {
    std::string pattern = (base / "nirab-net-XXXXXX").string();
    if (pattern.size() + std::strlen("/api.sock") >= sizeof(sockaddr_un::sun_path)) continue;
    if (::mkdtemp(pattern.data())) return fs::path(pattern);
    error = errno;
  }
  return shell::Error::from_errno(error ? error : ENAMETOOLONG);
}

shell::Error network_failure(const std::string& why) {
  return shell::Error("the sandbox's network could not be started: " + why);
}

shell::Result<std::uint16_t> free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return shell::Error::from_errno();
  shell::UniqueFd socket(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return shell::Error::from_errno();
  return ntohs(address.sin_port);
}

struct NetworkEntry {
  RunNetwork kind;
  std::shared_ptr<SandboxNetwork> network;
};

// Each operation holds the lock for itself only.
struct NetworkRegistry {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, NetworkEntry> runs;
};

NetworkRegistry& networks() {
  static NetworkRegistry* registry = new NetworkRegistry;
  return *registry;
}

}  // namespace

shell::Result<std::unique_ptr<SandboxNetwork>> SandboxNetwork::start(
    const std::string& program, pid_t sandbox_pid, std::chrono::steady_clock::time_point deadline) {
  std::unique_ptr<SandboxNetwork> network(new SandboxNetwork);
  network->folder_ = TRY(control_folder());
  int log = memfd_create("nirab-slirp4netns", MFD_CLOEXEC);
  if (log < 0) return shell::Error::from_errno();
  network->log_ = shell::UniqueFd(log);
  int ready[2], exit_pipe[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return shell::Error::from_errno();
  shell::UniqueFd ready_read(ready[0]), ready_write(ready[1]);
  if (pipe2(exit_pipe, O_CLOEXEC) != 0) return shell::Error::from_errno();
  shell::UniqueFd exit_read(exit_pipe[0]);
  network->exit_pipe_ = shell::UniqueFd(exit_pipe[1]);
  // The sandbox's network namespace is owned by the user namespace bwrap made first; its process
  // lives in a further one inside that (bwrap's way to forbid new ones), where slirp4netns
  // would hold no right over the network. So it joins the namespace that owns the network.
  int net = ::open(("/proc/" + std::to_string(sandbox_pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  if (net < 0) return network_failure("the sandbox's network namespace: " + shell::Error::from_errno().text());
  shell::UniqueFd net_namespace(net);
  int owner = ::ioctl(net, NS_GET_USERNS);
  if (owner < 0) return network_failure("the owner of the sandbox's network: " + shell::Error::from_errno().text());
  shell::UniqueFd owner_namespace(owner);

  shell::SpawnOptions command;
  command.program = program;
  // --enable-sandbox and --enable-seccomp put slirp4netns itself in a sandbox of its own with a
  // filter of its own: it parses every packet the run sends.
  command.args = {"--configure", "--mtu=65520", "--disable-host-loopback", "--enable-sandbox",
                  "--enable-seccomp", "--ready-fd=3", "--exit-fd=4", "--api-socket",
                  (network->folder_ / "api.sock").string(), "--netns-type=path",
                  "--userns-path=/proc/self/fd/6", "/proc/self/fd/5", "tap0"};
  command.env = std::vector<std::string>{};
  command.pass_fds = {ready_write.get(), exit_read.get(), net_namespace.get(), owner_namespace.get()};
  command.in = shell::Stdio::Null;
  command.out = shell::Stdio::Null;
  command.err = shell::Stdio::Given;
  command.given[2] = network->log_.get();
  command.new_process_group = true;
  command.end_with_application = true;
  shell::Result<shell::Child> started = shell::spawn(command);
  if (!started.ok()) return network_failure(program + " cannot be started: " + started.error().text());
  network->pid_ = started->pid();
  ready_write.reset();
  exit_read.reset();
  net_namespace.reset();
  owner_namespace.reset();

  for (;;) {
    pollfd waiting{ready_read.get(), POLLIN, 0};
    int polled = poll(&waiting, 1, milliseconds_until(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      ::kill(-network->pid_, SIGKILL);
      return network_failure(program + " was not ready within the time a sandbox may take to start");
    }
    char signal = 0;
    ssize_t n = ::read(ready_read.get(), &signal, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && signal == '1') return network;
    // Ended, or answered something else: the destructor reaps it.
    network->exit_pipe_.reset();
    int code = end_and_reap(network->pid_, std::chrono::steady_clock::now() + kEndLimit);
    network->pid_ = -1;
    std::string said = last_words(network->log_.get());
    return network_failure(program + " ended (exit code " + std::to_string(code) + ")" +
                           (said.empty() ? "" : ": " + said));
  }
}

SandboxNetwork::~SandboxNetwork() {
  exit_pipe_.reset();
  if (pid_ > 0) end_and_reap(pid_, std::chrono::steady_clock::now() + kEndLimit);
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

shell::Result<void> SandboxNetwork::add_forward(std::uint16_t host_port, std::uint16_t guest_port) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return shell::Error::from_errno();
  shell::UniqueFd socket(fd);
  timeval limit{static_cast<time_t>(kRequestLimit.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder_ / "api.sock").string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return shell::Error::from_errno();
  const std::string request =
      nlohmann::json{{"execute", "add_hostfwd"},
                     {"arguments",
                      {{"proto", "tcp"}, {"host_addr", "127.0.0.1"}, {"host_port", host_port},
                       {"guest_port", guest_port}}}}
          .dump();
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return shell::Error::from_errno();
  // One answer per connection, and then slirp4netns closes it.
  std::string answer;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return shell::Error::from_errno();
    if (n == 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.size() > 64 * 1024) break;
    if (nlohmann::json::accept(answer)) break;
  }
  nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
  if (reply.is_object() && reply.contains("return")) return {};
  std::string why = "no answer";
  if (reply.is_object() && reply.contains("error") && reply["error"].is_object())
    why = reply["error"].value("desc", std::string("an error"));
  return shell::Error(why);
}

shell::Result<std::uint16_t> SandboxNetwork::forward(std::uint16_t guest_port) {
  std::lock_guard lock(mutex_);
  if (auto known = forwarded_.find(guest_port); known != forwarded_.end()) return known->second;
  shell::Error last("no free port");
  for (int attempt = 0; attempt < kForwardTries; ++attempt) {
    // Picked free and released: slirp4netns binds it next, unless another program was quicker.
    std::uint16_t host_port = TRY(free_loopback_port());
    shell::Result<void> added = add_forward(host_port, guest_port);
    if (added.ok()) {
      forwarded_[guest_port] = host_port;
      return host_port;
    }
    last = added.release_error();
  }
  return shell::Error("port " + std::to_string(guest_port) + " of the sandbox could not be forwarded: " +
                      last.text());
}

void remember_run_network(std::uint32_t pid, RunNetwork kind, std::shared_ptr<SandboxNetwork> network) {
  NetworkRegistry& registry = networks();
  std::lock_guard lock(registry.mutex);
  registry.runs[pid] = NetworkEntry{kind, std::move(network)};
}

void forget_run_network(std::uint32_t pid) {
  NetworkRegistry& registry = networks();
  std::shared_ptr<SandboxNetwork> ending;
  {
    std::lock_guard lock(registry.mutex);
    auto found = registry.runs.find(pid);
    if (found == registry.runs.end()) return;
    ending = std::move(found->second.network);
    registry.runs.erase(found);
  }
  // A forward under way keeps the network alive until it is answered.
}

shell::Result<std::uint16_t> sandbox_forward_port(std::uint32_t pid, std::uint16_t port) {
  if (!process_registry().contains(pid))
    return shell::Error("no run " + std::to_string(pid) + " of this application is going on");
  NetworkEntry entry{RunNetwork::Machine, nullptr};
  {
    NetworkRegistry& registry = networks();
    std::lock_guard lock(registry.mutex);
    if (auto found = registry.runs.find(pid); found != registry.runs.end()) entry = found->second;
  }
  switch (entry.kind) {
    case RunNetwork::Machine:
      return port;
    case RunNetwork::None:
      return shell::Error("run " + std::to_string(pid) + " has no network");
    case RunNetwork::UserMode:
      return entry.network->forward(port);
  }
  return port;
}

}  // namespace nirab
