// The one-shot runner and what every run shares, against the real test child.

#include "lib/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "lib/process_registry.h"

#include "native/process_support.h"

namespace nirab {
namespace {

using testing::kChild;
using testing::projects;

::testing::Environment* const kHome =
    ::testing::AddGlobalTestEnvironment(new testing::HomeEnvironment);

ExecRequest child(std::vector<std::string> steps) {
  ExecRequest request;
  request.program = kChild;
  request.args = std::move(steps);
  return request;
}

ProcessResult run(ExecRequest request) {
  shell::Result<ProcessResult> result = exec(request);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
  return result.ok() ? result.release_value() : ProcessResult{};
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ExecTest, PassesEachArgumentUnchangedAndInOrder) {
  std::vector<std::string> args = {"argv", "two words", "", "'single' \"double\"", "$HOME",
                                   "*", "; rm -rf /", "ğüşiöç ✓"};
  ProcessResult result = run(child(args));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(nlohmann::json::parse(result.stdout_text),
            nlohmann::json(std::vector<std::string>(args.begin() + 1, args.end())));
}

TEST(ExecTest, AnswersOutputsAndExitStatus) {
  struct Case {
    std::vector<std::string> steps;
    std::string out, err;
    int code;
  };
  const Case cases[] = {
      {{"out:hello\\n", "err:oops\\n", "exit:3"}, "hello\n", "oops\n", 3},
      {{"out:a\\xffb\\xc3"}, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "", 0},  // invalid UTF-8
      {{"out:before\\n", "signal:9"}, "before\n", "", -1},              // SIGKILL
      {{"signal:15"}, "", "", -1},
      {{"exit:255"}, "", "", 255},
  };
  for (const Case& c : cases) {
    ProcessResult result = run(child(c.steps));
    EXPECT_EQ(result.stdout_text, c.out) << c.steps.front();
    EXPECT_EQ(result.stderr_text, c.err) << c.steps.front();
    EXPECT_EQ(result.code, c.code) << c.steps.front();
  }
}

// The child is stopped at the limit (its group is killed), so the call ends even though the
// child would print far more.
TEST(ExecTest, OutputPastSixtyFourMebibytesFailsNamingTheLimitAndStream) {
  const std::pair<const char*, const char*> streams[] = {{"out", "stdout"}, {"err", "stderr"}};
  for (const auto& [step, stream] : streams) {
    shell::Result<ProcessResult> result =
        exec(child({std::string("mb:65:") + step, "sleep:60000"}));
    ASSERT_FALSE(result.ok()) << stream;
    EXPECT_EQ(result.error().text(), std::string("the program wrote more than 64 MiB to ") +
                                         stream +
                                         ", the most a run's output may hold; it was stopped");
  }
  EXPECT_EQ(run(child({"mb:64:out"})).stdout_text.size(), 64u * 1024 * 1024)
      << "exactly the limit is still captured";
}

// While it runs, a one-shot child is in the one-shot registry (so the exit hook stops its group),
// in a group of its own; it leaves the registry once it ended.
TEST(ExecTest, ARunningChildIsRegisteredAndLeadsItsOwnGroup) {
  std::string pidfile = (testing::HomeEnvironment::home() / "exec-registered.pid").string();
  std::thread runner([&] { (void)exec(child({"pidfile:" + pidfile, "sleep:1500"})); });
  pid_t pid = 0;
  for (int i = 0; i < 500 && pid == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(pidfile);
    in >> pid;
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(one_shot_registry().contains(static_cast<std::uint32_t>(pid)));
  EXPECT_FALSE(process_registry().contains(static_cast<std::uint32_t>(pid)))
      << "kill_process is for streamed runs only";
  EXPECT_EQ(getpgid(pid), pid);
  runner.join();
  EXPECT_FALSE(one_shot_registry().contains(static_cast<std::uint32_t>(pid)));
}

// The kernel sends the parent-death signal when the thread that started the child ends: a
// child that ends with the application must not end with the pool thread that asked for it.
TEST(SpawnTest, AChildThatEndsWithTheApplicationOutlivesTheThreadThatAskedForIt) {
  pid_t pid = 0;
  std::thread asker([&] {
    shell::SpawnOptions options;
    options.program = kChild;
    options.args = {"sleep:60000"};
    options.end_with_application = true;
    shell::Result<shell::Child> started = shell::spawn(options);
    ASSERT_TRUE(started.ok());
    pid = started.value().pid();
  });
  asker.join();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  siginfo_t info{};
  EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG), 0);
  EXPECT_EQ(info.si_pid, 0) << "the child ended with the thread that started it";
  ::kill(pid, SIGKILL);
  shell::reap(pid);
}

// execvp reads an empty or relative PATH entry against the working folder; a child started in a
// product folder must never run the product's program of that name.
TEST(SpawnTest, AnEmptyOrRelativePathEntryNeverRunsAProgramFromTheWorkingFolder) {
  const std::filesystem::path folder = projects() / "path-entries";
  std::filesystem::create_directories(folder / "bin");
  for (const auto& place : {folder / "nirab-path-probe", folder / "bin" / "nirab-path-probe"})
    std::filesystem::copy_file(kChild, place, std::filesystem::copy_options::overwrite_existing);
  int opened = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  shell::UniqueFd cwd(opened);
  auto start = [&](const std::string& path) {
    ScopedEnv entries("PATH", path.c_str());
    shell::SpawnOptions options;
    options.program = "nirab-path-probe";
    options.args = {"out:ran"};
    options.cwd_folder = cwd.get();
    options.out = shell::Stdio::Pipe;
    return shell::spawn(options);
  };
  for (const char* path : {":/usr/bin", "/usr/bin:", "/usr/bin::/bin", ".:/usr/bin", "bin",
                           "./bin:/usr/bin", "../path-entries"}) {
    SCOPED_TRACE(path);
    shell::Result<shell::Child> started = start(path);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().text(), "No such file or directory (os error 2)");
  }
  // The same program in an absolute entry is found.
  shell::Result<shell::Child> found = start((folder / "bin").string());
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(found.value().wait(), 0);
}

