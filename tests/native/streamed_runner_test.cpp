// The streamed runner, the process registry, kill_process and stopping everything at exit,
// against the real test child.

#include "lib/streamed_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "lib/process_registry.h"
#include "native/process_support.h"

namespace nirab {
namespace {

using testing::eventually;
using testing::kChild;
using testing::process_alive;
using testing::processes_running;
using testing::projects;
using testing::RecordingChannel;
using testing::unique_seconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

::testing::Environment* const kHome =
    ::testing::AddGlobalTestEnvironment(new testing::HomeEnvironment);

// Only the program and arguments are set, so cwd, sandbox and stdin_text keep ExecRequest's
// defaults. Each step becomes one argument of the test child.
ExecRequest child(std::vector<std::string> steps) {
  ExecRequest request;
  request.program = kChild;
  request.args = std::move(steps);
  return request;
}

// pid stays 0 when exec_streamed failed. The channel is kept either way, so a test can still
// inspect what reached it.
struct Started {
  std::uint32_t pid = 0;
  std::shared_ptr<RecordingChannel> channel;
};

// A failed start is only a non-fatal EXPECT carrying the error text. The test goes on with pid 0,
// and its own assertions then report what is wrong.
Started start(ExecRequest request) {
  auto channel = std::make_shared<RecordingChannel>();
  shell::Result<std::uint32_t> pid = exec_streamed(request, channel);
  EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error().text());
  return {pid.ok() ? pid.value() : 0, channel};
}

// Runs to the exit event and answers the channel.
std::shared_ptr<RecordingChannel> run(ExecRequest request) {
  // A missing exit event is recorded but not fatal, and the channel is still returned, so later
  // expectations show which events did arrive.
  Started started = start(std::move(request));
  EXPECT_TRUE(started.channel->wait_for_exit()) << "no exit event";
  return started.channel;
}

// The pid printed by the "grandchild" step.
pid_t grandchild_of(const RecordingChannel& channel) {
  // The pid line is "grandchild <pid>", and substr(11) skips the 11 characters of "grandchild ":
  // "grandchild 4321" gives 4321. The closing "grandchild done" also starts with that prefix and
  // is passed over. The function answers 0 until the line arrives, which callers poll through
  // eventually.
  for (const std::string& line : channel.lines("stdout"))
    if (line.rfind("grandchild ", 0) == 0 && line != "grandchild done")
      return std::stoi(line.substr(11));
  return 0;
}

TEST(LineSplitterTest, CutsAtLineFeedsWhereverTheReadsEnd) {
  // Lines are cut only at LF. Carriage returns just before the LF or the end are dropped
  // ("b\r\r\n" gives "b", "tail\r" gives "tail"). A CR inside a line is kept ("x\ry").
  const std::string stream = "a\r\nx\ry\n\nb\r\r\n\r\ntail\r";
  const std::vector<std::string> expected = {"a", "x\ry", "", "b", "", "tail"};
  // Every cut from 0 to size() inclusive is tried, so one feed may be empty and a CR can arrive in
  // one read with its LF in the next. For example, cut 2 splits "a\r" from "\n".
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    std::vector<std::string> lines;
    auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    LineSplitter splitter;
    splitter.feed(std::string_view(stream).substr(0, cut), collect);
    splitter.feed(std::string_view(stream).substr(cut), collect);
    // finish delivers the unterminated "tail\r" as "tail", which the LF-only splitting never
    // emits.
    splitter.finish(collect);
    EXPECT_EQ(lines, expected) << "cut at " << cut;
  }
}

TEST(StreamedEventsTest, AreCompactJsonWithKindFirst) {
  EXPECT_EQ(line_event_json("stdout", "say \"hi\"\t\x01"),
            R"({"kind":"stdout","line":"say \"hi\"\t\u0001"})");
  EXPECT_EQ(line_event_json("stderr", ""), R"({"kind":"stderr","line":""})");
  // The invalid byte 0xFF is replaced by U+FFFD (EF BF BD) rather than failing the event.
  EXPECT_EQ(line_event_json("stdout", "bad\xff"), "{\"kind\":\"stdout\",\"line\":\"bad\xEF\xBF\xBD\"}");
  // A run's exit event carries -1 when the code comes from a signal, as the signal:9 case below
  // shows.
  EXPECT_EQ(exit_event_json(-1), R"({"kind":"exit","code":-1})");
}

