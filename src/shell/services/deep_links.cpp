// The application's own URL schemes on the page's side: the links among the arguments that
// started this process, and the links of a second launch, raised as "deep-link://new-url" with
// the list of links as its payload.

#include <glib.h>

#include "shell/gobject.h"
#include "shell/services/services.h"

namespace shell {

namespace {

constexpr const char* kNewUrlEvent = "deep-link://new-url";

class DeepLinkService final : public Service {
 public:
  std::string name() const override { return "deep-link"; }

  void initialise(App& app) override { schemes_ = app.manifest().services.deep_link_schemes; }

  void on_second_launch(App& app, const SecondLaunch& launch) override {
    Json links = links_among(launch.args);
    if (!links.empty()) app.emit(kNewUrlEvent, links);
  }

  void invoke(App& app, const std::string& operation, Invocation& call) override {
    if (operation == "getCurrent") {
      Json links = links_among(app.launch_args());
      return call.take_responder().resolve(links.empty() ? Json(nullptr) : links);
    }
    call.take_responder().reject(not_found_text(call.command()));
  }

 private:
  // Arguments after the program path whose scheme is one of ours, as given.
  Json links_among(const std::vector<std::string>& args) const {
    Json links = Json::array();
    for (std::size_t i = 1; i < args.size(); ++i) {
      GFree<char> scheme(g_uri_parse_scheme(args[i].c_str()));
      if (!scheme) continue;
      for (const std::string& own : schemes_)
        if (g_ascii_strcasecmp(own.c_str(), scheme.get()) == 0) {
          links.push_back(args[i]);
          break;
        }
    }
    return links;
  }

  std::vector<std::string> schemes_;
};

}  // namespace

std::unique_ptr<Service> deep_link_service() { return std::make_unique<DeepLinkService>(); }

}  // namespace shell
