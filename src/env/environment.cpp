/*
 * Copies the platform's DOS version into a plain struct, which the printing step formats without
 * asking the platform itself.
 */
#include "env/environment.h"

#include <string>

#include "console/console.h"
#include "platform/process.h"

namespace korvald::env {

EnvironmentInfo DetectEnvironment() {
  const platform::DosVersion dos = platform::ReportedDosVersion();
  return EnvironmentInfo{Version{dos.Major, dos.Minor}};
}

void ShowEnvironment(const EnvironmentInfo& info) {
  // The minor number gets no zero padding: 6 and 5 print as 6.5.
  console::WriteLn("Detected: Dos Version " + std::to_string(info.Dos.Major) + "." +
                   std::to_string(info.Dos.Minor));
}

}  // namespace korvald::env