TEST(ExecStreamedTest, SendsEachLineOfEachStreamThenTheExitCode) {
  struct Case {
    std::vector<std::string> steps;
    std::vector<std::string> out, err;
    int code;
  };
  // The UTF-8 encoding of U+FFFD, as it appears in decoded lines.
  const std::string fffd = "\xEF\xBF\xBD";
  // Steps hold backslash escapes as literal characters. The expected output ("a" from out:a\r\n)
  // shows they reach the stream as real control bytes. signal:9 shows that a child killed by a
  // signal reports -1.
  const Case cases[] = {
      {{"out:a\\r\\n"}, {"a"}, {}, 0},
      {{"out:x\\ry\\n"}, {"x\ry"}, {}, 0},
      {{"out:tail"}, {"tail"}, {}, 0},
      {{"out:\\n"}, {""}, {}, 0},
      {{"out:a\\r\\r\\n"}, {"a"}, {}, 0},
      {{"exit:3"}, {}, {}, 3},
      {{"out:one\\n", "err:two\\n", "out:three\\n", "exit:1"}, {"one", "three"}, {"two"}, 1},
      {{"out:last words\\n", "signal:9"}, {"last words"}, {}, -1},
      // An invalid line is decoded with U+FFFD and reading goes on.
      {{"err:bad\\xff\\xfeline\\n", "err:after\\n", "out:fine\\n"},
       {"fine"},
       {"bad" + fffd + fffd + "line", "after"},
       0},
  };
  // Each case starts a fresh child and waits for its exit event before checking.
  for (const Case& c : cases) {
    auto channel = run(child(c.steps));
    EXPECT_EQ(channel->lines("stdout"), c.out) << c.steps.front();
    EXPECT_EQ(channel->lines("stderr"), c.err) << c.steps.front();
    std::vector<nlohmann::json> events = channel->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (nlohmann::json{{"kind", "exit"}, {"code", c.code}}))
        << c.steps.front();
    // The count is lines plus one, so exactly one exit event is sent and no extra events appear.
    EXPECT_EQ(events.size(), c.out.size() + c.err.size() + 1) << c.steps.front();
  }
}

TEST(ExecStreamedTest, ExitComesLastOnceAfterTheIdLeftTheRegistry) {
  auto channel = std::make_shared<RecordingChannel>();
  std::atomic<std::uint32_t> pid{0};
  std::atomic<bool> registered_at_exit{true};
  // The hook runs on the thread that delivers the exit event, which is why pid and the flag are
  // atomics. The flag starts true, so a hook that never runs also fails the test. A false value
  // proves the id left the registry before the exit event was sent.
  channel->on_exit = [&] { registered_at_exit = process_registry().contains(pid); };
  shell::Result<std::uint32_t> started =
      exec_streamed(child({"lines:5000:40", "lines:5000:40:err"}), channel);
  ASSERT_TRUE(started.ok());
  pid = started.value();
  EXPECT_TRUE(process_registry().contains(pid));
  ASSERT_TRUE(channel->wait_for_exit());
  // The 100 ms pause lets any event sent after exit show up in the count below.
  g_usleep(100 * 1000);  // nothing may follow the exit event
  std::vector<nlohmann::json> events = channel->events();
  // 10001 is 5000 stdout lines, plus 5000 stderr lines, plus the single exit event.
  EXPECT_EQ(events.size(), 10001u);
  EXPECT_EQ(events.back()["kind"], "exit");
  EXPECT_FALSE(registered_at_exit);
  EXPECT_FALSE(process_registry().contains(pid));
  std::vector<std::string> out = channel->lines("stdout");
  ASSERT_EQ(out.size(), 5000u);
  // The first nine characters of each line hold its index, so this checks that stdout order is
  // kept in full.
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(std::stoul(out[i].substr(0, 9)), i);
  // Every raw message is compact JSON with the kind first.
  for (const std::string& raw : channel->raw()) ASSERT_EQ(raw.rfind("{\"kind\":", 0), 0u) << raw;
}

TEST(ExecStreamedTest, StreamsEightMegabytesOnEachStreamWithoutStalling) {
  // Both streams are filled together, so the runner must drain both while the child runs.
  auto channel = run(child({"mb:8:both"}));
  EXPECT_EQ(channel->lines("stdout").size(), 8192u);
  EXPECT_EQ(channel->lines("stderr").size(), 8192u);
  EXPECT_EQ(channel->exit_code(), 0);
}

