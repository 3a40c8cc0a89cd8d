/*
 * Holds the table of native commands the page can call, each with a name, where it runs and a body
 * that reads its named arguments and calls into the library. invoke_dispatch looks the name up
 * with find_command. A main-thread command runs at once; for any other, the invocation is moved
 * into a shared pointer and run on the blocking pool. run_command answers through the invocation's
 * responder: a body's Result<Json> goes to answer, while a serialized_body's ready JSON text is
 * resolved as it stands, or its error text rejected. sandbox_request and exec_request parse the
 * arguments that exec and exec_streamed share.
 */
#include "lib/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "lib/agent_installer.h"
#include "lib/agent_login.h"
#include "lib/backend_probe.h"
#include "lib/credentials.h"
#include "lib/env_sdk.h"
#include "lib/path_commands.h"
#include "lib/process_registry.h"
#include "lib/product_runs.h"
#include "lib/process_runner.h"
#include "lib/sandbox.h"
#include "lib/sandbox_tools.h"
#include "lib/sandbox_network.h"
#include "lib/signing_folder.h"
#include "lib/streamed_runner.h"
#include "lib/web_edit_commands.h"
#include "shell/main_thread.h"
#include "shell/minisign.h"

namespace nirab {

namespace {

using shell::Args;
using shell::Json;
using shell::Result;

// MainThread commands run inside invoke_dispatch itself; Blocking ones are handed to
// shell::run_blocking.
enum class Runs { MainThread, Blocking };

struct Command {
  std::string_view name;
  Runs runs;
  // Left null by the entries that set serialized_body; run_command checks serialized_body first.
  Result<Json> (*body)(const Args&, shell::App&);
  // In place of `body`, for answers already written as JSON whose member order is fixed.
  Result<std::string> (*serialized_body)(const Args&, shell::App&) = nullptr;
};

// An absent text becomes JSON null.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Success answers JSON null; a failure passes its error on.
Result<Json> done(Result<void> result) {
  if (!result.ok()) return result.release_error();
  return Json(nullptr);
}

// `sandbox`: absent or null (the defaults), or an object of optional booleans that narrow the
// sandbox every run in a product folder has: `network` (true), `unattended`, `android`,
// `signing`, `agentLogin` and `unixSockets` (false), the last only with `network` false; and
// `aiRelay`, the key the agent's relay puts in: "service" or "key"; `signingAside`, with
// `signing`, the name of a set-aside key the founder is asked about; and `forwardPort`, a port of
// this machine's loopback the run reaches at the same port of its own, only with `network` false
// and without `aiRelay`.
// Anything else runs nothing.
Result<std::optional<Sandbox>> sandbox_request(const Args& args) {
  const char* key = "sandbox";
  Json value = args.value(key);
  if (value.is_null()) return std::optional<Sandbox>();
  if (!value.is_object())
    return args.invalid(key, "invalid type: " + shell::describe_json(value) + ", expected a map");
  Sandbox sandbox;
  // Each boolean field is reached by a member pointer, so one loop type-checks and sets all six.
  const std::pair<const char*, bool Sandbox::*> members[] = {
      {"network", &Sandbox::network},
      {"unattended", &Sandbox::unattended},
      {"android", &Sandbox::android},
      {"signing", &Sandbox::signing},
      {"agentLogin", &Sandbox::agent_login},
      {"unixSockets", &Sandbox::unix_sockets},
  };
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The three non-boolean keys are handled before the table lookup, each ending in continue.
    if (it.key() == "aiRelay") {
      // A non-string value compares unequal to both strings and falls through to the error.
      if (*it == "service")
        sandbox.relay = AiKey::Service;
      else if (*it == "key")
        sandbox.relay = AiKey::OwnKey;
      else
        return args.invalid(key, "invalid value: " + shell::describe_json(*it) +
                                     ", expected `service` or `key` for `aiRelay`");
      continue;
    }
    if (it.key() == "signingAside") {
      if (!it->is_string() || it->get<std::string>().empty())
        return args.invalid(key, "invalid value: " + shell::describe_json(*it) +
                                     ", expected a folder's name for `signingAside`");
      sandbox.signing_aside = it->get<std::string>();
      continue;
    }
    if (it.key() == "forwardPort") {
      // The type is checked before get, and the range before narrowing to int: 0 or 70000 is
      // refused, 8080 is taken.
      if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::int64_t>() > 65535)
        return args.invalid(key, "invalid value: " + shell::describe_json(*it) +
                                     ", expected a port from 1 to 65535 for `forwardPort`");
      sandbox.forward_port = it->get<int>();
      continue;
    }
    auto member = std::find_if(std::begin(members), std::end(members),
                               [&](const auto& known) { return it.key() == known.first; });
    if (member == std::end(members))
      return args.invalid(key, "unknown field `" + it.key() +
                                   "`, expected one of `network`, `unattended`, `android`, "
                                   "`signing`, `signingAside`, `agentLogin`, `unixSockets`, "
                                   "`aiRelay`, `forwardPort`");
    if (!it->is_boolean())
      return args.invalid(key, "invalid type: " + shell::describe_json(*it) +
                                   ", expected a boolean");
    // Sets the field the matched table entry points to.
    sandbox.*(member->second) = it->get<bool>();
  }
  // The rules between fields are checked only after the loop, so the order of keys in the object
  // does not matter.
  if (sandbox.unix_sockets && sandbox.network)
    return args.invalid(key, "`unixSockets` needs `network` false");
  if (!sandbox.signing_aside.empty() && !sandbox.signing)
    return args.invalid(key, "`signingAside` needs `signing`");
  if (sandbox.forward_port > 0 && sandbox.network)
    return args.invalid(key, "`forwardPort` needs `network` false");
  // A positive forward_port counts as set in these checks, as does any relay other than
  // AiKey::None.
  if (sandbox.forward_port > 0 && sandbox.relay != AiKey::None)
    return args.invalid(key, "`forwardPort` and `aiRelay` cannot go together");
  return std::optional<Sandbox>(sandbox);
}

