#include "env/environment.h"

#include <string>

#include "console/console.h"
#include "platform/process.h"

namespace korvald::env {

EnvironmentInfo Environment;

namespace {

void WriteVersionLine(const char* what, const Version& v) {
  console::WriteLn(std::string("Detected: ") + what + " Version " + std::to_string(v.Major) +
                   "." + std::to_string(v.Minor));
}
}  // namespace

void DetectEnvironment() {
  const platform::DosVersion dos = platform::ReportedDosVersion();
  Environment = EnvironmentInfo{};
  Environment.Dos = Version{dos.Major, dos.Minor};
  // DOS reports 10 and more as the major version inside an OS/2 box.
  if (dos.Major >= 10) Environment.Os2 = Version{dos.Major / 10, dos.Minor};
  // No DESQview and no Windows enhanced mode exist on this host: their
  // installation checks have nobody to answer them.
}

void ShowEnvironment() {
  const EnvironmentInfo& e = Environment;
  if (!e.DesqView.Found() && !e.Windows.Found() && !e.Os2.Found()) WriteVersionLine("Dos", e.Dos);
  if (e.DesqView.Found()) WriteVersionLine("DESQview", e.DesqView);
  if (e.Windows.Found()) WriteVersionLine("Windows", e.Windows);
  if (e.Os2.Found()) WriteVersionLine("OS/2", e.Os2);
}

}  // namespace korvald::env
