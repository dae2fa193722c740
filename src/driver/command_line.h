// Command-line mode: post a text file named on the command line.
#pragma once

namespace korvald::driver {

void RunCommandLineMode();
[[noreturn]] void ShowSyntax();

}  // namespace korvald::driver
