// What every mode writes the same way: the title banner, the status marker
// that begins each status line, the closing line, and the cursor switches.
#pragma once

#include <string_view>

#include "common/counted_str.h"

namespace korvald::driver {

// "KORVALD v" followed by the version: how the program names itself.
Str255 ProgramName(std::string_view version);

// 0xFE and a blank in colour 12, then colour 15 for what follows.
void WriteStatusMarker();

// The status line that closes every run: "KORVALD v3.3 finished".
void WriteFinishedLine(const Str255& program_name);

void ShowBanner(const Str255& program_name);
void ShowCursor();
void HideCursor();

}  // namespace korvald::driver
