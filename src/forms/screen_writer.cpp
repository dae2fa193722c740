#include "forms/screen_writer.h"

#include <algorithm>
#include <array>

#include "forms/form_kit.h"
#include "terminal/screen.h"

namespace korvald::forms {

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

const CursorShapes& Shapes(const FormKit& kit) {
  return kit.Screen.ColourDisplay ? kColourCursor : kMonoCursor;
}

// The BIOS hides the cursor when bit 5 of the start line is set.
constexpr std::uint8_t kHiddenStart = 0x20;

void Put(FormKit& kit, int column, int row, std::uint8_t attr, char c) {
  WriteAt(kit, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), attr,
          std::string_view(&c, 1));
}

}  // namespace

void DetectDisplay(FormKit& kit) {
  kit.Screen.ColourDisplay = kit.Console.Screen.ColourDisplay();
}

std::uint8_t MakeAttr(std::uint8_t fg, std::uint8_t bg) {
  return static_cast<std::uint8_t>(bg * 16 + fg);
}

void WriteAt(FormKit& kit, std::uint8_t column, std::uint8_t row, std::uint8_t attr, std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), kColumns));
  terminal::Cell* cells = kit.Console.Screen.Cells();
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

void WriteColored(FormKit& kit, std::uint8_t column, std::uint8_t row, std::uint8_t fg, std::uint8_t bg,
                  std::string_view text) {
  WriteAt(kit, column, row, MakeAttr(fg, bg), text);
}

void WriteCentered(FormKit& kit, std::uint8_t row, std::uint8_t fg, std::uint8_t bg, std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), kColumns));
  const auto column = static_cast<std::uint8_t>(40 - static_cast<int>(text.size() / 2));
  WriteColored(kit, column, row, fg, bg, text);
}

CountedStr<80> CharLine(std::uint8_t count, char c) {
  if (count > kColumns) count = 1;
  return CountedStr<80>(std::string(count, c));
}

void FillBox(FormKit& kit, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
             std::uint8_t fg, std::uint8_t bg) {
  const int last = std::min<int>(x2, kColumns);
  if (last < x1) return;
  const CountedStr<80> blanks(std::string(static_cast<std::size_t>(last - x1 + 1), ' '));
  for (int row = y1; row <= y2; ++row) {
    WriteColored(kit, x1, static_cast<std::uint8_t>(row), fg, bg, blanks.View());
  }
}

void DrawFrame(FormKit& kit, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t fg, std::uint8_t bg, std::uint8_t style) {
  const FrameStyle s = StyleFor(style);
  const std::uint8_t attr = MakeAttr(fg, bg);
  // The count is 8-bit, as the line's length always was.
  const CountedStr<80> line =
      CharLine(static_cast<std::uint8_t>(x2 - x1 - 1), static_cast<char>(s.Horizontal));

  Put(kit, x1, y1, attr, static_cast<char>(s.TopLeft));
  WriteAt(kit, static_cast<std::uint8_t>(x1 + 1), y1, attr, line.View());
  Put(kit, x2, y1, attr, static_cast<char>(s.TopRight));
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    Put(kit, x1, row, attr, static_cast<char>(s.Vertical));
    Put(kit, x2, row, attr, static_cast<char>(s.Vertical));
  }
  Put(kit, x1, y2, attr, static_cast<char>(s.BottomLeft));
  WriteAt(kit, static_cast<std::uint8_t>(x1 + 1), y2, attr, line.View());
  Put(kit, x2, y2, attr, static_cast<char>(s.BottomRight));
}

void DrawBox(FormKit& kit, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
             std::uint8_t fg, std::uint8_t bg, std::uint8_t style) {
  DrawFrame(kit, x1, y1, x2, y2, fg, bg, style);
  FillBox(kit, static_cast<std::uint8_t>(x1 + 1), static_cast<std::uint8_t>(y1 + 1),
          static_cast<std::uint8_t>(x2 - 1), static_cast<std::uint8_t>(y2 - 1), fg, bg);
}

CursorState GetCursor(const FormKit& kit) {
  const terminal::Screen& screen = kit.Console.Screen;
  CursorState cursor;
  cursor.Column = static_cast<std::uint8_t>(screen.CursorColumn());
  cursor.Row = static_cast<std::uint8_t>(screen.CursorRow());
  cursor.Start = screen.CursorStart() & 0x0F;
  cursor.End = screen.CursorEnd() & 0x0F;
  return cursor;
}

void SetCursorShape(FormKit& kit, std::uint8_t start, std::uint8_t end) {
  if (start == 0 && end == 0) {
    kit.Console.Screen.SetCursorShape(kHiddenStart, 0);
  } else {
    kit.Console.Screen.SetCursorShape(start, end);
  }
}

void InsertCursor(FormKit& kit) { SetCursorShape(kit, Shapes(kit).Insert.Start, Shapes(kit).Insert.End); }
void NormalCursor(FormKit& kit) { SetCursorShape(kit, Shapes(kit).Normal.Start, Shapes(kit).Normal.End); }

}  // namespace korvald::forms
