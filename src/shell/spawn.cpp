#include "shell/spawn.h"

#include <fcntl.h>
#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/main_thread.h"

extern char** environ;

namespace shell {

namespace {

// A close-on-exec descriptor numbered 3 or above. A descriptor below 3 can only come back when
// the application runs with a standard stream closed; moving it up keeps the child's dup2 onto
// 0, 1 or 2 from being a no-op that leaves close-on-exec set.
Result<UniqueFd> above_standard_streams(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return Error::from_errno();
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Error::from_errno();
  UniqueFd read(fds[0]), write(fds[1]);
  return Pipe{TRY(above_standard_streams(std::move(read))),
              TRY(above_standard_streams(std::move(write)))};
}

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

Result<void> check_no_nul(const SpawnOptions& options) {
  // A C string ends at its first NUL: passing such a text on would quietly run something else
  // than what was asked for.
  bool bad = holds_nul(options.program);
  for (const std::string& arg : options.args) bad = bad || holds_nul(arg);
  if (options.env)
    for (const std::string& entry : *options.env) bad = bad || holds_nul(entry);
  if (bad) return Error("nul byte found in provided data");
  return {};
}

// The files to try for `program`, as execvp would: itself when it names a path, else each PATH
// folder in turn. PATH is the application's own. An empty or relative entry, which execvp reads
// against the working folder, is skipped: a child started in a product folder would otherwise
// run a program of that name the product holds.
std::vector<std::string> candidates_for(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = folders.find(':', start);
    std::string folder = folders.substr(start, colon - start);
    if (!folder.empty() && folder.front() == '/') candidates.push_back(folder + "/" + program);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return candidates;
}

constexpr int kNullStream = -2;
constexpr int kInheritStream = -1;
// Signals as the kernel counts them; glibc keeps 32 and 33 for itself and its own calls refuse
// to touch them, so the child sets dispositions and masks with the raw system calls.
constexpr int kKernelSignals = 64;
constexpr std::size_t kKernelSigsetBytes = kKernelSignals / 8;
constexpr std::size_t kChildStackBytes = 64 * 1024;

// Everything the child needs, prepared by the parent: between the clone and the exec the child
// shares our memory and may call only async-signal-safe functions, so it allocates nothing.
struct ChildPlan {
  char* const* candidates;
  std::size_t candidate_count;
  char* const* argv;
  char* const* envp;
  int streams[3];  // a descriptor to put in place, kInheritStream or kNullStream
  int cwd_folder;  // -1: stays in ours
  const int* passed;  // descriptors to put at 3, 4, ...; each numbered above all of those places
  std::size_t passed_count;
  bool new_process_group;
  bool end_with_application;
  pid_t application;  // our process id, taken before the clone
  int error;  // set by a child that cannot exec
};

int set_mask(const std::uint64_t& mask, std::uint64_t* old) {
  return static_cast<int>(syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, old, kKernelSigsetBytes));
}

[[noreturn]] void fail_child(ChildPlan* plan) {
  plan->error = errno;
  _exit(127);
}

int child_main(void* data) {
  auto* plan = static_cast<ChildPlan*>(data);
  // Every disposition back to its default: an all-zero kernel sigaction is SIG_DFL with no flags
  // and an empty mask. SIGKILL and SIGSTOP refuse, as they should.
  const char zero_action[64] = {};
  for (int sig = 1; sig <= kKernelSignals; ++sig)
    syscall(SYS_rt_sigaction, sig, zero_action, nullptr, kKernelSigsetBytes);
  if (plan->new_process_group && setpgid(0, 0) != 0) fail_child(plan);
  if (plan->end_with_application) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_child(plan);
    // The application may have been killed before the signal was asked for; the child then
    // already belongs to another parent and would never receive it.
    if (getppid() != plan->application) _exit(127);
  }
  // Before the standard streams are put in place: with a standard stream of the application
  // closed, the folder's descriptor may be 0, 1 or 2, and a dup2 onto it would close it.
  if (plan->cwd_folder >= 0 && fchdir(plan->cwd_folder) != 0) fail_child(plan);
  for (int stream = 0; stream < 3; ++stream) {
    int source = plan->streams[stream];
    if (source == kInheritStream) continue;
    bool opened = source == kNullStream;
    if (opened) {
      source = open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
      if (source < 0) fail_child(plan);
    }
    if (source != stream) {
      while (dup2(source, stream) < 0)
        if (errno != EINTR) fail_child(plan);
      if (opened) close(source);
    }
  }
  // The parent numbered every passed descriptor above the places they go to, so none is
  // overwritten before it is moved, and none is already in its place with close-on-exec set.
  for (std::size_t i = 0; i < plan->passed_count; ++i) {
    int place = 3 + static_cast<int>(i);
    while (dup2(plan->passed[i], place) < 0)
      if (errno != EINTR) fail_child(plan);
  }
  // Close-on-exec covers what we create; this covers descriptors that libraries opened without
  // it, so a child never holds a socket or pipe of the application.
  closefrom(3 + static_cast<unsigned>(plan->passed_count));
  const std::uint64_t none = 0;
  set_mask(none, nullptr);
  // As execvp: a file that exists but may not be run is remembered, a missing one skipped.
  int error = ENOENT;
  for (std::size_t i = 0; i < plan->candidate_count; ++i) {
    execve(plan->candidates[i], plan->argv, plan->envp);
    if (errno == EACCES) {
      error = EACCES;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV &&
               errno != ETIMEDOUT) {
      error = errno;
      break;
    }
  }
  errno = error;
  fail_child(plan);
}

