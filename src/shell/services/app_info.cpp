// Application information: the manifest's identity, read-only.

#include <memory>

#include "shell/main_thread.h"
#include "shell/services/services.h"
#include "shell/writable_folder.h"

namespace shell {

namespace {

// Whether what the pages store reaches the disk: {"persisted": true}, or false with the reason
// ("<folder>: Read-only file system (os error 30)"). Checked anew at every call, so a folder that
// has become writable again is seen; on a pool thread, since the check syncs a file.
void answer_web_storage(const App& app, Invocation& call) {
  auto owned = std::make_shared<Invocation>(std::move(call));
  run_blocking([owned, folders = app.web_storage_folders()] {
    for (const std::filesystem::path& folder : folders) {
      Result<void> checked = ensure_writable_folder(folder);
      if (!checked.ok())
        return owned->take_responder().resolve(
            Json{{"persisted", false}, {"reason", folder.string() + ": " + checked.error().text()}});
    }
    owned->take_responder().resolve(Json{{"persisted", true}});
  });
}

class AppInfoService final : public Service {
 public:
  std::string name() const override { return "app"; }

  void invoke(App& app, const std::string& operation, Invocation& call) override {
    if (operation == "webStorage") return answer_web_storage(app, call);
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
