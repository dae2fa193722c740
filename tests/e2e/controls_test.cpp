// Names from USERS.BBS and paths from CONFIG.RA are data: a CR, LF, BS or
// escape sequence in them shows as its PC glyph in every line korvald
// writes, and never splits a log line or drives the terminal.
#include <gtest/gtest.h>

#include <string>

#include "e2e/base_reader.h"
#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

bool HasControls(const std::string& text) {
  for (const char c : text) {
    if (c == '\r' || c == '\b' || c == '\x1b' || c == '\a') return true;
  }
  return false;
}

TEST(Controls, NamesInProgressLinesShowAsGlyphs) {
  Installation ra;
  ra.MakeStandard({{"Eve\rFAKE", "Ev\be", 10, 1}, {"Mallory\nSysop", "M\x1b[2Jx", 10, 1}});
  for (const char* alias : {"A", "R"}) {
    const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi", alias});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(HasControls(r.out)) << r.out;
    EXPECT_FALSE(HasControls(r.err)) << r.err;
  }
  const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi"});
  // ♪ for CR, ◙ for LF: one progress line per user, whatever the name holds.
  EXPECT_TRUE(Contains(r.out, "as a message to [Eve\u266AFAKE] in board [1]\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "as a message to [Mallory\u25D9Sysop] in board [1]\n")) << r.out;
  const RunResult a = ra.Korvald({"S", "10", "1", "notice.txt", "Hi", "A"});
  EXPECT_TRUE(Contains(a.out, "as a message to [Ev\u25D8e]")) << a.out;
  EXPECT_TRUE(Contains(a.out, "as a message to [M\u2190[2Jx]")) << a.out;
  // What is stored is the name as it stands.
  const StoredBase base = ReadBase(ra.BaseDir());
  EXPECT_EQ(base.headers[0].to, "Ev\be");
  EXPECT_EQ(base.headers[2].to, "Eve\rFAKE");
}

TEST(Controls, APathInAFailureLineAndItsHintShowsAsGlyphs) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  ra.WriteConfig(ra.Root().string() + "/\x1b]0;owned\a\x1b[2J/", "The Sysop");
  const RunResult r = ra.Korvald({"S", "10", "1", "notice.txt", "Hi"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.out, "\u2190]0;OWNED\u2022\u2190[2J/\\USERS.BBS not found or locked.\n")) << r.out;
  EXPECT_FALSE(HasControls(r.out)) << r.out;
  EXPECT_FALSE(HasControls(r.err)) << r.err;
  EXPECT_TRUE(Contains(r.err, "\u2190]0;owned")) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

}  // namespace
}  // namespace korvald::e2e
