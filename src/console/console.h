// The console: text at the cursor in the current attribute, colours, cursor
// moves and clearing, on the one PC screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/counted_str.h"
#include "terminal/screen.h"

namespace korvald::console {

// The console of a run: text at the cursor of its screen in the current
// attribute. Made once at start-up, beside the run, and handed to whatever
// writes.
struct Console {
  explicit Console(terminal::Screen& screen) : Screen(screen) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  terminal::Screen& Screen;
  // Foreground in bits 0-3, background in bits 4-6, blink in bit 7.
  std::uint8_t TextAttribute = 0x07;

  void SetForeground(std::uint8_t colour);
  void SetBackground(std::uint8_t colour);
  void MoveCursor(std::uint8_t column, std::uint8_t row);
  void ClearScreen();

  // Console text, code page 437. A line end is CR LF. Each write first acts
  // on a pending Ctrl-C or termination.
  void Write(std::string_view text);
  template <std::size_t N>
  void Write(const CountedStr<N>& text) { Write(text.View()); }
  // Text that comes from files, the environment or the command line
  // (names, paths): every byte shows as its glyph, so a CR, LF, BS or bell
  // in it can neither split a line nor act on the terminal.
  void WriteGlyphs(std::string_view text);
  template <std::size_t N>
  void WriteGlyphs(const CountedStr<N>& text) { WriteGlyphs(text.View()); }
  void WriteNumber(long value);
  void WriteLn(std::string_view text = {});
};

// Start-up: registers ConsoleExitStep with the directory current now, as
// the host names it.
void ConsoleLayerInit();
// End step: speaker off, back to the start directory.
void ConsoleExitStep(const std::string& start_dir);

}  // namespace korvald::console
