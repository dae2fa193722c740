#include "driver/helpers.h"

#include "console/console.h"
#include "console/exit.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "terminal/screen.h"

namespace korvald::driver {

void ErrorBeep(console::Console& con) {
  // The PC speaker's 300 Hz and 200 Hz tones become the terminal bell; the
  // program still holds for their length, but only where someone can hear.
  if (con.Screen.CurrentOutput() != terminal::Output::kTerminal) return;
  con.Screen.Beep();
  con.Screen.Present();
  platform::Pause(600);
}

void Refuse(console::Console& con, const Refusal& refusal) {
  con.SetForeground(15);
  if (refusal.Beep) ErrorBeep(con);
  con.WriteGlyphs(refusal.Line);
  con.WriteLn();
  if (!refusal.Hint.empty()) {
    con.Screen.Present();  // the console line first, on a terminal
    platform::WriteErrorLine(refusal.Hint);
  }
  EndRun(refusal.End);
}

}  // namespace korvald::driver
