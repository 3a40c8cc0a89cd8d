// The first program of every sandboxed run, started by bwrap inside the sandbox:
//
//   nirab-sandbox-init STATUS_FD PROGRAM [ARGS...]
//
// It starts PROGRAM (looked up on the sandbox's PATH), waits for it and tells the runner outside,
// one line each on STATUS_FD:
//   started            PROGRAM was executed
//   exec-failed ERRNO  PROGRAM could not be executed (then it exits 127)
//   exit CODE          PROGRAM exited with CODE (then it exits with CODE)
//   signal NUMBER      a signal ended PROGRAM (then it exits 128 + NUMBER)
//
// bwrap alone reports a program that a signal ended as 128 + the signal's number, which an
// ordinary `exit 137` cannot be told apart from; and a program that cannot be executed as bwrap's
// own failure. Only a process inside, that is the program's parent, sees the difference.
//
// It is a program of its own, not a hidden mode of the application: it needs the C library only,
// so it starts in a millisecond, where the application's program would first load GTK and WebKit
// into every run.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void write_line(int fd, const char* what, int number) {
  char line[64];
  int length = snprintf(line, sizeof line, "%s %d\n", what, number);
  if (length <= 0) return;
  // A report that cannot be written leaves the runner with none: it then counts the run as ended
  // by a signal, which is what a lost report most likely means.
  while (write(fd, line, static_cast<size_t>(length)) < 0 && errno == EINTR) {
  }
}

// Signals that a program sends to its own process group (a test runner's `kill 0` at its end, a
// shell's job control) must not take the reporter with it; the program itself gets them as
// before, since what is ignored here is put back to the default in the child before its exec.
constexpr int kIgnored[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: nirab-sandbox-init STATUS_FD PROGRAM [ARGS...]\n");
    return 127;
  }
  char* end = nullptr;
  long status_fd = strtol(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || status_fd < 3 || fcntl(static_cast<int>(status_fd), F_GETFD) < 0) {
    fprintf(stderr, "nirab-sandbox-init: no status descriptor %s\n", argv[1]);
    return 127;
  }
  const int status = static_cast<int>(status_fd);
  // The program must not hold the report: it could write one of its own.
  fcntl(status, F_SETFD, FD_CLOEXEC);

  for (int signal : kIgnored) ::signal(signal, SIG_IGN);

  // Closed by a successful exec; otherwise the child writes its errno into it.
  int exec_report[2];
  if (pipe2(exec_report, O_CLOEXEC) != 0) {
    write_line(status, "exec-failed", errno);
    return 127;
  }
  pid_t child = fork();
  if (child < 0) {
    write_line(status, "exec-failed", errno);
    return 127;
  }
  if (child == 0) {
    close(exec_report[0]);
    for (int signal : kIgnored) ::signal(signal, SIG_DFL);
    execvp(argv[2], argv + 2);
    int error = errno;
    while (write(exec_report[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  close(exec_report[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(exec_report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(exec_report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    write_line(status, "exec-failed", error);
    return 127;
  }
  while (write(status, "started\n", 8) < 0 && errno == EINTR) {
  }

  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0)
    if (errno != EINTR) return 127;
  if (WIFEXITED(wait_status)) {
    write_line(status, "exit", WEXITSTATUS(wait_status));
    return WEXITSTATUS(wait_status);
  }
  write_line(status, "signal", WTERMSIG(wait_status));
  return 128 + WTERMSIG(wait_status);
}
