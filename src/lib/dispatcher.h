#pragma once

// invoke_dispatch: the one handler of every native command the page calls. It recognises the
// name, reads the named arguments in the command's order, runs the body on the main thread or,
// for the asynchronous commands, on the blocking pool, and answers exactly once.

#include <string_view>

#include "shell/app.h"
#include "shell/invoke.h"

namespace nirab {

bool invoke_dispatch(shell::App& app, shell::Invocation& call);

// True for the names of the command table (exact, case-sensitive).
bool is_command(std::string_view name);

}  // namespace nirab
