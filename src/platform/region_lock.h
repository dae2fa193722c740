// Byte-range locks that other programs on the host see, standing in for the
// DOS region lock (function 5Ch, which needed SHARE).
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace korvald::platform {

enum class [[nodiscard]] LockOutcome {
  kLocked,
  kRefused,     // another program holds the region (DOS error 33)
  kOtherError,  // locks unsupported or failing for any other reason
};

// A non-blocking exclusive lock of [offset, offset + length) through this
// handle: on POSIX an open-file-description lock where the kernel has them,
// a classic record lock otherwise; on Windows LockFileEx.
LockOutcome LockRegion(File& file, std::uint64_t offset, std::uint64_t length);
void UnlockRegion(File& file, std::uint64_t offset, std::uint64_t length);

}  // namespace korvald::platform