TEST(ExecStreamedTest, SurvivesAChildThatNeverReadsTenMegabytesOfStdin) {
  // With the default SIGPIPE action, a write to the child's closed stdin that raised SIGPIPE would
  // end the whole test process. Surviving shows the runner does not die that way.
  signal(SIGPIPE, SIG_DFL);
  ExecRequest request = child({"out:bye\\n"});
  // 10 << 20 is 10 MiB, far more than a pipe holds, so the write is still pending when the child
  // exits without reading.
  request.stdin_text = std::string(10u << 20, 's');
  auto channel = run(request);
  EXPECT_EQ(channel->lines("stdout"), std::vector<std::string>{"bye"});
  EXPECT_EQ(channel->exit_code(), 0);
  // The 200 ms pause keeps the process alive long enough for a late write to a closed pipe to take
  // effect inside this test.
  g_usleep(200 * 1000);
}

TEST(ExecStreamedTest, FeedsStdin) {
  ExecRequest request = child({"stdin"});
  // "second" has no trailing LF, yet it is still delivered as its own line when the stream ends.
  request.stdin_text = "prompt line\nsecond";
  EXPECT_EQ(run(request)->lines("stdout"), (std::vector<std::string>{"prompt line", "second"}));
}

TEST(ExecStreamedTest, ChildLeadsItsOwnProcessGroup) {
  Started started = start(child({"pid"}));
  ASSERT_TRUE(started.channel->wait_for_exit());
  // The child prints its pid and process-group id. Equal values mean exec_streamed put it in a new
  // group that it leads.
  std::string expected = "pid " + std::to_string(started.pid) + " pgid " +
                         std::to_string(started.pid);
  EXPECT_EQ(started.channel->lines("stdout"), std::vector<std::string>{expected});
}

TEST(ExecStreamedTest, ABackgroundHolderOfStdoutDelaysTheExitEvent) {
  // out[0] is the "grandchild <pid>" line. The exit event waits until the grandchild, which shares
  // stdout, closes it, so its last line still comes before the exit.
  auto channel = run(child({"grandchild:700", "out:parent done\\n"}));
  std::vector<std::string> out = channel->lines("stdout");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "parent done");
  EXPECT_EQ(out[2], "grandchild done");  // written by the grandchild just before it ended
  EXPECT_EQ(channel->events().back()["kind"], "exit");
  EXPECT_EQ(channel->exit_code(), 0);
}

TEST(ExecStreamedTest, RefusedOrFailedStartsSendNothing) {
  ExecRequest outside = child({"out:never\\n"});
  // /tmp is not a project folder, so the guard refuses the start. The expected message below is
  // compared verbatim.
  outside.cwd = "/tmp";
  ExecRequest missing = child({});
  missing.program = "/nonexistent/program";
  const std::pair<ExecRequest, std::string> cases[] = {
      {outside, "Güvenlik: '/tmp' Nirab proje dizini değil."},
      {missing, "No such file or directory (os error 2)"},
  };
  for (const auto& [request, text] : cases) {
    auto channel = std::make_shared<RecordingChannel>();
    // The weak_ptr shows whether exec_streamed released its reference to the channel on failure.
    std::weak_ptr<RecordingChannel> watch = channel;
    std::size_t registered = process_registry().ids().size();
    shell::Result<std::uint32_t> pid = exec_streamed(request, std::move(channel));
    ASSERT_FALSE(pid.ok());
    EXPECT_EQ(pid.error().text(), text);
    EXPECT_TRUE(watch.expired()) << "the channel is released at once";
    // An unchanged registry size means a refused or failed start registers nothing.
    EXPECT_EQ(process_registry().ids().size(), registered);
  }
}

