// korvald-check: looks a Hudson message base over and says, one line each,
// what is wrong with it. It only reads; running it beside a live BBS is
// safe.
//
//   korvald-check DIR
//
// DIR is a host directory or a DOS one (drive letters through
// KORVALD_DRIVE_X); the base's files are found in either letter case.
// Exit status: 0 clean, 1 problems found, 2 usage errors or unreadable
// files.
#include <cstdio>
#include <cstring>
#include <string>

#include "msgbase/check.h"
#include "msgbase/reader.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"

namespace {

namespace msgbase = korvald::msgbase;

constexpr int kClean = 0;
constexpr int kProblems = 1;
constexpr int kUsage = 2;

constexpr const char kUsageText[] =
    "usage: korvald-check DIR\n"
    "Checks the Hudson message base in DIR (a host or DOS directory) and prints\n"
    "one line per problem. Exit status: 0 clean, 1 problems, 2 usage or read errors.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsageText, stdout);
    return kClean;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("korvald-check %s\n", KORVALD_PACKAGE_VERSION);
    return kClean;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const std::string dir = korvald::platform::Utf8ToCp437(argv[1]);

  msgbase::BaseImage image;
  const korvald::platform::IoStatus status = msgbase::ReadBaseImage(dir, &image);
  if (!status.ok()) {
    if (status.dos_error == korvald::platform::dos_error::kFileNotFound ||
        status.dos_error == korvald::platform::dos_error::kPathNotFound) {
      std::fprintf(stderr, "korvald-check: no Hudson message base in %s (no MSGTXT.BBS)\n", argv[1]);
    } else {
      std::fprintf(stderr, "korvald-check: cannot read %s: %s\n", status.path.empty() ? argv[1] : status.path.c_str(),
                   status.host_errno != 0 ? korvald::platform::HostErrorText(status.host_errno).c_str()
                                          : ("DOS error " + std::to_string(status.dos_error)).c_str());
    }
    return kUsage;
  }

  const msgbase::CheckReport report = msgbase::CheckBase(image);
  std::size_t problems = 0;
  for (const msgbase::Finding& f : report.Findings) {
    const bool problem = f.Level == msgbase::Severity::kProblem;
    problems += problem ? 1 : 0;
    std::printf("%s: %s\n", problem ? "problem" : "note",
                korvald::platform::Cp437ToUtf8Glyphs(f.Text).c_str());
  }
  if (problems == 0) {
    std::printf("%s: %llu messages (%llu not deleted), no problems\n", argv[1],
                static_cast<unsigned long long>(report.Messages),
                static_cast<unsigned long long>(report.LiveMessages));
    return kClean;
  }
  std::printf("%s: %zu problem%s\n", argv[1], problems, problems == 1 ? "" : "s");
  return kProblems;
}
