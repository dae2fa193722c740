// What the renderer sends besides cells: the cursor's look, the form's
// modes and their undoing, what the terminfo entry lacks, and the notice of
// a window too small.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "terminal/capture.h"
#include "terminal/screen.h"
#include "terminal/wrap.h"

namespace korvald::terminal {
namespace {

using test::Count;
using test::Sequences;
using test::TerminalCapture;
using test::TextOf;
using test::SgrParameters;

TEST(TerminalRender, CursorVisibilityAndShape) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  struct Case {
    std::uint8_t start, end;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {0x20, 0x00, "\x1b[?25l"},           // HideCursor
      {0x06, 0x07, "\x1b[?12l\x1b[?25h"},  // ShowCursor: the underline it had
      {0x04, 0x07, "\x1b[2 q"},            // InsertCursor on colour
      {0x0C, 0x0D, "\x1b[4 q"},            // NormalCursor on monochrome
      {0x08, 0x0D, "\x1b[2 q"},            // InsertCursor on monochrome
      {0x00, 0x00, "\x1b[?25l"},           // (0, 0) hides too
      {0x08, 0x0D, "\x1b[?12l\x1b[?25h"},  // shape already shown
  };
  for (const Case& c : cases) {
    screen.SetCursorShape(c.start, c.end);
    screen.Present();
    EXPECT_EQ(capture.Take(), c.sent) << int(c.start) << "," << int(c.end);
    EXPECT_EQ(screen.CursorStart(), c.start);
    EXPECT_EQ(screen.CursorEnd(), c.end);
  }
}

TEST(TerminalRender, RestoreScreenPutsTheTerminalBack) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  {
    FullScreen form(screen, /*mouse=*/true);
    // Mode 1036 (Meta sends ESC) saved, then set: xterm's Alt-D is ESC d.
    EXPECT_EQ(capture.Take(), "\x1b[?2004h\x1b[?1036s\x1b[?1036h\x1b[?1000h\x1b[?1003h\x1b[?1006h");
  }
  EXPECT_EQ(capture.Take(), "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[?1036l\x1b[?1036r\x1b[?2004l")
      << "the form's end: 1036 reset, and the sysop's own setting put back";
  FullScreen form(screen, /*mouse=*/true);
  capture.Take();
  // A form down to row 23, the cursor hidden in a field higher up.
  for (int c = 2; c <= 78; ++c) screen.Cells()[(23 - 1) * 80 + (c - 1)] = Cell{0xC4, 0x0C};
  screen.SetCursorShape(0x20, 0x00);
  screen.SetCursor(7, 6);
  screen.Present();
  capture.Take();

  screen.Restore();
  const std::string out = capture.Take();
  EXPECT_EQ(out, "\x1b[0m\x1b[23;1H\r\n\x1b[?12l\x1b[?25h\x1b[2 q\x1b[?1006l\x1b[?1003l\x1b[?1000l"
                 "\x1b[?2004l\x1b[?1036l\x1b[?1036r");
}

TEST(TerminalRender, ARepaintSendsTheFormsModesAgain) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  {
    FullScreen form(screen, /*mouse=*/true);
    screen.SetCursorShape(0x04, 0x07);  // insert mode's block
    screen.Present();
    capture.Take();
    // Ctrl-L after a terminal reset, which switched everything off.
    screen.Repaint();
    screen.Present();
    const std::string again = capture.Take();
    EXPECT_NE(again.find("\x1b[?2004h"), std::string::npos) << "bracketed paste";
    EXPECT_NE(again.find("\x1b[?1000h\x1b[?1003h\x1b[?1006h"), std::string::npos) << "mouse";
    EXPECT_NE(again.find("\x1b[?1036h"), std::string::npos) << "Meta sends ESC";
    EXPECT_EQ(again.find("\x1b[?1036s"), std::string::npos) << "saved once: now it holds the form's own setting";
    EXPECT_NE(again.find("\x1b[2 q"), std::string::npos) << "cursor shape";
    EXPECT_NE(again.find("\x1b[H\x1b[2J"), std::string::npos) << "cells";
  }
  capture.Take();
  screen.Repaint();
  screen.Present();
  const std::string after = capture.Take();
  EXPECT_EQ(after.find("\x1b[?2004h"), std::string::npos) << "the form is over: " << after;
  EXPECT_EQ(after.find("\x1b[?1000h"), std::string::npos) << after;
}

TEST(TerminalRender, MouseAndPasteReportsOnlyOnATerminal) {
  TerminalCapture capture(Output::kTerminal, true, /*fake_terminal=*/false);
  Screen& screen = capture.screen;
  FullScreen form(screen, /*mouse=*/true);
  EXPECT_EQ(capture.Take(), "");
}


Capabilities Vt100() {
  Capabilities caps;
  caps.Type = "vt100";
  caps.Known = caps.CursorAddressing = true;
  caps.Bold = caps.Reverse = caps.Blink = true;
  return caps;
}

