/*
 * Hands the arguments to Main, whose result becomes the exit code.
 */
#include "driver/startup.h"

int main(int argc, char** argv) { return korvald::driver::Main(argc, argv); }
