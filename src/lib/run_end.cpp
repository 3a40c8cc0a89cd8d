#include "lib/run_end.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace nirab {

namespace {

// More than anything real leaves: each round kills what the one before saw start.
constexpr int kSweepRounds = 5;
// A process's environment as /proc shows it is the block it was started with; one larger than
// this holds no marker we set.
constexpr std::size_t kEnvironmentLimit = 1 << 20;

shell::UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return shell::UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  errno = ENOSYS;
  return shell::UniqueFd();
#endif
}

// Signals exactly the process `pidfd` was opened for, never one that got its id since; kill(2)
// where the system has no pidfd.
void signal_exactly(pid_t pid, const shell::UniqueFd& pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
  if (pidfd) {
    syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0);
    return;
  }
#endif
  ::kill(pid, signal);
}

bool read_environment(pid_t pid, std::string& environment) {
  shell::UniqueFd file(::open(("/proc/" + std::to_string(pid) + "/environ").c_str(),
                              O_RDONLY | O_CLOEXEC));
  if (!file) return false;
  environment.clear();
  char buffer[16 * 1024];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    environment.append(buffer, static_cast<std::size_t>(n));
    if (environment.size() > kEnvironmentLimit) return false;
  }
}

bool holds_entry(const std::string& environment, const std::string& entry) {
  std::size_t at = 0;
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(at, end - at, entry) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::size_t signal_marked(const std::string& marker, int signal) {
  if (marker.empty()) return 0;
  const std::string entry = std::string(kRunMarkerName) + "=" + marker;
  std::size_t found = 0;
  const uid_t user = geteuid();
  const pid_t self = getpid();
  std::string environment;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    struct stat info {};
    if (pid == self || ::stat(it->path().c_str(), &info) != 0 || info.st_uid != user) continue;
    // Opened before the environment is read: if the id is given to another process meanwhile,
    // the signal below reaches nobody rather than that process.
    shell::UniqueFd pidfd = open_pidfd(pid);
    if (!pidfd && errno != ENOSYS) continue;  // ended meanwhile
    if (!read_environment(pid, environment) || !holds_entry(environment, entry)) continue;
    signal_exactly(pid, pidfd, signal);
    ++found;
  }
  return found;
}

OutputEnd::OutputEnd(pid_t child) : child_(child), pidfd_(open_pidfd(child)) {}

int OutputEnd::poll_fd() const { return ended_ ? -1 : pidfd_.get(); }

int OutputEnd::timeout_ms() const {
  if (!ended_) return pidfd_ ? -1 : static_cast<int>(kFallbackPoll.count());
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void OutputEnd::after_poll(bool poll_fd_ready) {
  if (ended_) return;
  if (pidfd_) {
    if (!poll_fd_ready) return;
  } else {
    siginfo_t info{};
    int waited = waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT);
    // Nothing left to wait for counts as ended.
    if (waited == 0 ? info.si_pid != child_ : errno == EINTR) return;
  }
  ended_ = true;
  deadline_ = Clock::now() + kOutputGrace;
}

bool OutputEnd::over() const { return ended_ && Clock::now() >= deadline_; }

void OutputEnd::pause() {
  paused_at_ = Clock::now();
  paused_ = true;
}

void OutputEnd::resume() {
  if (!paused_) return;
  paused_ = false;
  if (ended_) deadline_ += Clock::now() - paused_at_;
}

void end_what_the_run_left(pid_t child, const std::string& marker) {
  ::kill(-child, SIGKILL);
  for (int round = 0; round < kSweepRounds && signal_marked(marker, SIGKILL) > 0; ++round)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace nirab
