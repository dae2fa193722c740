// The PC text screen as data: 80 x 25 cells of character and attribute, the
// cursor with its shape, and where the screen's output goes. The screen
// (screen.h) changes the model; the renderer (renderer.h) reads it.
#pragma once

#include <array>
#include <cstdint>

namespace korvald::terminal {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCells = kColumns * kRows;

// The smallest window the form is drawn in; a smaller one shows a notice.
inline constexpr int kLeastColumns = 80;
inline constexpr int kLeastRows = 24;

struct Cell {
  std::uint8_t Char = ' ';
  std::uint8_t Attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Video memory and the BIOS cursor.
struct ScreenModel {
  // Row-major: the cell of column c, row r (1-based) is at (r - 1) * 80 + c - 1.
  std::array<Cell, kCells> Cells;
  int Column = 1, Row = 1;
  std::uint8_t CursorStart = 0x06, CursorEnd = 0x07;
  bool ShapeSet = false;  // the program has chosen a shape of its own
  bool Touched = false;   // Cells() handed out since the terminal last caught up
};

inline constexpr int CellIndex(int column, int row) { return (row - 1) * kColumns + (column - 1); }

enum class Output {
  kTerminal,  // ANSI sequences and glyphs
  kPlain,     // console text only, as plain lines
  kNone,      // nothing leaves the process (tests)
};

}  // namespace korvald::terminal
