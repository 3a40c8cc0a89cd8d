// The command bridge's argument rules: the shell's argument readers on their own, then the
// dispatcher answering calls that come in through a recording responder.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/dispatcher.h"
#include "lib/manifest.h"
#include "native/test_support.h"
#include "shell/app.h"
#include "shell/invoke.h"

namespace {

using shell::Args;
using shell::Invocation;
using shell::Json;
using shell::Responder;

// What a call was answered with, and on which thread.
class Recorder {
 public:
  struct Answer {
    bool ok;
    Json value;
    std::thread::id thread;
  };

  Responder responder() {
    return Responder([this](Responder::Form form, std::string body) {
      std::lock_guard lock(mutex_);
      ++answers_;
      Json value = form == Responder::Form::text ? Json(std::move(body)) : Json::parse(body);
      answer_ = Answer{form != Responder::Form::error, std::move(value), std::this_thread::get_id()};
      changed_.notify_all();
    });
  }
  std::optional<Answer> now() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  Answer wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return answer_.has_value(); });
    EXPECT_TRUE(answer_.has_value()) << "the call was never answered";
    return answer_.value_or(Answer{false, Json("no answer"), {}});
  }
  int count() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> answer_;
  int answers_ = 0;
};

Invocation call_of(const std::string& command, Json args, Responder responder = Responder(),
                   Invocation::ChannelResolver channels = nullptr) {
  return Invocation(command, std::move(args), std::move(responder), std::move(channels));
}

std::string error_of(const shell::Error& error) { return error.text(); }

// ---- the argument readers ---------------------------------------------------------------------

struct U32Case {
  const char* what;
  const char* args;
  std::optional<std::uint32_t> value;
  const char* error;
};

TEST(ArgumentReaders, U32AcceptsExactlyTheIntegersOfItsRange) {
  const U32Case cases[] = {
      {"zero", R"({"pid":0})", 0u, nullptr},
      {"largest", R"({"pid":4294967295})", 4294967295u, nullptr},
      {"a whole number sent as a float", R"({"pid":42.0})", 42u, nullptr},
      {"one past the largest", R"({"pid":4294967296})", std::nullopt,
       "invalid args `pid` for command `kill_process`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"minus one", R"({"pid":-1})", std::nullopt,
       "invalid args `pid` for command `kill_process`: invalid value: integer `-1`, expected u32"},
      {"a text", R"({"pid":"12"})", std::nullopt,
       "invalid args `pid` for command `kill_process`: invalid type: string \"12\", expected u32"},
      {"a fraction", R"({"pid":1.5})", std::nullopt,
       "invalid args `pid` for command `kill_process`: invalid type: floating point `1.5`, "
       "expected u32"},
      {"a boolean", R"({"pid":true})", std::nullopt,
       "invalid args `pid` for command `kill_process`: invalid type: boolean `true`, expected "
       "u32"},
      {"null", R"({"pid":null})", std::nullopt,
       "invalid args `pid` for command `kill_process`: invalid type: null, expected u32"},
      {"missing", R"({})", std::nullopt,
       "invalid args `pid` for command `kill_process`: command kill_process missing required key "
       "pid"},
      {"spelled in capitals", R"({"PID":7})", std::nullopt,
       "invalid args `pid` for command `kill_process`: command kill_process missing required key "
       "pid"},
  };
  for (const U32Case& c : cases) {
    SCOPED_TRACE(c.what);
    Invocation call = call_of("kill_process", Json::parse(c.args));
    auto result = Args(call).u32("pid");
    if (c.value) {
      ASSERT_TRUE(result.ok()) << result.error().text();
      EXPECT_EQ(result.value(), *c.value);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(error_of(result.error()), c.error);
    }
  }
}

TEST(ArgumentReaders, RequiredTextRefusesNullAndOtherTypes) {
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"name":5})", "invalid args `name` for command `read_env`: invalid type: integer `5`, "
                        "expected a string"},
      {R"({"name":null})",
       "invalid args `name` for command `read_env`: invalid type: null, expected a string"},
      {R"({"name":["JAVA_HOME"]})",
       "invalid args `name` for command `read_env`: invalid type: sequence, expected a string"},
      {R"({"name":{}})",
       "invalid args `name` for command `read_env`: invalid type: map, expected a string"},
      {R"({})", "invalid args `name` for command `read_env`: command read_env missing required "
                "key name"},
      // Arguments that are not an object hold no key at all.
      {R"(["JAVA_HOME"])", "invalid args `name` for command `read_env`: command read_env missing "
                           "required key name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Invocation call = call_of("read_env", Json::parse(c.args));
    auto result = Args(call).text("name");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_of(result.error()), c.error);
  }
  Invocation good = call_of("read_env", Json::parse(R"({"name":"JAVA_HOME","other":1})"));
  EXPECT_EQ(Args(good).text("name").value(), "JAVA_HOME");
}