TEST(ExecTest, ResultJsonIsCompactWithMembersInOrder) {
  ProcessResult result{"a\"b\n", "\x01\\", -1};
  EXPECT_EQ(exec_output_json(result), R"({"stdout":"a\"b\n","stderr":"\u0001\\","code":-1})");
}

TEST(ExecTest, DrainsEightMegabytesOnEachStreamWithoutStalling) {
  ProcessResult result = run(child({"mb:8:both"}));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.stdout_text.size(), 8u << 20);
  EXPECT_EQ(result.stderr_text.size(), 8u << 20);
}

TEST(ExecTest, FeedsStdinAndClosesIt) {
  ExecRequest request = child({"stdin"});
  request.stdin_text = "line one\nline two";
  EXPECT_EQ(run(request).stdout_text, "line one\nline two");

  ExecRequest empty = child({"stdin-count"});
  empty.stdin_text = "";
  EXPECT_EQ(run(empty).stdout_text, "0 bytes\n");
}

TEST(ExecTest, SurvivesAChildThatNeverReadsTenMegabytesOfStdin) {
  // SIGPIPE is left at its default here: the feeder's failed write must not end the program.
  signal(SIGPIPE, SIG_DFL);
  ExecRequest request = child({"out:bye\\n", "exit:0"});
  request.stdin_text = std::string(10u << 20, 's');
  for (int round = 0; round < 3; ++round) {
    ProcessResult result = run(request);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.stdout_text, "bye\n");
  }
  g_usleep(200 * 1000);  // give the feeders time to hit the closed pipes
}

