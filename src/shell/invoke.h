#pragma once

// One call of the page into native code, and the two ways native code talks back: the call's own
// answer, and per-call channels that carry any number of messages afterwards.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

using Json = nlohmann::json;

// A channel the page created and passed as an argument. `send` is safe from any thread; messages
// of one channel reach the page's handler in the order they were sent, each as its own message.
// When the last reference goes away the page is told the channel is finished, after its messages.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const Json& message) = 0;
  // The same, for a message already serialised as compact JSON (saves a copy on hot paths).
  virtual void send_serialized(std::string message_json) = 0;
  // A run of messages that differ in one text member, in order: for each text of `texts` (line
  // feeds between them, none inside one, so there is always at least one), the object
  // `fields_json` (compact JSON) with member `key` set to that text, last. A flood of output lines
  // then costs one message, not one per line. `texts` must be valid UTF-8.
  virtual void send_text_run(std::string_view fields_json, std::string_view key,
                             std::string_view texts);
  // Blocks the calling thread while the page is far behind with what was sent to it, so that a
  // sender that can wait (a reader of a child's output) pauses instead of queueing without
  // bound. Never from the main thread, which is the one that catches the page up.
  virtual void wait_for_room() {}
};

// Answers one call exactly once, from any thread. A responder dropped without an answer rejects
// the call, so the page's promise never hangs.
class Responder {
 public:
  // What the text handed to the sink is: the JSON of the answer's value, the JSON string of the
  // error, or (`text`) a string value's own text, for a sink that can give it to the page without
  // writing it as JSON first.
  enum class Form { value, error, text };
  using Sink = std::function<void(Form form, std::string body)>;

  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  ~Responder();

  void resolve(const Json& value);
  // The same, for a value already written as compact JSON (when its members' order matters).
  void resolve_serialized(std::string value_json);
  // The answer is the string `text` (valid UTF-8), as resolve(Json(text)) gives it, without the
  // copy and the escaping of a JSON string: a file's contents of megabytes go as they are.
  void resolve_text(std::string text);
  // The page's promise rejects with this text as a JSON string.
  void reject(const std::string& text);
  void answer(Result<Json> result);

 private:
  Sink sink_;
};

class Invocation {
 public:
  // The channel `value` refers to; null, or an error saying why, when it refers to none.
  using ChannelResolver = std::function<Result<std::shared_ptr<Channel>>(const Json&)>;

  Invocation(std::string command, Json args, Responder responder, ChannelResolver channels)
      : command_(std::move(command)),
        args_(std::move(args)),
        responder_(std::move(responder)),
        channels_(std::move(channels)) {}

  const std::string& command() const { return command_; }
  const Json& args() const { return args_; }
  // The label of the window whose page made the call (set by the shell before routing).
  const std::string& window() const { return window_; }
  void set_window(std::string label) { window_ = std::move(label); }
  Responder take_responder() { return std::move(responder_); }
  // The channel a page-side `Channel` argument refers to (see `ChannelResolver`).
  Result<std::shared_ptr<Channel>> channel_from(const Json& value) const {
    if (!channels_) return std::shared_ptr<Channel>();
    return channels_(value);
  }

 private:
  std::string command_;
  Json args_;
  std::string window_;
  Responder responder_;
  ChannelResolver channels_;
};

std::string not_found_text(const std::string& command);

// Named-argument reading with the shell's invalid-argument text:
//   invalid args `<key>` for command `<command>`: <reason>
class Args {
 public:
  explicit Args(const Invocation& call) : call_(call) {}

  Result<std::string> text(const char* key) const;
  Result<std::optional<std::string>> optional_text(const char* key) const;
  Result<std::vector<std::string>> text_list(const char* key) const;
  Result<std::optional<std::map<std::string, std::string>>> optional_text_map(
      const char* key) const;
  Result<std::uint32_t> u32(const char* key) const;
  Result<std::int64_t> i64(const char* key) const;
  // Absent or null gives `fallback`.
  Result<bool> optional_flag(const char* key, bool fallback) const;
  Result<std::int64_t> optional_i64(const char* key, std::int64_t fallback) const;
  Result<std::shared_ptr<Channel>> channel(const char* key) const;
  // Absent gives null.
  Json value(const char* key) const;
  // The invalid-argument error for `key`, for a reader of a shape the ones above do not cover.
  Error invalid(const char* key, const std::string& reason) const;

 private:
  Error missing(const char* key) const;
  const Json* member(const char* key) const;

  const Invocation& call_;
};

// How a JSON value is described in argument errors ("integer `-1`", "a string", ...).
std::string describe_json(const Json& value);

}  // namespace shell