// The kernel ties the parent-death signal to the thread that started the child, not to the
// process: it is sent when that thread ends. Pool threads come and go (an idle one is ended after
// a while), which would kill children still at work, so every child not started from the main
// thread is started from this one thread, which lives as long as the application. It only ever
// runs spawns, which return as soon as the child has exec'd.
class SpawnerThread {
 public:
  // Never destroyed: a spawn may still be under way while the application exits.
  static SpawnerThread& instance() {
    static SpawnerThread* thread = new SpawnerThread;
    return *thread;
  }

  // Runs `work` there and waits until it is done; an error when the thread cannot be started.
  Result<void> run(const std::function<void()>& work) {
    Job job{&work};
    std::unique_lock lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error& error) {
        return Error::from_errno(error.code().value());
      }
      started_ = true;
    }
    jobs_.push_back(&job);
    changed_.notify_all();
    changed_.wait(lock, [&] { return job.done; });
    return {};
  }

 private:
  struct Job {
    const std::function<void()>* work;
    bool done = false;
  };

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !jobs_.empty(); });
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      (*job->work)();
      lock.lock();
      job->done = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job*> jobs_;
  bool started_ = false;
};

// The stack a child of this thread runs on until its exec. A spawn waits for that exec, so the
// stack is free again for the thread's next spawn; a fresh mapping for each one cost page faults
// and, on its removal, a flush of every processor's address cache.
void* child_stack() {
  thread_local void* stack = nullptr;
  if (!stack) {
    void* mapped = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped != MAP_FAILED) stack = mapped;
  }
  return stack;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return -1;
}

int Child::wait() {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, 0);
    if (done == pid_) return exit_code_of(status);
    if (done < 0 && errno == EINTR) continue;
    return -1;
  }
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

