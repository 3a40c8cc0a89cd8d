/*
 * Handles a repeated launch: the first argument starting with the link prefix goes to the page
 * unchanged, then the main window is focused whether or not a link was found.
 */
#include "lib/second_instance.h"

#include <string_view>

namespace nirab {

namespace {

constexpr std::string_view kLinkPrefix = "nirab://";

}  // namespace

std::optional<std::string> first_link(const std::vector<std::string>& args) {
  for (const std::string& arg : args)
    if (std::string_view(arg).starts_with(kLinkPrefix)) return arg;
  return std::nullopt;
}

void on_second_instance(shell::App& app, const shell::SecondLaunch& launch) {
  if (std::optional<std::string> link = first_link(launch.args))
    app.emit("deep-link-url", shell::Json(*link));
  app.focus_window("main");
}

}  // namespace nirab
