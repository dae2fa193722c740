#include "driver/helpers.h"

#include "console/console.h"
#include "console/exit.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "terminal/screen.h"

namespace korvald::driver {

void ErrorBeep() {
  // The PC speaker's 300 Hz and 200 Hz tones become the terminal bell; the
  // program still holds for their length, but only where someone can hear.
  if (terminal::CurrentOutput() != terminal::Output::kTerminal) return;
  terminal::Beep();
  terminal::Present();
  platform::Pause(600);
}

void Refuse(const Refusal& refusal) {
  console::SetForeground(15);
  if (refusal.Beep) ErrorBeep();
  console::WriteGlyphs(refusal.Line);
  console::WriteLn();
  if (!refusal.Hint.empty()) {
    terminal::Present();  // the console line first, on a terminal
    platform::WriteErrorLine(refusal.Hint);
  }
  EndRun(refusal.End);
}

}  // namespace korvald::driver
