#pragma once

// on_second_instance: what the running instance does when the program is started again. The
// first argument that is a link of the application's scheme goes to the page as the app event
// `deep-link-url`, unchanged; the main window gets the focus (it is never shown, restored or
// created here).

#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace nirab {

void on_second_instance(shell::App& app, const shell::SecondLaunch& launch);

// The first argument whose first bytes are exactly "nirab://" (case-sensitive), unparsed.
std::optional<std::string> first_link(const std::vector<std::string>& args);

}  // namespace nirab
