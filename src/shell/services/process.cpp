// Exit and restart of the application on the page's request.

#include "shell/main_thread.h"
#include "shell/services/services.h"

namespace shell {

namespace {

class ProcessService final : public Service {
 public:
  std::string name() const override { return "process"; }

  void invoke(App& app, const std::string& operation, Invocation& call) override {
    if (operation == "exit") {
      Args args(call);
      auto code = args.optional_i64("code", 0);
      if (!code.ok()) return call.take_responder().reject(code.error().text());
      call.take_responder().resolve(nullptr);
      // After the answer has left, so the page's promise settles before the loop ends.
      int status = static_cast<int>(code.value());
      run_on_main([&app, status] { app.exit(status); });
      return;
    }
    if (operation == "restart") {
      // The new process waits for this one to leave, so answering afterwards still reaches the
      // page; when it cannot be started the page hears why and the application runs on.
      Result<void> restarted = app.restart();
      if (!restarted.ok()) return call.take_responder().reject(restarted.error().text());
      return call.take_responder().resolve(nullptr);
    }
    call.take_responder().reject(not_found_text(call.command()));
  }
};

}  // namespace

std::unique_ptr<Service> process_service() { return std::make_unique<ProcessService>(); }

}  // namespace shell
