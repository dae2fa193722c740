// The PC text screen: 80 x 25 cells of character and attribute, a cursor
// with a shape, and the teletype output the console writes through.
//
// The cells stand for video memory; the screen writer stores into them.
// What the terminal shows follows from them: Present() sends only the cells
// that changed. On a terminal, console text is also sent as it is written,
// so long output scrolls into the terminal's scrollback. Without a terminal
// the console's text goes out as plain lines and nothing else is sent.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvald::platform::video {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class Output {
  kTerminal,  // ANSI/VT sequences and glyphs
  kPlain,     // console text only, as plain lines
  kNone,      // nothing leaves the process (tests)
};

// Chooses the output from stdout (terminal or not) and NO_COLOR.
void InitVideo();
void SetOutput(Output output, bool colour);
Output CurrentOutput();
bool ColourDisplay();

// Video memory, row-major: the cell of column c, row r (1-based) is
// Cells()[(r - 1) * 80 + (c - 1)].
Cell* Cells();
Cell CellAt(int column, int row);

// Teletype output at the cursor in the given attribute: 7 beeps, 8 moves
// left, 13 to column 1, 10 one row down; any other byte is stored and shown
// as its glyph. Past the last column the cursor wraps; below the last row
// the screen scrolls.
void Teletype(std::string_view cp437, std::uint8_t attr);
void Clear(std::uint8_t attr);                                 // cursor to 1,1
void ClearToEndOfLine(std::uint8_t attr);
void SetCursor(int column, int row);                           // 1-based
int CursorColumn();
int CursorRow();
void SetCursorShape(std::uint8_t start, std::uint8_t end);     // 0x20 bit hides
std::uint8_t CursorStart();
std::uint8_t CursorEnd();
void Beep();

// Brings the terminal up to date with the cells and the cursor.
void Present();
// Default attributes, visible cursor, mouse reporting off (every end).
void RestoreScreen();

}  // namespace korvald::platform::video
