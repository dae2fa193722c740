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

void WriteStatusMarker(console::Console& con) {
  con.SetForeground(12);
  con.Write("\xFE ");
  con.SetForeground(15);
}

void WriteFinishedLine(console::Console& con, const Str255& program_name) {
  WriteStatusMarker(con);
  con.SetForeground(15);
  Str255 closing = program_name;
  closing.Append(" finished");
  con.WriteLn(closing.View());
}

void ShowBanner(console::Console& con, const Str255& program_name) {
  con.SetForeground(15);
  con.WriteLn(program_name.View());
  con.SetForeground(15);
  env::ShowEnvironment(con);
  con.SetForeground(12);
}

// The BIOS cursor shapes: scan lines 6 to 7 is the underline, bit 5 of the
// start line switches the cursor off.
void ShowCursor(console::Console& con) { con.Screen.SetCursorShape(0x06, 0x07); }
void HideCursor(console::Console& con) { con.Screen.SetCursorShape(0x20, 0x00); }

}  // namespace korvald::driver
