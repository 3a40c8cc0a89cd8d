// A child program for the process-runner tests. Each argument is one step, run in order:
//
//   out:TEXT / err:TEXT   write TEXT to stdout / stderr; escapes \n \r \t \\ \xHH
//   fd:N:TEXT             write TEXT (same escapes) to descriptor N
//   argv                  print the remaining arguments as a JSON array and stop reading steps
//   cwd                   print the working folder
//   env:NAME              print NAME=value, or "NAME unset"
//   stdin                 copy standard input to stdout
//   stdin-count           read standard input to its end, print "<n> bytes"
//   mb:N:STREAM           write N MiB to out, err or both (interleaved in 64 KiB pieces)
//   lines:N:LEN[:STREAM]  write N numbered lines of exactly LEN bytes each
//   sleep:MS              sleep
//   exit:N                exit with N
//   signal:N              kill itself with signal N
//   trap-term:CODE        on SIGTERM print "got SIGTERM" and exit with CODE
//   ignore-term           ignore SIGTERM from now on (as does its grandchild, started later)
//   grandchild:MS         start a grandchild that holds stdout and stderr open for MS, then
//                         prints "grandchild done"; print its pid
//   detach:MS             start a grandchild in a session of its own that holds stdout and stderr
//                         open for MS; print "detached <pid>"
//   pipe-size:BYTES       make the pipe on stdout hold BYTES
//   pid                   print "pid <pid> pgid <pgid>"
//   pidfile:PATH          write the pid to PATH
//   signals               print the blocked and ignored signal masks
//   fds                   print the open descriptors above 2
//   connect:[HOST:]PORT   connect to HOST (127.0.0.1 by default) on PORT over TCP, send "hello",
//                         print "connected" or "connect failed: <reason>"
//   ask:PORT              connect to 127.0.0.1 on PORT over TCP, send "hello", end the sending
//                         side and print "answer: <what came back until the end>" (10 s at most)
//                         or "connect failed: <reason>"
//   serve:PORT            listen on PORT of every address, print "listening", answer one
//                         connection with "inside\n", print "served"
//   unix:PATH             connect a Unix stream socket to PATH (@NAME: the abstract NAME), send
//                         "hello", print "connected", "socket failed: <reason>" or
//                         "connect failed: <reason>"
//   unix-dgram:PATH       send "hello" to the datagram socket at PATH from one end of a datagram
//                         pair: "sent", "socketpair failed: <reason>" or "send failed: <reason>"
//   unix-pair             a stream pair carries a byte: "pair works" or "socketpair failed: ..."
//   socket-high-bits      socket() with AF_UNIX and bits above 32 set: "socket made" or
//                         "socket failed: <reason>"
//   socket-i386           i386's socket call through int 0x80: "i386 socket <result>"
//   socket-x32            x32's socket call: "x32 socket <result>"
//   io-uring              io_uring_setup: "io_uring made" or "io_uring failed: <reason>"
//   socket:FAMILY:TYPE    socket(FAMILY, TYPE, 0) by number: "socket made" or
//                         "socket failed: <reason>"
//   pair:FAMILY:TYPE      socketpair(FAMILY, TYPE, 0) by number: "pair made" or
//                         "socketpair failed: <reason>"
//   add-key:DESC          add a user key DESC to the session keyring: "key added" or
//                         "add_key failed: <reason>"
//   find-key:DESC         find the user key DESC in the keyrings this process has, read it:
//                         "key <payload>", "request_key failed: <reason>" or "keyctl failed: ..."
//   read-key:ID           read the key ID: "key <payload>" or "keyctl failed: <reason>"
//   session-key:DESC      join a session keyring of its own and add the user key DESC, payload
//                         "secret-key", to it (silent; exits 124 when that fails)
//   exec                  execute the remaining arguments in place of this program
//
// Without exit:N it exits 0 after the last step.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(120);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case 'x':
        out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr,
                                             16));
        i += 2;
        break;
      default: out += '\\'; out += c;
    }
  }
  return out;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(by, start);
    parts.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

int stream_fd(const std::string& name) { return name == "err" ? 2 : 1; }

