#include "driver/helpers.h"

#include "platform/clock.h"
#include "platform/video.h"

namespace korvald::driver {

void ErrorBeep() {
  // The PC speaker's 300 Hz and 200 Hz tones become the terminal bell; the
  // program still holds for their length, but only where someone can hear.
  if (platform::video::CurrentOutput() != platform::video::Output::kTerminal) return;
  platform::video::Beep();
  platform::video::Present();
  platform::Pause(600);
}

}  // namespace korvald::driver