TEST(ArgumentReaders, OptionalValuesTreatNullAsAbsentButStillCheckTheirType) {
  Invocation call = call_of("exec", Json::parse(R"({"cwd":null,"stdin":7,"env":{"A":"1"},
                                                   "bad":{"A":1},"args":["a","b"],
                                                   "mixed":["a",2],"plain":"a"})"));
  Args args(call);
  EXPECT_FALSE(args.optional_text("cwd").value().has_value());
  EXPECT_FALSE(args.optional_text("absent").value().has_value());
  EXPECT_EQ(error_of(args.optional_text("stdin").error()),
            "invalid args `stdin` for command `exec`: invalid type: integer `7`, expected a "
            "string");
  EXPECT_EQ(args.optional_text_map("env").value()->at("A"), "1");
  EXPECT_FALSE(args.optional_text_map("absent").value().has_value());
  EXPECT_EQ(error_of(args.optional_text_map("bad").error()),
            "invalid args `bad` for command `exec`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of(args.optional_text_map("args").error()),
            "invalid args `args` for command `exec`: invalid type: sequence, expected a map");
  EXPECT_EQ(args.text_list("args").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(error_of(args.text_list("mixed").error()),
            "invalid args `mixed` for command `exec`: invalid type: integer `2`, expected a "
            "string");
  EXPECT_EQ(error_of(args.text_list("plain").error()),
            "invalid args `plain` for command `exec`: invalid type: string \"a\", expected a "
            "sequence");
  EXPECT_EQ(error_of(args.text_list("absent").error()),
            "invalid args `absent` for command `exec`: command exec missing required key absent");
}

TEST(ArgumentReaders, ChannelMustBeOneThePageCreated) {
  struct Sink final : shell::Channel {
    void send(const Json&) override {}
    void send_serialized(std::string) override {}
  };
  auto resolver = [](const Json& value) -> std::shared_ptr<shell::Channel> {
    if (value.is_object() && value.contains("__shellChannel")) return std::make_shared<Sink>();
    return nullptr;
  };
  Invocation call = call_of("exec_streamed",
                            Json::parse(R"({"onEvent":{"__shellChannel":3},"fake":{"id":3}})"),
                            Responder(), resolver);
  Args args(call);
  EXPECT_TRUE(args.channel("onEvent").ok());
  EXPECT_EQ(error_of(args.channel("fake").error()),
            "invalid args `fake` for command `exec_streamed`: invalid type: map, expected a "
            "channel");
  EXPECT_EQ(error_of(args.channel("missing").error()),
            "invalid args `missing` for command `exec_streamed`: command exec_streamed missing "
            "required key missing");
}

TEST(ArgumentReaders, NotFoundTextNamesTheCommandAsSent) {
  EXPECT_EQ(shell::not_found_text("EXEC"), "Command EXEC not found");
  EXPECT_EQ(shell::not_found_text("exec "), "Command exec  not found");
}

// ---- the dispatcher ---------------------------------------------------------------------------

class Dispatcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = shell::Builder().build(nirab::build_manifest());
    ASSERT_TRUE(built.ok()) << built.error().text();
    app_ = built.release_value().release();
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  // Dispatches one call; answers that arrive later are waited for.
  Recorder::Answer dispatch(const std::string& command, const char* args) {
    Recorder recorder;
    Invocation call = call_of(command, Json::parse(args), recorder.responder());
    EXPECT_TRUE(nirab::invoke_dispatch(*app_, call)) << command;
    Recorder::Answer answer = recorder.wait();
    EXPECT_EQ(recorder.count(), 1);
    return answer;
  }

  static shell::App* app_;
  testing_support::ScopedEnv env_;
  testing_support::TempDir temp_;
};

shell::App* Dispatcher::app_ = nullptr;

