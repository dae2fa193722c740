// The BIOS tick counter, the DOS date and time, and short waits.
#pragma once

#include <cstdint>

namespace korvald::platform {

// Ticks since local midnight at 18.2 per second (1193182 / 65536), as the
// counter at 0040:006C; it falls back to 0 at midnight.
std::uint32_t BiosTicks();

struct LocalDateTime {
  int year = 0;  // four digits
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalDateTime Now();

// Gives up the processor for about the given time.
void Pause(unsigned milliseconds);

// Tests replace the clock to drive waits without waiting.
struct ClockHooks {
  std::uint32_t (*ticks)();
  LocalDateTime (*now)();
  void (*pause)(unsigned milliseconds);
};
ClockHooks& Clock();
void ResetClock();

}  // namespace korvald::platform
