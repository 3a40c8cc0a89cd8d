#include "lib/process_registry.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "lib/run_end.h"
#include "lib/sandboxed_run.h"
#include "shell/spawn.h"

namespace nirab {

void ProcessRegistry::add(std::uint32_t pid, std::string marker,
                          std::shared_ptr<SandboxStop> stop) {
  std::lock_guard lock(mutex_);
  ids_[pid] = Entry{std::move(marker), std::move(stop)};
}

void ProcessRegistry::remove(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  ids_.erase(pid);
}

bool ProcessRegistry::contains(std::uint32_t pid) const {
  std::lock_guard lock(mutex_);
  return ids_.count(pid) != 0;
}

std::vector<std::uint32_t> ProcessRegistry::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> ids;
  ids.reserve(ids_.size());
  for (const auto& entry : ids_) ids.push_back(entry.first);
  return ids;
}

std::vector<std::pair<std::uint32_t, std::string>> ProcessRegistry::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  entries.reserve(ids_.size());
  for (const auto& [pid, entry] : ids_) entries.emplace_back(pid, entry.marker);
  return entries;
}

std::shared_ptr<SandboxStop> ProcessRegistry::stop_of(std::uint32_t pid) const {
  std::lock_guard lock(mutex_);
  auto it = ids_.find(pid);
  return it == ids_.end() ? nullptr : it->second.stop;
}

ProcessRegistry& process_registry() {
  static ProcessRegistry registry;
  return registry;
}

ProcessRegistry& one_shot_registry() {
  static ProcessRegistry registry;
  return registry;
}

namespace {

shell::Result<void> terminate_group(std::uint32_t pid) {
  shell::SpawnOptions command;
  command.program = "kill";
  // The negative id addresses the whole group: the child and all it started in it.
  command.args = {"-TERM", "--", "-" + std::to_string(pid)};
  command.in = shell::Stdio::Null;
  command.out = shell::Stdio::Null;
  command.err = shell::Stdio::Null;
  shell::Child child = TRY(shell::spawn(command));
  child.wait();
  return {};
}

}  // namespace

// How long a stopped group has to end on SIGTERM before it is killed: a program that ignores
// SIGTERM must not keep a run the founder stopped (or that reached its time limit) open for good.
constexpr std::chrono::milliseconds kTermGrace{3000};

shell::Result<void> kill_process(std::uint32_t pid) {
  // The test and the signal are not one step: a child that ends in between leaves `kill` an
  // empty group, whose failure is ignored like any other of its failures.
  if (!process_registry().contains(pid)) return {};
  shell::Result<void> terminated;
  if (std::shared_ptr<SandboxStop> stop = process_registry().stop_of(pid)) stop->send();
  else terminated = terminate_group(pid);
  // The id stays registered until the runner's waiter has reaped the child, so while it is
  // still there the group is ours and cannot have been reused.
  std::thread([pid] {
    std::this_thread::sleep_for(kTermGrace);
    if (process_registry().contains(pid)) ::kill(-static_cast<pid_t>(pid), SIGKILL);
  }).detach();
  return terminated;
}

void stop_registered_processes() {
  for (ProcessRegistry* registry : {&process_registry(), &one_shot_registry()})
    for (const auto& [pid, marker] : registry->entries()) {
      (void)terminate_group(pid);
      // Their runs' waiters end with the application and cannot look for them afterwards.
      signal_marked(marker, SIGTERM);
    }
}

void on_run_event(shell::App&, shell::RunEvent event) {
  // Nothing waits for the children to end: one that ignores SIGTERM outlives the application.
  if (event == shell::RunEvent::Exit) stop_registered_processes();
}

}  // namespace nirab
