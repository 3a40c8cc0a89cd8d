#include "lib/streamed_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "lib/process_registry.h"
#include "lib/run_end.h"
#include "lib/sandbox_network.h"
#include "shell/spawn.h"
#include "shell/text.h"

namespace nirab {

namespace {

// A pipe holds 64 KiB: one read takes all a fast child has written since the last one.
constexpr std::size_t kReadBuffer = 64 * 1024;

// Holds the threads of one run until all of them exist. If one cannot be started, the others
// are told to stop before they touch the pipes or the channel, so a failed call sends nothing.
class StartGate {
 public:
  void open(bool go) {
    {
      std::lock_guard lock(mutex_);
      state_ = go ? State::Go : State::Abort;
    }
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Pending; });
    return state_ == State::Go;
  }

 private:
  enum class State { Pending, Go, Abort };
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Pending;
};

// What the waiter owns besides the child: both reader threads, joined before the exit event.
struct Readers {
  std::thread out;
  std::thread err;
  void join() {
    if (out.joinable()) out.join();
    if (err.joinable()) err.join();
  }
};

void send_exec_event(shell::Channel& channel, std::string event_json) {
  // A channel whose page is gone drops what it is given; the run goes on regardless.
  channel.send_serialized(std::move(event_json));
}

// The lines of one read leave together, as one run of events (see `send_text_run`). Reads to
// the end of the stream, or, once `child` has ended, for its output's grace (see run_end.h).
void pump_lines(shell::UniqueFd pipe, shell::Channel& channel, std::string_view kind, pid_t child) {
  const std::string fields = "{\"kind\":" + shell::json_quote(kind) + "}";
  LineSplitter splitter;
  std::string run;
  bool has_lines = false;
  auto emit = [&](std::string_view line) {
    if (has_lines) run += '\n';
    run += line;
    has_lines = true;
  };
  auto send_run = [&] {
    if (!has_lines) return;
    // Each invalid sequence becomes U+FFFD, line by line alike: a line feed is never part of one.
    shell::make_valid_utf8(run);
    channel.send_text_run(fields, "line", run);
    run.clear();
    has_lines = false;
  };
  std::unique_ptr<char[]> buffer(new char[kReadBuffer]);
  OutputEnd end(child);
  for (;;) {
    // While the page is behind, the pipe is not read: the child then blocks on its writes, and
    // its output waits in the pipe instead of in our memory.
    end.pause();
    channel.wait_for_room();
    end.resume();
    if (end.over()) break;
    pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {end.poll_fd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    int ready = poll(fds, count, end.timeout_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    end.after_poll(count == 2 && fds[1].revents != 0);
    if (!fds[0].revents) continue;
    ssize_t n = ::read(pipe.get(), buffer.get(), kReadBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    splitter.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)), emit);
    send_run();
  }
  splitter.finish(emit);
  send_run();
}

void pump_stdout_lines(shell::UniqueFd pipe, shell::Channel& channel, pid_t child) {
  pump_lines(std::move(pipe), channel, "stdout", child);
}

void pump_stderr_lines(shell::UniqueFd pipe, shell::Channel& channel, pid_t child) {
  pump_lines(std::move(pipe), channel, "stderr", child);
}

void wait_child_and_report(pid_t pid, PreparedRun& run, Readers& readers,
                           shell::Channel& channel) {
  // Reaped only once out of the registry, so a `kill` for the id never reaches another process.
  int code = exit_code_of_run(run, shell::wait_without_reaping(pid));
  // The readers see the end too, and stop at the latest when the grace of the output is over.
  readers.join();
  end_what_the_run_left(pid, run.marker);
  forget_run_network(static_cast<std::uint32_t>(pid));
  process_registry().remove(static_cast<std::uint32_t>(pid));
  shell::reap(pid);
  // Ended before the page hears of it: what it does next in the product finds the run gone.
  run.claim.reset();
  send_exec_event(channel, exit_event_json(code));
}

// A child whose call failed after the spawn: nobody will ever see its id, so it is stopped, and
// waited for from the main loop, which needs no thread, and its id leaves the registry then.
void abandon(pid_t pid) {
  ::kill(-pid, SIGKILL);
  forget_run_network(static_cast<std::uint32_t>(pid));
  shell::reap_in_background(pid, [pid](int) {
    process_registry().remove(static_cast<std::uint32_t>(pid));
  });
}

}  // namespace

shell::Result<std::thread> start_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& error) {
    return shell::Error::from_errno(error.code().value());
  }
}

std::string line_event_json(std::string_view kind, std::string_view line) {
  std::string json;
  json.reserve(line.size() + kind.size() + 24);
  json += "{\"kind\":\"";
  json += kind;
  json += "\",\"line\":";
  if (shell::is_valid_utf8(line))
    append_json_string(json, line);
  else
    append_json_string(json, shell::utf8_lossy(line));
  json += '}';
  return json;
}

std::string exit_event_json(int code) {
  return "{\"kind\":\"exit\",\"code\":" + std::to_string(code) + "}";
}

shell::Result<std::uint32_t> exec_streamed(const ExecRequest& request,
                                           std::shared_ptr<shell::Channel> channel,
                                           const ThreadStarter& start) {
  auto run = std::make_shared<PreparedRun>(TRY(prepare_run(request)));
  shell::Child child = TRY(start_prepared(*run, request));
  const pid_t pid = child.pid();
  process_registry().add(static_cast<std::uint32_t>(pid), run->marker,
                         run->sandbox ? run->sandbox->stop() : nullptr);
  if (run->sandbox)
    remember_run_network(static_cast<std::uint32_t>(pid), run->sandbox->network_kind(),
                         run->sandbox->network());
  spawn_stdin_writer(child, request.stdin_text);

  if (!child.has_stdout()) {
    abandon(pid);
    return shell::Error("stdout alınamadı");
  }
  auto out = std::make_shared<shell::UniqueFd>(child.take_stdout());
  if (!child.has_stderr()) {
    out->reset();
    abandon(pid);
    return shell::Error("stderr alınamadı");
  }
  auto err = std::make_shared<shell::UniqueFd>(child.take_stderr());

  auto gate = std::make_shared<StartGate>();
  auto readers = std::make_shared<Readers>();
  // Any failure from here on: the threads that exist stand down, the child is stopped and
  // reaped, and its id leaves the registry.
  auto fail = [&](shell::Error error) -> shell::Error {
    gate->open(false);
    readers->join();
    out->reset();
    err->reset();
    abandon(pid);
    return error;
  };

  shell::Result<std::thread> out_reader = start([gate, out, channel, pid] {
    if (gate->wait()) pump_stdout_lines(std::move(*out), *channel, pid);
  });
  if (!out_reader.ok()) return fail(out_reader.release_error());
  readers->out = out_reader.release_value();

  shell::Result<std::thread> err_reader = start([gate, err, channel, pid] {
    if (gate->wait()) pump_stderr_lines(std::move(*err), *channel, pid);
  });
  if (!err_reader.ok()) return fail(err_reader.release_error());
  readers->err = err_reader.release_value();

  shell::Result<std::thread> waiter = start([gate, readers, pid, run, channel] {
    if (gate->wait()) wait_child_and_report(pid, *run, *readers, *channel);
  });
  if (!waiter.ok()) return fail(waiter.release_error());
  waiter.value().detach();
  gate->open(true);
  return static_cast<std::uint32_t>(pid);
}

}  // namespace nirab
