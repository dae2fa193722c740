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
using test::SgrParameters;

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

}  // namespace
}  // namespace korvald::terminal
