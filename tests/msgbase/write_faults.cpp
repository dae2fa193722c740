#include "msgbase/write_faults.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/syscalls.h"

namespace korvald::msgbase::testing {
namespace {

using platform::HostError;
using platform::HostErrorKind;
using platform::HostHandle;

// The handles of the Uncounted files, and the open and close the seam
// hands on to.
std::set<HostHandle>& UncountedHandles() {
  static std::set<HostHandle> handles;
  return handles;
}
platform::SysCalls& Below() {
  static platform::SysCalls below;
  return below;
}

std::string UpperName(const char* path) {
  std::string name = path;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

HostError WatchedOpen(const char* path, const platform::OpenOptions& options, HostHandle* handle) {
  const HostError e = Below().open(path, options, handle);
  const std::vector<std::string>& names = Faults().Uncounted;
  if (e.ok() && std::find(names.begin(), names.end(), UpperName(path)) != names.end()) {
    UncountedHandles().insert(*handle);
  }
  return e;
}

HostError WatchedClose(HostHandle handle) {
  UncountedHandles().erase(handle);
  return Below().close(handle);
}

HostError FaultyPwrite(HostHandle h, const void* buf, std::size_t len, std::uint64_t offset, std::size_t* done) {
  WriteFaults& f = Faults();
  if (UncountedHandles().count(h) != 0) return platform::RealSysCalls().pwrite(h, buf, len, offset, done);
  ++f.Writes;
  if (f.Writes == f.FailAt || (f.FailOnward && f.FailAt != 0 && f.Writes > f.FailAt)) return f.FailWith;
  if (f.Writes == f.DieAt && f.TornTo != 0) {
    (void)platform::RealSysCalls().pwrite(h, buf, std::min(len, f.TornTo), offset, done);
    std::_Exit(99);
  }
  if (f.Writes == f.DieAt && !f.DieAfter) std::_Exit(99);
  const HostError e = platform::RealSysCalls().pwrite(h, buf, len, offset, done);
  if (f.Writes == f.DieAt) std::_Exit(99);
  return e;
}

HostError FaultyTruncate(HostHandle h, std::uint64_t size) {
  if (Faults().TruncateFails) return HostErrorKind::kIo;
  return platform::RealSysCalls().ftruncate(h, size);
}

HostError FaultyLock(HostHandle h, const platform::LockRequest& request) {
  if (Faults().NoLocks) return HostErrorKind::kNoLocks;
  return platform::RealSysCalls().lock(h, request);
}

}  // namespace

WriteFaults& Faults() {
  static WriteFaults faults;
  return faults;
}

void InstallWriteFaults(const WriteFaults& settings) {
  Faults() = settings;
  UncountedHandles().clear();
  if (!settings.Uncounted.empty()) {
    if (platform::Sys().open != WatchedOpen) Below().open = platform::Sys().open;
    if (platform::Sys().close != WatchedClose) Below().close = platform::Sys().close;
    platform::Sys().open = WatchedOpen;
    platform::Sys().close = WatchedClose;
  }
  platform::Sys().pwrite = FaultyPwrite;
  platform::Sys().ftruncate = FaultyTruncate;
  platform::Sys().lock = FaultyLock;
}

}  // namespace korvald::msgbase::testing
