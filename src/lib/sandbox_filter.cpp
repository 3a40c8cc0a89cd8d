#include "lib/sandbox_filter.h"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>

#include "shell/files.h"

namespace nirab {

namespace {

// The system calls take their socket family and type as a C `int`: only the low 32 bits of the
// register count, so a value with bits set above them must be caught as well.
constexpr scmp_datum_t kLow32 = 0xffffffff;
// The type's own bits, below SOCK_NONBLOCK and SOCK_CLOEXEC.
constexpr scmp_datum_t kSocketType = 0xf;
// Socket families are numbered from 0; Linux has 46 of them.
constexpr scmp_datum_t kNamedFamilies = 64;

shell::Error filter_error(const char* step, int code) {
  return shell::Error(std::string("the sandbox's system-call filter could not be made (") + step +
                      "): " + shell::Error::from_errno(-code).text());
}

// Refuses `call` every socket family but `kept`, as the kernel refuses one it does not have. The
// families below 64 (all there are, with room for the next ones) are named one by one; a larger
// value is refused by the bit from 64 up that it has set.
int refuse_families_but(scmp_filter_ctx ctx, int call, std::initializer_list<int> kept) {
  const uint32_t no_family = SCMP_ACT_ERRNO(EAFNOSUPPORT);
  for (scmp_datum_t family = 0; family < kNamedFamilies; ++family) {
    if (std::find(kept.begin(), kept.end(), static_cast<int>(family)) != kept.end()) continue;
    int code = seccomp_rule_add(ctx, no_family, call, 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, kLow32, family));
    if (code != 0) return code;
  }
  for (scmp_datum_t bit = kNamedFamilies; bit <= kLow32 && bit != 0; bit <<= 1) {
    int code = seccomp_rule_add(ctx, no_family, call, 1, SCMP_A0(SCMP_CMP_MASKED_EQ, bit, bit));
    if (code != 0) return code;
  }
  return 0;
}

shell::Result<std::string> make_program(bool unix_sockets) {
  std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_ALLOW), seccomp_release);
  if (!filter) return shell::Error("the sandbox's system-call filter could not be made");
  scmp_filter_ctx ctx = filter.get();
  int code = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  if (code != 0) return filter_error("foreign calls", code);
  const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
  // A run that may make Unix sockets of its own (only without network) keeps that family too.
  code = unix_sockets
             ? refuse_families_but(ctx, SCMP_SYS(socket), {AF_INET, AF_INET6, AF_NETLINK, AF_UNIX})
             : refuse_families_but(ctx, SCMP_SYS(socket), {AF_INET, AF_INET6, AF_NETLINK});
  if (code != 0) return filter_error("socket", code);
  code = refuse_families_but(ctx, SCMP_SYS(socketpair), {AF_UNIX});
  if (code != 0) return filter_error("socketpair", code);
  code = seccomp_rule_add(ctx, refuse, SCMP_SYS(socketpair), 2,
                          SCMP_A0(SCMP_CMP_MASKED_EQ, kLow32, AF_UNIX),
                          SCMP_A1(SCMP_CMP_MASKED_EQ, kSocketType, SOCK_DGRAM));
  if (code != 0) return filter_error("socketpair", code);
  for (int call : {SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(keyctl)}) {
    code = seccomp_rule_add(ctx, refuse, call, 0);
    if (code != 0) return filter_error("keyring", code);
  }
  for (int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)}) {
    code = seccomp_rule_add(ctx, refuse, call, 0);
    if (code != 0) return filter_error("io_uring", code);
  }
  int memory = memfd_create("nirab-seccomp", MFD_CLOEXEC);
  if (memory < 0) return shell::Error::from_errno();
  shell::UniqueFd file(memory);
  code = seccomp_export_bpf(ctx, file.get());
  if (code != 0) return filter_error("export", code);
  off_t size = lseek(file.get(), 0, SEEK_END);
  if (size < 0 || lseek(file.get(), 0, SEEK_SET) != 0) return shell::Error::from_errno();
  std::string program(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < program.size()) {
    ssize_t n = ::read(file.get(), program.data() + done, program.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return shell::Error::from_errno(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return program;
}

}  // namespace

shell::Result<std::string> socket_filter_program(bool unix_sockets) {
  // Made once each: the filter depends on nothing but this build.
  static const shell::Result<std::string> sealed = make_program(false);
  static const shell::Result<std::string> with_unix_sockets = make_program(true);
  const shell::Result<std::string>& program = unix_sockets ? with_unix_sockets : sealed;
  if (!program.ok()) return program.error();
  return program.value();
}

shell::Result<shell::UniqueFd> socket_filter_fd(bool unix_sockets) {
  std::string program = TRY(socket_filter_program(unix_sockets));
  int memory = memfd_create("nirab-seccomp", MFD_CLOEXEC);
  if (memory < 0) return shell::Error::from_errno();
  shell::UniqueFd file(memory);
  TRY(shell::write_fully(file.get(), program));
  if (lseek(file.get(), 0, SEEK_SET) != 0) return shell::Error::from_errno();
  return file;
}

}  // namespace nirab
