#pragma once

// What the process-runner suites share: a HOME with a projects folder, the test child, and a
// channel that records what the runner sends.

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shell/invoke.h"

namespace nirab::testing {

namespace fs = std::filesystem;

inline const std::string kChild = NIRAB_TEST_CHILD;

// A fresh HOME holding NirabProjects, set for the whole test program before any test runs.
class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/nirab-native-XXXXXX";
    home_ = mkdtemp(pattern);
    fs::create_directories(projects());
    setenv("HOME", home_.c_str(), 1);
    unsetenv("USERPROFILE");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  static fs::path home() { return home_; }
  static fs::path projects() { return fs::path(home_) / "NirabProjects"; }

 private:
  static inline std::string home_;
};

inline fs::path projects() { return HomeEnvironment::projects(); }

// Where folders outside /tmp, which a sandbox hides on its own, are made: beside the test
// program, in the build tree, unless the tree itself lies in /tmp (a clone made there), then in
// /var/tmp, which a sandbox shows read-only as the rest of the machine.
inline fs::path outside_tmp() {
  fs::path beside = fs::canonical(fs::read_symlink("/proc/self/exe").parent_path());
  fs::path relative = beside.lexically_relative("/tmp");
  bool in_tmp = !relative.empty() && *relative.begin() != "..";
  return in_tmp ? fs::path("/var/tmp") : beside;
}

// A folder outside /tmp, removed afterwards.
class OutsideFolder {
 public:
  explicit OutsideFolder(const char* name = "sandbox-outside") {
    std::string pattern = (outside_tmp() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = fs::canonical(pattern);
  }
  ~OutsideFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A copy of the test child outside /tmp and the home folder, which a run in a product folder
// (always sandboxed) starts wherever the build tree lies. Made on first use, removed at exit.
inline std::string sandboxed_child() {
  static OutsideFolder folder("sandbox-programs");
  static const std::string copy = [] {
    fs::path target = folder.path() / "nirab-test-child";
    fs::copy_file(kChild, target, fs::copy_options::overwrite_existing);
    return target.string();
  }();
  return copy;
}

// Records every message; `exit` arrives exactly once and last, so a test waits for it.
class RecordingChannel final : public shell::Channel {
 public:
  // Runs on the sending thread when the exit event arrives (before it is recorded).
  std::function<void()> on_exit;
  // Runs each time a reader asks whether the page has room (a slow page sleeps here).
  std::function<void()> on_wait_for_room;

  void wait_for_room() override {
    if (on_wait_for_room) on_wait_for_room();
  }

  void send(const shell::Json& message) override { send_serialized(message.dump()); }
  void send_serialized(std::string message) override {
    nlohmann::json parsed = nlohmann::json::parse(message);
    bool is_exit = parsed.value("kind", "") == "exit";
    if (is_exit && on_exit) on_exit();
    std::lock_guard lock(mutex_);
    raw_.push_back(std::move(message));
    events_.push_back(std::move(parsed));
    if (is_exit) changed_.notify_all();
  }

  // Waits for the exit event; false when it has not come within `timeout`.
  bool wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return exits_locked() > 0; });
  }

  std::vector<nlohmann::json> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> raw() const {
    std::lock_guard lock(mutex_);
    return raw_;
  }
  std::vector<std::string> lines(const std::string& kind) const {
    std::vector<std::string> found;
    for (const auto& event : events())
      if (event["kind"] == kind) found.push_back(event["line"].get<std::string>());
    return found;
  }
  int exit_code() const {
    for (const auto& event : events())
      if (event["kind"] == "exit") return event["code"].get<int>();
    return 999;
  }

 private:
  int exits_locked() const {
    int count = 0;
    for (const auto& event : events_) count += event["kind"] == "exit";
    return count;
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> raw_;
  std::vector<nlohmann::json> events_;
};

// True while `pid` exists and is not a zombie.
inline bool process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return false;
  char buffer[512] = {};
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
  std::fclose(stat);
  std::string text(buffer, n);
  std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// Processes whose command line is exactly `args`, as /proc shows it, that have not ended.
inline std::vector<pid_t> processes_running(const std::vector<std::string>& args) {
  std::string wanted;
  for (const std::string& arg : args) wanted += arg + '\0';
  std::vector<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line;
    try {
      line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      continue;  // it ended while being read (ESRCH)
    }
    if (line == wanted && process_alive(std::stoi(name))) found.push_back(std::stoi(name));
  }
  return found;
}

// A duration for `sleep` that no other process on the machine has in its command line, so that
// a test finds its own sleeper by it.
inline std::string unique_seconds() {
  std::random_device random;
  return "321." + std::to_string(100000 + random() % 900000);
}

// Polls `done` (running the default main context meanwhile) until it holds or time runs out.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(10 * 1000);
  }
  return done();
}

// A working folder that another process keeps switching between leading inside the projects
// folder and leading to `outside()`, one atomic exchange of two names at a time, so that the
// name is always one or the other. Two ways: a folder swapped for a link to outside, and a link
// to a folder inside swapped for a link to outside.
struct FlippingFolder {
  const char* name;
  fs::path cwd;
  fs::path other;

  static fs::path outside() { return HomeEnvironment::home() / "flip-outside"; }

  static std::vector<FlippingFolder> make_all() {
    const fs::path racing = projects() / "racing";
    std::error_code ignored;
    fs::remove_all(racing, ignored);
    fs::create_directories(outside());
    fs::create_directories(racing / "inside");
    fs::create_directories(racing / "work");
    fs::create_directory_symlink(outside(), racing / "work-link");
    fs::create_directory_symlink(racing / "inside", racing / "pointer");
    fs::create_directory_symlink(outside(), racing / "pointer-out");
    return {{"a folder swapped for a link", racing / "work", racing / "work-link"},
            {"a link to inside swapped for one to outside", racing / "pointer",
             racing / "pointer-out"}};
  }
};

// Exchanges the two names of a `FlippingFolder` as fast as it can, until it is destroyed.
class Flipper {
 public:
  explicit Flipper(const FlippingFolder& folder)
      : thread_([this, cwd = folder.cwd, other = folder.other] {
          while (flipping_)
            renameat2(AT_FDCWD, cwd.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        }) {}
  Flipper(const Flipper&) = delete;
  Flipper& operator=(const Flipper&) = delete;
  ~Flipper() {
    flipping_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> flipping_{true};
  std::thread thread_;
};

}  // namespace nirab::testing