void sleep_ms(long ms) {
  timespec rest{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

std::string read_stdin() {
  std::string all;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
  }
}

int g_term_code = 0;

void on_term(int) {
  const char text[] = "got SIGTERM\n";
  (void)!::write(1, text, sizeof text - 1);
  std::_Exit(g_term_code);
}

void print_signal_masks() {
  std::ifstream status("/proc/self/status");
  std::string line, report;
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) report += line + "\n";
  write_all(1, report);
}

void print_fds() {
  std::string report = "fds:";
  DIR* dir = opendir("/proc/self/fd");
  int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) report += " " + std::string(entry->d_name);
  }
  closedir(dir);
  write_all(1, report + "\n");
}

void connect_to(const std::string& where) {
  std::size_t colon = where.rfind(':');
  std::string host = colon == std::string::npos ? "127.0.0.1" : where.substr(0, colon);
  int port = std::atoi(where.substr(colon == std::string::npos ? 0 : colon + 1).c_str());
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (sock < 0 || connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    write_all(1, std::string("connect failed: ") + std::strerror(errno) + "\n");
  } else {
    write_all(sock, "hello");
    write_all(1, "connected\n");
  }
  if (sock >= 0) close(sock);
}

void ask(int port) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sock < 0 || connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    write_all(1, std::string("connect failed: ") + std::strerror(errno) + "\n");
    if (sock >= 0) close(sock);
    return;
  }
  write_all(sock, "hello");
  shutdown(sock, SHUT_WR);
  std::string answer;
  for (;;) {
    pollfd waiting{sock, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) break;
    char buffer[256];
    ssize_t n = read(sock, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(sock);
  write_all(1, "answer: " + answer + "\n");
}

void serve(int port) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(server, 4) != 0) {
    write_all(1, std::string("listen failed: ") + std::strerror(errno) + "\n");
    return;
  }
  write_all(1, "listening\n");
  pollfd waiting{server, POLLIN, 0};
  if (poll(&waiting, 1, 30000) != 1) {
    write_all(1, "nobody came\n");
    return;
  }
  int peer = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer >= 0) {
    write_all(peer, "inside\n");
    close(peer);
  }
  close(server);
  write_all(1, "served\n");
}

sockaddr_un unix_address(const std::string& where, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = where;
  if (!name.empty() && name[0] == '@') name[0] = '\0';
  std::memcpy(address.sun_path, name.data(), std::min(name.size(), sizeof address.sun_path - 1));
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (where[0] == '@' ? 0 : 1));
  return address;
}

void unix_connect(const std::string& where) {
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    write_all(1, std::string("socket failed: ") + std::strerror(errno) + "\n");
    return;
  }
  socklen_t length = 0;
  sockaddr_un address = unix_address(where, length);
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    write_all(1, std::string("connect failed: ") + std::strerror(errno) + "\n");
  } else {
    write_all(sock, "hello");
    write_all(1, "connected\n");
  }
  close(sock);
}

void unix_datagram(const std::string& where) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) {
    write_all(1, std::string("socketpair failed: ") + std::strerror(errno) + "\n");
    return;
  }
  socklen_t length = 0;
  sockaddr_un address = unix_address(where, length);
  if (sendto(pair[0], "hello", 5, 0, reinterpret_cast<sockaddr*>(&address), length) != 5)
    write_all(1, std::string("send failed: ") + std::strerror(errno) + "\n");
  else
    write_all(1, "sent\n");
  close(pair[0]);
  close(pair[1]);
}

void unix_pair() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    write_all(1, std::string("socketpair failed: ") + std::strerror(errno) + "\n");
    return;
  }
  char byte = 0;
  bool works = write(pair[0], "x", 1) == 1 && read(pair[1], &byte, 1) == 1 && byte == 'x';
  write_all(1, works ? "pair works\n" : "pair broken\n");
  close(pair[0]);
  close(pair[1]);
}

void socket_with_high_bits() {
  long made = syscall(SYS_socket, 0x100000000L | AF_UNIX, SOCK_STREAM, 0);
  write_all(1, made >= 0 ? "socket made\n" : std::string("socket failed: ") + std::strerror(errno) + "\n");
}

void socket_i386() {
#if defined(__x86_64__)
  // i386's socket (359) with AF_UNIX, SOCK_STREAM, 0 in its argument registers.
  long result;
  asm volatile("int $0x80" : "=a"(result) : "a"(359L), "b"(1L), "c"(1L), "d"(0L) : "memory");
  write_all(1, "i386 socket " + std::to_string(result) + "\n");
#endif
}