TEST(ExecTest, WithoutStdinTheChildReadsTheApplicationsInput) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "inherited\n", 10), 10);
  close(pipe_fds[1]);
  int saved = dup(0);
  dup2(pipe_fds[0], 0);
  close(pipe_fds[0]);
  ProcessResult result = run(child({"stdin"}));
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(result.stdout_text, "inherited\n");
}

TEST(ExecTest, RunsInTheWorkingFolderAsSent) {
  std::filesystem::create_directories(projects() / "product");
  ExecRequest request = child({"cwd"});
  request.cwd = (projects() / "product" / ".." / "product").string();
  request.program = testing::sandboxed_child();
  EXPECT_EQ(run(request).stdout_text, (projects() / "product").string() + "\n");
}

TEST(ExecTest, SpawnFailuresAreErrorsWithTheSystemsText) {
  ExecRequest missing = child({});
  missing.program = "nirab-no-such-program";
  shell::Result<ProcessResult> result = exec(missing);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "No such file or directory (os error 2)");

  // A file passes the guard (it exists inside the folder) but is no folder to run in.
  std::filesystem::path file = projects() / "plain-file";
  FILE* created = std::fopen(file.c_str(), "w");
  std::fclose(created);
  ExecRequest not_a_folder = child({"cwd"});
  not_a_folder.cwd = file.string();
  result = exec(not_a_folder);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "Not a directory (os error 20)");

  ExecRequest with_nul = child({"argv", std::string("a\0b", 3)});
  result = exec(with_nul);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "nul byte found in provided data");
}

TEST(EnvFilterTest, LetsThroughOnlyTheAgentsAndGitsConfigurationVariables) {
  const std::pair<const char*, bool> names[] = {
      {"ANTHROPIC_API_KEY", true}, {"ANTHROPIC_BASE_URL", true}, {"ANTHROPIC_", true},
      {"CI", true},                {"NIRAB_EDIT_PORT", true},    {"PATH", false},
      {"CIX", false},              {"anthropic_x", false},       {"ANTHROPIC", false},
      {"NIRAB_EDIT_PORTS", false}, {"XCI", false},               {"", false},
      {"GIT_CONFIG_COUNT", true},  {"GIT_CONFIG_KEY_0", true},   {"GIT_CONFIG_VALUE_12", true},
      {"GIT_TERMINAL_PROMPT", true}, {"GIT_CONFIG_KEY_", false}, {"GIT_CONFIG_KEY_x", false},
      {"GIT_CONFIG_VALUE_1234", false}, {"GIT_CONFIG", false},   {"GIT_CONFIG_PARAMETERS", false},
      {"GIT_DIR", false},          {"GIT_ASKPASS", false},       {"GIT_CONFIG_NOSYSTEM", true},
      {"GIT_CONFIG_GLOBAL", true}, {"GIT_CONFIG_SYSTEM", false}, {"GIT_CONFIG_GLOBALS", false},
      {"GIT_NO_REPLACE_OBJECTS", true}, {"GIT_NO_REPLACE", false}, {"GIT_NO_REPLACE_OBJECTSX", false},
      {"GIT_REPLACE_REF_BASE", false},
  };
  for (auto [name, allowed] : names) EXPECT_EQ(is_allowed_child_env(name), allowed) << name;
}