namespace {

Result<Child> spawn_from_this_thread(const SpawnOptions& options) {
  TRY(check_no_nul(options));

  // The child's ends live until the child has exec'd; the parent's ends go to the Child.
  UniqueFd parent_ends[3];
  UniqueFd child_ends[3];
  ChildPlan plan{};
  const Stdio modes[3] = {options.in, options.out, options.err};
  for (int stream = 0; stream < 3; ++stream) {
    plan.streams[stream] = kInheritStream;
    if (modes[stream] == Stdio::Pipe) {
      Pipe pipe = TRY(make_pipe());
      bool input = stream == 0;
      parent_ends[stream] = std::move(input ? pipe.write : pipe.read);
      child_ends[stream] = std::move(input ? pipe.read : pipe.write);
      plan.streams[stream] = child_ends[stream].get();
    } else if (modes[stream] == Stdio::Null) {
      plan.streams[stream] = kNullStream;
    } else if (modes[stream] == Stdio::Given) {
      // A copy above the standard streams, for the reason `above_standard_streams` gives.
      int copy = fcntl(options.given[stream], F_DUPFD_CLOEXEC, 3);
      if (copy < 0) return Error::from_errno();
      child_ends[stream] = UniqueFd(copy);
      plan.streams[stream] = copy;
    }
  }

  // Copies of the descriptors to pass, numbered above 3 + their count (see `child_main`).
  std::vector<UniqueFd> passed_copies;
  std::vector<int> passed;
  const int first_free = 3 + static_cast<int>(options.pass_fds.size());
  for (int fd : options.pass_fds) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, first_free);
    if (copy < 0) return Error::from_errno();
    passed_copies.emplace_back(copy);
    passed.push_back(copy);
  }

  std::vector<std::string> candidate_texts = candidates_for(options.program);
  std::vector<char*> candidates = pointers_to(candidate_texts);
  std::vector<std::string> argument_texts;
  argument_texts.reserve(options.args.size() + 1);
  argument_texts.push_back(options.program);
  argument_texts.insert(argument_texts.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<std::string> env_texts = options.env ? *options.env : current_environment();
  std::vector<char*> envp = pointers_to(env_texts);
  plan.candidates = candidates.data();
  plan.candidate_count = candidate_texts.size();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.cwd_folder = options.cwd_folder;
  plan.passed = passed.data();
  plan.passed_count = passed.size();
  plan.new_process_group = options.new_process_group;
  plan.end_with_application = options.end_with_application;
  plan.application = getpid();

  void* stack = child_stack();
  if (!stack) return Error::from_errno();
  // No signal may reach the child while it still shares our memory and our handlers; it
  // unblocks them itself once every disposition is back to its default.
  std::uint64_t old_mask = 0;
  set_mask(~std::uint64_t{0}, &old_mask);
  // CLONE_VFORK: we resume once the child has exec'd or failed, so `plan` and the stack are
  // ours again when clone returns.
  pid_t pid = clone(child_main, static_cast<char*>(stack) + kChildStackBytes,
                    CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  int clone_error = errno;
  set_mask(old_mask, nullptr);
  if (pid < 0) return Error::from_errno(clone_error);
  if (plan.error != 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error::from_errno(plan.error);
  }
  return Child(pid, std::move(parent_ends[0]), std::move(parent_ends[1]),
               std::move(parent_ends[2]));
}

}  // namespace

Result<Child> spawn(const SpawnOptions& options) {
  // The main thread lasts as long as the application, as the spawner thread does, so its
  // children may keep their parent-death signal tied to it; they are spared two hand-overs
  // between threads on the way to their start.
  if (is_main_thread()) return spawn_from_this_thread(options);
  std::optional<Result<Child>> started;
  TRY(SpawnerThread::instance().run([&] { started.emplace(spawn_from_this_thread(options)); }));
  return std::move(*started);
}

int wait_without_reaping(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    return -1;
  }
  return info.si_code == CLD_EXITED ? info.si_status : -1;
}

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void reap_in_background(pid_t pid, std::function<void(int code)> done) {
  auto* callback = new std::function<void(int)>(std::move(done));
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid, gint status, gpointer data) {
        auto* callback = static_cast<std::function<void(int)>*>(data);
        if (*callback) (*callback)(exit_code_of(status));
      },
      callback, [](gpointer data) { delete static_cast<std::function<void(int)>*>(data); });
}

}  // namespace shell
