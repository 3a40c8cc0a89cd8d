// Opening web pages and mail links in the desktop's own programs. Only http, https and mailto
// addresses are handed over, as one argument; paths and every other scheme are refused here
// (files are opened through the application's own guarded command).

#include "shell/opener.h"
#include "shell/services/services.h"

namespace shell {

namespace {

class OpenerService final : public Service {
 public:
  std::string name() const override { return "shell"; }

  void invoke(App&, const std::string& operation, Invocation& call) override {
    if (operation != "open") return call.take_responder().reject(not_found_text(call.command()));
    Args args(call);
    auto url = args.text("url");
    if (!url.ok()) return call.take_responder().reject(url.error().text());
    Result<void> opened = open_address(url.value());
    if (!opened.ok()) return call.take_responder().reject(opened.error().text());
    call.take_responder().resolve(nullptr);
  }
};

}  // namespace

std::unique_ptr<Service> opener_service() { return std::make_unique<OpenerService>(); }

}  // namespace shell
