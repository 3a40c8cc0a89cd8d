#pragma once

// How a run ends when its child has ended but what it started has not. A descendant in a session
// of its own (a dev or test server a product's script started with `&`) can keep the child's
// output pipes open for good; a run that waited for their end would never end, past every time
// limit and Stop. So once the child has ended (by itself, at its limit or by Stop), its output
// gets `kOutputGrace` more to close, then the runner closes its side, drops what comes after and
// reports the child's own status. Then what is left is ended:
// - descendants still in the child's process group: by Stop and the time limits while the run
//   goes on (`kill_process`), and at its end here;
// - descendants that left the group (setsid, their own group): at the end here, found by the
//   run's marker in their environment, and when the application exits (process_registry.h);
// - descendants that also cleared their environment: only when the run was sandboxed, whose
//   process namespace ends everything in it with the run.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/gobject.h"

namespace nirab {

// How long a run's output may take to close after its child ended. Output of an ordinary run is
// closed before its end is seen; a background node that prints one line as its parent exits
// takes about 100 ms here, a background `npm run build` about 450 ms: 2 s leaves room for a
// loaded machine.
constexpr std::chrono::milliseconds kOutputGrace{2000};

// The environment variable that marks every process of one run with 48 random lowercase hex
// digits: set on each child, inherited by what it starts, never settable from the page.
constexpr std::string_view kRunMarkerName = "NIRAB_RUN";

// The end of a run's output as a reader of it sees it. The reader polls `poll_fd()` beside its
// pipes with `timeout_ms()` and tells `after_poll` what came of it: until the child's end is
// seen, that descriptor (a pidfd, readable once the child has ended; where the system has none,
// the child is asked after each `kFallbackPoll`), then the grace of `kOutputGrace`. Time the
// reader spends waiting for the page to take what it was sent, between `pause` and `resume`,
// does not count: a page that is behind must not cost the run output written before it ended.
class OutputEnd {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFallbackPoll{100};

  // `child`: not reaped yet, and not until the reader is done.
  explicit OutputEnd(pid_t child);

  // -1 when there is nothing (more) to poll for.
  int poll_fd() const;
  // -1 for no limit.
  int timeout_ms() const;
  void after_poll(bool poll_fd_ready);
  // The grace is over: the reader closes its side.
  bool over() const;

  void pause();
  void resume();

 private:
  pid_t child_;
  shell::UniqueFd pidfd_;
  bool ended_ = false;
  Clock::time_point deadline_{};
  Clock::time_point paused_at_{};
  bool paused_ = false;
};

// Sends `signal` once to every process of this user whose environment holds NIRAB_RUN=`marker`;
// answers how many there were (none when `marker` is empty).
std::size_t signal_marked(const std::string& marker, int signal);

// Ends what a finished run left: SIGKILL to the group `child` led (the child itself must not have
// been reaped yet, so that its id cannot name another group), then, a few rounds until none is
// found, to every process of this user whose environment holds NIRAB_RUN=`marker` (none when
// `marker` is empty).
void end_what_the_run_left(pid_t child, const std::string& marker);

}  // namespace nirab
