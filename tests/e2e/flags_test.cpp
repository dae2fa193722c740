// korvald's own flags: --version for scripts and package checks, --help and
// -h for the syntax in plain text.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/pty_session.h"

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

TEST(Flags, HelpIsPlainTextAndTouchesNothing) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  for (const char* flag : {"--help", "-h"}) {
    const RunResult r = ra.Korvald({flag});
    EXPECT_EQ(r.exit_code, 0) << flag;
    EXPECT_EQ(r.out.rfind("KORVALD v3.3\n\nSyntax: \n", 0), 0u) << flag << ": " << r.out;
    EXPECT_TRUE(Contains(r.out, "\nKORVALD <S/G/EDITOR> <Number/'ALL'> <Board> <File> <Subject> {Use Alias}\n"))
        << flag;
    EXPECT_TRUE(Contains(r.out, "\nWill use the internal editor to create the message to post.\n")) << flag;
    EXPECT_TRUE(Contains(r.out, "--exit-status")) << flag;
    EXPECT_EQ(r.err, "") << flag;
    EXPECT_FALSE(std::filesystem::exists(ra.BaseDir() / "MSGHDR.BBS")) << flag;
  }
}

TEST(Flags, HelpAndVersionOnATerminalSendNoControls) {
  Installation ra;
  // Asked for on a terminal, the answer is text to read or page: no clearing,
  // no colours, no bell, no cursor moves.
  for (const char* flag : {"--help", "--version"}) {
    PtySession session(KORVALD_BINARY, {flag}, {{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}},
                       ra.WorkDir().string());
    EXPECT_EQ(session.Wait(), 0) << flag;
    const std::string& out = session.Output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << flag << ": " << out;
    EXPECT_EQ(out.find('\a'), std::string::npos) << flag;
    EXPECT_TRUE(Contains(out, flag == std::string("--help") ? "Syntax:" : "korvald 3.3")) << flag << ": " << out;
  }
}

}  // namespace
}  // namespace korvald::e2e
