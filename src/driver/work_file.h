// The work file "korvald.$$$" in the current directory. It belongs to one
// run: the run holds an exclusive lock on it from before it is emptied
// until it is deleted, so a second run started in the same directory can
// neither change its text nor read it as its own.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace korvald::driver {

inline constexpr const char* WorkFileName = "korvald.$$$";

struct WorkFile {
  platform::File File;  // open and locked while held
  bool Held = false;
  std::uint64_t Version = 0;  // counts the times it was emptied for a new text
};
extern WorkFile TheWorkFile;

// Opens the work file (creating it when missing) and takes its lock, then
// empties it for the new text. When another run holds it, says so with the
// directory and ends the program before anything is copied or posted.
platform::File& TakeWorkFile();
// Deletes the work file when it is there and gives up the lock.
void DeleteWorkFile();

}  // namespace korvald::driver
