// The error beep the posting driver sounds before its failure lines, and
// the one way a run ends when it refuses to go on.
#pragma once

#include <string_view>

#include "driver/run_end.h"
#include "platform/file.h"

namespace korvald::driver {

// The DOS existence test: the file can be opened for reading and writing.
using platform::FileExists;

// The two-tone error beep; the caller waits its 600 ms.
void ErrorBeep();

struct Refusal {
  std::string_view Line = {};  // the console line, as RemoteAccess sysops know it
  std::string_view Hint = {};  // one stderr line saying what to do; empty for none
  bool Beep = true;       // the base's refusals come without the beep
  RunEnd End = RunEnd::kRefused;  // a wrong board or number on the command line is a usage error
};

// A refusal ends the run the same way wherever it comes from: the beep,
// the line in white (names and paths in it shown as glyphs), the hint on
// stderr, the exit code for its end (0 unless asked). The exit handlers
// take back what the run holds (the base's lock, the work file).
[[noreturn]] void Refuse(const Refusal& refusal);

}  // namespace korvald::driver
