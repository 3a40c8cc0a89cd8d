// The first program of every sandboxed run, started by bwrap inside the sandbox:
//
//   nirab-sandbox-init STATUS_FD HOLD_FD [--listen=PORT,SOCKET_FD]... PROGRAM [ARGS...]
//
// It tells the runner outside, one line each on STATUS_FD:
//   ready              the sandbox is made (bwrap's own set-up is over): the runner may now give
//                      it its network, and then lets PROGRAM go with a byte on HOLD_FD
//   started            PROGRAM was executed
//   exec-failed ERRNO  PROGRAM could not be executed (then it exits 127)
//   exit CODE          PROGRAM exited with CODE (then it exits with CODE)
//   signal NUMBER      a signal ended PROGRAM (then it exits 128 + NUMBER)
//   listen-failed ERRNO  the listening socket could not be made (then it exits 127, PROGRAM
//                      never started)
//
// With --listen, once let go and before PROGRAM starts, it makes a TCP socket listening on
// 127.0.0.1:PORT, the sandbox's own loopback, and hands it to the runner over the Unix socket
// SOCKET_FD (one SCM_RIGHTS message); it keeps no copy, and neither descriptor reaches PROGRAM.
// The runner serves that socket from outside (the agent's AI relay, the proxy's forward): only a
// process inside the namespace can make a socket there, and only one outside holds what the
// relay needs. Each --listen is one such socket, handed over in the order given.
//
// The runner holds HOLD_FD's other end for the whole run. Once PROGRAM runs, a byte on it (Stop)
// or its end (the runner is gone) sends SIGTERM to PROGRAM's process group, so a program that
// cleans up on SIGTERM does so inside as it would outside; the runner kills the sandbox after
// its grace period as before. Signalled from outside, bwrap itself would just die and take
// everything inside with SIGKILL.
//
// Why the runner waits for "ready": slirp4netns brings the namespace's loopback up, which gives
// it 127.0.0.1 at once, and bwrap's own exclusive add of that address then fails the whole
// sandbox. bwrap names its child before that child has set the namespace up, so the pid alone
// says nothing about when the namespace is ready; this program running does.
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
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The most --listen a command line may give.
constexpr int kMostListens = 8;

void write_text(int fd, const char* text, size_t length) {
  // A report that cannot be written leaves the runner with none: it then counts the run as ended
  // by a signal, which is what a lost report most likely means.
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void write_line(int fd, const char* what, int number) {
  char line[64];
  int length = snprintf(line, sizeof line, "%s %d\n", what, number);
  if (length > 0) write_text(fd, line, static_cast<size_t>(length));
}

// One byte from `fd`: 1 when it came, 0 at its end (or on an error).
int read_byte(int fd) {
  char byte;
  ssize_t got;
  while ((got = read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 1 ? 1 : 0;
}

bool descriptor_argument(const char* text, int& fd) {
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 3 || value > 65535 ||
      fcntl(static_cast<int>(value), F_GETFD) < 0)
    return false;
  fd = static_cast<int>(value);
  return true;
}

// "--listen=PORT,FD": the port (1 to 65535) and the descriptor to hand the socket over.
bool listen_argument(const char* text, int& port, int& fd) {
  const char* prefix = "--listen=";
  if (strncmp(text, prefix, strlen(prefix)) != 0) return false;
  char* end = nullptr;
  long value = strtol(text + strlen(prefix), &end, 10);
  if (end == text + strlen(prefix) || *end != ',' || value < 1 || value > 65535) return false;
  port = static_cast<int>(value);
  return descriptor_argument(end + 1, fd);
}

// The listening socket on 127.0.0.1:`port`, sent over `channel`; 0, or the errno of the step
// that failed.
int hand_over_listener(int port, int channel) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0) {
    int error = errno;
    close(listener);
    return error;
  }
  char byte = 'L';
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &listener, sizeof listener);
  ssize_t sent;
  while ((sent = sendmsg(channel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  int error = sent == 1 ? 0 : (sent < 0 ? errno : EIO);
  close(listener);
  return error;
}

// Signals that a program sends to its own process group (a test runner's `kill 0` at its end, a
// shell's job control) must not take the reporter with it; the program itself gets them as
// before, since what is ignored here is put back to the default in the child before its exec.
constexpr int kIgnored[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

// Waits for `child` while watching `hold`: the first byte or its end passes SIGTERM on once.
int wait_watching(pid_t child, int hold) {
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_signal, nullptr);
  int ended = signalfd(-1, &child_signal, SFD_CLOEXEC);
  bool watching = hold >= 0 && ended >= 0;
  int wait_status = 0;
  for (;;) {
    pid_t done = waitpid(child, &wait_status, watching ? WNOHANG : 0);
    if (done == child) return wait_status;
    if (done < 0 && errno != EINTR) return -1;
    if (!watching) continue;
    pollfd fds[2] = {{ended, POLLIN, 0}, {hold, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      signalfd_siginfo info;
      while (read(ended, &info, sizeof info) < 0 && errno == EINTR) {
      }
    }
    if (fds[1].revents) {
      // The program and whatever it started in its group; this process ignores SIGTERM.
      kill(0, SIGTERM);
      close(hold);
      watching = false;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = -1, hold = -1, listens = 0;
  int listen_port[kMostListens] = {}, listen_channel[kMostListens] = {};
  if (argc < 4) {
    fprintf(stderr,
            "usage: nirab-sandbox-init STATUS_FD HOLD_FD [--listen=PORT,SOCKET_FD]... PROGRAM "
            "[ARGS...]\n");
    return 127;
  }
  if (!descriptor_argument(argv[1], status)) {
    fprintf(stderr, "nirab-sandbox-init: no status descriptor %s\n", argv[1]);
    return 127;
  }
  if (!descriptor_argument(argv[2], hold)) {
    fprintf(stderr, "nirab-sandbox-init: no hold descriptor %s\n", argv[2]);
    return 127;
  }
  int program = 3;
  while (program < argc && strncmp(argv[program], "--listen=", 9) == 0) {
    if (program + 1 >= argc || listens == kMostListens ||
        !listen_argument(argv[program], listen_port[listens], listen_channel[listens])) {
      fprintf(stderr, "nirab-sandbox-init: no listening socket as %s\n", argv[program]);
      return 127;
    }
    ++listens;
    ++program;
  }
  // The program must hold none: it could write a report of its own, release itself, or take the
  // relay's place.
  fcntl(status, F_SETFD, FD_CLOEXEC);
  fcntl(hold, F_SETFD, FD_CLOEXEC);
  for (int i = 0; i < listens; ++i) fcntl(listen_channel[i], F_SETFD, FD_CLOEXEC);

  for (int signal : kIgnored) ::signal(signal, SIG_IGN);

  write_text(status, "ready\n", 6);
  // Nothing of the product runs before the runner lets it: at the end of the hold without a
  // byte, the runner gave the start up.
  if (read_byte(hold) == 0) return 127;

  for (int i = 0; i < listens; ++i) {
    int error = hand_over_listener(listen_port[i], listen_channel[i]);
    close(listen_channel[i]);
    if (error != 0) {
      write_line(status, "listen-failed", error);
      return 127;
    }
  }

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
    execvp(argv[program], argv + program);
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
  write_text(status, "started\n", 8);

  int wait_status = wait_watching(child, hold);
  if (wait_status < 0) return 127;
  if (WIFEXITED(wait_status)) {
    write_line(status, "exit", WEXITSTATUS(wait_status));
    return WEXITSTATUS(wait_status);
  }
  write_line(status, "signal", WTERMSIG(wait_status));
  return 128 + WTERMSIG(wait_status);
}