// As for the one-shot runner: while the folder flips, no streamed child may start outside.
TEST(ExecStreamedTest, NoChildStartsOutsideWhileItsFolderFlipsToALink) {
  const std::string outside = testing::FlippingFolder::outside().string();
  for (const testing::FlippingFolder& folder : testing::FlippingFolder::make_all()) {
    int ran_inside = 0, ran_outside = 0;
    {
      testing::Flipper flipper(folder);
      // Each folder stops at 100 completed runs, 50000 attempts or 20 seconds, whichever comes
      // first.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int attempt = 0; ran_inside + ran_outside < 100 && attempt < 50000 &&
                            std::chrono::steady_clock::now() < deadline;
           ++attempt) {
        ExecRequest request = child({"cwd"});
        request.cwd = folder.cwd.string();
        request.program = testing::sandboxed_child();
        auto channel = std::make_shared<RecordingChannel>();
        // Refused starts are skipped and not counted. Only runs that actually started can show
        // where they ran.
        if (!exec_streamed(request, channel).ok()) continue;
        ASSERT_TRUE(channel->wait_for_exit()) << folder.name;
        std::vector<std::string> lines = channel->lines("stdout");
        ASSERT_EQ(lines.size(), 1u) << folder.name;
        // The child prints its working directory, and a path under `outside` means it started
        // outside the folder.
        if (lines[0].rfind(outside, 0) == 0)
          ++ran_outside;
        else
          ++ran_inside;
      }
    }
    EXPECT_EQ(ran_outside, 0) << folder.name;
    // Requiring runs inside proves the race was actually exercised, not just refused every time.
    EXPECT_GT(ran_inside, 0) << folder.name << ": no run got through, so the race was not run";
  }
}

TEST(ExecStreamedTest, AThreadThatCannotStartLeavesNoChildAndNoStaleId) {
  // failing = 1, 2, 3 makes the first, second and third call to the thread starter fail in turn.
  for (int failing = 1; failing <= 3; ++failing) {
    int calls = 0;
    ThreadStarter flaky = [&](std::function<void()> body) -> shell::Result<std::thread> {
      // EAGAIN gives the "(os error 11)" text checked below.
      if (++calls == failing) return shell::Error::from_errno(EAGAIN);
      return start_thread(std::move(body));
    };
    auto channel = std::make_shared<RecordingChannel>();
    std::weak_ptr<RecordingChannel> watch = channel;
    std::vector<std::uint32_t> before = process_registry().ids();
    shell::Result<std::uint32_t> pid =
        exec_streamed(child({"out:early\\n", "sleep:60000"}), channel, flaky);
    ASSERT_FALSE(pid.ok()) << "thread " << failing;
    EXPECT_EQ(pid.error().text(), "Resource temporarily unavailable (os error 11)");

    std::vector<std::uint32_t> after = process_registry().ids();
    // The child was spawned before the thread failed. It stays registered until reaped, so
    // `orphan` is the single new id.
    ASSERT_EQ(after.size(), before.size() + 1) << "the child is registered until it is reaped";
    pid_t orphan = 0;
    for (std::uint32_t id : after)
      if (std::find(before.begin(), before.end(), id) == before.end()) orphan = id;
    EXPECT_TRUE(eventually([&] { return !process_registry().contains(orphan); }))
        << "thread " << failing;
    errno = 0;
    // ECHILD from waitpid shows the runner already reaped it, leaving no zombie and no stale id.
    EXPECT_EQ(waitpid(orphan, nullptr, WNOHANG), -1) << "already reaped";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(process_alive(orphan));
    channel.reset();
    EXPECT_TRUE(watch.expired());
    // If the channel were somehow still alive, it must at least have received no events.
    EXPECT_TRUE(watch.expired() || watch.lock()->events().empty());
  }
}

TEST(KillProcessTest, StopsTheChildAndEverythingInItsGroup) {
  // The grandchild shares the child's process group, and both sleep until signalled.
  Started started = start(child({"grandchild:60000", "sleep:60000"}));
  ASSERT_TRUE(eventually([&] { return grandchild_of(*started.channel) != 0; }));
  pid_t grandchild = grandchild_of(*started.channel);
  ASSERT_TRUE(process_alive(grandchild));

  // kill_process signals the child's whole group. The -1 exit code shows the child died by a
  // signal.
  ASSERT_TRUE(kill_process(started.pid).ok());
  ASSERT_TRUE(started.channel->wait_for_exit());
  EXPECT_EQ(started.channel->exit_code(), -1);
  EXPECT_FALSE(process_registry().contains(started.pid));
  EXPECT_FALSE(process_alive(started.pid));
  // The grandchild is not this process's child, so its end can only be polled.
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));
}

