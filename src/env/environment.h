// The operating environment the banner reports: DOS version and the
// multitaskers (DESQview, Windows enhanced mode, OS/2).
#pragma once

namespace korvald::env {

struct Version {
  int major = 0, minor = 0;
  bool Found() const { return major != 0 || minor != 0; }
};

struct EnvironmentInfo {
  Version Dos, Os2, Windows, DesqView;
};
extern EnvironmentInfo Environment;

// Console output through the BIOS video services: on a terminal there is no
// direct video output to switch off, so this only records the choice.
void UseBiosOutput();
void DetectEnvironment();
// The "Detected: ..." lines at the cursor in the current colour.
void ShowEnvironment();

}  // namespace korvald::env
