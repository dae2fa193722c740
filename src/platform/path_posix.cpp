// The host part of DOS names on POSIX: looking a name up, reading a
// directory, a directory's identity. The DOS-name logic itself is in
// path.cpp.
#include <cerrno>
#include <string>

#include "platform/host_path.h"
#include "platform/syscalls.h"

namespace korvald::platform::host_path {
namespace {

std::string OrCurrent(const std::string& dir) { return dir.empty() ? "." : dir; }

// A directory that was found a moment ago, or is the starting point, and is
// gone or turns out to be a file is a missing path, not a missing file.
IoStatus DirectoryFailure(int e, const std::string& path, const char* call) {
  if (e == ENOENT || e == ENOTDIR) return IoStatus::Dos(dos_error::kPathNotFound, path, e, call);
  return IoStatus::FromErrno(e, path, call);
}

}  // namespace

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

Lookup LookUp(const std::string& host_path, IoStatus* failure) {
  *failure = IoStatus::Ok();
  FileIdentity identity;
  // The name as written costs one stat; only a miss reads the directory.
  if (Sys().stat(host_path.c_str(), false, &identity) == 0) return Lookup::kFound;
  const int e = errno;
  if (e == ENOENT) {
    *failure = IoStatus::Dos(dos_error::kFileNotFound, host_path, e, "stat");
    return Lookup::kMissing;
  }
  if (e == ENOTDIR) {
    *failure = IoStatus::Dos(dos_error::kPathNotFound, host_path, e, "stat");
  } else {
    *failure = IoStatus::FromErrno(e, host_path, "stat");
  }
  return Lookup::kFailed;
}

IoStatus ForEachEntry(const std::string& dir, const std::function<void(std::string_view)>& on_entry) {
  const std::string open_as = OrCurrent(dir);
  void* d = Sys().opendir(open_as.c_str());
  if (d == nullptr) return DirectoryFailure(errno, open_as, "opendir");
  while (const char* entry = Sys().readdir(d)) {
    const std::string_view name = entry;
    if (name == "." || name == "..") continue;
    on_entry(name);
  }
  Sys().closedir(d);
  return IoStatus::Ok();
}

IoStatus DirectoryIdentity(const std::string& dir, FileIdentity* identity) {
  const std::string stat_as = OrCurrent(dir);
  if (Sys().stat(stat_as.c_str(), true, identity) != 0) return DirectoryFailure(errno, stat_as, "stat");
  if (!identity->IsDirectory) return IoStatus::Dos(dos_error::kPathNotFound, stat_as, ENOTDIR, "stat");
  return IoStatus::Ok();
}

bool CurrentIdentity(const std::string& dir, FileIdentity* identity) {
  return Sys().stat(OrCurrent(dir).c_str(), true, identity) == 0;
}

}  // namespace korvald::platform::host_path