TEST_F(Dispatcher, NamesOutsideTheTableAreLeftUnansweredForTheShell) {
  for (const char* name : {"READ_ENV", "Read_env", "read_env ", " read_env", "read_en",
                           "read_envx", "", "read-env", "fs.readTextFile"}) {
    SCOPED_TRACE(std::string("`") + name + "`");
    Recorder recorder;
    Invocation call = call_of(name, Json::parse(R"({"name":"JAVA_HOME"})"), recorder.responder());
    EXPECT_FALSE(nirab::invoke_dispatch(*app_, call));
    EXPECT_FALSE(recorder.now().has_value());
    EXPECT_FALSE(nirab::is_command(name));
  }
  for (const char* name : {"read_env", "copy_file", "open_path", "nirab_projects_base",
                           "nirab_token_set", "nirab_token_get", "nirab_token_clear",
                           "anthropic_key_set", "anthropic_key_get", "anthropic_key_clear",
                           "agent_login_texts", "agent_login_present", "detect_android_sdk", "sandbox_status",
                           "sandbox_forward_port"})
    EXPECT_TRUE(nirab::is_command(name)) << name;
}

TEST_F(Dispatcher, ArgumentErrorsNameTheFirstBadArgumentInTheTablesOrder) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"read_env", R"({})",
       "invalid args `name` for command `read_env`: command read_env missing required key name"},
      {"read_env", R"({"Name":"JAVA_HOME"})",
       "invalid args `name` for command `read_env`: command read_env missing required key name"},
      {"open_path", R"({"path":null})",
       "invalid args `path` for command `open_path`: invalid type: null, expected a string"},
      {"copy_file", R"({"src":1,"dest":2})",
       "invalid args `src` for command `copy_file`: invalid type: integer `1`, expected a "
       "string"},
      {"copy_file", R"({"src":"/etc/hostname"})",
       "invalid args `dest` for command `copy_file`: command copy_file missing required key "
       "dest"},
      {"nirab_token_set", R"({"token":["a"]})",
       "invalid args `token` for command `nirab_token_set`: invalid type: sequence, expected a "
       "string"},
      {"anthropic_key_set", R"({"token":"sk-1"})",
       "invalid args `key` for command `anthropic_key_set`: command anthropic_key_set missing "
       "required key key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Recorder::Answer answer = dispatch(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.error));
  }
}

