#pragma once

// Hands an address to the desktop's opener (`xdg-open`, found on PATH) as one argument.

#include <string>

#include "shell/result.h"

namespace shell {

// http, https and mailto addresses only.
bool is_openable_address(const std::string& address);

// Starts the opener and reaps it in the background; fails when it cannot be started.
Result<void> open_address(const std::string& address);

}  // namespace shell
