// The BIOS tick counter, the DOS date and time, and short waits. Tests drive
// them through the system-call table (syscalls.h).
#pragma once

#include <cstdint>

namespace korvald::platform {

// Ticks since local midnight at 18.2 per second (1193182 / 65536), as the
// counter at 0040:006C; it falls back to 0 at midnight.
std::uint32_t BiosTicks();

struct LocalDateTime {
  int Year = 0;  // four digits
  int Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
LocalDateTime Now();

// Gives up the processor for about the given time.
void Pause(unsigned milliseconds);

}  // namespace korvald::platform
