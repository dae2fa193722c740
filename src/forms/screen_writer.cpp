#include "forms/screen_writer.h"

#include <algorithm>
#include <array>

#include "platform/terminal.h"
#include "platform/video.h"

namespace korvald::forms {

ScreenState Screen;

namespace {

constexpr int kColumns = platform::video::kColumns;
constexpr int kCells = platform::video::kColumns * platform::video::kRows;

struct FrameStyle {
  std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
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
  std::uint8_t start, end;
};
struct CursorShapes {
  CursorShape insert, normal;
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
  Screen.ColourDisplay = platform::ColourWanted();
  Screen.VideoSegment = Screen.ColourDisplay ? 0xB800 : 0xB000;
  Screen.SnowProtection = false;
}

std::uint8_t MakeAttr(std::uint8_t fg, std::uint8_t bg) {
  return static_cast<std::uint8_t>(bg * 16 + fg);
}

void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attr, std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), kColumns));
  platform::video::Cell* cells = platform::video::Cells();
  int cell = (row - 1) * kColumns + (column - 1);
  for (char c : text) {
    // Video memory ends after the last row; nothing is stored beyond it.
    if (cell >= 0 && cell < kCells) {
      cells[cell].ch = static_cast<std::uint8_t>(c);
      cells[cell].attr = attr;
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
      CharLine(static_cast<std::uint8_t>(x2 - x1 - 1), static_cast<char>(s.horizontal));

  Put(x1, y1, attr, static_cast<char>(s.top_left));
  WriteAt(static_cast<std::uint8_t>(x1 + 1), y1, attr, line.View());
  Put(x2, y1, attr, static_cast<char>(s.top_right));
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    Put(x1, row, attr, static_cast<char>(s.vertical));
    Put(x2, row, attr, static_cast<char>(s.vertical));
  }
  Put(x1, y2, attr, static_cast<char>(s.bottom_left));
  WriteAt(static_cast<std::uint8_t>(x1 + 1), y2, attr, line.View());
  Put(x2, y2, attr, static_cast<char>(s.bottom_right));
}

void DrawBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
             std::uint8_t fg, std::uint8_t bg, std::uint8_t style) {
  DrawFrame(x1, y1, x2, y2, fg, bg, style);
  FillBox(static_cast<std::uint8_t>(x1 + 1), static_cast<std::uint8_t>(y1 + 1),
          static_cast<std::uint8_t>(x2 - 1), static_cast<std::uint8_t>(y2 - 1), fg, bg);
}

CursorState GetCursor() {
  CursorState cursor;
  cursor.column = static_cast<std::uint8_t>(platform::video::CursorColumn());
  cursor.row = static_cast<std::uint8_t>(platform::video::CursorRow());
  cursor.start = platform::video::CursorStart() & 0x0F;
  cursor.end = platform::video::CursorEnd() & 0x0F;
  return cursor;
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  if (start == 0 && end == 0) {
    platform::video::SetCursorShape(kHiddenStart, 0);
  } else {
    platform::video::SetCursorShape(start, end);
  }
}

void InsertCursor() { SetCursorShape(Shapes().insert.start, Shapes().insert.end); }
void NormalCursor() { SetCursorShape(Shapes().normal.start, Shapes().normal.end); }

}  // namespace korvald::forms
