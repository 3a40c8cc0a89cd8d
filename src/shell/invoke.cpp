/*
 * Builds errors from errno, carries one answer per command back to its caller, and reads a call's
 * JSON arguments as typed values. A `Responder` passes exactly one answer to its sink: a JSON
 * value, plain text, or an error as a JSON string. If it is dropped unanswered, it sends a
 * rejection itself. `Args` looks members up in the call's argument object and reports each
 * mismatch in one form: "invalid args `key` for command `name`: reason".
 */
#include "shell/invoke.h"

#include <cstring>

#include "shell/text.h"

namespace shell {

// The message joins the system's text with the number, as in "No such file or directory (os error
// 2)". The code is also kept for callers that compare errno values.
Error Error::from_errno(int code) {
  Error error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
  error.os_code_ = code;
  return error;
}

Responder::~Responder() {
  if (sink_) reject("the command ended without an answer");
}

void Responder::resolve(const Json& value) {
  if (!sink_) return;
  // The sink is moved out and set to null before it runs. A moved-from std::function is not
  // guaranteed to be empty, so without the reset a later answer, or one from inside the sink,
  // could call it a second time.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing, and non-ASCII
  // text is kept as it is rather than escaped.
  sink(Form::value, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Responder::resolve_serialized(std::string value_json) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  // The text is passed on as already-serialized JSON, without being parsed or checked.
  sink(Form::value, std::move(value_json));
}

void Responder::resolve_text(std::string text) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(Form::text, std::move(text));
}

void Responder::reject(const std::string& text) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  // The error text is sent encoded as a JSON string, so the error form always carries valid JSON.
  sink(Form::error, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Responder::answer(Result<Json> result) {
  if (result.ok())
    resolve(result.value());
  else
    reject(result.error().text());
}

// Sends one message per line of `texts`, each made of the members of `fields_json` plus `key`
// holding that line. For `{"id":3}`, key "text" and "a\nb", it sends `{"id":3,"text":"a"}` and
// then `{"id":3,"text":"b"}`. A trailing newline adds a last message with "", and empty `texts`
// sends one.
void Channel::send_text_run(std::string_view fields_json, std::string_view key,
                            std::string_view texts) {
  // `fields_json` without its closing brace, then the text member.
  std::string_view head = fields_json.substr(0, fields_json.rfind('}'));
  // A head of only spaces and '{' (from "{}") has no members, so no comma goes before the text
  // member.
  const bool has_fields = head.find_first_not_of(" {") != std::string_view::npos;
  for (;;) {
    std::size_t end = texts.find('\n');
    std::string message(head);
    if (has_fields) message += ',';
    append_json_string(message, key);
    message += ':';
    append_json_string(message, texts.substr(0, end));
    message += '}';
    send_serialized(std::move(message));
    if (end == std::string_view::npos) return;
    texts.remove_prefix(end + 1);
  }
}

std::string not_found_text(const std::string& command) {
  return "Command " + command + " not found";
}

// Names a value the way the argument errors quote it, for example "integer `5`", "string \"x\"" or
// "map".
std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Null both when the arguments are not a JSON object and when the key is absent.
const Json* Args::member(const char* key) const {
  const Json& args = call_.args();
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end()) return nullptr;
  return &*it;
}

Error Args::invalid(const char* key, const std::string& reason) const {
  return Error("invalid args `" + std::string(key) + "` for command `" + call_.command() +
               "`: " + reason);
}

Error Args::missing(const char* key) const {
  // For key "path" of command "read": "invalid args `path` for command `read`: command read
  // missing required key path".
  return invalid(key, "command " + call_.command() + " missing required key " + key);
}

Result<std::string> Args::text(const char* key) const {
  const Json* value = member(key);
  if (!value) return missing(key);
  if (!value->is_string())
    return invalid(key, "invalid type: " + describe_json(*value) + ", expected a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(const char* key) const {
  const Json* value = member(key);
  // An absent member and an explicit null both mean no value.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string())
    return invalid(key, "invalid type: " + describe_json(*value) + ", expected a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::vector<std::string>> Args::text_list(const char* key) const {
  const Json* value = member(key);
  if (!value) return missing(key);
  if (!value->is_array())
    return invalid(key, "invalid type: " + describe_json(*value) + ", expected a sequence");
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const Json& item : *value) {
    if (!item.is_string())
      return invalid(key, "invalid type: " + describe_json(item) + ", expected a string");
    items.push_back(item.get<std::string>());
  }
  return items;
}

Result<std::optional<std::map<std::string, std::string>>> Args::optional_text_map(
    const char* key) const {
  using Map = std::map<std::string, std::string>;
  const Json* value = member(key);
  if (!value || value->is_null()) return std::optional<Map>();
  if (!value->is_object())
    return invalid(key, "invalid type: " + describe_json(*value) + ", expected a map");
  Map entries;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (!it.value().is_string())
      return invalid(key, "invalid type: " + describe_json(it.value()) + ", expected a string");
    entries.emplace(it.key(), it.value().get<std::string>());
  }
  return std::optional<Map>(std::move(entries));
}

Result<std::uint32_t> Args::u32(const char* key) const {
  const Json* value = member(key);
  if (!value) return missing(key);
  // Non-negative JSON integers are held as unsigned, so this branch takes every integer 0 and
  // above, and the range check then caps it at 4294967295.
  if (value->is_number_unsigned()) {
    auto number = value->get<std::uint64_t>();
    if (number > 0xFFFFFFFFull)
      return invalid(key, "invalid value: integer `" + value->dump() + "`, expected u32");
    return static_cast<std::uint32_t>(number);
  }
  if (value->is_number_integer())  // only negative integers land here
    return invalid(key, "invalid value: integer `" + value->dump() + "`, expected u32");
  if (value->is_number_float()) {
    // JavaScript has one number type: 42.0 is the integer 42 by the time it reaches us.
    double number = value->get<double>();
    // A float passes only when it is whole and in range, so 42.0 gives 42 while 42.5 and -1.0 are
    // refused. The range is checked before the cast, so the conversion to uint64 is always
    // defined.
    if (number >= 0 && number <= 4294967295.0 && static_cast<double>(static_cast<std::uint64_t>(
                                                     number)) == number)
      return static_cast<std::uint32_t>(number);
    return invalid(key, "invalid type: " + describe_json(*value) + ", expected u32");
  }
  return invalid(key, "invalid type: " + describe_json(*value) + ", expected u32");
}

Result<std::int64_t> Args::i64(const char* key) const {
  const Json* value = member(key);
  if (!value) return missing(key);
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    double number = value->get<double>();
    // Only whole floats within ±(2^53−1), where a double holds every integer exactly, are taken as
    // integers.
    if (number >= -9007199254740991.0 && number <= 9007199254740991.0 &&
        static_cast<double>(static_cast<std::int64_t>(number)) == number)
      return static_cast<std::int64_t>(number);
  }
  return invalid(key, "invalid type: " + describe_json(*value) + ", expected i64");
}

Result<bool> Args::optional_flag(const char* key, bool fallback) const {
  const Json* value = member(key);
  if (!value || value->is_null()) return fallback;
  if (!value->is_boolean())
    return invalid(key, "invalid type: " + describe_json(*value) + ", expected a boolean");
  return value->get<bool>();
}

Result<std::int64_t> Args::optional_i64(const char* key, std::int64_t fallback) const {
  const Json* value = member(key);
  if (!value || value->is_null()) return fallback;
  // A present, non-null member is read again by `i64` with the same rules and errors.
  return i64(key);
}

Json Args::value(const char* key) const {
  const Json* found = member(key);
  // A copy of the member, or JSON null when it is absent.
  return found ? *found : Json(nullptr);
}

Result<std::shared_ptr<Channel>> Args::channel(const char* key) const {
  const Json* value = member(key);
  if (!value) return missing(key);
  Result<std::shared_ptr<Channel>> channel = call_.channel_from(*value);
  if (!channel.ok()) return invalid(key, channel.error().text());
  // `channel_from` can succeed and still give no channel; that case is reported as a value that is
  // not a channel.
  if (!channel.value())
    return invalid(key, "invalid type: " + describe_json(*value) + ", expected a channel");
  return channel;
}

}  // namespace shell
