// The console operations on the PC screen model: attributes, the teletype
// table, clearing and cursor moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/screen.h"

namespace korvald::console {
namespace {


class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.SetOutput(terminal::Output::kNone, false);
    console.ClearScreen();
  }

  std::string Row(int row) const {
    std::string text;
    for (int c = 1; c <= terminal::kColumns; ++c) text += static_cast<char>(screen.CellAt(c, row).Char);
    return text;
  }

  terminal::Screen screen;
  Console console{screen};
};

TEST_F(ConsoleTest, ForegroundAndBackgroundFollowTheAttributeRules) {
  struct Step {
    bool foreground;
    std::uint8_t colour;
    std::uint8_t expected;
  };
  // One run of steps, each from the attribute the one before left.
  const std::vector<Step> steps = {
      {true, 28, 0x8C},   // 16 or more: low bits with blink
      {false, 1, 0x9C},   // background keeps foreground and blink
      {true, 15, 0x1F},   // below 16: blink off, background stays
      {false, 9, 0x1F},   // only the low three bits of a background count
      {false, 8, 0x0F},   // 8 is black
      {true, 16, 0x80},   // black with blink
      {true, 255, 0x8F},  // white with blink
      {false, 7, 0xFF},
      {true, 0, 0x70},
  };
  for (const Step& step : steps) {
    if (step.foreground) {
      console.SetForeground(step.colour);
    } else {
      console.SetBackground(step.colour);
    }
    EXPECT_EQ(console.TextAttribute, step.expected)
        << (step.foreground ? "SetForeground(" : "SetBackground(") << int(step.colour) << ")";
  }
}

TEST_F(ConsoleTest, TeletypeCharacters) {
  struct Case {
    const char* what;
    int column, row;  // cursor before
    std::string text;
    int end_column, end_row;
  };
  const std::vector<Case> cases = {
      {"bell leaves the cursor", 5, 3, "\a", 5, 3},
      {"backspace moves left", 5, 3, "\b", 4, 3},
      {"backspace stops at column 1", 1, 3, "\b\b", 1, 3},
      {"carriage return to column 1", 40, 3, "\r", 1, 3},
      {"line feed keeps the column", 40, 3, "\n", 40, 3 + 1},
      {"a character moves right", 79, 3, "x", 80, 3},
      {"past column 80 to column 1 of the next row", 80, 3, "x", 1, 4},
      {"CR LF is a line end", 12, 7, "ab\r\n", 1, 8},
  };
  for (const Case& c : cases) {
    console.ClearScreen();
    console.MoveCursor(static_cast<std::uint8_t>(c.column), static_cast<std::uint8_t>(c.row));
    console.Write(c.text);
    EXPECT_EQ(screen.CursorColumn(), c.end_column) << c.what;
    EXPECT_EQ(screen.CursorRow(), c.end_row) << c.what;
  }

  // Controls store nothing; backspace does not erase.
  console.ClearScreen();
  console.Write("ab\b\a\r");
  EXPECT_EQ(Row(1).substr(0, 3), "ab ");
  // Every other byte is stored as it is, data bytes 0, 27 and 255 included.
  console.ClearScreen();
  console.Write(std::string("\x1b\x01\xFF", 3) + std::string(1, '\0'));
  EXPECT_EQ(screen.CellAt(1, 1).Char, 27);
  EXPECT_EQ(screen.CellAt(2, 1).Char, 1);
  EXPECT_EQ(screen.CellAt(3, 1).Char, 255);
  EXPECT_EQ(screen.CellAt(4, 1).Char, 0);
  EXPECT_EQ(screen.CursorColumn(), 5);
}

TEST_F(ConsoleTest, WritingBelowTheLastRowScrollsWithTheNewRowInTheAttribute) {
  for (int row = 1; row <= 25; ++row) {
    console.MoveCursor(1, static_cast<std::uint8_t>(row));
    console.Write("row " + std::to_string(row));
  }
  console.SetBackground(4);
  console.MoveCursor(10, 25);
  console.Write("\n");
  EXPECT_EQ(screen.CursorColumn(), 10);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(Row(1).substr(0, 6), "row 2 ");
  EXPECT_EQ(Row(24).substr(0, 6), "row 25");
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen.CellAt(c, 25), (terminal::Cell{' ', 0x47})) << c;

  // A wrap at the last cell of the screen scrolls as well.
  console.SetBackground(0);
  console.MoveCursor(80, 25);
  console.Write("z");
  EXPECT_EQ(screen.CellAt(80, 24).Char, 'z');
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST_F(ConsoleTest, TextTakesTheCurrentAttribute) {
  console.SetForeground(12);
  console.Write("\xFE ");
  console.SetForeground(15);
  console.WriteNumber(-42);
  console.WriteLn("!");
  EXPECT_EQ(screen.CellAt(1, 1), (terminal::Cell{0xFE, 0x0C}));
  EXPECT_EQ(screen.CellAt(2, 1), (terminal::Cell{' ', 0x0C}));
  EXPECT_EQ(Row(1).substr(0, 6), "\xFE -42!");
  EXPECT_EQ(screen.CellAt(5, 1).Attr, 0x0F);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 2);
}

TEST_F(ConsoleTest, ClearScreenFillsInTheAttributeAndHomesTheCursor) {
  console.Write("text");
  console.MoveCursor(30, 12);
  console.SetBackground(1);
  console.ClearScreen();
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.CellAt(column, row), (terminal::Cell{' ', 0x17})) << column << "," << row;
    }
  }
}

TEST_F(ConsoleTest, MoveCursorOutsideTheScreenDoesNothing) {
  console.MoveCursor(7, 9);
  const std::vector<std::pair<int, int>> outside = {{81, 1}, {1, 0}, {0, 1}, {1, 26}, {255, 255}};
  for (auto [column, row] : outside) {
    console.MoveCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
    EXPECT_EQ(screen.CursorColumn(), 7) << column << "," << row;
    EXPECT_EQ(screen.CursorRow(), 9) << column << "," << row;
  }
  console.MoveCursor(80, 25);
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST_F(ConsoleTest, TwoConsolesKeepTheirOwnScreenAndAttribute) {
  terminal::Screen other_screen;
  other_screen.SetOutput(terminal::Output::kNone, false);
  Console other(other_screen);
  console.SetForeground(14);
  console.MoveCursor(5, 3);
  console.Write("mine");
  other.SetBackground(1);
  other.Write("theirs");

  EXPECT_EQ(Row(3).substr(4, 4), "mine");
  EXPECT_EQ(Row(1).find("theirs"), std::string::npos);
  EXPECT_EQ(console.TextAttribute, 0x0E);
  EXPECT_EQ(other.TextAttribute, 0x17);
  EXPECT_EQ(other_screen.CellAt(1, 1).Char, 't');
  EXPECT_EQ(other_screen.CellAt(1, 1).Attr, 0x17);
  EXPECT_EQ(other_screen.CellAt(5, 3).Char, ' ');
  EXPECT_EQ(other_screen.CursorColumn(), 7);
  EXPECT_EQ(screen.CursorColumn(), 9);
}

}  // namespace
}  // namespace korvald::console
