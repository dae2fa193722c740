#include <utility>

#include "platform/dos_error.h"
#include "platform/syscalls.h"

namespace korvald::platform {
namespace {

struct KindMapping {
  HostErrorKind Kind;
  int DosError;
};

// The DOS number closest in meaning to each host error. DOS had no notion of
// several of these; they go where a DOS program would have met the same
// situation (a lock table that is full, a network drive that is gone).
constexpr KindMapping kKindTable[] = {
    {HostErrorKind::kNoEntry, dos_error::kFileNotFound},
    {HostErrorKind::kNotDirectory, dos_error::kPathNotFound},
    {HostErrorKind::kNameTooLong, dos_error::kPathNotFound},
    {HostErrorKind::kLinkLoop, dos_error::kPathNotFound},
    {HostErrorKind::kTooManyOpenFiles, dos_error::kTooManyOpenFiles},
    {HostErrorKind::kAccessDenied, dos_error::kAccessDenied},
    {HostErrorKind::kNotPermitted, dos_error::kAccessDenied},
    {HostErrorKind::kIsDirectory, dos_error::kAccessDenied},
    {HostErrorKind::kNotEmpty, dos_error::kAccessDenied},
    {HostErrorKind::kTooManyLinks, dos_error::kAccessDenied},
    {HostErrorKind::kBadHandle, dos_error::kInvalidHandle},
    {HostErrorKind::kNoMemory, dos_error::kInsufficientMemory},
    {HostErrorKind::kNoDevice, dos_error::kInvalidDrive},
    {HostErrorKind::kCrossDevice, dos_error::kNotSameDevice},
    {HostErrorKind::kReadOnly, dos_error::kWriteProtected},
    {HostErrorKind::kNotReady, dos_error::kDriveNotReady},
    {HostErrorKind::kNotSeekable, dos_error::kSeekError},
    {HostErrorKind::kOverflow, dos_error::kSeekError},
    {HostErrorKind::kIo, dos_error::kGeneralFailure},
    {HostErrorKind::kBusy, dos_error::kSharingViolation},
    {HostErrorKind::kWouldBlock, dos_error::kLockViolation},
    {HostErrorKind::kLocked, dos_error::kLockViolation},
    {HostErrorKind::kDeadlock, dos_error::kLockViolation},
    // SHARE answered this when its lock table was full.
    {HostErrorKind::kNoLocks, dos_error::kSharingBufferExceeded},
    // What DOS said for a call that the system does not support.
    {HostErrorKind::kInvalid, dos_error::kInvalidFunction},
    {HostErrorKind::kNotSupported, dos_error::kInvalidFunction},
    {HostErrorKind::kExists, dos_error::kFileExists},
    {HostErrorKind::kNoSpace, dos_error::kDiskWriteError},
    {HostErrorKind::kTooLarge, dos_error::kDiskWriteError},
};

}  // namespace

int DosErrorFromHost(HostError error) {
  if (error.ok()) return dos_error::kNone;
  for (const KindMapping& m : kKindTable) {
    if (m.Kind == error.Kind) return m.DosError;
  }
  return dos_error::kGeneralFailure;
}

std::string HostErrorText(HostError error) {
  const char* text = Sys().strerror(error);
  return text != nullptr ? std::string(text) : std::string();
}

std::string IoStatus::HostText() const { return HasHostError() ? HostErrorText(Host) : std::string(); }
bool IoStatus::NameMissing() const { return Host.Kind == HostErrorKind::kNoEntry; }
bool IoStatus::NotADirectory() const { return Host.Kind == HostErrorKind::kNotDirectory; }
bool IoStatus::IsADirectory() const { return Host.Kind == HostErrorKind::kIsDirectory; }
bool IoStatus::Interrupted() const { return Host.Kind == HostErrorKind::kInterrupted; }
bool IoStatus::AmbiguousName() const {
  return DosError == dos_error::kAccessDenied && !HasHostError() && Refusal == nullptr;
}

std::string Describe(const IoStatus& status) {
  if (status.ok()) return {};
  if (status.Refusal != nullptr) return status.Refusal;
  // A missing name is said in DOS terms, which tell a missing directory
  // from a missing file; every other refusal in the host's words.
  const bool missing = status.NameMissing() || status.NotADirectory();
  if (status.HasHostError() && !missing) return status.HostText();
  if (status.NotADirectory()) return "not a directory";
  switch (status.DosError) {
    case dos_error::kFileNotFound: return "no such file";
    case dos_error::kPathNotFound: return "no such directory";
    case dos_error::kInvalidDrive: return "its drive is not mapped to a host directory";
    case dos_error::kAccessDenied:
      if (status.AmbiguousName()) return "names two files that differ only in letter case";
      return "access denied";
    case dos_error::kDiskReadError: return "read past the end of the file";
    case dos_error::kDiskWriteError: return "disk full";
    case dos_error::kFileNotOpen: return "file not open";
    default: return "DOS error " + std::to_string(status.DosError);
  }
}

IoStatus IoStatus::FromHost(HostError error, std::string path, const char* call) {
  IoStatus status;
  status.DosError = DosErrorFromHost(error);
  // A failure must never read as success, whatever the host said.
  if (status.DosError == dos_error::kNone) status.DosError = dos_error::kGeneralFailure;
  status.Host = error;
  status.Path = std::move(path);
  status.Call = call;
  return status;
}

IoStatus IoStatus::Dos(int dos_error, std::string path, HostError error, const char* call) {
  IoStatus status;
  status.DosError = dos_error;
  status.Host = error;
  status.Path = std::move(path);
  status.Call = call;
  return status;
}

IoStatus IoStatus::Refused(const char* why, std::string path) {
  IoStatus status = Dos(dos_error::kAccessDenied, std::move(path));
  status.Refusal = why;
  return status;
}

}  // namespace korvald::platform
