// Files the way DOS programs used them: opened read-write in a sharing mode,
// read and written at byte positions, closed by the owner.
//
// Every system call of a file goes through Sys() (file_posix.cpp), so tests
// can replace one to inject a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace korvald::platform {

// The program's current open mode. DOS applied it to every open; here it is
// recorded, and POSIX adds no mandatory exclusion for either value.
enum class ShareMode {
  kCompatibility,  // read-write, compatibility sharing (DOS open mode 2)
  kDenyNone,       // read-write, deny none (DOS open mode 42h)
};
void SetOpenMode(ShareMode mode);
ShareMode CurrentOpenMode();

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& HostPath() const { return host_path_; }
  int Descriptor() const { return fd_; }  // for the region lock only

  // Reads up to len bytes at the current position; *got says how many.
  IoStatus Read(void* buffer, std::size_t len, std::size_t* got);
  // Reads exactly len bytes at offset; a short read is error 100.
  IoStatus ReadExactAt(std::uint64_t offset, void* buffer, std::size_t len);
  // Writes all of len bytes at the current position / at offset; a short
  // write is error 101 (disk full).
  IoStatus Write(const void* buffer, std::size_t len);
  IoStatus WriteAt(std::uint64_t offset, const void* buffer, std::size_t len);
  IoStatus Seek(std::uint64_t offset);
  IoStatus Size(std::uint64_t* size) const;
  IoStatus Close();

 private:
  friend IoStatus OpenFile(std::string_view, File*);
  friend IoStatus OpenOrCreateFile(std::string_view, File*, bool*);
  friend IoStatus CreateFile(std::string_view, File*);
  int fd_ = -1;
  std::uint64_t position_ = 0;
  std::string host_path_;
};

// Opens an existing file for reading and writing.
IoStatus OpenFile(std::string_view dos_path, File* file);
// Opens a file for reading and writing, creating it empty when missing;
// an existing file is left as it is.
IoStatus OpenOrCreateFile(std::string_view dos_path, File* file, bool* created);
// Creates a file, or empties an existing one, for reading and writing.
IoStatus CreateFile(std::string_view dos_path, File* file);
IoStatus DeleteFile(std::string_view dos_path);
// True when the name can be opened for reading and writing (not a directory).
bool CanOpenReadWrite(std::string_view dos_path);

// The system calls of this layer, replaceable by tests.
struct SysCalls {
  int (*open)(const char* path, int flags, unsigned mode);
  int (*close)(int fd);
  long (*pread)(int fd, void* buf, std::size_t len, std::int64_t offset);
  long (*pwrite)(int fd, const void* buf, std::size_t len, std::int64_t offset);
  int (*fstat_size)(int fd, std::uint64_t* size, bool* is_dir);
  int (*unlink)(const char* path);
  int (*fcntl_lock)(int fd, int cmd, void* flock);
};
SysCalls& Sys();
void ResetSysCalls();

}  // namespace korvald::platform
