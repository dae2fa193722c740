// Editor mode through a real terminal: korvald EDITOR runs inside tmux, the
// test reads the screen with capture-pane and types with send-keys.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "support/run_key.h"
#include "e2e/tmux_session.h"

namespace korvald::e2e {
namespace {

TEST(Editor, TheFormPostsWithF10) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  Tmux tmux(EditorCommand(ra));
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();

  const auto rows = tmux.Rows();
  EXPECT_EQ(At(rows, 2, 1, 1), "┌");
  EXPECT_EQ(At(rows, 78, 1, 1), "┐");
  EXPECT_EQ(At(rows, 32, 1, 16), "┤ KORVALD v3.3 ├");
  EXPECT_EQ(At(rows, 2, 23, 1), "└");
  EXPECT_EQ(At(rows, 78, 12, 1), "│");
  EXPECT_EQ(At(rows, 4, 2, 23), "(G)roup or (S)ecurity :");
  EXPECT_EQ(At(rows, 28, 2, 1), "·");  // the first field, empty, in fill characters
  EXPECT_EQ(At(rows, 35, 2, 24), "What group or security :");
  EXPECT_EQ(At(rows, 4, 3, 13), "BoardNumber :");
  EXPECT_EQ(At(rows, 35, 3, 29), "User (R)eal Name or (A)lias :");
  EXPECT_EQ(At(rows, 4, 4, 20), "Subject of message :");
  EXPECT_EQ(At(rows, 4, 6, 3), " 1>");
  EXPECT_EQ(At(rows, 4, 20, 3), "15>");
  EXPECT_EQ(At(rows, 4, 22, 61), "Enter data and press F10 to continue or Esc to abort message.");

  // Lower-case letters in upper-case fields come out as capitals.
  tmux.Type("s");
  tmux.Keys("Enter");
  tmux.Type("10");
  tmux.Keys("Enter");
  tmux.Type("1");
  tmux.Keys("Enter");
  tmux.Type("a");
  tmux.Keys("Enter");
  tmux.Type("Typed on the form");
  tmux.Keys("Enter");
  tmux.Type("First line, café");
  tmux.Keys("Enter");
  tmux.Keys("Enter");
  tmux.Type("Third line");
  ASSERT_TRUE(tmux.WaitFor("Third line"));
  const auto filled = tmux.Rows();
  EXPECT_EQ(At(filled, 28, 2, 1), "S");
  EXPECT_EQ(At(filled, 60, 2, 5), "10···");
  EXPECT_EQ(At(filled, 65, 3, 1), "A");
  EXPECT_EQ(At(filled, 7, 6, 18), "First line, café··");
  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  EXPECT_NE(screen.find("Wrote [3] messages in board [1]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Posting the message to [Nightowl] in board [1]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("KORVALD v3.3 finished"), std::string::npos);
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos);

  const StoredBase base = ReadBase(ra.BaseDir());
  ASSERT_EQ(base.headers.size(), 3u);
  EXPECT_EQ(base.headers[0].to, "Nightowl");
  EXPECT_EQ(base.headers[0].subject, "Typed on the form");
  EXPECT_EQ(korvald::testing::WithoutRunKey(base.TextOf(base.headers[0])),
            "\x01PID: KORVALD v3.3\rFirst line, caf\x82\r\rThird line\r\r\r\r--- KORVALD v3.3\r");
  EXPECT_FALSE(std::filesystem::exists(ra.WorkDir() / "korvald.$$$"));
  ExpectTerminalGivenBack(ra, tmux);
}

TEST(Editor, EscAbandonsTheMessageAndLeavesTheBaseAlone) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  ra.WriteFile(ra.WorkDir() / "korvald.$$$", "left over\r\n");
  Tmux tmux(EditorCommand(ra));
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  tmux.Type("S");
  tmux.Keys("Up");  // wraps round to the last message line
  tmux.Type("never posted");
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  EXPECT_NE(screen.find("Message aborted!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(ra.WorkDir() / "korvald.$$$"));
  EXPECT_FALSE(ReadBase(ra.BaseDir()).info_exists);
  ExpectTerminalGivenBack(ra, tmux);
}

TEST(Editor, CtrlCEndsTheFormAndGivesTheTerminalBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  Tmux tmux(EditorCommand(ra));
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  // Ctrl-Z does not stop the program with the terminal raw: the form stays.
  tmux.Keys("C-z");
  tmux.Type("S");
  ASSERT_TRUE(tmux.WaitFor("(S)ecurity : S")) << tmux.Screen();
  tmux.Keys("C-c");
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("EXIT=255"), std::string::npos) << tmux.Screen();
  EXPECT_FALSE(ReadBase(ra.BaseDir()).info_exists);
  ExpectTerminalGivenBack(ra, tmux);
}

TEST(Editor, GlyphsTypedAndPastedAreTextAndF10PostsExactlyThem) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  Tmux tmux(EditorCommand(ra));
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  FillHeader(tmux, "s", "all", "1", "Glyphs");
  // ─ ╚ ╨ share their codes with F10, Up and Down; ← ♪ are the glyphs of
  // Esc and Enter, refused with the bell.
  tmux.Type("a─b╚c╨d←♪e");
  ASSERT_TRUE(tmux.WaitFor("a─b╚c╨de")) << tmux.Screen();
  tmux.Keys("Enter");
  // A paste of two lines, with the same glyphs, goes in as text.
  tmux.Paste("pasted ─╚╨\nline two");
  ASSERT_TRUE(tmux.WaitFor("line two")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("Enter data and press F10"), std::string::npos) << "the form is still up";
  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("Wrote [5] messages in board [1]"), std::string::npos) << tmux.Screen();
  const StoredBase base = ReadBase(ra.BaseDir());
  ASSERT_EQ(base.headers.size(), 5u);
  EXPECT_EQ(korvald::testing::WithoutRunKey(base.TextOf(base.headers[0])),
            "\x01PID: KORVALD v3.3\ra\xC4" "b\xC8" "c\xD0" "de\rpasted \xC4\xC8\xD0\rline two\r\r\r\r"
            "--- KORVALD v3.3\r");
  ExpectTerminalGivenBack(ra, tmux);
}