TEST(EnvFilterTest, ChildGetsTheApplicationsEnvironmentPlusAllowedRequests) {
  ScopedEnv inherited("ANTHROPIC_BASE_URL", "https://inherited.example");
  ScopedEnv untouched("NIRAB_TEST_INHERITED", "kept");
  ExecRequest request = child({"env:PATH", "env:ANTHROPIC_API_KEY", "env:ANTHROPIC_BASE_URL",
                               "env:ANTHROPIC_", "env:CI", "env:NIRAB_EDIT_PORT", "env:CIX",
                               "env:anthropic_x", "env:NIRAB_TEST_INHERITED", "env:ANTHROPIC_X"});
  request.env = std::map<std::string, std::string>{
      {"PATH", "/nowhere"},          {"ANTHROPIC_API_KEY", "sk-test"},
      {"ANTHROPIC_BASE_URL", "https://requested.example"},
      {"ANTHROPIC_", "bare"},        {"CI", "1"},
      {"NIRAB_EDIT_PORT", "4321"},   {"CIX", "no"},
      {"anthropic_x", "no"},         {"ANTHROPIC_X=PATH", "no"}};
  std::string expected = std::string("PATH=") + std::getenv("PATH") +
                         "\n"
                         "ANTHROPIC_API_KEY=sk-test\n"
                         "ANTHROPIC_BASE_URL=https://requested.example\n"
                         "ANTHROPIC_=bare\n"
                         "CI=1\n"
                         "NIRAB_EDIT_PORT=4321\n"
                         "CIX unset\n"
                         "anthropic_x unset\n"
                         "NIRAB_TEST_INHERITED=kept\n"
                         "ANTHROPIC_X unset\n";
  EXPECT_EQ(run(request).stdout_text, expected);
}

TEST(SpawnTest, ChildStartsWithDefaultSignalsAndNoInheritedDescriptors) {
  // What a GUI process typically has: SIGPIPE ignored, a signal blocked on some thread, and a
  // descriptor a library opened without close-on-exec.
  struct sigaction ignore {}, old_pipe{}, old_int{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGINT, &ignore, &old_int);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  int leaky = ::open("/dev/null", O_RDONLY);

  ProcessResult result = run(child({"signals", "fds"}));

  ::close(leaky);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  EXPECT_EQ(result.stdout_text,
            "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\nfds:\n");
}

// Passed descriptors arrive at 3, 4, ... in the order given, open across the exec although ours
// are close-on-exec, and nothing else above 2 does. Sources that sit where others must go (the
// lowest free numbers are 3 and up) are not overwritten before they are moved.
TEST(SpawnTest, PassedDescriptorsArriveFromThreeOnInTheirOrder) {
  struct Pipe {
    shell::UniqueFd read, write;
  };
  std::vector<Pipe> pipes(4);
  for (Pipe& pipe : pipes) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pipe.read = shell::UniqueFd(fds[0]);
    pipe.write = shell::UniqueFd(fds[1]);
  }
  int leaky = ::open("/dev/null", O_RDONLY);
  shell::SpawnOptions options;
  options.program = kChild;
  options.out = shell::Stdio::Pipe;
  // Reversed, so the last pipe's write end goes to 3, wherever it is now.
  for (int i = 3; i >= 0; --i) options.pass_fds.push_back(pipes[i].write.get());
  bool overlaps = false;
  for (int fd : options.pass_fds) overlaps = overlaps || (fd >= 3 && fd < 7);
  ASSERT_TRUE(overlaps) << "no source lies where the passed descriptors go: nothing is tested";
  options.args = {"fds", "fd:3:to the fourth", "fd:4:to the third", "fd:5:to the second",
                  "fd:6:to the first"};
  shell::Result<shell::Child> started = shell::spawn(options);
  ::close(leaky);
  ASSERT_TRUE(started.ok()) << started.error().text();
  shell::UniqueFd out = started->take_stdout();
  for (Pipe& pipe : pipes) pipe.write.reset();
  shell::Result<RawOutput> output = drain_both(std::move(out), shell::UniqueFd());
  EXPECT_EQ(started->wait(), 0);
  ASSERT_TRUE(output.ok());
  EXPECT_EQ(output->out, "fds: 3 4 5 6\n");
  const char* expected[] = {"to the first", "to the second", "to the third", "to the fourth"};
  for (int i = 0; i < 4; ++i) {
    char buffer[64] = {};
    ssize_t n = ::read(pipes[i].read.get(), buffer, sizeof buffer - 1);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), expected[i]);
  }

  shell::SpawnOptions closed;
  closed.program = kChild;
  closed.pass_fds = {1000000};
  shell::Result<shell::Child> refused = shell::spawn(closed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "Bad file descriptor (os error 9)");
}

