// The program's entry: brings the subsystems up in order and runs one mode.
#pragma once

namespace korvald::driver {

int Main(int argc, char** argv);

}  // namespace korvald::driver
