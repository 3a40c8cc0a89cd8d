// Application information: the manifest's identity, read-only.

#include "shell/services/services.h"

namespace shell {

namespace {

class AppInfoService final : public Service {
 public:
  std::string name() const override { return "app"; }

  void invoke(App& app, const std::string& operation, Invocation& call) override {
    const Identity& identity = app.manifest().identity;
    Json answer;
    if (operation == "name")
      answer = identity.product_name;
    else if (operation == "identifier")
      answer = identity.identifier;
    else if (operation == "version")
      answer = identity.version;
    else if (operation == "shellVersion")
      answer = kShellVersion;
    else if (operation == "bundleType")
      answer = app.image_path() ? Json("appimage") : Json(nullptr);
    else if (operation == "supportsMultipleWindows")
      answer = false;  // the page cannot open windows; the manifest's are all there is
    else
      return call.take_responder().reject(not_found_text(call.command()));
    call.take_responder().resolve(answer);
  }
};

}  // namespace

std::unique_ptr<Service> app_info_service() { return std::make_unique<AppInfoService>(); }

}  // namespace shell