TEST(SpawnTest, ConcurrentChildrenNeverHoldEachOthersPipes) {
  // If a pipe of the first child leaked into the second, the first run could not see its end
  // of output until the second ended.
  std::vector<std::thread> runs;
  std::vector<std::string> outputs(8);
  for (int i = 0; i < 8; ++i)
    runs.emplace_back([&, i] { outputs[i] = run(child({"fds", "sleep:50"})).stdout_text; });
  for (auto& thread : runs) thread.join();
  for (const std::string& output : outputs) EXPECT_EQ(output, "fds:\n");
}

// ---- the end of a one-shot run, and the marker of every run -----------------------------------

TEST(ExecEndTest, ADescendantInASessionOfItsOwnHoldsTheOutputOnlyForTheGrace) {
  const std::string seconds = testing::unique_seconds();
  ExecRequest request;
  request.program = "sh";
  request.args = {"-c", "setsid sleep " + seconds + " & echo started; exit 0"};
  auto began = std::chrono::steady_clock::now();
  // On a thread of its own, so that a run that never ends fails the test instead of hanging it.
  auto promise = std::make_shared<std::promise<ProcessResult>>();
  std::future<ProcessResult> ran = promise->get_future();
  std::thread([promise, request] { promise->set_value(run(request)); }).detach();
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the run waits for the descendant's end of output";
  ProcessResult result = ran.get();
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::milliseconds(3500));
  EXPECT_EQ(result.stdout_text, "started\n");
  EXPECT_EQ(result.code, 0);
  EXPECT_TRUE(testing::eventually(
      [&] { return testing::processes_running({"sleep", seconds}).empty(); },
      std::chrono::seconds(2)));

  // What a descendant writes within the grace is kept, and the run ends when it closes.
  request.args = {"-c", "setsid sh -c 'sleep 0.5; echo late' & echo early; exit 0"};
  began = std::chrono::steady_clock::now();
  EXPECT_EQ(run(request).stdout_text, "early\nlate\n");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1800));
}

TEST(RunMarkerTest, EveryChildCarriesAFreshMarkerThatThePageCannotSet) {
  ScopedEnv inherited("NIRAB_RUN", "inherited-from-whatever-started-us");
  ExecRequest request = child({"env:NIRAB_RUN"});
  request.env = std::map<std::string, std::string>{{"NIRAB_RUN", "chosen-by-the-page"}};
  const std::string first = run(request).stdout_text, second = run(request).stdout_text;
  const std::regex marker("NIRAB_RUN=[0-9a-f]{48}\n");
  EXPECT_TRUE(std::regex_match(first, marker)) << first;
  EXPECT_TRUE(std::regex_match(second, marker)) << second;
  EXPECT_NE(first, second);
  EXPECT_FALSE(is_allowed_child_env("NIRAB_RUN"));
}

struct GuardCase {
  const char* name;
  std::function<std::optional<std::string>()> cwd;  // made inside the test's HOME
  const char* home;                                 // "keep", "unset" or "profile"
  std::string expected;                             // "" for accepted; "{}" stands for cwd
};

