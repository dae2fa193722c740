// What leaves the process for the screen: ANSI on a terminal, plain lines
// elsewhere, and never an escape sequence made of data.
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

// The parameters of an SGR sequence ("\x1b[0;91;44m" gives 0, 91, 44).
std::vector<int> SgrParameters(const std::string& sequence) {
  std::vector<int> numbers;
  if (sequence.size() < 3 || sequence.back() != 'm') return numbers;
  int n = 0;
  for (std::size_t i = 2; i + 1 < sequence.size(); ++i) {
    if (sequence[i] == ';') {
      numbers.push_back(n);
      n = 0;
    } else {
      n = n * 10 + (sequence[i] - '0');
    }
  }
  numbers.push_back(n);
  return numbers;
}

TEST(TerminalRender, DataBytesShowAsGlyphsNeverAsControls) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"\x1b[2J", "\u2190[2J"},      // ESC is an arrow: no sequence can be sent
      {"\x01", "\u263A"},            // ☺
      {std::string(1, '\0'), " "},   // 0 draws nothing
      {"\x9b" "31m", "\u00A2" "31m"},  // the 8-bit CSI byte is ¢
      {"\xFE\xC4\xB3", "\u25A0\u2500\u2502"},
      {"\x7F\x0C", "\u2302\u2640"},
  };
  for (const Case& c : cases) {
    screen.Teletype(c.bytes, 0x07);
    const std::string out = capture.Take();
    EXPECT_EQ(TextOf(out), c.shown) << out;
    EXPECT_EQ(Count(out, "\x1b"), static_cast<int>(Sequences(out).size())) << out;
    for (const std::string& sequence : Sequences(out)) {
      EXPECT_EQ(c.bytes.find(sequence.substr(1)), std::string::npos) << "data became a sequence";
    }
  }
}

TEST(TerminalRender, TheFourControlsActOnTheTerminalToo) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  screen.Teletype("ab\b\a\r\n", 0x07);
  const std::string out = capture.Take();
  EXPECT_EQ(TextOf(out), "ab\b\a\r\n");
  // A line feed away from column 1 keeps the column, whatever the terminal
  // does with it.
  screen.SetCursor(5, 10);
  screen.Teletype("\n", 0x07);
  EXPECT_EQ(capture.Take(), "\x1b[10;5H\n\x1b[5G");
}

