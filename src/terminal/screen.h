// The PC text screen: 80 x 25 cells of character and attribute, a cursor
// with a shape, and the teletype output the console writes through.
//
// The cells stand for video memory; the screen writer stores into them.
// What the terminal shows follows from them (renderer.h): Present() sends
// only the cells that changed. On a terminal, console text is also sent as
// it is written, so long output scrolls into the terminal's scrollback.
// Without a terminal the console's text goes out as plain lines, straight
// from the teletype output to the output, and nothing else is sent; the
// cells and the cursor then follow only what the screen writer and the
// cursor moves do.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/terminal.h"
#include "terminal/capabilities.h"
#include "terminal/renderer.h"
#include "terminal/screen_model.h"

namespace korvald::terminal {

// The one PC screen of a run and what its terminal has been sent of it.
// Made once at start-up and handed to the console and the form kit; every
// write of the program goes through it.
class Screen {
 public:
  Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Start-up: the capabilities of TERM; a terminal on stdout that addresses
  // the cursor gets kTerminal, anything else plain lines.
  void Init();
  // The output and the terminal it goes to (tests, and Init).
  void SetOutput(Output output, const Capabilities& capabilities);
  // The same for an xterm, with colour or without (tests).
  void SetOutput(Output output, bool colour);
  Output CurrentOutput() const;
  const Capabilities& CurrentCapabilities() const;
  // Whether the terminal shows colour.
  bool ColourDisplay() const;

  Cell* Cells();
  Cell CellAt(int column, int row) const;

  // Teletype output at the cursor in the given attribute: 7 beeps, 8 moves
  // left, 13 to column 1, 10 one row down; any other byte is stored and
  // shown as its glyph. Past the last column the cursor wraps; below the
  // last row the screen scrolls.
  void Teletype(std::string_view cp437, std::uint8_t attr);
  // The same, but every byte is a character: 7, 8, 10 and 13 show as their
  // glyphs and do not act.
  void TeletypeGlyphs(std::string_view cp437, std::uint8_t attr);
  void Clear(std::uint8_t attr);                              // cursor to 1,1
  void SetCursor(int column, int row);                        // 1-based
  int CursorColumn() const;
  int CursorRow() const;
  void SetCursorShape(std::uint8_t start, std::uint8_t end);  // 0x20 bit hides
  std::uint8_t CursorStart() const;
  std::uint8_t CursorEnd() const;
  // The bell, at once, where there is a terminal to ring.
  void Beep();

  // Brings the terminal up to date with the cells and the cursor.
  void Present();
  // Draws everything afresh from the cells (Ctrl-L, a resized window).
  void Repaint();
  // Default attributes, visible cursor, mouse and paste reports off (every end).
  void Restore();

  // Reads the window's size again after a resize: the notice while it is
  // smaller than the form, the form again once it fits.
  void FollowWindowSize();
  // Around a stop of the program: the terminal given back as at the end,
  // and taken again afterwards (raw mode, the form's modes, everything
  // drawn afresh), once the program is in the foreground; not taken when a
  // break came while it waited for that.
  void Suspend();
  void Resume();
  // True while the form is up in a window too small to show it.
  bool WindowTooSmall() const;

  // Waits up to timeout_ms (-1 forever) for the keyboard and reads what
  // came, the screen brought up to date before each wait. A resized window
  // is followed on the way and the wait goes on. A stop is taken (Suspend,
  // stop, Resume), and so is a continuation after a stop the program did
  // not take: both come back as kContinued, after the terminal was taken
  // again, since whatever was under way at the keyboard went elsewhere
  // meanwhile. The event is never kResized or kStop.
  // present false: the screen is left as it is before the wait (the short
  // look for more of a paste, whose end is not shown before it is sure).
  // hold_stops: a stop asked for now is held (TakeHeldStop), since a paste
  // is arriving whose rest would otherwise reach the shell.
  platform::InputRead ReadKeyboard(unsigned char* buffer, std::size_t capacity, int timeout_ms,
                                   bool present = true, bool hold_stops = false);
  // Takes a stop that was held, if any: true when the program was stopped
  // and is going on again. Dropped without a stop when a break is pending.
  bool TakeHeldStop();

 private:
  friend class FullScreen;

  void TeletypeByte(std::uint8_t b, std::uint8_t attr, bool literal);
  void LineFeed(std::uint8_t attr, bool wrap);
  void ScrollUp(std::uint8_t attr);

  ScreenModel model_;
  renderer::RendererState renderer_;
  bool stop_held_ = false;
};

// The form's time on the terminal, while it lives: raw keyboard mode,
// bracketed paste, the mouse where wanted, and a window that is followed
// through resizes. Undone at its end and at every end of the program.
class FullScreen {
 public:
  FullScreen(Screen& screen, bool mouse);
  ~FullScreen();
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

 private:
  Screen& screen_;
  platform::RawMode raw_;
};

// Whether keyboard and screen are a terminal (stdin and stdout both).
bool Interactive();

}  // namespace korvald::terminal
