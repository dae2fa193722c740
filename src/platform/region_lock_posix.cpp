#include <fcntl.h>

#include <cerrno>

#include "platform/host_io.h"
#include "platform/region_lock.h"
#include "platform/syscalls.h"

namespace korvald::platform {
namespace {

// An open-file-description lock belongs to this handle alone, as the DOS
// region lock belonged to its handle; a classic record lock belongs to the
// whole process and vanishes when any descriptor of the file is closed, so
// it serves only on kernels without the former.
int SetLock(File& file, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  if (Sys().fcntl_lock(HostFile::Descriptor(file), F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EINVAL) return -1;
  fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  return Sys().fcntl_lock(HostFile::Descriptor(file), F_SETLK, &fl);
}

}  // namespace

LockOutcome LockRegion(File& file, std::uint64_t offset, std::uint64_t length) {
  if (!file.IsOpen()) return LockOutcome::kOtherError;
  if (SetLock(file, F_WRLCK, offset, length) == 0) return LockOutcome::kLocked;
  // Both answers mean "someone else holds it" on Linux, depending on the
  // file system.
  if (errno == EAGAIN || errno == EACCES) return LockOutcome::kRefused;
  return LockOutcome::kOtherError;
}

void UnlockRegion(File& file, std::uint64_t offset, std::uint64_t length) {
  if (!file.IsOpen()) return;
  SetLock(file, F_UNLCK, offset, length);
}

}  // namespace korvald::platform