TEST(KillProcessTest, AChildHandlingSigtermChoosesItsCodeAndEachCallSignalsAgain) {
  // trap-term:7 installs a SIGTERM handler that prints "got SIGTERM" and exits with 7.
  Started started = start(child({"trap-term:7", "out:ready\\n", "sleep:60000"}));
  // Waiting for "ready" ensures the handler is in place before the first signal.
  ASSERT_TRUE(eventually([&] { return !started.channel->lines("stdout").empty(); }));
  EXPECT_TRUE(kill_process(started.pid).ok());
  // The id is still registered, so the second call signals again and also succeeds.
  EXPECT_TRUE(kill_process(started.pid).ok());
  ASSERT_TRUE(started.channel->wait_for_exit());
  EXPECT_EQ(started.channel->exit_code(), 7);
  std::vector<std::string> out = started.channel->lines("stdout");
  EXPECT_EQ(out.front(), "ready");
  EXPECT_EQ(out.at(1), "got SIGTERM");
  // Once the id has left the registry, killing it again does nothing and is no error.
  EXPECT_TRUE(kill_process(started.pid).ok());
}

TEST(KillProcessTest, KillsAGroupThatIgnoresSigtermAfterItsGrace) {
  // The child ignores SIGTERM, so only the stronger step after the grace can end it and its
  // grandchild.
  Started started = start(child({"ignore-term", "grandchild:60000", "out:ready\\n", "sleep:60000"}));
  ASSERT_TRUE(eventually([&] { return grandchild_of(*started.channel) != 0; }));
  pid_t grandchild = grandchild_of(*started.channel);

  ASSERT_TRUE(kill_process(started.pid).ok());
  // One second is inside the grace, so the child must still be running.
  g_usleep(1000 * 1000);
  EXPECT_TRUE(process_alive(started.pid)) << "SIGTERM alone ends a child that ignores it";
  ASSERT_TRUE(started.channel->wait_for_exit());
  // -1 shows it ended by a signal after the grace, not with a code of its own.
  EXPECT_EQ(started.channel->exit_code(), -1);
  EXPECT_FALSE(process_registry().contains(started.pid));
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));
}

TEST(KillProcessTest, IgnoresIdsItDidNotStart) {
  // A child of the one-shot runner shape: not registered, in our own process group.
  shell::SpawnOptions options;
  options.program = kChild;
  options.args = {"sleep:60000"};
  shell::Result<shell::Child> other = shell::spawn(options);
  ASSERT_TRUE(other.ok());
  // The id belongs to a process the runner never registered, so the call succeeds without
  // signalling.
  EXPECT_TRUE(kill_process(static_cast<std::uint32_t>(other->pid())).ok());
  // 4000000000 does not fit in a 32-bit pid_t. It must be accepted as an unknown id, not turned
  // into a signal target.
  EXPECT_TRUE(kill_process(4000000000u).ok());
  // The 200 ms pause gives a wrongly sent signal time to act before liveness is checked.
  g_usleep(200 * 1000);
  EXPECT_TRUE(process_alive(other->pid()));
  ::kill(other->pid(), SIGKILL);
  // wait reports -1 for this SIGKILLed child, the same convention the runner uses for signal
  // deaths.
  EXPECT_EQ(other->wait(), -1);
}

TEST(ExitHookTest, StopsEveryRegisteredGroup) {
  Started first = start(child({"grandchild:60000", "sleep:60000"}));
  Started second = start(child({"grandchild:60000", "sleep:60000"}));
  ASSERT_TRUE(eventually([&] {
    return grandchild_of(*first.channel) != 0 && grandchild_of(*second.channel) != 0;
  }));
  std::vector<pid_t> everyone = {static_cast<pid_t>(first.pid), grandchild_of(*first.channel),
                                 static_cast<pid_t>(second.pid), grandchild_of(*second.channel)};

  // One call stops both registered groups, grandchildren included.
  stop_registered_processes();

  ASSERT_TRUE(first.channel->wait_for_exit());
  ASSERT_TRUE(second.channel->wait_for_exit());
  EXPECT_EQ(first.channel->exit_code(), -1);
  EXPECT_EQ(second.channel->exit_code(), -1);
  for (pid_t pid : everyone) EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << pid;
  EXPECT_TRUE(process_registry().ids().empty());
  // With the registry empty, a second call must do nothing and must not fail.
  stop_registered_processes();  // nothing left: nothing happens
}

