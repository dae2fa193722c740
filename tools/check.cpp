// korvald-check: looks a message base over, Hudson or JAM, and says, one
// line each, what is wrong with it. It only reads and never takes the
// lock, so running it beside a live BBS is safe.
//
//   korvald-check BASE
//   korvald-check --area N
//
// BASE is named as for korvald-list (base_target.h).
#include <cstdio>
#include <string>

#include "base_target.h"
#include "common/cp437.h"
#include "msgbase/hudson/check.h"
#include "msgbase/jam/check.h"
#include "msgbase/jam/reader.h"
#include "msgbase/hudson/reader.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "tool_options.h"

namespace {

namespace msgbase = korvald::msgbase;
namespace platform = korvald::platform;
namespace tools = korvald::tools;

constexpr tools::ToolInfo kTool{
    "korvald-check",
    "BASE\n--area N",
    "Checks a message base and prints one line per problem. BASE is the directory\n"
    "of a Hudson base, or a JAM base by its path without extension or any of its\n"
    "four files (.JHR, .JDT, .JDX, .JLR), a host path or a DOS one on a drive mapped\n"
    "with KORVALD_DRIVE_X.\n"
    "\n"
    "  --area N    the base of area N of MESSAGES.RA, found as korvald finds it:\n"
    "              the area's JAM base, or the Hudson base\n"
    "\n"
    "In a Hudson base: files whose record counts disagree, torn records, files\n"
    "longer than a base can use, repeated or unordered numbers, a live message\n"
    "numbered 65535 (the deleted mark), index and to-index records unlike their\n"
    "headers, text outside MSGTXT.BBS or shared by two messages, counters in\n"
    "MSGINFO.BBS that do not count what is there, a journal left by an interrupted\n"
    "run (with the run and what a recovery would do) or copied from another base,\n"
    "and a journal or receipt another user could have written. Text blocks that\n"
    "belong to no message are only a note.\n"
    "\n"
    "In a JAM base: a fixed header that is none, missing files, torn records,\n"
    "index entries that point at no header or at another number's, receiver CRCs\n"
    "unlike the receiver's, text outside the .JDT file, torn headers, headers no\n"
    "entry points at, an ActiveMsgs that does not count the live messages, a\n"
    "journal (.JRK) left by an interrupted change (with the run and what a\n"
    "recovery would do) or copied from another base, and a journal another user\n"
    "could have written. A password on the base is only a note.\n"
    "\n"
    "Deleted messages are understood as each format marks them. It never writes to\n"
    "the base, and refuses a file that is not a regular one (a FIFO, a device, a\n"
    "directory).\n"
    "\n"
    "Exit status: 0 no problems (notes allowed), 1 problems found, 2 usage error or\n"
    "unreadable files.\n",
};

constexpr tools::KnownOption kOptions[] = {{"--area", true}};

// A missing MSGTXT.BBS is the one thing this tool can say more of.
std::string WhyUnreadable(const platform::IoStatus& status) {
  if (status.DosError == platform::dos_error::kFileNotFound) return "no MSGTXT.BBS, so no Hudson message base";
  return platform::Describe(status);
}

// The findings, one line each, then the line that sums them up; the exit
// status.
template <typename Report, typename Severity>
int Print(const std::string& shown, const Report& report, Severity problem_level) {
  std::size_t problems = 0;
  for (const auto& f : report.Findings) {
    const bool problem = f.Level == problem_level;
    problems += problem ? 1 : 0;
    std::printf("%s: %s\n", problem ? "problem" : "note", korvald::Cp437ToUtf8Glyphs(f.Text).c_str());
  }
  if (problems == 0) {
    std::printf("%s: %llu messages, %llu of them not deleted; no problems\n", shown.c_str(),
                static_cast<unsigned long long>(report.Messages), static_cast<unsigned long long>(report.LiveMessages));
  } else {
    std::printf("%s: %zu problem%s\n", shown.c_str(), problems, problems == 1 ? "" : "s");
  }
  return tools::FinishOutput(kTool, problems == 0 ? tools::kExitOk : tools::kExitProblems);
}

int CheckHudson(const tools::BaseTarget& target) {
  msgbase::BaseImage image;
  const platform::IoStatus status = msgbase::ReadBaseImage(target.Path, &image);
  if (!status.ok()) {
    const bool nothing = status.DosError == platform::dos_error::kPathNotFound && !target.Directory;
    platform::WriteErrorLine(std::string("cannot check ") +
                             (status.Path.empty() ? target.Shown : status.Path) + ": " + WhyUnreadable(status) +
                             (nothing ? ", nor a JAM message base (no " + target.Shown + ".JHR)" : ""));
    return tools::kExitTrouble;
  }
  return Print(target.Shown, msgbase::CheckBase(image), msgbase::Severity::kProblem);
}

int CheckJam(const tools::BaseTarget& target) {
  namespace jam = msgbase::jam;
  jam::JamFiles files;
  platform::IoStatus status = files.Open(target.Path);
  jam::JamCheckReport report;
  if (status.ok()) status = jam::CheckJamBase(files, &report);
  if (!status.ok()) {
    const bool missing = status.DosError == platform::dos_error::kFileNotFound;
    platform::WriteErrorLine(std::string("cannot check ") + (status.Path.empty() ? target.Shown : status.Path) +
                             ": " + platform::Describe(status) + (missing ? ", so no JAM message base" : ""));
    return tools::kExitTrouble;
  }
  return Print(target.Shown, report, jam::JamSeverity::kProblem);
}

}  // namespace

int main(int argc, char** argv) {
  const tools::ParsedCommandLine command_line = tools::ParseCommandLine(kTool, kOptions, argc, argv);
  int area = 0;
  for (const tools::ParsedOption& option : command_line.Options) {
    const std::optional<int> number = tools::ParseArea(option.Value);
    if (!number) tools::UsageError(kTool, "--area takes an area from 1 to 65535, not '" + option.Value + "'");
    area = *number;
  }
  tools::BaseTarget target;
  if (area != 0) {
    if (!command_line.Operands.empty()) {
      tools::UsageError(kTool, "--area takes no base: MESSAGES.RA says where the area's messages are");
    }
    target = tools::BaseOfArea(area);
  } else {
    if (command_line.Operands.size() != 1) {
      tools::UsageError(kTool, command_line.Operands.empty() ? "name the base: a Hudson directory or a JAM base"
                                                             : "one base only");
    }
    target = tools::BaseOfOperand(command_line.Operands[0]);
  }
  return target.Kind == tools::BaseKind::kJam ? CheckJam(target) : CheckHudson(target);
}
