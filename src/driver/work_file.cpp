#include "driver/work_file.h"

#include "common/cp437.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "driver/run_end.h"
#include "platform/process.h"
#include "platform/region_lock.h"

namespace korvald::driver {

WorkFile TheWorkFile;

namespace {

// The whole file, and whatever it may grow to.
constexpr std::uint64_t kWholeFile = 0;

[[noreturn]] void RefuseBusyWorkFile() {
  console::SetForeground(15);
  ErrorBeep();
  Str255 line("Another KORVALD run is using ");
  line.Append(WorkFileName);
  line.Append(" in ");
  line.Append(Utf8ToCp437(platform::CurrentDirectory()));
  line.Append("; run this one in another directory.");
  console::WriteGlyphs(line);
  console::WriteLn();
  EndRun(RunEnd::kRefused);
}

// The runtime error names only the file; the sysop needs to know where.
void NoteUnwritableWorkFile() {
  const std::string directory = platform::CurrentDirectory();
  if (platform::CanOpenForReading(WorkFileName)) {
    platform::WriteErrorLine(std::string("korvald.$$$ in ") + directory +
                             " is not writable: it is left from another user's run; delete it, or run korvald "
                             "in another directory");
    return;
  }
  platform::WriteErrorLine("the current directory " + directory +
                           " is not writable, and korvald keeps its work file korvald.$$$ there; run korvald in "
                           "a directory where it may write");
}

}  // namespace

platform::File& TakeWorkFile() {
  WorkFile& work = TheWorkFile;
  if (!work.Held) {
    platform::File file;
    const platform::IoStatus opened = platform::OpenFile(WorkFileName, platform::OpenMode::kOpenOrCreate, &file);
    if (opened.DosError == platform::dos_error::kAccessDenied) NoteUnwritableWorkFile();
    console::CheckIo(opened);
    // Where the file system has no locks at all, the run goes on without,
    // as it does with the base.
    if (platform::LockRegion(file, 0, kWholeFile) == platform::LockOutcome::kRefused) RefuseBusyWorkFile();
    work.File = std::move(file);
    work.Held = true;
  }
  console::CheckIo(work.File.Truncate(0));
  ++work.Version;
  return work.File;
}

void DeleteWorkFile() {
  WorkFile& work = TheWorkFile;
  if (!work.Held) {
    // A work file this run never wrote is deleted only when no other run
    // holds it: it may be one run's text in the making.
    if (!platform::FileExists(WorkFileName)) return;
    platform::File file;
    if (!platform::OpenFile(WorkFileName, &file).ok()) return;
    if (platform::LockRegion(file, 0, kWholeFile) == platform::LockOutcome::kRefused) return;
    work.File = std::move(file);
    work.Held = true;
  }
  if (platform::FileExists(WorkFileName)) console::CheckIo(platform::DeleteFile(WorkFileName));
  // Closing gives the lock up; the name is gone already, so the next run
  // starts a file of its own.
  console::CheckIo(work.File.Close());
  work.Held = false;
  ++work.Version;
}

}  // namespace korvald::driver