TEST(TerminalRender, ColoursAsSgrAndNoneWithoutColour) {
  {
    TerminalCapture capture(Output::kTerminal, true);
    Screen& screen = capture.screen;
    screen.Teletype("a", 0x1C);  // light red on blue
    screen.Teletype("b", 0x1C);
    screen.Teletype("c", 0x8E);  // blinking yellow on black
    screen.Teletype("d", 0x70);  // black on light grey
    EXPECT_EQ(capture.Take(), "\x1b[0;91;44mab\x1b[0;93;40;5mc\x1b[0;30;47md");
  }
  {
    TerminalCapture capture(Output::kTerminal, false);
    Screen& screen = capture.screen;
    screen.Teletype("abc", 0x1C);
    screen.Teletype("d", 0x70);
    screen.Clear(0x4F);
    const std::string out = capture.Take();
    for (const std::string& sequence : Sequences(out)) {
      for (int p : SgrParameters(sequence)) {
        EXPECT_FALSE((p >= 30 && p <= 49) || (p >= 90 && p <= 107)) << "colour in " << sequence.substr(1);
      }
    }
    // A field in black on light grey still stands out, in reverse video.
    EXPECT_NE(out.find("\x1b[0;7md"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[H\x1b[2J"), std::string::npos) << "clearing stays";
  }
}

TEST(TerminalRender, Clear) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  screen.Clear(0x17);
  EXPECT_EQ(capture.Take(), "\x1b[0;37;44m\x1b[H\x1b[2J");
}

TEST(TerminalRender, PresentSendsOnlyTheCellsThatChanged) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  screen.Teletype("Progress line\r\n", 0x0F);
  screen.Present();
  capture.Take();

  screen.Present();
  EXPECT_EQ(capture.Take(), "") << "nothing changed, nothing sent";

  screen.Cells()[(5 - 1) * 80 + (10 - 1)] = Cell{'X', 0x70};
  screen.Present();
  const std::string one = capture.Take();
  EXPECT_NE(one.find("\x1b[5;10H"), std::string::npos) << one;
  EXPECT_NE(one.find("\x1b[0;30;47mX"), std::string::npos) << one;
  EXPECT_LT(one.size(), 40u) << one;

  // A field of a form: one run, one cursor move.
  Cell* cells = screen.Cells();
  for (int c = 7; c <= 71; ++c) cells[(6 - 1) * 80 + (c - 1)] = Cell{0xB0, 0x70};
  screen.SetCursor(7, 6);
  screen.Present();
  const std::string field = capture.Take();
  EXPECT_EQ(Count(field, "H"), 2) << "one move to the run, one to the cursor";
  EXPECT_EQ(Count(field, "\u2591"), 65);

  // Writing the cells that are already there sends nothing.
  for (int c = 7; c <= 71; ++c) screen.Cells()[(6 - 1) * 80 + (c - 1)] = Cell{0xB0, 0x70};
  screen.Present();
  EXPECT_EQ(capture.Take(), "");
}

// The characters a terminal shows after the given output, for ASCII text
// and the cursor moves the renderer sends (CUP, CHA, CUU, CUD); attributes
// and other sequences are passed over.
struct TerminalEmulator {
  std::vector<std::string> Rows = std::vector<std::string>(kRows, std::string(kColumns, ' '));
  int Column = 1, Row = 1;

  void Apply(const std::string& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (const std::size_t n = test::CsiLength(out, i)) {
        const std::string seq = out.substr(i, n);
        const std::vector<int> p = SgrParameters(seq.substr(0, n - 1) + "m");
        const char final = seq.back();
        const int first = p.empty() || p[0] == 0 ? 1 : p[0];
        if (final == 'H') {
          Row = seq.size() > 3 ? p[0] : 1;
          Column = seq.size() > 3 && p.size() > 1 ? p[1] : 1;
        } else if (final == 'G') {
          Column = first;
        } else if (final == 'A') {
          Row -= first;
        } else if (final == 'B') {
          Row += first;
        }
        i += n - 1;
      } else if (out[i] == '\r') {
        Column = 1;
      } else if (out[i] == '\n') {
        ++Row;
      } else if (static_cast<unsigned char>(out[i]) >= 0x20 && static_cast<unsigned char>(out[i]) < 0x7F) {
        if (Row >= 1 && Row <= kRows && Column >= 1 && Column <= kColumns) {
          Rows[static_cast<std::size_t>(Row - 1)][static_cast<std::size_t>(Column - 1)] = out[i];
        }
        if (Column < kColumns) ++Column;
      }
    }
  }
};

TEST(TerminalRender, ChangedCellsInTheFirstAndLastColumnAreSent) {
  struct EdgeCase {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // column, row
  };
  const EdgeCase cases[] = {
      {"column 1", {{1, 1}, {1, 12}, {1, 25}}},
      {"column 80", {{80, 1}, {80, 12}, {80, 25}}},
      {"both on one row", {{1, 7}, {80, 7}}},
      {"80 then 1 of the next row", {{80, 9}, {1, 10}}},
      {"a run to the edge", {{77, 14}, {78, 14}, {79, 14}, {80, 14}}},
      {"every row's both ends", {}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalCapture capture(Output::kTerminal);
    Screen& screen = capture.screen;
    TerminalEmulator terminal;
    std::vector<std::pair<int, int>> cells = c.cells;
    if (cells.empty()) {
      for (int row = 1; row <= kRows; ++row) cells.insert(cells.end(), {{1, row}, {80, row}});
    }
    char next = 'A';
    for (const auto& [column, row] : cells) {
      screen.Cells()[CellIndex(column, row)] = Cell{static_cast<std::uint8_t>(next), 0x1E};
      next = next == 'Z' ? 'A' : static_cast<char>(next + 1);
    }
    screen.Present();
    terminal.Apply(capture.Take());
    for (const auto& [column, row] : cells) {
      EXPECT_EQ(terminal.Rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)],
                static_cast<char>(screen.CellAt(column, row).Char))
          << "column " << column << ", row " << row;
    }
  }
}

