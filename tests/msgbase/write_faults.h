// The write seam the storage tests share: every pwrite into the base
// counted, the n-th failed with a host error (or it and every one after it:
// a full disk) or the process dying before, after or in the middle of it;
// the writes into files named apart passed uncounted; the putting back
// (truncation) failing; a file system that refuses locks. The replaced entries are plain functions, so
// what they do is read from one shared set of settings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/syscalls.h"

namespace korvald::msgbase::testing {

struct WriteFaults {
  int Writes = 0;              // pwrites so far
  int FailAt = 0;              // the pwrite that fails (1-based), 0 none
  platform::HostErrorKind FailWith = platform::HostErrorKind::kNoSpace;  // with what
  bool FailOnward = false;     // with FailAt: every pwrite from that one on fails
  int DieAt = 0;               // the pwrite at which the process dies (_exit 99)
  bool DieAfter = false;       // just after that write instead of before it
  std::size_t TornTo = 0;      // with DieAt: only this many of its bytes reach the file
  bool TruncateFails = false;  // ftruncate fails with an I/O error
  bool NoLocks = false;        // locks fail: the host's lock table is full
  // Files, by name in any letter case ("MSGRBK.BBS"), whose pwrites pass
  // untouched and uncounted: the files are known by the handles their
  // opens (after the install) gave.
  std::vector<std::string> Uncounted{};
};

WriteFaults& Faults();

// Puts the seam into the host-call table, with the settings given; the
// table is put back by the test's own reset. The opens and closes, watched
// for Uncounted, are handed on to the entries the table held before.
void InstallWriteFaults(const WriteFaults& settings = {});

}  // namespace korvald::msgbase::testing