// The runs' waiters end with the application, so what a run started outside its group is
// signalled at exit too, found by the run's marker.
TEST(ExitHookTest, StopsWhatARunStartedOutsideItsGroup) {
  // Unique durations let processes_running match only this test's sleeps.
  const std::string background = testing::unique_seconds(), foreground = testing::unique_seconds();
  ExecRequest request;
  request.program = "sh";
  // setsid puts the background sleep in a new session, outside the run's group. exec makes the
  // foreground sleep the run's child itself.
  request.args = {"-c", "setsid sleep " + background + " & exec sleep " + foreground};
  Started started = start(request);
  ASSERT_TRUE(eventually([&] {
    return !processes_running({"sleep", foreground}).empty() &&
           !processes_running({"sleep", background}).empty();
  }));
  // The background sleep is reached through the run's marker, as the comment above says, not
  // through its group.
  stop_registered_processes();
  // It holds the run's output, so the run's own end comes only a grace after its child's.
  EXPECT_TRUE(eventually([&] { return processes_running({"sleep", background}).empty(); },
                         std::chrono::milliseconds(1000)));
  ASSERT_TRUE(started.channel->wait_for_exit());
}

// ---- a run ends even when a descendant keeps its output open --------------------------------

ExecRequest shell_script(const std::string& script) {
  ExecRequest request;
  request.program = "sh";
  request.args = {"-c", script};
  return request;
}

// How long the output of a run whose child ended may still take to close.
constexpr milliseconds kGrace{2000};

TEST(RunEndTest, ADescendantInASessionOfItsOwnHoldsTheOutputOnlyForTheGrace) {
  // A unique duration, so the sleeper can be found and told apart from other tests' sleeps.
  const std::string seconds = unique_seconds();
  auto began = steady_clock::now();
  // The shell exits at once, but the setsid sleep inherits stdout and keeps it open.
  Started started = start(shell_script("setsid sleep " + seconds + " & echo started; exit 0"));
  ASSERT_TRUE(started.channel->wait_for_exit(std::chrono::seconds(10)))
      << "the run waits for the descendant's end of output";
  auto took = steady_clock::now() - began;
  // The run ends after the grace, with 100 ms tolerance below and 1.5 s above. With kGrace at 2000
  // ms, that is between 1.9 s and 3.5 s.
  EXPECT_GE(took, kGrace - milliseconds(100));
  EXPECT_LT(took, kGrace + milliseconds(1500));
  EXPECT_EQ(started.channel->lines("stdout"), std::vector<std::string>{"started"});
  EXPECT_EQ(started.channel->exit_code(), 0);
  // Two events: the "started" line and the exit.
  EXPECT_EQ(started.channel->events().size(), 2u);
  EXPECT_FALSE(process_registry().contains(started.pid));
  EXPECT_TRUE(eventually([&] { return processes_running({"sleep", seconds}).empty(); },
                         std::chrono::seconds(2)))
      << "the descendant is ended with the run";
}

TEST(RunEndTest, StopEndsARunWhoseDescendantHoldsTheOutput) {
  const std::string background = unique_seconds(), foreground = unique_seconds();
  // exec keeps the run's child alive as a sleep, while the setsid sleep also holds the output.
  Started started = start(shell_script("setsid sleep " + background +
                                       " & echo started; exec sleep " + foreground));
  ASSERT_TRUE(eventually([&] {
    return !started.channel->lines("stdout").empty() &&
           !processes_running({"sleep", foreground}).empty();
  }));
  auto stopped = steady_clock::now();
  ASSERT_TRUE(kill_process(started.pid).ok());
  ASSERT_TRUE(started.channel->wait_for_exit(std::chrono::seconds(10)));
  // Stopping must not wait beyond the grace for the held output (plus a 1.5 s margin).
  EXPECT_LT(steady_clock::now() - stopped, kGrace + milliseconds(1500));
  EXPECT_EQ(started.channel->exit_code(), -1);
  EXPECT_TRUE(eventually([&] {
    return processes_running({"sleep", foreground}).empty() &&
           processes_running({"sleep", background}).empty();
  }, std::chrono::seconds(2)));
}

