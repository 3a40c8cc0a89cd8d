// App events between the page and native code. The page hears every event raised for it through
// the bridge; `listen` also tells the shell that it listens, which the shell needs where the
// page's answer decides what happens (the close request).

#include <cctype>

#include "shell/services/services.h"

namespace shell {

namespace {

// Letters, digits and "-/:_", as every event the shell and the application raise is named.
Result<std::string> event_name(const Args& args, const char* key) {
  std::string name = TRY(args.text(key));
  bool valid = !name.empty();
  for (unsigned char c : name)
    valid = valid && (std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_');
  if (!valid)
    return Error("invalid event name `" + name +
                 "`: only letters, digits, '-', '/', ':' and '_' are allowed");
  return name;
}

class EventService final : public Service {
 public:
  std::string name() const override { return "event"; }

  void invoke(App& app, const std::string& operation, Invocation& call) override {
    Args args(call);
    call.take_responder().answer(run(app, operation, args, call));
  }

 private:
  Result<Json> run(App& app, const std::string& operation, const Args& args,
                   const Invocation& call) {
    if (operation == "listen") {
      std::string event = TRY(event_name(args, "event"));
      std::int64_t id = app.add_page_listener(call.window(), event);
      if (id == 0) return Error("the calling window is gone");
      return Json(id);
    }
    if (operation == "unlisten") {
      std::string event = TRY(event_name(args, "event"));
      app.remove_page_listener(call.window(), event, TRY(args.i64("id")));
      return Json(nullptr);
    }
    if (operation == "emit") {
      app.emit(TRY(event_name(args, "event")), args.value("payload"));
      return Json(nullptr);
    }
    if (operation == "emitTo") {
      std::string target = TRY(args.text("target"));
      std::string event = TRY(event_name(args, "event"));
      app.emit_to(target, event, args.value("payload"));
      return Json(nullptr);
    }
    return Error(not_found_text(call.command()));
  }
};

}  // namespace

std::unique_ptr<Service> event_service() { return std::make_unique<EventService>(); }

}  // namespace shell