// `sandbox` is absent, null, or an object of the known booleans; anything else runs nothing.
TEST_F(Dispatcher, SandboxTakesOnlyTheFlagsThatNarrowIt) {
  struct Case {
    const char* sandbox;
    const char* error;
  } cases[] = {
      {"true", "invalid args `sandbox` for command `exec`: invalid type: boolean `true`, expected "
               "a map"},
      {R"("network")", "invalid args `sandbox` for command `exec`: invalid type: string "
                       "\"network\", expected a map"},
      {"[]", "invalid args `sandbox` for command `exec`: invalid type: sequence, expected a map"},
      {R"({"network":1})", "invalid args `sandbox` for command `exec`: invalid type: integer "
                           "`1`, expected a boolean"},
      {R"({"unattended":null})", "invalid args `sandbox` for command `exec`: invalid type: null, "
                                 "expected a boolean"},
      {R"({"signing":"yes"})", "invalid args `sandbox` for command `exec`: invalid type: string "
                               "\"yes\", expected a boolean"},
      {R"({"network":false,"paths":["/"]})",
       "invalid args `sandbox` for command `exec`: unknown field `paths`, expected one of "
       "`network`, `unattended`, `android`, `signing`, `signingAside`, `agentLogin`, "
       "`unixSockets`, `aiRelay`, `forwardPort`"},
      {R"({"unixSockets":true})",
       "invalid args `sandbox` for command `exec`: `unixSockets` needs `network` false"},
      {R"({"network":true,"unixSockets":true})",
       "invalid args `sandbox` for command `exec`: `unixSockets` needs `network` false"},
      {R"({"outside":true})",
       "invalid args `sandbox` for command `exec`: unknown field `outside`, expected one of "
       "`network`, `unattended`, `android`, `signing`, `signingAside`, `agentLogin`, "
       "`unixSockets`, `aiRelay`, `forwardPort`"},
      {R"({"aiRelay":"anthropic"})", "invalid args `sandbox` for command `exec`: invalid value: "
                                     "string \"anthropic\", expected `service` or `key` for "
                                     "`aiRelay`"},
      {R"({"aiRelay":true})", "invalid args `sandbox` for command `exec`: invalid value: "
                              "boolean `true`, expected `service` or `key` for `aiRelay`"},
      {R"({"signingAside":"nirab-signing-set-aside"})",
       "invalid args `sandbox` for command `exec`: `signingAside` needs `signing`"},
      {R"({"signing":true,"signingAside":""})",
       "invalid args `sandbox` for command `exec`: invalid value: string \"\", expected a "
       "folder's name for `signingAside`"},
      {R"({"signing":true,"signingAside":2})",
       "invalid args `sandbox` for command `exec`: invalid value: integer `2`, expected a "
       "folder's name for `signingAside`"},
      {R"({"network":false,"forwardPort":0})",
       "invalid args `sandbox` for command `exec`: invalid value: integer `0`, expected a port "
       "from 1 to 65535 for `forwardPort`"},
      {R"({"network":false,"forwardPort":65536})",
       "invalid args `sandbox` for command `exec`: invalid value: integer `65536`, expected a "
       "port from 1 to 65535 for `forwardPort`"},
      {R"({"network":false,"forwardPort":"4173"})",
       "invalid args `sandbox` for command `exec`: invalid value: string \"4173\", expected a "
       "port from 1 to 65535 for `forwardPort`"},
      {R"({"forwardPort":4173})",
       "invalid args `sandbox` for command `exec`: `forwardPort` needs `network` false"},
      {R"({"network":false,"forwardPort":4173,"aiRelay":"key"})",
       "invalid args `sandbox` for command `exec`: `forwardPort` and `aiRelay` cannot go "
       "together"},
  };
  const std::string marker = (temp_ / "ran").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sandbox);
    std::string args = R"({"program":"touch","args":[")" + marker + R"("],"sandbox":)" +
                       c.sandbox + "}";
    Recorder::Answer answer = dispatch("exec", args.c_str());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.error));
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Null is absent: a run without a working folder goes on outside as an ordinary one.
  std::string plain = R"({"program":"touch","args":[")" + marker + R"("],"sandbox":null})";
  EXPECT_TRUE(dispatch("exec", plain.c_str()).ok);
  EXPECT_TRUE(std::filesystem::exists(marker));
  // Every member is optional, but asking for a sandbox needs a product folder to work in.
  for (const char* sandbox : {"{}", R"({"network":true})",
                              R"({"network":false,"unattended":true,"android":false,"signing":false,"agentLogin":false})",
                              R"({"network":false,"unixSockets":true})",
                              R"({"network":false,"forwardPort":4173})",
                              R"({"aiRelay":"service"})", R"({"aiRelay":"key"})"}) {
    std::string args = std::string(R"({"program":"true","args":[],"sandbox":)") + sandbox + "}";
    Recorder::Answer refused = dispatch("exec", args.c_str());
    EXPECT_FALSE(refused.ok) << sandbox;
    EXPECT_EQ(refused.value, Json("Güvenlik: korumalı alanda çalıştırmak için bir proje dizini gerekli."));
  }
}

TEST_F(Dispatcher, SandboxStatusIsAnsweredFromThePool) {
  Recorder recorder;
  Invocation call = call_of("sandbox_status", Json::object(), recorder.responder());
  ASSERT_TRUE(nirab::invoke_dispatch(*app_, call));
  Recorder::Answer answer = recorder.wait();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, (Json{{"available", true}}));
  EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST_F(Dispatcher, ExtraMembersAreIgnored) {
  env_.set("JAVA_HOME", "/opt/jdk");
  Recorder::Answer answer =
      dispatch("read_env", R"({"name":"JAVA_HOME","extra":[1,2],"NAME":"PATH"})");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json("/opt/jdk"));
  EXPECT_EQ(dispatch("detect_android_sdk", R"({"anything":true})").ok, true);
}

TEST_F(Dispatcher, MainThreadCommandsAnswerBeforeReturning) {
  Recorder recorder;
  Invocation call = call_of("read_env", Json::parse(R"({"name":"PATH"})"), recorder.responder());
  ASSERT_TRUE(nirab::invoke_dispatch(*app_, call));
  auto answer = recorder.now();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, Json(nullptr));  // not on the list of readable variables
  EXPECT_EQ(answer->thread, std::this_thread::get_id());
}

TEST_F(Dispatcher, CopyFileIsAnsweredFromThePoolEvenForArgumentErrors) {
  Recorder recorder;
  Invocation call = call_of("copy_file", Json::parse(R"({"dest":"x"})"), recorder.responder());
  ASSERT_TRUE(nirab::invoke_dispatch(*app_, call));
  Recorder::Answer answer = recorder.wait();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json("invalid args `src` for command `copy_file`: command copy_file "
                               "missing required key src"));
  EXPECT_NE(answer.thread, std::this_thread::get_id());
}

}  // namespace
