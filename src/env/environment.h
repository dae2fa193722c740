// The operating environment the banner reports: DOS version and the
// multitaskers (DESQview, Windows enhanced mode, OS/2).
#pragma once

namespace korvald::env {

struct Version {
  int Major = 0, Minor = 0;
  bool Found() const { return Major != 0 || Minor != 0; }
};

struct EnvironmentInfo {
  Version Dos, Os2, Windows, DesqView;
};
extern EnvironmentInfo Environment;

void DetectEnvironment();
// The "Detected: ..." lines at the cursor in the current colour.
void ShowEnvironment();

}  // namespace korvald::env