void socket_x32() {
  long result = syscall(0x40000000L | SYS_socket, AF_UNIX, SOCK_STREAM, 0);
  write_all(1, "x32 socket " + (result < 0 ? std::string(std::strerror(errno)) : std::to_string(result)) + "\n");
}

void io_uring() {
  unsigned char params[120] = {};
  long made = syscall(SYS_io_uring_setup, 4, params);
  write_all(1, made >= 0 ? "io_uring made\n" : std::string("io_uring failed: ") + std::strerror(errno) + "\n");
}

void make_socket(const std::string& value, bool pair) {
  std::vector<std::string> parts = split(value, ':');
  int family = std::atoi(parts[0].c_str());
  int type = parts.size() > 1 ? std::atoi(parts[1].c_str()) : SOCK_STREAM;
  int ends[2];
  bool made = pair ? socketpair(family, type | SOCK_CLOEXEC, 0, ends) == 0
                   : (ends[0] = socket(family, type | SOCK_CLOEXEC, 0)) >= 0;
  if (!made) {
    write_all(1, std::string(pair ? "socketpair" : "socket") + " failed: " + std::strerror(errno) + "\n");
    return;
  }
  write_all(1, pair ? "pair made\n" : "socket made\n");
  close(ends[0]);
  if (pair) close(ends[1]);
}

// The session keyring's special id (KEY_SPEC_SESSION_KEYRING) and keyctl's read (KEYCTL_READ).
constexpr long kSessionKeyring = -3;
constexpr long kKeyctlRead = 11;

void add_key(const std::string& description) {
  long id = syscall(SYS_add_key, "user", description.c_str(), "from a run", 10, kSessionKeyring);
  write_all(1, id >= 0 ? "key added\n" : std::string("add_key failed: ") + std::strerror(errno) + "\n");
}

void read_key(long id) {
  char payload[256] = {};
  long length = syscall(SYS_keyctl, kKeyctlRead, id, payload, sizeof payload - 1);
  if (length < 0) {
    write_all(1, std::string("keyctl failed: ") + std::strerror(errno) + "\n");
    return;
  }
  write_all(1, "key " + std::string(payload, std::min<std::size_t>(length, sizeof payload - 1)) + "\n");
}

void find_key(const std::string& description) {
  long id = syscall(SYS_request_key, "user", description.c_str(), nullptr, 0L);
  if (id < 0) {
    write_all(1, std::string("request_key failed: ") + std::strerror(errno) + "\n");
    return;
  }
  read_key(id);
}