TEST(TerminalRender, AFieldThatPutsTheCursorBackCostsNoMoveHome) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  screen.SetCursor(7, 6);
  screen.Present();
  capture.Take();
  // The field editor's end: the cursor back where it was found (1, 1);
  // the next field then draws itself and puts the cursor in it.
  screen.SetCursor(1, 1);
  for (int c = 28; c <= 32; ++c) screen.Cells()[CellIndex(c, 2)] = Cell{0xFA, 0x70};
  screen.SetCursor(28, 2);
  screen.Present();
  const std::string out = capture.Take();
  EXPECT_EQ(Count(out, "\x1b[1;1H"), 0) << out;
  EXPECT_EQ(Count(out, "H"), 2) << "to the field, then the cursor into it: " << out;
}

TEST(TerminalRender, CellsWrittenDirectlyGoOutBeforeLaterText) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  screen.Cells()[0] = Cell{'A', 0x07};
  screen.SetCursor(1, 2);
  screen.Teletype("B", 0x07);
  const std::string out = capture.Take();
  ASSERT_NE(out.find('A'), std::string::npos);
  EXPECT_LT(out.find('A'), out.find('B')) << out;
}

TEST(TerminalRender, AfterTheModelScrolledTheNextDirectWriteRedraws) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  for (int i = 0; i < 30; ++i) screen.Teletype("line " + std::to_string(i) + "\r\n", 0x07);
  capture.Take();
  // Cells handed out but left as they were: progress output keeps scrolling.
  screen.Cells();
  screen.Present();
  screen.Teletype("more\r\n", 0x07);
  const std::string untouched = capture.Take();
  EXPECT_EQ(untouched.find("\x1b[2J"), std::string::npos) << untouched;

  screen.Cells()[(25 - 1) * 80] = Cell{'#', 0x07};
  screen.Present();
  const std::string redraw = capture.Take();
  ASSERT_NE(redraw.find("\x1b[H\x1b[2J"), std::string::npos) << redraw;
  const std::string text = TextOf(redraw);
  EXPECT_NE(text.find("line 29"), std::string::npos);
  EXPECT_NE(text.find("#"), std::string::npos);
  EXPECT_EQ(text.find("line 4"), std::string::npos) << "scrolled off the model";
}

TEST(TerminalRender, WrapAtColumn80SendsALineEnd) {
  TerminalCapture capture(Output::kTerminal);
  Screen& screen = capture.screen;
  screen.Teletype(std::string(81, 'w'), 0x07);
  EXPECT_EQ(TextOf(capture.Take()), std::string(80, 'w') + "\r\nw");
}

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

TEST(PlainRender, LinesWithoutAnyEscape) {
  TerminalCapture capture(Output::kPlain, true, /*fake_terminal=*/false);
  Screen& screen = capture.screen;
  screen.Teletype("\xFE Posting [A.TXT] to [Evil\x1b[2JName]\r\n\r\n", 0x0F);
  screen.Clear(0x17);
  screen.SetCursor(10, 10);
  screen.Cells()[0] = Cell{'Z', 0x07};
  screen.Present();
  screen.Beep();
  screen.Teletype("bell\a back\b\r\n" + std::string(100, 'l') + "\r\n", 0x07);
  // A name's bytes are all glyphs, its controls too.
  screen.TeletypeGlyphs(std::string("[\a\b\t\r\n\0\xFE]", 9), 0x07);
  screen.Restore();
  const std::string out = capture.Take();
  EXPECT_EQ(out, "\u25A0 Posting [A.TXT] to [Evil\u2190[2JName]\n\nbell back\n" +
                     std::string(100, 'l') + "\n[\u2022\u25D8\u25CB\u266A\u25D9 \u25A0]");
}

TEST(NoRender, NothingLeavesTheProcess) {
  TerminalCapture capture(Output::kNone);
  Screen& screen = capture.screen;
  screen.Teletype("text\r\n\a", 0x07);
  screen.Clear(0x07);
  screen.Cells()[0] = Cell{'Z', 0x07};
  screen.Present();
  screen.Restore();
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(screen.CellAt(1, 1).Char, 'Z');
}

// A VT100: no colour, no cursor visibility or shape in its entry.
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
