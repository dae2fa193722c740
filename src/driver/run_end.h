// How a run that the program handled itself ended, and the exit code that
// says so. DOS batch files and mailer events branch on errorlevels, so the
// code stays 0 unless the caller asks for one that speaks.
#pragma once

#include <optional>
#include <string_view>

namespace korvald::driver {

enum class RunEnd {
  kCompleted,   // every matching user got the message, or none matched
  kRefused,     // something stopped the run: a missing file, a busy lock, a full base, a failed posting
  kUsageError,  // the command line itself was wrong
};

// The codes with --exit-status: 0, 1 and 2; without it, 0 for all three.
int ExitCodeFor(RunEnd end);

// Switched on by --exit-status or KORVALD_EXIT_STATUS=1, before the first end.
void SetSpeakingExitStatus(bool on);

// KORVALD_EXIT_STATUS: "1" asks for the speaking codes, "0" or empty for the
// old ones; another value is reported on stderr and taken as unset.
bool ExitStatusFromEnvironment();
// The same judgement on a value, for a caller that already holds it;
// nullopt for a value that is neither.
std::optional<bool> ReadExitStatusSetting(std::string_view value);

// Ends the program with the code for the end (exit handlers run as always).
[[noreturn]] void EndRun(RunEnd end);

}  // namespace korvald::driver
