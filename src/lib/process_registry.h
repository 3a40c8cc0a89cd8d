#pragma once

// The process ids of the streamed children still running, so that `kill_process` and the exit
// hook can stop them with everything they started; and, apart, those of the one-shot children,
// which only the exit hook stops. Each id is also its child's process group.
// Only ids in the registry can be signalled: `kill_process` is no general way to signal
// arbitrary processes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/result.h"

namespace nirab {

class SandboxStop;

class ProcessRegistry {
 public:
  // Each operation holds the lock for itself only; nothing else is ever locked meanwhile.
  // `marker`: the run's NIRAB_RUN value, by which what left its group is found at exit.
  // `stop`: how Stop reaches a sandboxed run's program (none: a run outside).
  void add(std::uint32_t pid, std::string marker = {}, std::shared_ptr<SandboxStop> stop = nullptr);
  void remove(std::uint32_t pid);
  bool contains(std::uint32_t pid) const;
  std::vector<std::uint32_t> ids() const;
  std::vector<std::pair<std::uint32_t, std::string>> entries() const;
  std::shared_ptr<SandboxStop> stop_of(std::uint32_t pid) const;

 private:
  struct Entry {
    std::string marker;
    std::shared_ptr<SandboxStop> stop;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> ids_;
};

// The application's registry of streamed children, created empty on first use.
ProcessRegistry& process_registry();

// The one-shot (`exec`) children still running. Kept apart because the page's `kill_process` is
// for streamed runs only; the exit hook stops these too.
ProcessRegistry& one_shot_registry();

// SIGTERM to the process group of a registered id, through the `kill` program, waited for (for a
// sandboxed run, to the program's group inside, through its init); after a grace period the
// group is killed. An id that is not registered is accepted and nothing happens. Fails only when
// `kill` cannot start.
shell::Result<void> kill_process(std::uint32_t pid);

// Stops the group of every id in either registry at the moment of the call, one after the other,
// and what each of those runs started outside its group (found by its marker), with SIGTERM.
void stop_registered_processes();

// The application's run-event callback: at exit, every registered group is stopped.
void on_run_event(shell::App& app, shell::RunEvent event);

}  // namespace nirab
