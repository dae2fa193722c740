#include "forms/screen_writer.h"

#include <algorithm>
#include <array>

#include "terminal/screen.h"

namespace korvald::forms {

ScreenState Screen;

namespace {

constexpr int kColumns = terminal::kColumns;
constexpr int kCells = terminal::kColumns * terminal::kRows;

struct FrameStyle {
  std::uint8_t TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};
constexpr std::array<FrameStyle, 5> kFrameStyles = {{
    {32, 32, 32, 32, 32, 32},
    {218, 191, 192, 217, 196, 179},
    {201, 187, 200, 188, 205, 186},
    {214, 183, 211, 189, 196, 186},
    {213, 184, 212, 190, 205, 179},
}};

FrameStyle StyleFor(std::uint8_t style) {
  if (style < kFrameStyles.size()) return kFrameStyles[style];
  return FrameStyle{style, style, style, style, style, style};
}

struct CursorShape {
  std::uint8_t Start, End;
};
struct CursorShapes {
  CursorShape Insert, Normal;
};
constexpr CursorShapes kColourCursor = {{4, 7}, {6, 7}};
constexpr CursorShapes kMonoCursor = {{8, 13}, {12, 13}};

const CursorShapes& Shapes() { return Screen.ColourDisplay ? kColourCursor : kMonoCursor; }

// The BIOS hides the cursor when bit 5 of the start line is set.
constexpr std::uint8_t kHiddenStart = 0x20;

void Put(int column, int row, std::uint8_t attr, char c) {
  WriteAt(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), attr,
          std::string_view(&c, 1));
}

}  // namespace

void DetectDisplay() {
  Screen.ColourDisplay = terminal::ColourDisplay();
}

std::uint8_t MakeAttr(std::uint8_t fg, std::uint8_t bg) {
  return static_cast<std::uint8_t>(bg * 16 + fg);
}

void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attr, std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), kColumns));
  terminal::Cell* cells = terminal::Cells();
  int cell = (row - 1) * kColumns + (column - 1);
  for (char c : text) {
    // Video memory ends after the last row; nothing is stored beyond it.
    if (cell >= 0 && cell < kCells) {
      cells[cell].Char = static_cast<std::uint8_t>(c);
      cells[cell].Attr = attr;
    }
    ++cell;
  }
}

void WriteColored(std::uint8_t column, std::uint8_t row, std::uint8_t fg, std::uint8_t bg,
                  std::string_view text) {
  WriteAt(column, row, MakeAttr(fg, bg), text);
}

void WriteCentered(std::uint8_t row, std::uint8_t fg, std::uint8_t bg, std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), kColumns));
  const auto column = static_cast<std::uint8_t>(40 - static_cast<int>(text.size() / 2));
  WriteColored(column, row, fg, bg, text);
}

CountedStr<80> CharLine(std::uint8_t count, char c) {
  if (count > kColumns) count = 1;
  return CountedStr<80>(std::string(count, c));
}

void FillBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
             std::uint8_t fg, std::uint8_t bg) {
  const int last = std::min<int>(x2, kColumns);
  if (last < x1) return;
  const CountedStr<80> blanks(std::string(static_cast<std::size_t>(last - x1 + 1), ' '));
  for (int row = y1; row <= y2; ++row) {
    WriteColored(x1, static_cast<std::uint8_t>(row), fg, bg, blanks.View());
  }
}

void DrawFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t fg, std::uint8_t bg, std::uint8_t style) {
  const FrameStyle s = StyleFor(style);
  const std::uint8_t attr = MakeAttr(fg, bg);
  // The count is 8-bit, as the line's length always was.
  const CountedStr<80> line =
      CharLine(static_cast<std::uint8_t>(x2 - x1 - 1), static_cast<char>(s.Horizontal));

  Put(x1, y1, attr, static_cast<char>(s.TopLeft));
  WriteAt(static_cast<std::uint8_t>(x1 + 1), y1, attr, line.View());
  Put(x2, y1, attr, static_cast<char>(s.TopRight));
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    Put(x1, row, attr, static_cast<char>(s.Vertical));
    Put(x2, row, attr, static_cast<char>(s.Vertical));
  }
  Put(x1, y2, attr, static_cast<char>(s.BottomLeft));
  WriteAt(static_cast<std::uint8_t>(x1 + 1), y2, attr, line.View());
  Put(x2, y2, attr, static_cast<char>(s.BottomRight));
}

void DrawBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
             std::uint8_t fg, std::uint8_t bg, std::uint8_t style) {
  DrawFrame(x1, y1, x2, y2, fg, bg, style);
  FillBox(static_cast<std::uint8_t>(x1 + 1), static_cast<std::uint8_t>(y1 + 1),
          static_cast<std::uint8_t>(x2 - 1), static_cast<std::uint8_t>(y2 - 1), fg, bg);
}

CursorState GetCursor() {
  CursorState cursor;
  cursor.Column = static_cast<std::uint8_t>(terminal::CursorColumn());
  cursor.Row = static_cast<std::uint8_t>(terminal::CursorRow());
  cursor.Start = terminal::CursorStart() & 0x0F;
  cursor.End = terminal::CursorEnd() & 0x0F;
  return cursor;
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  if (start == 0 && end == 0) {
    terminal::SetCursorShape(kHiddenStart, 0);
  } else {
    terminal::SetCursorShape(start, end);
  }
}

void InsertCursor() { SetCursorShape(Shapes().Insert.Start, Shapes().Insert.End); }
void NormalCursor() { SetCursorShape(Shapes().Normal.Start, Shapes().Normal.End); }

}  // namespace korvald::forms
