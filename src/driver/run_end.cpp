#include "driver/run_end.h"

#include <string>

#include "console/exit.h"
#include "platform/process.h"

namespace korvald::driver {
namespace {

// Chosen once at start, before the first end, as the program name is; it
// stays the process's because every end, from wherever it comes, is read
// by it.
bool speaking = false;

}  // namespace

int ExitCodeFor(RunEnd end) {
  if (!speaking) return 0;
  switch (end) {
    case RunEnd::kCompleted: return 0;
    case RunEnd::kRefused: return 1;
    case RunEnd::kUsageError: return 2;
  }
  return 0;
}

void SetSpeakingExitStatus(bool on) { speaking = on; }

std::optional<bool> ReadExitStatusSetting(std::string_view value) {
  if (value == "1") return true;
  if (value.empty() || value == "0") return false;
  return std::nullopt;
}

bool ExitStatusFromEnvironment() {
  const std::optional<std::string> value = platform::GetHostEnvironment("KORVALD_EXIT_STATUS");
  if (!value.has_value()) return false;
  const std::optional<bool> setting = ReadExitStatusSetting(*value);
  if (setting.has_value()) return *setting;
  platform::WriteErrorLine("KORVALD_EXIT_STATUS=" + *value +
                           " is neither 1 nor 0; every handled end gives exit code 0");
  return false;
}

[[noreturn]] void EndRun(RunEnd end) { console::EndProgram(ExitCodeFor(end)); }

}  // namespace korvald::driver
