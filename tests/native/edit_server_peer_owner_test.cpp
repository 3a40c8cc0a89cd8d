// The owner of a loopback peer, asked of the kernel for one socket, on real connections: this
// user's own (IPv4, IPv6 and an IPv6 socket reaching an IPv4 listener), another user's (a child
// that becomes uid 65534 before it connects), a peer that has already let go of its socket, and
// all of them again among 2,000 other open loopback connections.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "edit_server/peer_owner.h"
#include "shell/gobject.h"

using namespace nirab::edit_server;
using shell::UniqueFd;

namespace {

constexpr uid_t kNobody = 65534;

struct Endpoint {
  sockaddr_storage address{};
  socklen_t size = 0;
};

Endpoint loopback(int family, std::uint16_t port = 0) {
  Endpoint end;
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(end.address);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    end.size = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(end.address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    in6.sin6_addr = in6addr_loopback;
    end.size = sizeof in6;
  }
  return end;
}

// 127.0.0.1 as an IPv6 socket that also speaks IPv4 writes it: ::ffff:127.0.0.1.
Endpoint mapped_ipv4_loopback(std::uint16_t port) {
  Endpoint end;
  auto& in6 = reinterpret_cast<sockaddr_in6&>(end.address);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &in6.sin6_addr);
  end.size = sizeof in6;
  return end;
}

class Listener {
 public:
  explicit Listener(int family) {
    fd_ = UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Endpoint end = loopback(family);
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&end.address), end.size) != 0 ||
        ::listen(fd_.get(), 4096) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&end.address), &end.size) != 0) {
      fd_.reset();
      return;
    }
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(end.address).sin_port
                                    : reinterpret_cast<sockaddr_in6&>(end.address).sin6_port);
  }
  bool ok() const { return static_cast<bool>(fd_); }
  std::uint16_t port() const { return port_; }

  // The next connection, within five seconds.
  UniqueFd accept_one() const {
    pollfd ready{fd_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) return UniqueFd();
    return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

UniqueFd connect_to(const Endpoint& end) {
  UniqueFd fd(::socket(end.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (end.address.ss_family == AF_INET6) {
    int off = 0;  // this socket may reach IPv4 addresses too
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&end.address), end.size) != 0)
    return UniqueFd();
  return fd;
}

// A client of another user: a child that gives up root for `uid` before it connects, and holds
// its connection open until this object goes.
class OtherUserClient {
 public:
  OtherUserClient(uid_t uid, std::uint16_t port) {
    int hold[2];
    if (::pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(hold[1]);
      Endpoint end = loopback(AF_INET, port);
      if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&end.address), end.size) != 0) ::_exit(3);
      char byte;
      while (::read(hold[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(hold[0]);
    hold_ = UniqueFd(hold[1]);
  }
  ~OtherUserClient() {
    hold_.reset();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  UniqueFd hold_;
};

bool ipv6_loopback_available() {
  return Listener(AF_INET6).ok();
}

TEST(PeerSocketOwner, ThisUsersLoopbackConnectionsAreOwnedByThisUser) {
  struct Case {
    const char* name;
    int listener_family;
    bool mapped;  // an IPv6 client socket reaching the IPv4 listener
  };
  const Case cases[] = {
      {"IPv4", AF_INET, false},
      {"IPv6 socket to 127.0.0.1", AF_INET, true},
      {"IPv6", AF_INET6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.listener_family == AF_INET6 && !ipv6_loopback_available()) continue;
    Listener listener(c.listener_family);
    ASSERT_TRUE(listener.ok());
    UniqueFd client = connect_to(c.mapped ? mapped_ipv4_loopback(listener.port())
                                          : loopback(c.listener_family, listener.port()));
    ASSERT_TRUE(client);
    UniqueFd accepted = listener.accept_one();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(peer_socket_owner(accepted.get()), ::geteuid());
    EXPECT_TRUE(peer_is_own_user(accepted.get()));
  }
}

TEST(PeerSocketOwner, AConnectionOfAnotherUserIsOwnedByThatUserAndRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a client of another user needs root";
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  OtherUserClient other(kNobody, listener.port());
  UniqueFd accepted = listener.accept_one();
  ASSERT_TRUE(accepted) << "the child of uid 65534 never connected";
  EXPECT_EQ(peer_socket_owner(accepted.get()), kNobody);
  EXPECT_FALSE(peer_is_own_user(accepted.get()));
}

TEST(PeerSocketOwner, APeerThatHasClosedItsSocketIsNobodysAndRefused) {
  // Its socket only winds down now; the kernel shows it without a process (and, as a closed
  // socket, as root's), so it must not pass for ours.
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  UniqueFd client = connect_to(loopback(AF_INET, listener.port()));
  ASSERT_TRUE(client);
  UniqueFd accepted = listener.accept_one();
  ASSERT_TRUE(accepted);
  client.reset();
  pollfd closed{accepted.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&closed, 1, 5000), 1);
  EXPECT_EQ(peer_socket_owner(accepted.get()), std::nullopt);
  EXPECT_FALSE(peer_is_own_user(accepted.get()));
}

TEST(PeerSocketOwner, WhenTheKernelCannotBeAskedTheAnswerIsNo) {
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  UniqueFd client = connect_to(loopback(AF_INET, listener.port()));
  ASSERT_TRUE(client);
  UniqueFd accepted = listener.accept_one();
  ASSERT_TRUE(accepted);
  ASSERT_EQ(peer_socket_owner(accepted.get()), ::geteuid());

  // No descriptor left for the question's netlink socket.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit none = files;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  std::optional<uid_t> owner = peer_socket_owner(accepted.get());
  bool own = peer_is_own_user(accepted.get());
  ::setrlimit(RLIMIT_NOFILE, &files);
  EXPECT_EQ(owner, std::nullopt);
  EXPECT_FALSE(own);
}

TEST(PeerSocketOwner, OwnersStayRightAmongTwoThousandOtherLoopbackConnections) {
  constexpr std::size_t kIdle = 2000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2 * kIdle + 64) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * kIdle + 64);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 2 * kIdle + 64) GTEST_SKIP() << "not enough descriptors allowed";

  Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  std::vector<UniqueFd> clients, accepted;
  for (std::size_t i = 0; i < kIdle; ++i) {
    clients.push_back(connect_to(loopback(AF_INET, listener.port())));
    ASSERT_TRUE(clients.back()) << "connection " << i;
    accepted.push_back(listener.accept_one());
    ASSERT_TRUE(accepted.back()) << "connection " << i;
  }
  for (std::size_t i : {std::size_t{0}, kIdle / 2, kIdle - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(peer_socket_owner(accepted[i].get()), ::geteuid());
  }
  if (::geteuid() == 0) {
    OtherUserClient other(kNobody, listener.port());
    UniqueFd theirs = listener.accept_one();
    ASSERT_TRUE(theirs);
    EXPECT_EQ(peer_socket_owner(theirs.get()), kNobody);
    EXPECT_FALSE(peer_is_own_user(theirs.get()));
  }
  // One of the idle ones closed among all the others still counts as nobody's.
  clients[kIdle / 3].reset();
  pollfd closed{accepted[kIdle / 3].get(), POLLIN, 0};
  ASSERT_EQ(::poll(&closed, 1, 5000), 1);
  EXPECT_EQ(peer_socket_owner(accepted[kIdle / 3].get()), std::nullopt);
  std::size_t own = 0;
  for (const UniqueFd& fd : accepted) own += peer_is_own_user(fd.get()) ? 1 : 0;
  EXPECT_EQ(own, kIdle - 1);
}

}  // namespace
