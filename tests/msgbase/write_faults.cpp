#include "msgbase/write_faults.h"

#include <unistd.h>

#include <algorithm>

#include "platform/syscalls.h"

namespace korvald::msgbase::testing {
namespace {

long FaultyPwrite(int fd, const void* buf, std::size_t len, std::int64_t offset) {
  WriteFaults& f = Faults();
  ++f.Writes;
  if (f.Writes == f.FailAt) {
    errno = f.FailErrno;
    return -1;
  }
  if (f.Writes == f.DieAt && f.TornTo != 0) {
    (void)platform::RealSysCalls().pwrite(fd, buf, std::min(len, f.TornTo), offset);
    _exit(99);
  }
  if (f.Writes == f.DieAt && !f.DieAfter) _exit(99);
  const long n = platform::RealSysCalls().pwrite(fd, buf, len, offset);
  if (f.Writes == f.DieAt) _exit(99);
  return n;
}

int FaultyTruncate(int fd, std::int64_t size) {
  if (Faults().TruncateFails) {
    errno = EIO;
    return -1;
  }
  return platform::RealSysCalls().ftruncate(fd, size);
}

int FaultyLock(int fd, int cmd, void* lock) {
  if (Faults().NoLocks) {
    errno = ENOLCK;
    return -1;
  }
  return platform::RealSysCalls().fcntl_lock(fd, cmd, lock);
}

}  // namespace

WriteFaults& Faults() {
  static WriteFaults faults;
  return faults;
}

void InstallWriteFaults(const WriteFaults& settings) {
  Faults() = settings;
  platform::Sys().pwrite = FaultyPwrite;
  platform::Sys().ftruncate = FaultyTruncate;
  platform::Sys().fcntl_lock = FaultyLock;
}

}  // namespace korvald::msgbase::testing