TEST(Editor, AResizeRoundTripAndCtrlLGiveTheSameScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  Tmux tmux(EditorCommand(ra));
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  tmux.Type("s");
  tmux.Keys("Enter");
  tmux.Type("10");
  ASSERT_TRUE(tmux.WaitFor("10···"));
  const std::string before = tmux.Screen();
  tmux.Resize(60, 20);
  ASSERT_TRUE(tmux.WaitFor("This one is 60 x 20.")) << tmux.Screen();
  tmux.Type("x");  // typing is ignored while the form cannot be seen
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen(), before);
  tmux.Keys("C-l");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(tmux.Screen(), before);
  tmux.Type("2");
  ASSERT_TRUE(tmux.WaitFor("102··")) << "the cursor is where it was: " << tmux.Screen();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Screen();
  ExpectTerminalGivenBack(ra, tmux);
}

TEST(Editor, TheCLocaleShowsStandInsAndNoQuestionMarks) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  Tmux tmux(EditorCommand(ra, "C"));
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  tmux.Type("s");
  tmux.Keys("Enter");
  tmux.Type("10");
  ASSERT_TRUE(tmux.WaitFor("10...")) << tmux.Screen();
  const auto rows = tmux.Rows();
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(rows[row - 1].find('?'), std::string::npos) << rows[row - 1];
  EXPECT_EQ(At(rows, 2, 1, 1), "+");
  EXPECT_EQ(At(rows, 3, 1, 3), "---");
  EXPECT_EQ(At(rows, 2, 12, 1), "|");
  EXPECT_EQ(At(rows, 32, 1, 16), "+ KORVALD v3.3 +");
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("* Message aborted!"), std::string::npos) << tmux.Screen();
}

TEST(Editor, TheTooSmallRefusalFitsTheWindowAtWordBoundaries) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  Tmux tmux(EditorCommand(ra), 79, 25);
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  EXPECT_NE(screen.find("79 x 25."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Editor mode needs a terminal of at least 80 columns and 24 rows;"), std::string::npos)
      << screen;
}

TEST(Editor, ATerminalTooSmallIsRefusedBeforeDrawing) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  Tmux tmux(EditorCommand(ra), 60, 20);
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("EXIT=0"), std::string::npos);
  EXPECT_EQ(tmux.Screen().find("Enter data"), std::string::npos);
  EXPECT_NE(tmux.Screen().find("80"), std::string::npos) << tmux.Screen();
}


TEST(Editor, APasteHoldingItsOwnEndMarkerStaysText) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Installation ra;
  ra.MakeStandard(SampleUsers());
  Tmux tmux(EditorCommand(ra));
  ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
  FillHeader(tmux, "s", "all", "1", "Marker");
  tmux.Paste("before\x1b[201~\x1b[21~after");
  ASSERT_TRUE(tmux.WaitFor("after")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("Enter data and press F10"), std::string::npos) << "nothing posted yet";
  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Screen();
  const StoredBase base = ReadBase(ra.BaseDir());
  ASSERT_EQ(base.headers.size(), 5u);
  const std::string text = base.TextOf(base.headers[0]);
  EXPECT_NE(text.find("before"), std::string::npos) << text;
  EXPECT_NE(text.find("after\r"), std::string::npos) << text;
  ExpectTerminalGivenBack(ra, tmux);
}

// A bracketed paste of 100 lines, and 40 lines pasted as keys (GNU
// screen's own C-a ], tmux's paste-buffer without -p), one burst: both
// stop at the last message line and leave the header fields as typed.
TEST(Editor, ALongPasteLeavesTheHeaderFieldsAloneBracketedOrNot) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const bool bracketed : {true, false}) {
    SCOPED_TRACE(bracketed ? "bracketed" : "as keys");
    Installation ra;
    ra.MakeStandard(SampleUsers());
    Tmux tmux(EditorCommand(ra));
    ASSERT_TRUE(tmux.WaitFor("Enter data and press F10")) << tmux.Screen();
    FillHeader(tmux, "s", "10", "1", "Header");
    std::string paste;
    for (int i = 1; i <= (bracketed ? 100 : 40); ++i) paste += std::to_string(i) + "PA pasted line\n";
    if (bracketed) {
      tmux.Paste(paste);
    } else {
      tmux.PasteUnbracketed(paste);
    }
    ASSERT_TRUE(tmux.WaitFor("Pasted text beyond line 15 was left out.")) << tmux.Screen();
    const auto rows = tmux.Rows();
    EXPECT_EQ(At(rows, 28, 2, 1), "S");
    EXPECT_EQ(At(rows, 60, 2, 5), "10···");
    EXPECT_EQ(At(rows, 18, 3, 3), "1··");
    EXPECT_EQ(At(rows, 25, 4, 6), "Header");
    EXPECT_EQ(At(rows, 7, 20, 18), "15PA pasted line··");
    tmux.Keys("F10");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("Wrote [3] messages in board [1]"), std::string::npos) << tmux.Screen();
    ExpectTerminalGivenBack(ra, tmux);
  }
}

}  // namespace
}  // namespace korvald::e2e
