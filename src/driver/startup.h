// The program's entry: brings the subsystems up in order, reads the command
// line into the run's request and runs one mode.
#pragma once

namespace korvald::driver {

int Main(int argc, char** argv);

}  // namespace korvald::driver
