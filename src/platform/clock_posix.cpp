#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace korvald::platform {
namespace {

// The PC's timer chip ran at 1193182 Hz and the BIOS counted every 65536th
// pulse of it.
constexpr std::uint64_t kTimerHz = 1193182;
constexpr std::uint64_t kPulsesPerTick = 65536;

std::uint32_t RealTicks() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  const time_t seconds = ts.tv_sec;
  ::localtime_r(&seconds, &local);
  const std::uint64_t since_midnight_us =
      (static_cast<std::uint64_t>(local.tm_hour) * 3600 + static_cast<std::uint64_t>(local.tm_min) * 60 +
       static_cast<std::uint64_t>(local.tm_sec)) *
          1000000 +
      static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
  return static_cast<std::uint32_t>(since_midnight_us * kTimerHz / (kPulsesPerTick * 1000000));
}

LocalDateTime RealNow() {
  const time_t seconds = ::time(nullptr);
  struct tm local;
  ::localtime_r(&seconds, &local);
  LocalDateTime now;
  now.year = local.tm_year + 1900;
  now.month = local.tm_mon + 1;
  now.day = local.tm_mday;
  now.hour = local.tm_hour;
  now.minute = local.tm_min;
  // A leap second shows as the last second of its minute, as DOS knew none.
  now.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return now;
}

void RealPause(unsigned milliseconds) {
  struct timespec wait;
  wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A break signal ends the wait early on purpose: the caller checks for it.
  ::nanosleep(&wait, nullptr);
}

constexpr ClockHooks kRealClock = {RealTicks, RealNow, RealPause};

}  // namespace

ClockHooks& Clock() {
  static ClockHooks hooks = kRealClock;
  return hooks;
}

void ResetClock() { Clock() = kRealClock; }

std::uint32_t BiosTicks() { return Clock().ticks(); }
LocalDateTime Now() { return Clock().now(); }
void Pause(unsigned milliseconds) { Clock().pause(milliseconds); }

}  // namespace korvald::platform