TEST(TerminalRender, WhatTheEntryLacksIsNeverSent) {
  TerminalCapture capture(Output::kTerminal, Vt100());
  Screen& screen = capture.screen;
  screen.Teletype("a", 0x1C);
  screen.Teletype("b", 0x8F);
  screen.SetCursorShape(0x20, 0x00);
  screen.Present();
  screen.SetCursorShape(0x04, 0x07);
  screen.Present();
  {
    FullScreen form(screen, /*mouse=*/false);
    screen.Present();
  }
  screen.Restore();
  const std::string out = capture.Take();
  for (const std::string& sequence : Sequences(out)) {
    for (int p : SgrParameters(sequence)) {
      EXPECT_FALSE((p >= 30 && p <= 49) || (p >= 90 && p <= 107)) << "colour in " << sequence.substr(1);
    }
    EXPECT_EQ(sequence.find('?'), std::string::npos) << "private mode in " << sequence.substr(1);
    EXPECT_NE(sequence.back(), 'q') << "cursor shape in " << sequence.substr(1);
  }
  EXPECT_NE(out.find("\x1b[0;1;5mb"), std::string::npos) << "bright as bold, blink: " << out;
}

TEST(TerminalRender, EightColoursShowBrightAsBold) {
  Capabilities caps = XtermCapabilities(true);
  caps.Colours = 8;
  TerminalCapture capture(Output::kTerminal, caps);
  Screen& screen = capture.screen;
  screen.Teletype("a", 0x1C);
  screen.Teletype("b", 0x04);
  EXPECT_EQ(capture.Take(), "\x1b[0;1;31;44ma\x1b[0;31;40mb");
}

struct Window {
  int columns = 80, rows = 25;
};
Window window;

// The form on a terminal whose window is resized under it.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window{};
    platform::Terminal().WindowSize = [](int* columns, int* rows) {
      *columns = window.columns;
      *rows = window.rows;
      return true;
    };
    for (int c = 2; c <= 78; ++c) screen.Cells()[(23 - 1) * 80 + (c - 1)] = Cell{0xC4, 0x0C};
    for (int c = 4; c <= 10; ++c) screen.Cells()[(22 - 1) * 80 + (c - 1)] = Cell{'h', 0x0B};
    screen.SetCursor(7, 6);
    screen.SetCursorShape(0x20, 0x00);
  }
  TerminalCapture capture_{Output::kTerminal};
  Screen& screen = capture_.screen;
};

TEST_F(WindowTest, ASmallWindowShowsANoticeAndTheFormComesBackWhole) {
  FullScreen form(screen, /*mouse=*/false);
  screen.Present();
  const std::string first = TextOf(capture_.Take());
  ASSERT_EQ(Count(first, "\u2500"), 77);

  window = Window{60, 20};
  screen.FollowWindowSize();
  EXPECT_TRUE(screen.WindowTooSmall());
  screen.Present();
  const std::string notice = TextOf(capture_.Take());
  EXPECT_NE(notice.find("80 x 24"), std::string::npos) << notice;
  EXPECT_NE(notice.find("60 x 20"), std::string::npos) << notice;
  EXPECT_EQ(Count(notice, "\u2500"), 0) << "nothing of the form in a window it does not fit";
  screen.Cells()[(6 - 1) * 80 + (7 - 1)] = Cell{'x', 0x70};  // changed meanwhile
  screen.Present();
  EXPECT_EQ(capture_.Take(), "") << "the notice stays as it is";

  window = Window{80, 25};
  screen.FollowWindowSize();
  EXPECT_FALSE(screen.WindowTooSmall());
  screen.Present();
  const std::string back = capture_.Take();
  EXPECT_NE(back.find("\x1b[H\x1b[2J"), std::string::npos) << "drawn afresh";
  EXPECT_EQ(Count(TextOf(back), "\u2500"), 77);
  EXPECT_EQ(Count(TextOf(back), "hhhhhhh"), 1);
  EXPECT_NE(back.find('x'), std::string::npos);
}

TEST_F(WindowTest, RepaintSendsEverythingAgain) {
  screen.Present();
  const std::string first = capture_.Take();
  screen.Repaint();
  screen.Present();
  const std::string again = capture_.Take();
  EXPECT_EQ(TextOf(again), TextOf("\x1b[H\x1b[2J" + first)) << again;
  EXPECT_NE(again.find("\x1b[?25l"), std::string::npos) << "the hidden cursor is hidden again";
}

TEST(Notice, FitsANarrowWindowAtWordBoundaries) {
  for (const std::string& line : WrapWords("The form needs a window of 80 x 24 or more.", 12)) {
    EXPECT_LE(line.size(), 12u) << line;
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
  }
  EXPECT_EQ(WrapWords("one two three", 7), (std::vector<std::string>{"one two", "three"}));
  EXPECT_EQ(WrapWords("abcdefgh ij", 3), (std::vector<std::string>{"abc", "def", "gh", "ij"}));
  EXPECT_EQ(WrapWords("  spaced   out  ", 80), (std::vector<std::string>{"spaced out"}));
}

}  // namespace
}  // namespace korvald::terminal
