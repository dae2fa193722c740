// The operating-system calls of the platform layer, in one table that tests
// may change entry by entry: a write that fails on the n-th call, a
// directory scan that is counted, a clock that jumps. Everything above the
// platform layer reaches the host only through functions that go through
// this table, as SQLite's os_unix.c reaches the system through its own.
//
// The entries speak plain numbers and strings; no system header is needed
// to replace one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace korvald::platform {

// What a stat call tells about a file, in the terms this layer needs.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t ChangeSeconds = 0;  // status change time
  std::int64_t ChangeNanoseconds = 0;
  std::uint64_t Size = 0;
  std::uint64_t LinkCount = 0;  // names the file has (hard links)
  bool IsDirectory = false;
  bool IsRegular = false;
  bool IsFifo = false;       // a pipe or FIFO: read once, front to back
  bool IsCharDevice = false;
  bool IsSymlink = false;    // only from a stat that does not follow links
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct SysCalls {
  int (*open)(const char* path, int flags, unsigned mode);
  int (*close)(int fd);
  long (*read)(int fd, void* buf, std::size_t len);
  long (*write)(int fd, const void* buf, std::size_t len);
  long (*pread)(int fd, void* buf, std::size_t len, std::int64_t offset);
  long (*pwrite)(int fd, const void* buf, std::size_t len, std::int64_t offset);
  int (*ftruncate)(int fd, std::int64_t size);
  int (*fstat)(int fd, FileIdentity* identity);
  // follow false: the link itself (lstat); true: what it names (stat).
  int (*stat)(const char* path, bool follow, FileIdentity* identity);
  int (*access)(const char* path, int mode);
  int (*unlink)(const char* path);
  int (*fcntl_lock)(int fd, int cmd, void* flock);
  // Directory scans: an opaque handle, one entry name per call (nullptr at
  // the end).
  void* (*opendir)(const char* path);
  const char* (*readdir)(void* dir);
  int (*closedir)(void* dir);
  // The clock behind BiosTicks, Now and Pause.
  std::uint32_t (*ticks)();
  LocalDateTime (*now)();
  void (*pause)(unsigned milliseconds);
};

SysCalls& Sys();
// The real calls again in every entry.
void ResetSysCalls();

}  // namespace korvald::platform
