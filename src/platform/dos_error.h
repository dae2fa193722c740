// DOS and runtime error numbers, and the one table that turns host errors
// into them. Everything above the platform layer speaks only these numbers.
#pragma once

#include <string>

#include "platform/syscalls.h"

namespace korvald::platform {

namespace dos_error {
inline constexpr int kNone = 0;
inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kWriteProtected = 19;
inline constexpr int kDriveNotReady = 21;
inline constexpr int kSeekError = 25;
inline constexpr int kWriteFault = 29;
inline constexpr int kReadFault = 30;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;
inline constexpr int kSharingBufferExceeded = 36;
inline constexpr int kFileExists = 80;
// Runtime errors of the language runtime, in the same number space.
inline constexpr int kDiskReadError = 100;   // read past the end of a file
inline constexpr int kDiskWriteError = 101;  // disk full
inline constexpr int kFileNotOpen = 103;
}  // namespace dos_error

// The DOS number for a host error; one with no closer match is reported as
// a general failure.
int DosErrorFromHost(HostError error);

// The host's own description of an error.
std::string HostErrorText(HostError error);

// The outcome of one file operation: zero or a DOS error number, with what the
// host said, which of its calls said it and the file concerned, so a runtime
// error or a hint can name all three. The host's own error number stays in
// this layer: callers ask the questions below instead of comparing it.
struct [[nodiscard]] IoStatus {
  int DosError = dos_error::kNone;
  HostError Host;
  std::string Path;       // host path, when known
  const char* Call = "";  // the host call that failed ("open", "pwrite"); "" when none did
  // Why a file was refused although the system would have opened it (a
  // symbolic link, a FIFO where a regular file belongs); null otherwise.
  const char* Refusal = nullptr;

  bool ok() const { return DosError == dos_error::kNone; }
  explicit operator bool() const { return ok(); }

  bool HasHostError() const { return !Host.ok(); }
  // The host's own words for what went wrong; "" when it said nothing.
  std::string HostText() const;
  // The name, or a directory on the way to it, does not exist.
  bool NameMissing() const;
  // A component on the way to the name is a file, not a directory.
  bool NotADirectory() const;
  // A file was wanted and the name is a directory.
  bool IsADirectory() const;
  // Two entries of a directory differ only in letter case, so a DOS name
  // cannot choose between them (DOS error 5 with no host error).
  bool AmbiguousName() const;
  // A break signal (Ctrl-C, SIGTERM, SIGHUP) ended a wait in the call: a
  // FIFO's open waiting for its writer, a read waiting for its data.
  bool Interrupted() const;

  static IoStatus Ok() { return {}; }
  static IoStatus FromHost(HostError error, std::string path, const char* call = "");
  static IoStatus Dos(int dos_error, std::string path, HostError error = {}, const char* call = "");
  // What the C library said of the last call of its own that failed, outside
  // the table (a stdio flush, for one).
  static IoStatus FromLastError(std::string path, const char* call);
  static IoStatus Refused(const char* why, std::string path);
};

// What went wrong, in a few words for a sysop, without the path: why the
// platform refused an open it would not make, else the host's own words
// when it refused (permission, a directory where a file
// belongs, an I/O error), since the DOS number folds many of them into one;
// then what the DOS number means ("no such file", "no such directory",
// "its drive is not mapped to a host directory", the two names that differ
// only in letter case, ...). "" for success.
std::string Describe(const IoStatus& status);

}  // namespace korvald::platform
