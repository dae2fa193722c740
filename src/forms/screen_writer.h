// The screen writer: text, frames, boxes and centred titles stored straight
// into the 80 x 25 cells of video memory, and the hardware cursor's position
// and shape for the field editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/counted_str.h"

namespace korvald::forms {

// A terminal has no video segment to choose and never shows snow; what is
// left of the display detection is whether it shows colour, which picks
// the cursor shapes.
struct ScreenState {
  bool ColourDisplay = true;
};

struct FormKit;

// Colour display on a colour terminal; monochrome where the terminal shows
// no colour or NO_COLOR is set.
void DetectDisplay(FormKit& kit);

std::uint8_t MakeAttr(std::uint8_t fg, std::uint8_t bg);

// Stores the text, cut to 80 characters, in consecutive cells from (column,
// row) on; past column 80 it goes on in the next row. The cursor stays.
void WriteAt(FormKit& kit, std::uint8_t column, std::uint8_t row, std::uint8_t attr, std::string_view text);
void WriteColored(FormKit& kit, std::uint8_t column, std::uint8_t row, std::uint8_t fg, std::uint8_t bg,
                  std::string_view text);
// From column 40 - (length div 2).
void WriteCentered(FormKit& kit, std::uint8_t row, std::uint8_t fg, std::uint8_t bg, std::string_view text);

// count copies of c; 0 gives an empty text, a count above 80 a single c.
CountedStr<80> CharLine(std::uint8_t count, char c);

void FillBox(FormKit& kit, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
             std::uint8_t fg, std::uint8_t bg);
// Styles: 0 blanks, 1 single, 2 double, 3 double sides, 4 double top and
// bottom; any other value draws every part with that character.
void DrawFrame(FormKit& kit, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t fg, std::uint8_t bg, std::uint8_t style);
void DrawBox(FormKit& kit, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
             std::uint8_t fg, std::uint8_t bg, std::uint8_t style);

struct CursorState {
  std::uint8_t Column = 1, Row = 1;
  std::uint8_t Start = 0, End = 0;  // scan lines, 0..15
};
CursorState GetCursor(const FormKit& kit);
// (0, 0) hides the cursor.
void SetCursorShape(FormKit& kit, std::uint8_t start, std::uint8_t end);
void InsertCursor(FormKit& kit);  // block
void NormalCursor(FormKit& kit);  // underline

}  // namespace korvald::forms
