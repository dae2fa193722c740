// korvald's own flags: --version for scripts and package checks, --help and
// -h for the syntax screen.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

TEST(Flags, VersionIsOneLineAndTouchesNothing) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  // Further arguments do not turn it into a posting run.
  for (const auto& args : {std::vector<std::string>{"--version"},
                           std::vector<std::string>{"--version", "10", "1", "notice.txt", "Changes"}}) {
    const RunResult r = ra.Korvald(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(IsVersionLine(r.out, "korvald")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(ra.BaseDir() / "MSGHDR.BBS"));
    EXPECT_FALSE(std::filesystem::exists(ra.WorkDir() / "KORVALD.$$$"));
  }
}

TEST(Flags, HelpShowsTheSyntaxScreen) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  for (const char* flag : {"--help", "-h"}) {
    const RunResult r = ra.Korvald({flag});
    EXPECT_EQ(r.exit_code, 0) << flag;
    EXPECT_EQ(r.out.rfind("KORVALD v3.3\nDetected: Dos Version 6.22\n\nSyntax: \n", 0), 0u) << flag << ": " << r.out;
    EXPECT_TRUE(Contains(r.out, "\nKORVALD <S/G/EDITOR> <Number/'ALL'> <Board> <File> <Subject> {Use Alias}\n"))
        << flag;
    EXPECT_TRUE(Contains(r.out, "\nWill use the internal editor to create the message to post.\n")) << flag;
    EXPECT_EQ(r.err, "") << flag;
    EXPECT_FALSE(std::filesystem::exists(ra.BaseDir() / "MSGHDR.BBS")) << flag;
  }
}

}  // namespace
}  // namespace korvald::e2e
