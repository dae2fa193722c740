#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/cp437.h"
#include "platform/file.h"
#include "platform/path.h"

namespace korvald::platform {
namespace {

int RealOpen(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
int RealClose(int fd) { return ::close(fd); }
long RealPread(int fd, void* buf, std::size_t len, std::int64_t offset) {
  return ::pread(fd, buf, len, static_cast<off_t>(offset));
}
long RealPwrite(int fd, const void* buf, std::size_t len, std::int64_t offset) {
  return ::pwrite(fd, buf, len, static_cast<off_t>(offset));
}
int RealFstatSize(int fd, std::uint64_t* size, bool* is_dir) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  *size = static_cast<std::uint64_t>(st.st_size);
  *is_dir = S_ISDIR(st.st_mode);
  return 0;
}
int RealUnlink(const char* path) { return ::unlink(path); }
int RealFcntlLock(int fd, int cmd, void* lock) { return ::fcntl(fd, cmd, static_cast<struct flock*>(lock)); }

constexpr SysCalls kRealSysCalls = {RealOpen, RealClose, RealPread, RealPwrite, RealFstatSize, RealUnlink, RealFcntlLock};

ShareMode g_open_mode = ShareMode::kCompatibility;

constexpr unsigned kCreateMode = 0666;  // the umask has the last word

// Opens through the replaceable table, retrying when a signal cut the call
// short (the break handlers do not restart calls).
int OpenRetrying(const std::string& path, int flags) {
  for (;;) {
    const int fd = Sys().open(path.c_str(), flags, kCreateMode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

IoStatus NotOpen(const std::string& path) { return IoStatus::Dos(dos_error::kFileNotOpen, path); }

}  // namespace

SysCalls& Sys() {
  static SysCalls calls = kRealSysCalls;
  return calls;
}

void ResetSysCalls() { Sys() = kRealSysCalls; }

void SetOpenMode(ShareMode mode) { g_open_mode = mode; }
ShareMode CurrentOpenMode() { return g_open_mode; }

File::~File() {
  if (fd_ >= 0) Sys().close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      position_(std::exchange(other.position_, 0)),
      host_path_(std::move(other.host_path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) Sys().close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    position_ = std::exchange(other.position_, 0);
    host_path_ = std::move(other.host_path_);
  }
  return *this;
}

IoStatus File::Read(void* buffer, std::size_t len, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return NotOpen(host_path_);
  auto* out = static_cast<unsigned char*>(buffer);
  while (*got < len) {
    const long n = Sys().pread(fd_, out + *got, len - *got, static_cast<std::int64_t>(position_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoStatus::FromErrno(errno, host_path_);
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return IoStatus::Ok();
}

IoStatus File::ReadExactAt(std::uint64_t offset, void* buffer, std::size_t len) {
  if (fd_ < 0) return NotOpen(host_path_);
  position_ = offset;
  std::size_t got = 0;
  const IoStatus status = Read(buffer, len, &got);
  if (!status.ok()) return status;
  if (got < len) return IoStatus::Dos(dos_error::kDiskReadError, host_path_);
  return IoStatus::Ok();
}

IoStatus File::Write(const void* buffer, std::size_t len) {
  const IoStatus status = WriteAt(position_, buffer, len);
  if (status.ok()) position_ += len;
  return status;
}

IoStatus File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t len) {
  if (fd_ < 0) return NotOpen(host_path_);
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < len) {
    const long n = Sys().pwrite(fd_, in + done, len - done, static_cast<std::int64_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoStatus::FromErrno(errno, host_path_);
    }
    // A device that takes nothing is as full as one that says so.
    if (n == 0) return IoStatus::Dos(dos_error::kDiskWriteError, host_path_);
    done += static_cast<std::size_t>(n);
  }
  return IoStatus::Ok();
}

IoStatus File::Seek(std::uint64_t offset) {
  if (fd_ < 0) return NotOpen(host_path_);
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return IoStatus::Dos(dos_error::kSeekError, host_path_);
  position_ = offset;
  return IoStatus::Ok();
}

IoStatus File::Size(std::uint64_t* size) const {
  if (fd_ < 0) return NotOpen(host_path_);
  bool is_dir = false;
  if (Sys().fstat_size(fd_, size, &is_dir) != 0) return IoStatus::FromErrno(errno, host_path_);
  return IoStatus::Ok();
}

IoStatus File::Close() {
  if (fd_ < 0) return NotOpen(host_path_);
  const int fd = std::exchange(fd_, -1);
  position_ = 0;
  // Linux releases the descriptor even when close reports an error, so it
  // is never closed twice.
  if (Sys().close(fd) != 0 && errno != EINTR) return IoStatus::FromErrno(errno, host_path_);
  return IoStatus::Ok();
}

IoStatus OpenFile(std::string_view dos_path, File* file) {
  std::string host;
  const IoStatus resolved = ResolveDosPath(dos_path, ResolveFor::kExisting, &host);
  if (!resolved.ok()) return resolved;
  const int fd = OpenRetrying(host, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return IoStatus::FromErrno(errno, host);
  *file = File();
  file->fd_ = fd;
  file->host_path_ = std::move(host);
  return IoStatus::Ok();
}

IoStatus OpenOrCreateFile(std::string_view dos_path, File* file, bool* created) {
  *created = false;
  std::string host;
  const IoStatus resolved = ResolveDosPath(dos_path, ResolveFor::kCreate, &host);
  if (!resolved.ok()) return resolved;
  // Another program of the base may create the same file at this moment:
  // O_EXCL tells whose creation it was, and a plain open takes theirs.
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    fd = OpenRetrying(host, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) break;
    if (errno != ENOENT) return IoStatus::FromErrno(errno, host);
    fd = OpenRetrying(host, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      *created = true;
      break;
    }
    if (errno != EEXIST) return IoStatus::FromErrno(errno, host);
  }
  if (fd < 0) return IoStatus::FromErrno(errno, host);
  *file = File();
  file->fd_ = fd;
  file->host_path_ = std::move(host);
  return IoStatus::Ok();
}

IoStatus CreateFile(std::string_view dos_path, File* file) {
  std::string host;
  const IoStatus resolved = ResolveDosPath(dos_path, ResolveFor::kCreate, &host);
  if (!resolved.ok()) return resolved;
  const int fd = OpenRetrying(host, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return IoStatus::FromErrno(errno, host);
  *file = File();
  file->fd_ = fd;
  file->host_path_ = std::move(host);
  return IoStatus::Ok();
}

IoStatus DeleteFile(std::string_view dos_path) {
  std::string host;
  const IoStatus resolved = ResolveDosPath(dos_path, ResolveFor::kExisting, &host);
  if (!resolved.ok()) return resolved;
  if (Sys().unlink(host.c_str()) != 0) return IoStatus::FromErrno(errno, host);
  return IoStatus::Ok();
}

bool CanOpenReadWrite(std::string_view dos_path) {
  std::string host;
  if (!ResolveDosPath(dos_path, ResolveFor::kExisting, &host).ok()) return false;
  const int fd = OpenRetrying(host, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  std::uint64_t size = 0;
  bool is_dir = false;
  const bool usable = Sys().fstat_size(fd, &size, &is_dir) == 0 && !is_dir;
  Sys().close(fd);
  return usable;
}

}  // namespace korvald::platform
