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
  bool IsDirectory = false;
  bool IsRegular = false;
  bool IsFifo = false;       // a pipe or FIFO: read once, front to back
  bool IsCharDevice = false;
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

  // The terminal: its modes (termios, as an opaque pointer), the wait for
  // input, the window size, the self-pipe of the signal handlers, those
  // handlers themselves (flags as the host names them: SA_RESTART ...), and
  // the locale's character set with its iconv converters. The fault handler
  // reaches tcsetattr, write and raise through here too.
  int (*tcgetattr)(int fd, void* termios);
  int (*tcsetattr)(int fd, int when, const void* termios);
  int (*poll)(void* fds, unsigned long count, int timeout_ms);
  int (*isatty)(int fd);
  int (*ioctl_winsize)(int fd, int* columns, int* rows);
  int (*pipe2)(int fds[2], int flags);
  int (*sigaction_flags)(int signal_number, void (*handler)(int), int flags);
  int (*sigaltstack)(void* stack, std::size_t size);
  int (*raise)(int signal_number);
  const char* (*setlocale)(int category, const char* locale);
  const char* (*nl_langinfo)(int item);
  void* (*iconv_open)(const char* to, const char* from);  // nullptr when it cannot
  std::size_t (*iconv)(void* cd, char** in, std::size_t* in_left, char** out,
                       std::size_t* out_left);
  int (*iconv_close)(void* cd);
};

SysCalls& Sys();
// The real calls again in every entry.
void ResetSysCalls();

}  // namespace korvald::platform
