// Command-line mode: post a text file named on the command line.
#pragma once

#include "driver/request.h"
#include "driver/run.h"

namespace korvald::driver {

// Runs the parsed command line; a parse with a problem shows the syntax
// screen before anything is read.
void RunCommandLineMode(Run& run, const RequestParse& parse);
[[noreturn]] void ShowSyntax();

}  // namespace korvald::driver