// exec and exec_streamed read the same arguments, in this order.
Result<ExecRequest> exec_request(const Args& args) {
  // TRY returns the first failure, so arguments are reported in this order: a missing program
  // before a bad args list.
  ExecRequest request;
  request.program = TRY(args.text("program"));
  request.args = TRY(args.text_list("args"));
  request.cwd = TRY(args.optional_text("cwd"));
  request.env = TRY(args.optional_text_map("env"));
  request.stdin_text = TRY(args.optional_text("stdin"));
  request.sandbox = TRY(sandbox_request(args));
  return request;
}

// exec_output_json turns the process result into JSON text that is sent as it stands.
Result<std::string> result_json(Result<ProcessResult> result) {
  if (!result.ok()) return result.release_error();
  return exec_output_json(result.value());
}

// One template per action serves both credentials; the argument is named "token" for the service
// token and "key" otherwise.
template <Credential which>
Result<Json> credential_set_command(const Args& args, shell::App&) {
  std::string value = TRY(args.text(which == Credential::ServiceToken ? "token" : "key"));
  return done(credential_set(which, value));
}

template <Credential which>
Result<Json> credential_get_command(const Args&, shell::App&) {
  // A stored value of none becomes JSON null; a read error rejects the call.
  return text_or_null(TRY(credential_get(which)));
}

template <Credential which>
Result<Json> credential_clear_command(const Args&, shell::App&) {
  return done(credential_clear(which));
}

