#pragma once

// `exec_streamed`: starts a program in a process group of its own, registers it, and answers its
// process id as soon as it runs (for a sandboxed run, once its program runs inside: see
// sandboxed_run.h); from then on each line it writes reaches the page's channel as a
// ProcessEvent, and one last event reports how it ended.
//
// Events on one channel: {"kind":"stdout","line":...}, {"kind":"stderr","line":...} and, once,
// last, {"kind":"exit","code":N}. Lines of one stream keep their order; the two streams
// interleave freely. The exit event comes only after both readers stopped: at the end of both
// streams, or, once the child has ended, when the grace of its output is over (run_end.h); and
// after the id has left the registry.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "lib/process_runner.h"
#include "shell/invoke.h"
#include "shell/result.h"

namespace nirab {

// Starts a thread for `body`, or says why it could not. The runner takes one so that what it does
// when a thread cannot be had can be exercised.
using ThreadStarter = std::function<shell::Result<std::thread>(std::function<void()> body)>;
shell::Result<std::thread> start_thread(std::function<void()> body);

shell::Result<std::uint32_t> exec_streamed(const ExecRequest& request,
                                           std::shared_ptr<shell::Channel> channel,
                                           const ThreadStarter& start_thread = nirab::start_thread);

// Cuts a byte stream into lines at each line feed. A line loses its line feed and every carriage
// return at its end; a carriage return inside it stays. Bytes left without a line feed when the
// stream ends make a line too.
class LineSplitter {
 public:
  template <typename Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    while (!bytes.empty()) {
      std::size_t newline = bytes.find('\n');
      if (newline == std::string_view::npos) {
        pending_.append(bytes);
        return;
      }
      if (pending_.empty()) {
        emit(trimmed(bytes.substr(0, newline)));
      } else {
        pending_.append(bytes.substr(0, newline));
        emit(trimmed(pending_));
        pending_.clear();
      }
      bytes.remove_prefix(newline + 1);
    }
  }

  template <typename Emit>
  void finish(Emit&& emit) {
    if (!pending_.empty()) emit(trimmed(pending_));
    pending_.clear();
  }

 private:
  static std::string_view trimmed(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  std::string pending_;
};

// One ProcessEvent as compact JSON. A line that is not valid UTF-8 is decoded with U+FFFD for
// each invalid sequence.
std::string line_event_json(std::string_view kind, std::string_view line);
std::string exit_event_json(int code);

}  // namespace nirab
