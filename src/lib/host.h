#pragma once

// The desktop host: assembles the application on the shell and runs it.

namespace nirab {

// The program's whole start; returns the process's exit status once the event loop has ended.
int run(int argc, char** argv);

}  // namespace nirab