// Searched from the top by find_command, so for a name given twice only its first entry is ever
// used.
const Command kCommands[] = {
    {"exec", Runs::Blocking, nullptr,
     [](const Args& args, shell::App&) -> Result<std::string> {
       // Its answer is already JSON text, so it uses serialized_body and leaves body null.
       return result_json(exec(TRY(exec_request(args))));
     }},
    // From the pool: a sandboxed run is answered once its program runs inside, which takes the
    // sandbox's start (and its network's).
    {"exec_streamed", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       ExecRequest request = TRY(exec_request(args));
       // The exec arguments are read before the event channel, so an error in them is reported
       // first.
       return Json(TRY(exec_streamed(request, TRY(args.channel("onEvent")))));
     }},
    {"kill_process", Runs::MainThread,
     [](const Args& args, shell::App&) -> Result<Json> {
       return done(kill_process(TRY(args.u32("pid"))));
     }},
    {"install_claude_code", Runs::Blocking, nullptr,
     [](const Args&, shell::App&) -> Result<std::string> {
       return result_json(install_claude_code());
     }},
    {"read_env", Runs::MainThread,
     [](const Args& args, shell::App&) -> Result<Json> {
       // read_env gives none for names outside its allowed set, which the page sees as null.
       return text_or_null(read_env(TRY(args.text("name"))));
     }},
    {"copy_file", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::string src = TRY(args.text("src"));
       std::string dest = TRY(args.text("dest"));
       // maxBytes defaults to 0 when absent and is passed on to copy_file unchanged.
       return done(copy_file(src, dest, TRY(args.optional_i64("maxBytes", 0))));
     }},
    {"signing_folder_prepare", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       SetAside moved = TRY(prepare_signing_folder(TRY(args.text("projectDir"))));
       // The SetAside members told and waiting become the keys setAside and waiting.
       return Json{{"setAside", moved.told}, {"waiting", moved.waiting}};
     }},
    // The folders moved aside that hold a key and wait for the founder's word.
    {"signing_keys_waiting", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       return Json(TRY(waiting_signing_keys(TRY(args.text("projectDir")))));
     }},
    {"signing_key_use", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::string project = TRY(args.text("projectDir"));
       return done(use_set_aside_key(project, TRY(args.text("name"))));
     }},
    {"signing_key_keep_aside", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::string project = TRY(args.text("projectDir"));
       return done(keep_set_aside_key(project, TRY(args.text("name"))));
     }},
    {"copy_in_product", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::string project = TRY(args.text("projectDir"));
       std::string from = TRY(args.text("from"));
       std::string to = TRY(args.text("to"));
       return done(copy_in_product(project, from, to));
     }},
    {"link_in_product", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::string project = TRY(args.text("projectDir"));
       std::string path = TRY(args.text("path"));
       std::string text = TRY(args.text("target"));
       return done(link_in_product(project, path, text));
     }},
    // The customers' data, written only while no run of the product goes on (product_runs.h).
    {"data_export_write", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::string project = TRY(args.text("projectDir"));
       std::string name = TRY(args.text("name"));
       // The data comes as base64 and is decoded before anything is written; a decoding failure
       // rejects the call.
       std::string data = TRY(shell::decode_base64(TRY(args.text("data"))));
       return done(write_data_export(project, name, data));
     }},
    {"open_path", Runs::MainThread,
     [](const Args& args, shell::App&) -> Result<Json> {
       return done(open_path(TRY(args.text("path"))));
     }},
    {"nirab_projects_base", Runs::MainThread,
     [](const Args&, shell::App&) -> Result<Json> { return Json(TRY(nirab_projects_base())); }},
    {"nirab_token_set", Runs::MainThread, credential_set_command<Credential::ServiceToken>},
    {"nirab_token_get", Runs::MainThread, credential_get_command<Credential::ServiceToken>},
    {"nirab_token_clear", Runs::MainThread, credential_clear_command<Credential::ServiceToken>},
    {"anthropic_key_set", Runs::MainThread, credential_set_command<Credential::AnthropicKey>},
    {"anthropic_key_get", Runs::MainThread, credential_get_command<Credential::AnthropicKey>},
    {"anthropic_key_clear", Runs::MainThread, credential_clear_command<Credential::AnthropicKey>},
    // What leaves the machine is searched for the agent's own login too.
    {"agent_login_texts", Runs::MainThread,
     [](const Args&, shell::App&) -> Result<Json> {
       const char* home = std::getenv("HOME");
       // A HOME that is unset or not absolute answers an empty list, not an error.
       if (!home || *home != '/') return Json::array();
       return Json(agent_login_texts(home));
     }},
    // The account panel says where the runs' login lies only when it is the agent's own.
    {"agent_login_present", Runs::MainThread,
     [](const Args&, shell::App&) -> Result<Json> {
       const char* home = std::getenv("HOME");
       // False unless HOME is absolute; the short-circuit skips the check otherwise.
       return Json(home && *home == '/' && agent_login_present(home));
     }},
    {"detect_android_sdk", Runs::MainThread,
     [](const Args&, shell::App&) -> Result<Json> { return text_or_null(detect_android_sdk()); }},
    {"web_edit_open", Runs::MainThread,
     [](const Args& args, shell::App&) -> Result<Json> {
       return text_or_null(web_edit_open(TRY(args.text("projectDir"))));
     }},
    {"web_edit_ack", Runs::MainThread,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::string id = TRY(args.text("id"));
       std::string status = TRY(args.text("status"));
       // web_edit_ack gives no result, so the answer is always null.
       web_edit_ack(id, status);
       return Json(nullptr);
     }},
    {"web_edit_port", Runs::MainThread,
     [](const Args&, shell::App&) -> Result<Json> {
       std::optional<std::uint16_t> port = web_edit_port();
       return port ? Json(*port) : Json(nullptr);
     }},
    {"web_proxy_script_path", Runs::MainThread,
     [](const Args&, shell::App&) -> Result<Json> { return text_or_null(web_proxy_script_path()); }},
    {"sandbox_status", Runs::Blocking,
     [](const Args&, shell::App&) -> Result<Json> { return sandbox_status_with_tools(); }},
    {"sandbox_forward_port", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::uint32_t pid = TRY(args.u32("pid"));
       std::uint32_t port = TRY(args.u32("port"));
       // u32 accepts values far above a port, so the range is checked before the narrowing cast;
       // without it 70000 would wrap to 4464.
       if (port == 0 || port > 65535) return args.invalid("port", "not a port: " + std::to_string(port));
       return Json(TRY(sandbox_forward_port(pid, static_cast<std::uint16_t>(port))));
     }},
    {"probe_backend_table", Runs::Blocking,
     [](const Args& args, shell::App&) -> Result<Json> {
       std::string url = TRY(args.text("url"));
       std::string key = TRY(args.text("anonKey"));
       std::string table = TRY(args.text("table"));
       // The default of 12000 ms applies when absent; any value is clamped to 1..60000, so 0
       // becomes 1 and 120000 becomes 60000.
       std::int64_t ms = std::clamp<std::int64_t>(TRY(args.optional_i64("timeoutMs", 12000)), 1, 60000);
       std::optional<ProbeReply> reply =
           TRY(probe_backend_table(url, key, table, std::chrono::milliseconds(ms)));
       // No answer within the time limit gives null; otherwise an object with status and body.
       if (!reply) return Json(nullptr);
       return Json{{"status", reply->status}, {"body", reply->body}};
     }},
};

// Linear scan, exact and case-sensitive.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name.size() == name.size() && command.name == name) return &command;
  return nullptr;
}

}  // namespace

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

namespace {

void run_command(const Command& command, shell::Invocation& call, shell::App& app) {
  // Args reads the call's named arguments for the body.
  Args args(call);
  if (command.serialized_body) {
    Result<std::string> answer = command.serialized_body(args, app);
    if (answer.ok())
      call.take_responder().resolve_serialized(answer.release_value());
    else
      call.take_responder().reject(answer.error().text());
    return;
  }
  call.take_responder().answer(command.body(args, app));
}

}  // namespace

bool invoke_dispatch(shell::App& app, shell::Invocation& call) {
  const Command* command = find_command(call.command());
  // False leaves an unknown name to the caller.
  if (!command) return false;
  if (command->runs == Runs::MainThread) {
    run_command(*command, call, app);
    return true;
  }
  // Moving the call into a shared pointer keeps it alive after invoke_dispatch returns; the
  // caller's call is left moved-from.
  auto owned = std::make_shared<shell::Invocation>(std::move(call));
  // app is captured by reference, so it must outlive the pool job.
  shell::run_blocking([owned, command, &app] { run_command(*command, *owned, app); });
  return true;
}

}  // namespace nirab
