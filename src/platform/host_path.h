// For the platform layer's own files only (the layer check keeps it there):
// what the host-neutral DOS-name logic of path.cpp asks of the host's file
// system. path_posix.cpp answers it on POSIX; a second host answers the same
// few questions.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/syscalls.h"

namespace korvald::platform::host_path {

// dir and name joined with the host's separator; dir "" is the current
// directory, and a name alone stays as it is.
std::string Join(const std::string& dir, const std::string& name);

enum class Lookup { kFound, kMissing, kFailed };
// Whether the name exists as written (a link counts as itself). *failure
// says what the host answered for kMissing and why for kFailed: a file
// where a directory should be is a missing path (DOS error 3).
Lookup LookUp(const std::string& host_path, IoStatus* failure);

// Calls on_entry with every name in the directory ("" is the current one),
// "." and ".." left out. A directory that cannot be opened is a missing
// path when it is gone or is no directory.
IoStatus ForEachEntry(const std::string& dir, const std::function<void(std::string_view)>& on_entry);

// The directory's identity, followed through links; a missing one, or one
// that is not a directory, is a missing path.
IoStatus DirectoryIdentity(const std::string& dir, FileIdentity* identity);
// The same, true when it could be found out.
bool CurrentIdentity(const std::string& dir, FileIdentity* identity);

}  // namespace korvald::platform::host_path
