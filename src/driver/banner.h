// What every mode writes the same way: the title banner, the status marker
// that begins each status line, the closing line, and the cursor switches.
#pragma once

#include <string_view>

#include "console/console.h"
#include "common/counted_str.h"

namespace korvald::driver {

// "KORVALD v" followed by the version: how the program names itself.
Str255 ProgramName(std::string_view version);

// 0xFE and a blank in colour 12, then colour 15 for what follows.
void WriteStatusMarker(console::Console& con);

// The status line that closes every run: "KORVALD v3.3 finished".
void WriteFinishedLine(console::Console& con, const Str255& program_name);

void ShowBanner(console::Console& con, const Str255& program_name);
void ShowCursor(console::Console& con);
void HideCursor(console::Console& con);

}  // namespace korvald::driver
