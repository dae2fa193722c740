#include "driver/banner.h"

#include "console/console.h"
#include "env/environment.h"
#include "terminal/screen.h"

namespace korvald::driver {

Str255 ProgramName(std::string_view version) {
  Str255 name("KORVALD v");
  name.Append(version);
  return name;
}

void WriteStatusMarker() {
  console::SetForeground(12);
  console::Write("\xFE ");
  console::SetForeground(15);
}

void WriteFinishedLine(const Str255& program_name) {
  WriteStatusMarker();
  console::SetForeground(15);
  Str255 closing = program_name;
  closing.Append(" finished");
  console::WriteLn(closing.View());
}

void ShowBanner(const Str255& program_name) {
  console::SetForeground(15);
  console::WriteLn(program_name.View());
  console::SetForeground(15);
  env::ShowEnvironment();
  console::SetForeground(12);
}

// The BIOS cursor shapes: scan lines 6 to 7 is the underline, bit 5 of the
// start line switches the cursor off.
void ShowCursor() { terminal::SetCursorShape(0x06, 0x07); }
void HideCursor() { terminal::SetCursorShape(0x20, 0x00); }

}  // namespace korvald::driver
