#include "console/console.h"

#include <string>

#include "console/exit.h"
#include "platform/process.h"
#include "terminal/screen.h"

namespace korvald::console {

void Console::SetForeground(std::uint8_t colour) {
  // A colour of 16 or more is the low four bits with blink, the way the
  // runtime took colour + Blink.
  const std::uint8_t value = colour >= 16 ? static_cast<std::uint8_t>((colour & 0x0F) | 0x80) : colour;
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x70) | value);
}

void Console::SetBackground(std::uint8_t colour) {
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x8F) | ((colour & 7) << 4));
}

void Console::MoveCursor(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || column > terminal::kColumns) return;
  if (row < 1 || row > terminal::kRows) return;
  Screen.SetCursor(column, row);
}

void Console::ClearScreen() { Screen.Clear(TextAttribute); }


void Console::Write(std::string_view text) {
  CheckBreak(*this);
  Screen.Teletype(text, TextAttribute);
}

void Console::WriteGlyphs(std::string_view text) {
  CheckBreak(*this);
  Screen.TeletypeGlyphs(text, TextAttribute);
}

void Console::WriteNumber(long value) { Write(std::to_string(value)); }

void Console::WriteLn(std::string_view text) {
  CheckBreak(*this);
  Screen.Teletype(text, TextAttribute);
  Screen.Teletype("\r\n", TextAttribute);
}

void ConsoleLayerInit() {
  // Kept whole: a host path may be longer than a DOS one, and a cut one
  // would not lead back.
  RegisterExitHandler([start = platform::CurrentDirectory()] { ConsoleExitStep(start); });
}

void ConsoleExitStep(const std::string& start_dir) {
  // The speaker is the terminal bell here: nothing is left sounding. A start
  // directory that has gone is the end's one failure: 3 when the directory
  // was removed, 15 when the file system under it is gone.
  CheckIo(platform::ChangeDirectory(start_dir));
}

}  // namespace korvald::console
