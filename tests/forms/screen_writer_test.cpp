// The screen writer against the cells of video memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "forms/form_kit.h"
#include "forms/screen_writer.h"
#include "terminal/capabilities.h"
#include "terminal/screen.h"

namespace korvald::forms {
namespace {

class ScreenWriter : public ::testing::Test {
 protected:
  // The screen has no terminal behind it, and every cell starts blank in 0x07, so another
  // character or attribute can only come from what the test writes.
  void SetUp() override {
    screen.SetOutput(terminal::Output::kNone, true);
    screen.Clear(0x07);
  }

  // Rows first..last full of c (WriteAt itself takes 80 characters at most).
  void Fill(int first, int last, char c) {
    for (int row = first; row <= last; ++row) {
      WriteAt(kit, 1, static_cast<std::uint8_t>(row), 0x07, std::string(80, c));
    }
  }

  // The characters of a row from column first to last.
  std::string Row(int row, int first = 1, int last = 80) const {
    std::string text;
    for (int column = first; column <= last; ++column) {
      // The code page bytes are kept as they are, so that rows compare directly with literals such
      // as "\xDA".
      text += static_cast<char>(screen.CellAt(column, row).Char);
    }
    return text;
  }

  // The order of these members matters, as they are built from the top down: the console takes the
  // screen and the kit takes the console.
  terminal::Screen screen;
  console::Console console{screen};
  FormKit kit{console};
};

TEST_F(ScreenWriter, WriteAtStoresCharacterAndAttributeWithoutMovingTheCursor) {
  screen.SetCursor(5, 5);
  // Text runs on through memory cell by cell: from column 78, ABC fills 78 to 80 and DE lands in
  // columns 1 and 2 of row 4.
  WriteAt(kit, 78, 3, 0x1E, "ABCDE");  // runs on into the next row
  EXPECT_EQ(Row(3, 78, 80), "ABC");
  EXPECT_EQ(Row(4, 1, 3), "DE ");
  EXPECT_EQ(screen.CellAt(1, 4).Attr, 0x1E);
  EXPECT_EQ(screen.CellAt(3, 4).Attr, 0x07);
  EXPECT_EQ(screen.CursorColumn(), 5);
  EXPECT_EQ(screen.CursorRow(), 5);
}

TEST_F(ScreenWriter, WriteAtCutsAt80AndNeverWritesPastTheLastCell) {
  WriteAt(kit, 1, 2, 0x07, std::string(100, 'x'));
  EXPECT_EQ(Row(2), std::string(80, 'x'));
  EXPECT_EQ(screen.CellAt(1, 3).Char, ' ');
  // From the last row's column 79 on: two cells, the rest is beyond memory.
  WriteAt(kit, 79, 25, 0x4F, "12345");
  EXPECT_EQ(Row(25, 79, 80), "12");
  EXPECT_EQ(screen.CellAt(79, 25).Attr, 0x4F);
  // With 80 x 25 = 2000 cells, row 200 would start at cell 199 * 80 = 15920, so the whole text has
  // to be dropped.
  WriteAt(kit, 1, 200, 0x07, "far below");  // nothing to store, nothing broken
}

TEST_F(ScreenWriter, MakeAttrAndWriteColored) {
  // The attribute is the background times 16 plus the foreground: 1 * 16 + 14 = 30, or 0x1E. A
  // background of 16 gives 256, which is 0 in 8 bits.
  EXPECT_EQ(MakeAttr(14, 1), 0x1E);
  EXPECT_EQ(MakeAttr(15, 15), 0xFF);
  EXPECT_EQ(MakeAttr(0, 16), 0x00);  // computed in 8 bits
  WriteColored(kit, 4, 22, 11, 0, "Enter");
  EXPECT_EQ(Row(22, 4, 8), "Enter");
  EXPECT_EQ(screen.CellAt(4, 22).Attr, 0x0B);
}

TEST_F(ScreenWriter, WriteCenteredStartsAt40MinusHalfTheLength) {
  // The half is rounded down: 11 / 2 is 5, so 11 characters start at 35 just as 10 do, and the 16
  // of the framed title start at 40 - 8 = 32.
  const std::pair<std::string, int> cases[] = {
      {std::string(10, 'a'), 35},
      {std::string(11, 'b'), 35},
      {std::string(1, 'c'), 40},
      {"KORVALD v3.3", 34},
      {"\xB4 KORVALD v3.3 \xC3", 32},
  };
  for (const auto& [text, column] : cases) {
    screen.Clear(0x07);
    WriteCentered(kit, 1, 12, 0, text);
    EXPECT_EQ(screen.CellAt(column - 1, 1).Char, ' ') << text;
    EXPECT_EQ(Row(1, column, column + static_cast<int>(text.size()) - 1), text) << text;
  }
}

TEST_F(ScreenWriter, CharLineCounts) {
  EXPECT_EQ(CharLine(0, '-').View(), "");
  EXPECT_EQ(CharLine(3, '-').View(), "---");
  EXPECT_EQ(CharLine(80, '-').Length(), 80u);
  // Beyond 80 the count is not cut to 80 but falls to a single character.
  EXPECT_EQ(CharLine(81, '-').View(), "-");
  EXPECT_EQ(CharLine(255, '-').View(), "-");
}

TEST_F(ScreenWriter, FillBoxStopsAtColumn80AndNeedsRows) {
  screen.Clear(0x07);
  Fill(1, 3, '#');
  // Columns 75 to 90 are 16, of which six fit. Left uncut, the rest would run on into the next row
  // as WriteAt does, and row 3 would lose its first '#'.
  FillBox(kit, 75, 1, 90, 2, 15, 1);
  EXPECT_EQ(Row(1, 74, 80), "#      ");
  EXPECT_EQ(screen.CellAt(80, 2).Attr, 0x1F);
  EXPECT_EQ(Row(3, 1, 1), "#");  // nothing spilled into the next row
  FillBox(kit, 1, 3, 10, 2, 15, 1);   // y2 < y1: nothing
  EXPECT_EQ(Row(3, 1, 10), std::string(10, '#'));
}

struct FrameCase {
  std::uint8_t style;
  std::string corners_and_lines;  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
};

TEST_F(ScreenWriter, FrameStyles) {
  // Styles 0 to 4 have fixed sets, 3 and 4 mixing single and double lines. 42 is none of them and
  // is taken as the character itself, '*'.
  const FrameCase cases[] = {
      {0, "      "},
      {1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
      {2, "\xC9\xBB\xC8\xBC\xCD\xBA"},
      {3, "\xD6\xB7\xD3\xBD\xC4\xBA"},
      {4, "\xD5\xB8\xD4\xBE\xCD\xB3"},
      {42, "******"},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    screen.Clear(0x07);
    // The dots show that DrawFrame leaves the inside alone, where DrawBox clears it.
    Fill(2, 4, '.');
    DrawFrame(kit, 10, 2, 14, 4, 12, 0, c.style);
    const std::string& s = c.corners_and_lines;
    EXPECT_EQ(Row(2, 10, 14), std::string(1, s[0]) + std::string(3, s[4]) + s[1]);
    EXPECT_EQ(Row(3, 10, 14), std::string(1, s[5]) + "..." + s[5]);
    EXPECT_EQ(Row(4, 10, 14), std::string(1, s[2]) + std::string(3, s[4]) + s[3]);
    EXPECT_EQ(screen.CellAt(10, 2).Attr, 0x0C);
    EXPECT_EQ(screen.CellAt(14, 3).Attr, 0x0C);
  }
}

TEST_F(ScreenWriter, NarrowFrames) {
  // Two columns: the corners and no horizontal character.
  Fill(5, 7, '.');
  DrawFrame(kit, 10, 5, 11, 7, 7, 0, 1);
  EXPECT_EQ(Row(5, 9, 12), ".\xDA\xBF.");
  EXPECT_EQ(Row(6, 9, 12), ".\xB3\xB3.");
  EXPECT_EQ(Row(7, 9, 12), ".\xC0\xD9.");
  // Two rows: no side characters between top and bottom.
  screen.Clear(0x07);
  Fill(5, 7, '.');
  DrawFrame(kit, 10, 5, 13, 6, 7, 0, 2);
  EXPECT_EQ(Row(5, 10, 13), "\xC9\xCD\xCD\xBB");
  EXPECT_EQ(Row(6, 10, 13), "\xC8\xCD\xCD\xBC");
  EXPECT_EQ(Row(7, 10, 13), "....");
}

TEST_F(ScreenWriter, DrawBoxClearsTheInsideInTheFrameColours) {
  Fill(1, 3, 'x');
  // Columns 1 and 7 lie outside the box and keep their x, while the inside turns blank in the
  // frame's own attribute, 1 * 16 + 12 = 28, or 0x1C.
  DrawBox(kit, 2, 1, 6, 3, 12, 1, 1);
  EXPECT_EQ(Row(2, 1, 7), "x\xB3   \xB3x");
  EXPECT_EQ(screen.CellAt(3, 2).Attr, 0x1C);
}

TEST_F(ScreenWriter, CursorShapesFollowTheDisplay) {
  struct ShapeCase {
    bool colour;
    void (*set)(FormKit&);
    std::uint8_t start, end;
  };
  const ShapeCase cases[] = {
      {true, &InsertCursor, 4, 7},
      {true, &NormalCursor, 6, 7},
      {false, &InsertCursor, 8, 13},
      {false, &NormalCursor, 12, 13},
  };
  for (const ShapeCase& c : cases) {
    // The flag is set by hand in place of DetectDisplay, so both kinds of display are tested
    // whatever terminal the test runs on.
    kit.Screen.ColourDisplay = c.colour;
    c.set(kit);
    EXPECT_EQ(screen.CursorStart(), c.start);
    EXPECT_EQ(screen.CursorEnd(), c.end);
  }
}

TEST_F(ScreenWriter, GetCursorAndHiding) {
  screen.SetCursor(12, 7);
  // A shape of 0, 0 hides the cursor and is stored with bit 0x20 set. GetCursor strips that bit,
  // so the saved shape is 0, 0 again, which hides the cursor when it is given back.
  SetCursorShape(kit, 0, 0);
  EXPECT_EQ(screen.CursorStart(), 0x20);  // hidden
  const CursorState hidden = GetCursor(kit);
  EXPECT_EQ(hidden.Column, 12);
  EXPECT_EQ(hidden.Row, 7);
  EXPECT_EQ(hidden.Start, 0);  // the hiding bit is not part of the shape
  EXPECT_EQ(hidden.End, 0);
  SetCursorShape(kit, hidden.Start, hidden.End);  // giving it back keeps it hidden
  EXPECT_EQ(screen.CursorStart(), 0x20);
  SetCursorShape(kit, 6, 7);
  EXPECT_EQ(GetCursor(kit).Start, 6);
  EXPECT_EQ(GetCursor(kit).End, 7);
}

TEST_F(ScreenWriter, DisplayIsMonochromeWithoutColour) {
  // The values are copied, because the setenv calls below may invalidate the pointers getenv
  // returned. Whether NO_COLOR was there at all is remembered apart from its text, so that it can
  // be removed again at the end.
  const char* old_term = std::getenv("TERM");
  const std::string saved_term = old_term != nullptr ? old_term : "";
  const char* old_no_colour = std::getenv("NO_COLOR");
  const std::string saved_no_colour = old_no_colour != nullptr ? old_no_colour : "";
  struct Case {
    const char* term;
    const char* no_colour;
    bool colour;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, true},
      {"xterm-256color", "1", false},
      {"dumb", nullptr, false},
      {"vt220", nullptr, false},
  };
  for (const Case& c : cases) {
    ::setenv("TERM", c.term, 1);
    if (c.no_colour != nullptr) {
      ::setenv("NO_COLOR", c.no_colour, 1);
    } else {
      ::unsetenv("NO_COLOR");
    }
    screen.SetOutput(terminal::Output::kNone, terminal::LookUpCapabilities(c.term));
    DetectDisplay(kit);
    EXPECT_EQ(kit.Screen.ColourDisplay, c.colour) << c.term;
  }
  if (old_no_colour != nullptr) {
    ::setenv("NO_COLOR", saved_no_colour.c_str(), 1);
  } else {
    ::unsetenv("NO_COLOR");
  }
  ::setenv("TERM", saved_term.c_str(), 1);
  screen.SetOutput(terminal::Output::kNone, true);
}

}  // namespace
}  // namespace korvald::forms
