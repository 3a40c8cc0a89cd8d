#pragma once

// The command bridge of one web view: calls from the page arrive over a script-message handler
// with reply; channel messages and app events go back through one ordered outbox.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/invoke.h"

namespace shell {

class Outbox;
class PageChannels;
class ReplyPieces;

class Bridge {
 public:
  using Router = std::function<void(Invocation&)>;

  // `origin` is the only page origin whose calls are accepted ("app://localhost").
  Bridge(WebKitWebView* view, std::string origin, Router router);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Name of the script-message handler the initialisation script posts to.
  static constexpr const char* handler_name() { return "shellBridge"; }

  // The initialisation script for `global_name`, with `config` as window.<global>.config.
  static std::string init_script(const std::string& global_name, const Json& config);
  // Its hash in content-security-policy hash-source form: 'sha256-<base64>'.
  static std::string script_hash(const std::string& script);

  // Safe from any thread; delivered after everything queued before it.
  void emit_event(const std::string& name, const Json& payload);

  // Called on the main thread when a call's origin is checked: true for our own pages.
  bool accepts_calls_from(const char* page_uri) const;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  // Hands the page one piece of a long answer ([answer, index]).
  void give_piece(const Json& which, JSCValue* value, WebKitScriptMessageReply* reply);

  WebKitWebView* view_;
  std::string origin_;
  Router router_;
  std::shared_ptr<Outbox> outbox_;
  std::shared_ptr<ReplyPieces> pieces_;
  std::shared_ptr<PageChannels> page_channels_;
  gulong handler_id_ = 0;
  gulong load_handler_id_ = 0;
};

}  // namespace shell
