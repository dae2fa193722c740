// The program's entry: brings the subsystems up in order and runs one mode,
// and the few things every mode shares: the banner, the status marker, the
// version text and the cursor switches.
#pragma once

#include "common/counted_str.h"

namespace korvald::driver {

int Main(int argc, char** argv);

// "3.3", set at start-up; the program names itself "KORVALD v" + this.
extern CountedStr<7> VersionText;
// "KORVALD v" followed by VersionText.
Str255 ProgramName();

// 0xFE and a blank in colour 12, then colour 15 for what follows.
void WriteStatusMarker();

// The status line that closes every run: "KORVALD v3.3 finished".
void WriteFinishedLine();

void ShowBanner();
void ShowCursor();
void HideCursor();

}  // namespace korvald::driver