TEST(WorkingFolderGuardTest, AcceptsOnlyFoldersInsideTheProjectsFolder) {
  namespace fs = std::filesystem;
  fs::path base = testing::HomeEnvironment::home();
  fs::create_directories(projects() / "app" / "src");
  fs::create_directories(base / "NirabProjectsX");
  fs::create_directories(base / "outside");
  fs::create_directories(base / "profile" / "NirabProjects" / "p");
  std::error_code ignored;
  fs::create_symlink(base / "outside", projects() / "escape", ignored);

  const std::string invalid = "Güvenlik: '{}' geçerli bir proje dizini değil.";
  const std::string outside = "Güvenlik: '{}' Nirab proje dizini değil.";
  const std::string no_home = "Güvenlik: ev dizini bulunamadı.";
  auto at = [](fs::path path) { return [path] { return std::optional<std::string>(path); }; };
  const GuardCase cases[] = {
      {"no folder", [] { return std::optional<std::string>(); }, "keep", ""},
      {"the projects folder", at(projects()), "keep", ""},
      {"a product folder", at(projects() / "app" / "src"), "keep", ""},
      {"dot-dot steps inside", at(projects() / "app" / ".." / "app"), "keep", ""},
      {"missing folder", at(projects() / "nope"), "keep", invalid},
      {"empty text", at(""), "keep", invalid},
      {"dot-dot steps out", at(projects() / "app" / ".." / ".." / "outside"), "keep", outside},
      {"link pointing out", at(projects() / "escape"), "keep", outside},
      {"sibling with the same prefix", at(base / "NirabProjectsX"), "keep", outside},
      // Looked up as the folder cut at the NUL, it would pass.
      {"a NUL after a folder inside", at(projects().string() + std::string("/app\0/x", 7)),
       "keep", "nul byte found in provided data"},
      {"no home folder", at(projects() / "app"), "unset", no_home},
      {"missing folder without home", at(base / "nope"), "unset", invalid},
      {"USERPROFILE when HOME is unset", at(base / "profile" / "NirabProjects" / "p"), "profile",
       ""},
      {"HOME's folder when HOME is unset", at(projects() / "app"), "profile", outside},
  };
  for (const GuardCase& c : cases) {
    std::optional<ScopedEnv> home, profile;
    if (std::string(c.home) != "keep") home.emplace("HOME", nullptr);
    if (std::string(c.home) == "profile")
      profile.emplace("USERPROFILE", (base / "profile").c_str());
    std::optional<std::string> cwd = c.cwd();
    shell::Result<RunFolder> verdict = ensure_cwd_in_projects(cwd);
    std::string expected = c.expected;
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, *cwd);
    EXPECT_EQ(verdict.ok() ? "" : verdict.error().text(), expected) << c.name;
  }
}

// Whichever way each run's check and its start fall while the folder flips, no child may start
// outside the projects folder. Refusals are quick and runs are not, so the loop counts the
// children that started, within a bound of attempts and of time.
TEST(WorkingFolderGuardTest, NoChildStartsOutsideWhileItsFolderFlipsToALink) {
  const std::string outside = testing::FlippingFolder::outside().string();
  for (const testing::FlippingFolder& folder : testing::FlippingFolder::make_all()) {
    int ran_inside = 0, ran_outside = 0;
    {
      testing::Flipper flipper(folder);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int attempt = 0; ran_inside + ran_outside < 200 && attempt < 50000 &&
                            std::chrono::steady_clock::now() < deadline;
           ++attempt) {
        ExecRequest request = child({"cwd"});
        request.cwd = folder.cwd.string();
        request.program = testing::sandboxed_child();
        shell::Result<ProcessResult> result = exec(request);
        if (!result.ok()) continue;
        if (result.value().stdout_text.rfind(outside, 0) == 0)
          ++ran_outside;
        else
          ++ran_inside;
      }
    }
    EXPECT_EQ(ran_outside, 0) << folder.name;
    EXPECT_GT(ran_inside, 0) << folder.name << ": no run got through, so the race was not run";
  }
}

TEST(WorkingFolderGuardTest, ARefusedFolderStartsNothing) {
  std::string marker = (testing::HomeEnvironment::home() / "ran").string();
  ExecRequest request = child({"pidfile:" + marker});
  request.cwd = "/tmp";
  shell::Result<ProcessResult> result = exec(request);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "Güvenlik: '/tmp' Nirab proje dizini değil.");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace nirab
