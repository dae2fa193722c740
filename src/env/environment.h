// The operating environment the banner reports. The DOS program also asked
// DESQview, Windows (enhanced mode) and OS/2 whether they ran it; on this
// host none of them can answer, and the DOS version is the one the platform
// stands in for, so the report is always one "Detected: Dos Version" line.
#pragma once

namespace korvald::env {

struct Version {
  int Major = 0, Minor = 0;
};

struct EnvironmentInfo {
  Version Dos;
};

// What the host reports; nothing is kept.
EnvironmentInfo DetectEnvironment();
// The "Detected: ..." line at the cursor in the current colour.
void ShowEnvironment(const EnvironmentInfo& info = DetectEnvironment());

}  // namespace korvald::env
