// The JAM lock: an exclusive region lock of the first byte of .JHR, which
// every JAM program takes before it changes any of the four files and
// holds until the change is on disk. Readers take none.
//
// A refused lock is tried again for kJamLockWaitTicks BIOS ticks (about 15
// seconds), as the Hudson lock is, and a break ends the wait. JAM has no
// way to ask the holder to let go (a Hudson base has MBUNLOCK.NOW), so the
// wait is all there is: nothing is written beside the base while waiting.
#pragma once

#include "platform/file.h"

namespace korvald::msgbase::jam {

enum class [[nodiscard]] JamLockOutcome {
  kLocked,
  kRefused,      // another program held it for the whole wait
  kUnsupported,  // the file system takes no locks; writing is the caller's call
  kInterrupted,  // a break came during the wait
};

// header_file: .JHR, open for writing (a descriptor open for reading only
// cannot take an exclusive lock and gets kUnsupported).
JamLockOutcome LockJamBase(platform::File& header_file);
void UnlockJamBase(platform::File& header_file);

}  // namespace korvald::msgbase::jam
