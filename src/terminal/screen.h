// The PC text screen: 80 x 25 cells of character and attribute, a cursor
// with a shape, and the teletype output the console writes through.
//
// The cells stand for video memory; the screen writer stores into them.
// What the terminal shows follows from them (renderer.h): Present() sends
// only the cells that changed. On a terminal, console text is also sent as
// it is written, so long output scrolls into the terminal's scrollback.
// Without a terminal the console's text goes out as plain lines and nothing
// else is sent.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/terminal.h"
#include "terminal/capabilities.h"

namespace korvald::terminal {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCells = kColumns * kRows;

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

enum class Output {
  kTerminal,  // ANSI sequences and glyphs
  kPlain,     // console text only, as plain lines
  kNone,      // nothing leaves the process (tests)
};

// Start-up: the capabilities of TERM; a terminal on stdout that addresses
// the cursor gets kTerminal, anything else plain lines.
void InitScreen();
// The output and the terminal it goes to (tests, and InitScreen).
void SetOutput(Output output, const Capabilities& capabilities);
// The same for an xterm, with colour or without (tests).
void SetOutput(Output output, bool colour);
Output CurrentOutput();
const Capabilities& CurrentCapabilities();
// Whether the terminal shows colour.
bool ColourDisplay();

Cell* Cells();
Cell CellAt(int column, int row);

// Teletype output at the cursor in the given attribute: 7 beeps, 8 moves
// left, 13 to column 1, 10 one row down; any other byte is stored and shown
// as its glyph. Past the last column the cursor wraps; below the last row
// the screen scrolls.
void Teletype(std::string_view cp437, std::uint8_t attr);
// The same, but every byte is a character: 7, 8, 10 and 13 show as their
// glyphs and do not act.
void TeletypeGlyphs(std::string_view cp437, std::uint8_t attr);
void Clear(std::uint8_t attr);                                 // cursor to 1,1
void ClearToEndOfLine(std::uint8_t attr);
void SetCursor(int column, int row);                           // 1-based
int CursorColumn();
int CursorRow();
void SetCursorShape(std::uint8_t start, std::uint8_t end);     // 0x20 bit hides
std::uint8_t CursorStart();
std::uint8_t CursorEnd();
// The bell, at once, where there is a terminal to ring.
void Beep();

// Brings the terminal up to date with the cells and the cursor.
void Present();
// Draws everything afresh from the cells (Ctrl-L, a resized window).
void Repaint();
// Default attributes, visible cursor, mouse and paste reports off (every end).
void RestoreScreen();

// The smallest window the form is drawn in; a smaller one shows a notice.
inline constexpr int kLeastColumns = 80;
inline constexpr int kLeastRows = 24;

// The form's time on the terminal, while it lives: raw keyboard mode,
// bracketed paste, the mouse where wanted, and a window that is followed
// through resizes. Undone at its end and at every end of the program.
class FullScreen {
 public:
  explicit FullScreen(bool mouse);
  ~FullScreen();
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

 private:
  platform::RawMode raw_;
};
// Reads the window's size again after a resize: the notice while it is
// smaller than the form, the form again once it fits.
void FollowWindowSize();
// True while the form is up in a window too small to show it.
bool WindowTooSmall();

// Whether keyboard and screen are a terminal (stdin and stdout both).
bool Interactive();
// Waits up to timeout_ms (-1 forever) for the keyboard and reads what came,
// the screen brought up to date before each wait. A resized window is
// followed on the way and the wait goes on, so the event is never kResized.
platform::InputRead ReadKeyboard(unsigned char* buffer, std::size_t capacity, int timeout_ms);

}  // namespace korvald::terminal
