/*
 * Forwards each TCP connection accepted on a listening socket, byte for byte in both directions,
 * to an upstream socket made by a connector. `start` builds a shared State with a wake pipe and
 * one acceptor thread running `accept_loop`. Each accepted client gets a `live` entry and its own
 * thread running `serve`, which connects upstream and then runs `carry` until the connection ends.
 * The mutex guards `stopping`, `live` and each entry's descriptors, so `stop` can shut sockets
 * down while connection threads still own them.
 */
#include "lib/port_forward.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace nirab {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 64 * 1024;

int milliseconds_until(Clock::time_point deadline) {
  // Rounding up means a deadline 2.3 ms away gives 3, not 2. The clamp to 0..one hour keeps the
  // int cast in range, and a passed deadline polls without waiting.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

// A connection to 127.0.0.1:`port`, made within `deadline`; none when it could not be.
shell::UniqueFd connect_loopback(int port, Clock::time_point deadline) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {};
  shell::UniqueFd socket(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return socket;
  // EINPROGRESS means the non-blocking connect is pending; its outcome is learned by waiting for
  // writability, then reading SO_ERROR.
  if (errno != EINPROGRESS) return {};
  pollfd waiting{fd, POLLOUT, 0};
  int ready;
  // An interrupted poll is retried with the time left recomputed from the deadline.
  while ((ready = poll(&waiting, 1, milliseconds_until(deadline))) < 0 && errno == EINTR) {
  }
  int error = 0;
  socklen_t size = sizeof error;
  // A ready count of 0 means the deadline passed; a nonzero SO_ERROR means the connect failed, for
  // example refused.
  if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
    return {};
  return socket;
}

// Carries bytes between `a` and `b` until both sides ended, or one failed, or time ran out.
void carry(int a, int b) {
  const Clock::time_point end = Clock::now() + kForwardConnectionTimeLimit;
  // Per direction (0: a to b, 1: b to a): bytes read but not yet written, and whether its
  // reader ended.
  std::string pending[2];
  bool ended[2] = {false, false};
  const int from[2] = {a, b};
  const int to[2] = {b, a};
  Clock::time_point idle = Clock::now() + kForwardIdleLimit;
  std::string buffer(kChunk, '\0');
  // Ends only when both directions have seen their reader end and have nothing left unsent.
  while (!(ended[0] && pending[0].empty() && ended[1] && pending[1].empty())) {
    pollfd waiting[2] = {{a, 0, 0}, {b, 0, 0}};
    for (int d = 0; d < 2; ++d) {
      pollfd& reader = waiting[d];
      pollfd& writer = waiting[1 - d];
      // Each direction holds at most one chunk. While it is unsent, only writability is awaited;
      // reading resumes once it is empty, which limits memory to 64 KiB per direction.
      if (!pending[d].empty())
        writer.events |= POLLOUT;
      else if (!ended[d])
        reader.events |= POLLIN;
    }
    // Waits until the earlier of the total limit and the idle limit; idle is pushed back by every
    // successful send or nonempty read.
    int ready = poll(waiting, 2, milliseconds_until(std::min(end, idle)));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout or a poll failure ends the connection; `serve` closes both sockets afterwards.
    if (ready <= 0) return;
    for (int d = 0; d < 2; ++d) {
      const pollfd& reader = waiting[d];
      const pollfd& writer = waiting[1 - d];
      // POLLERR and POLLHUP are included so `send` reports a broken peer instead of the loop
      // waiting on it.
      if (!pending[d].empty() && (writer.revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t n = ::send(to[d], pending[d].data(), pending[d].size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        pending[d].erase(0, static_cast<std::size_t>(n));
        idle = Clock::now() + kForwardIdleLimit;
        if (pending[d].empty() && ended[d]) ::shutdown(to[d], SHUT_WR);
      } else if (pending[d].empty() && !ended[d] && (reader.revents & (POLLIN | POLLERR | POLLHUP))) {
        ssize_t n = ::recv(from[d], buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return;
        // The reader closed its side, so the other socket's write side is shut down, passing the
        // end on. The opposite direction keeps running.
        if (n == 0) {
          ended[d] = true;
          ::shutdown(to[d], SHUT_WR);
          continue;
        }
        // Pending was empty before this read, so the chunk replaces its contents rather than
        // appending.
        pending[d].assign(buffer.data(), static_cast<std::size_t>(n));
        idle = Clock::now() + kForwardIdleLimit;
      }
    }
  }
}

}  // namespace

struct PortForward::State {
  struct Live {
    std::thread thread;
    // Both sockets, shut down by `stop` to cut the connection.
    int fds[2] = {-1, -1};
    // Set by `serve` when it finishes, so the acceptor can join the thread and drop the entry.
    bool done = false;
  };

  ForwardConnector connect;
  shell::UniqueFd listener;
  shell::UniqueFd wake_read;
  shell::UniqueFd wake_write;
  std::thread acceptor;
  std::mutex mutex;
  bool stopping = false;
  // A list keeps each entry's address fixed while its thread holds a pointer to it and other
  // entries are added or erased.
  std::list<Live> live;

  void cut_all() {
    for (Live& entry : live)
      for (int fd : entry.fds)
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }

  void serve(Live* entry, shell::UniqueFd client) {
    shell::UniqueFd upstream = connect(client.get(), Clock::now() + kForwardConnectTimeLimit);
    bool go = false;
    {
      std::lock_guard lock(mutex);
      // Once `stop` has begun, a fresh upstream is not registered or carried, since `stop` would
      // never cut it.
      if (upstream && !stopping) {
        entry->fds[1] = upstream.get();
        go = true;
      }
    }
    if (go) carry(client.get(), upstream.get());
    std::lock_guard lock(mutex);
    entry->fds[0] = entry->fds[1] = -1;
    entry->done = true;
    // Closed here, under the lock, so that `stop` never shuts a number down that is reused.
    client.reset();
    upstream.reset();
  }

  void accept_loop() {
    for (;;) {
      pollfd waiting[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      int ready = poll(waiting, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      // Any event on the wake pipe ends the loop. The byte is never read, so the pipe stays
      // readable.
      if (ready < 0 || waiting[1].revents) return;
      int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors for now: try again shortly rather than spin.
          poll(&waiting[1], 1, 100);
          continue;
        }
        return;
      }
      shell::UniqueFd client(fd);
      std::lock_guard lock(mutex);
      // A client accepted just as `stop` began is closed when `client` goes out of scope.
      if (stopping) return;
      // Finished threads are joined only here, as new connections arrive; `stop` joins the rest.
      for (auto it = live.begin(); it != live.end();) {
        if (it->done) {
          it->thread.join();
          it = live.erase(it);
        } else {
          ++it;
        }
      }
      // With 32 connections live, a 33rd is closed at once by `client`'s destructor.
      if (live.size() >= kForwardConnectionLimit) continue;
      Live& entry = live.emplace_back();
      entry.fds[0] = client.get();
      try {
        // If the thread cannot start, the lambda holding the client is destroyed, which closes the
        // client, and the entry is removed.
        entry.thread = std::thread([this, raw = &entry, owned = std::move(client)]() mutable {
          serve(raw, std::move(owned));
        });
      } catch (const std::system_error&) {
        live.pop_back();
      }
    }
  }
};

shell::Result<std::unique_ptr<PortForward>> PortForward::start(shell::UniqueFd listener, int port) {
  // This connector ignores the client's descriptor and only dials the loopback port.
  return start(std::move(listener), [port](int, Clock::time_point deadline) {
    return connect_loopback(port, deadline);
  });
}

shell::Result<std::unique_ptr<PortForward>> PortForward::start(shell::UniqueFd listener,
                                                               ForwardConnector connect) {
  auto state = std::make_shared<State>();
  state->connect = std::move(connect);
  state->listener = std::move(listener);
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return shell::Error::from_errno();
  state->wake_read = shell::UniqueFd(pipes[0]);
  state->wake_write = shell::UniqueFd(pipes[1]);
  try {
    // The raw pointer stays valid because `stop` joins this thread before the PortForward, the
    // only owner shown, releases the State.
    state->acceptor = std::thread([raw = state.get()] { raw->accept_loop(); });
  } catch (const std::system_error& error) {
    return shell::Error::from_errno(error.code().value());
  }
  return std::unique_ptr<PortForward>(new PortForward(std::move(state)));
}

void PortForward::stop() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    // A second call returns at once, so the destructor may follow an explicit `stop`.
    if (state.stopping) return;
    state.stopping = true;
    state.cut_all();
  }
  ssize_t written;
  // A single byte is enough to make the wake pipe readable and end `accept_loop`'s poll.
  while ((written = ::write(state.wake_write.get(), "x", 1)) < 0 && errno == EINTR) {
  }
  if (state.acceptor.joinable()) state.acceptor.join();
  state.listener.reset();
  {
    std::lock_guard lock(state.mutex);
    state.cut_all();
  }
  // The joins happen without the lock, since each `serve` takes it when it finishes.
  for (State::Live& entry : state.live) entry.thread.join();
  state.live.clear();
}

PortForward::~PortForward() { stop(); }

}  // namespace nirab