TEST(RunEndTest, OutputADescendantWritesWithinTheGraceIsDelivered) {
  auto began = steady_clock::now();
  // "late" is written after 0.5 s, well inside the 2 s grace.
  auto channel = run(shell_script("setsid sh -c 'sleep 0.5; echo late' & echo early; exit 0"));
  EXPECT_EQ(channel->lines("stdout"), (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(channel->exit_code(), 0);
  // Ending before grace minus 200 ms shows the run ends when the output closes, not when the grace
  // runs out.
  EXPECT_LT(steady_clock::now() - began, kGrace - milliseconds(200))
      << "the run ends as soon as the output is closed, not at the end of the grace";
}

// The child fills a pipe of 1 MiB and ends at once; the page takes each read 200 ms later. The
// 3 s it spends waiting for the page are not the grace's: every line the child wrote arrives.
TEST(RunEndTest, TimeSpentWaitingForThePageDoesNotCountAgainstTheGrace) {
  auto channel = std::make_shared<RecordingChannel>();
  // Each wait for room in the channel sleeps 200 ms, standing in for a slow reader on the other
  // side.
  channel->on_wait_for_room = [] { std::this_thread::sleep_for(milliseconds(200)); };
  shell::Result<std::uint32_t> pid = exec_streamed(
      child({"detach:60000", "pipe-size:1048576", "lines:15000:64"}), channel);
  ASSERT_TRUE(pid.ok());
  ASSERT_TRUE(channel->wait_for_exit(std::chrono::seconds(30)));
  std::vector<std::string> out = channel->lines("stdout");
  // 15001 is the "detached" line plus the 15000 numbered lines.
  ASSERT_EQ(out.size(), 15001u);
  // Line i carries index i - 1 because out[0] is the "detached" line.
  for (std::size_t i = 1; i < out.size(); ++i) ASSERT_EQ(std::stoul(out[i].substr(0, 9)), i - 1);
  EXPECT_EQ(channel->exit_code(), 0);
  // The pid follows the "detached " prefix. That process must be ended with the run.
  pid_t detached = std::stoi(out[0].substr(std::string("detached ").size()));
  EXPECT_TRUE(eventually([&] { return !process_alive(detached); }, std::chrono::seconds(2)));
}

// Which descendants a run's end takes with it: those in its group, those that left it but keep
// the run's marker in their environment, and, only in a sandbox, those that cleared it.
TEST(RunEndTest, EndsTheDescendantsItCanFind) {
  struct Case {
    const char* what;
    const char* launch;  // runs `sleep <seconds>` in the background
    bool sandboxed;
    bool ended;
  } cases[] = {
      {"in the run's group", "sleep", false, true},
      {"in a session of its own", "setsid sleep", false, true},
      {"in a session of its own, environment cleared", "setsid env -i sleep", false, false},
      {"sandboxed, in a session of its own, environment cleared", "setsid env -i sleep", true,
       true},
  };
  // The folder lies under projects(), so the sandboxed case may use it as cwd.
  std::filesystem::create_directories(projects() / "ends");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string seconds = unique_seconds();
    // The run ends once the test has seen the sleeper start (and so its environment cleared),
    // by making the file `go`.
    const std::filesystem::path go = projects() / "ends" / "go";
    // A go file left by the previous case would end this run before its sleeper is seen.
    std::filesystem::remove(go);
    ExecRequest request = shell_script(std::string(c.launch) + " " + seconds +
                                       " >/dev/null 2>&1 & echo started; "
                                       "while [ ! -e \"$0\" ]; do sleep 0.02; done");
    request.args.push_back(go.string());
    if (c.sandboxed) {
      request.cwd = (projects() / "ends").string();
      // Only the last case runs sandboxed, with the network off.
      request.sandbox = Sandbox{.network = false};
    }
    Started started = start(request);
    ASSERT_TRUE(eventually([&] { return !processes_running({"sleep", seconds}).empty(); }));
    // Creating go ends the shell's loop, and with it the run.
    std::ofstream(go.string()) << "go";
    ASSERT_TRUE(started.channel->wait_for_exit());
    ASSERT_EQ(started.channel->lines("stdout"), std::vector<std::string>{"started"});
    bool gone = eventually([&] { return processes_running({"sleep", seconds}).empty(); },
                           std::chrono::seconds(2));
    // Without a sandbox, env -i removes the run's marker, so that sleeper is not found and keeps
    // running.
    EXPECT_EQ(gone, c.ended);
    // Leftover sleepers, such as the one from the env -i case, are killed so they do not outlive
    // the test.
    for (pid_t left : processes_running({"sleep", seconds})) ::kill(left, SIGKILL);
  }
}

}  // namespace
}  // namespace nirab