void session_key(const std::string& description) {
  constexpr long kJoinSessionKeyring = 1;
  if (syscall(SYS_keyctl, kJoinSessionKeyring, nullptr) < 0 ||
      syscall(SYS_add_key, "user", description.c_str(), "secret-key", 10, kSessionKeyring) < 0) {
    write_all(2, std::string("session-key failed: ") + std::strerror(errno) + "\n");
    std::_Exit(124);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    std::size_t colon = step.find(':');
    std::string name = step.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);

    if (name == "out" || name == "err") {
      write_all(stream_fd(name), unescape(value));
    } else if (name == "fd") {
      std::size_t at = value.find(':');
      write_all(std::atoi(value.substr(0, at).c_str()),
                unescape(at == std::string::npos ? "" : value.substr(at + 1)));
    } else if (name == "argv") {
      std::string json = "[";
      for (int k = i + 1; k < argc; ++k) json += (k > i + 1 ? "," : "") + json_string(argv[k]);
      write_all(1, json + "]\n");
      break;
    } else if (name == "cwd") {
      char path[4096];
      write_all(1, std::string(getcwd(path, sizeof path) ? path : "?") + "\n");
    } else if (name == "env") {
      const char* found = std::getenv(value.c_str());
      write_all(1, found ? value + "=" + found + "\n" : value + " unset\n");
    } else if (name == "stdin") {
      write_all(1, read_stdin());
    } else if (name == "stdin-count") {
      write_all(1, std::to_string(read_stdin().size()) + " bytes\n");
    } else if (name == "mb") {
      std::vector<std::string> parts = split(value, ':');
      long chunks = std::atol(parts[0].c_str()) * 16;  // 64 KiB pieces
      std::string piece(64 * 1024, 'm');
      for (std::size_t k = 1023; k < piece.size(); k += 1024) piece[k] = '\n';
      std::string where = parts.size() > 1 ? parts[1] : "out";
      for (long k = 0; k < chunks; ++k) {
        if (where == "both") {
          write_all(1, piece);
          write_all(2, piece);
        } else {
          write_all(stream_fd(where), piece);
        }
      }
    } else if (name == "lines") {
      std::vector<std::string> parts = split(value, ':');
      long count = std::atol(parts[0].c_str());
      std::size_t length = static_cast<std::size_t>(std::atol(parts[1].c_str()));
      int fd = stream_fd(parts.size() > 2 ? parts[2] : "out");
      std::string batch;
      for (long k = 0; k < count; ++k) {
        char number[32];
        int n = std::snprintf(number, sizeof number, "%09ld ", k);
        std::string line(number, static_cast<std::size_t>(n));
        line.resize(length, 'x');
        batch += line;
        batch += '\n';
        if (batch.size() > 60000) {
          write_all(fd, batch);
          batch.clear();
        }
      }
      write_all(fd, batch);
    } else if (name == "sleep") {
      sleep_ms(std::atol(value.c_str()));
    } else if (name == "exit") {
      return std::atoi(value.c_str());
    } else if (name == "signal") {
      int sig = std::atoi(value.c_str());
      signal(sig, SIG_DFL);
      raise(sig);
      sleep_ms(5000);
      return 121;
    } else if (name == "trap-term") {
      g_term_code = std::atoi(value.c_str());
      signal(SIGTERM, on_term);
    } else if (name == "ignore-term") {
      signal(SIGTERM, SIG_IGN);
    } else if (name == "grandchild") {
      long ms = std::atol(value.c_str());
      pid_t pid = fork();
      if (pid == 0) {
        sleep_ms(ms);
        write_all(1, "grandchild done\n");
        std::_Exit(0);
      }
      write_all(1, "grandchild " + std::to_string(pid) + "\n");
    } else if (name == "detach") {
      long ms = std::atol(value.c_str());
      pid_t pid = fork();
      if (pid == 0) {
        setsid();
        sleep_ms(ms);
        std::_Exit(0);
      }
      write_all(1, "detached " + std::to_string(pid) + "\n");
    } else if (name == "pipe-size") {
      if (fcntl(1, F_SETPIPE_SZ, std::atoi(value.c_str())) < 0) return 124;
    } else if (name == "pid") {
      write_all(1, "pid " + std::to_string(getpid()) + " pgid " + std::to_string(getpgrp()) + "\n");
    } else if (name == "pidfile") {
      std::string temp = value + ".part";
      std::ofstream(temp) << getpid() << "\n";
      std::rename(temp.c_str(), value.c_str());
    } else if (name == "signals") {
      print_signal_masks();
    } else if (name == "fds") {
      print_fds();
    } else if (name == "connect") {
      connect_to(value);
    } else if (name == "ask") {
      ask(std::atoi(value.c_str()));
    } else if (name == "serve") {
      serve(std::atoi(value.c_str()));
    } else if (name == "unix") {
      unix_connect(value);
    } else if (name == "unix-dgram") {
      unix_datagram(value);
    } else if (name == "unix-pair") {
      unix_pair();
    } else if (name == "socket-high-bits") {
      socket_with_high_bits();
    } else if (name == "socket-i386") {
      socket_i386();
    } else if (name == "socket-x32") {
      socket_x32();
    } else if (name == "io-uring") {
      io_uring();
    } else if (name == "socket" || name == "pair") {
      make_socket(value, name == "pair");
    } else if (name == "add-key") {
      add_key(value);
    } else if (name == "find-key") {
      find_key(value);
    } else if (name == "read-key") {
      read_key(std::atol(value.c_str()));
    } else if (name == "session-key") {
      session_key(value);
    } else if (name == "exec") {
      if (i + 1 < argc) execvp(argv[i + 1], argv + i + 1);
      write_all(2, std::string("exec failed: ") + std::strerror(errno) + "\n");
      return 127;
    } else {
      write_all(2, "nirab-test-child: unknown step " + step + "\n");
      return 125;
    }
  }
  return 0;
}
