#include "driver/helpers.h"

#include "platform/clock.h"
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

}  // namespace korvald::driver
