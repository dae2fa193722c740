#include "console/console.h"

#include <string>

#include "console/exit.h"
#include "platform/process.h"
#include "terminal/screen.h"

namespace korvald::console {

std::uint8_t TextAttribute = 0x07;

void SetForeground(std::uint8_t colour) {
  // A colour of 16 or more is the low four bits with blink, the way the
  // runtime took colour + Blink.
  const std::uint8_t value = colour >= 16 ? static_cast<std::uint8_t>((colour & 0x0F) | 0x80) : colour;
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x70) | value);
}

void SetBackground(std::uint8_t colour) {
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x8F) | ((colour & 7) << 4));
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || column > terminal::kColumns) return;
  if (row < 1 || row > terminal::kRows) return;
  terminal::SetCursor(column, row);
}

void ClearScreen() { terminal::Clear(TextAttribute); }

void ClearToEndOfLine() { terminal::ClearToEndOfLine(TextAttribute); }

void Write(std::string_view text) {
  CheckBreak();
  terminal::Teletype(text, TextAttribute);
}

void WriteGlyphs(std::string_view text) {
  CheckBreak();
  terminal::TeletypeGlyphs(text, TextAttribute);
}

void WriteNumber(long value) { Write(std::to_string(value)); }

void WriteLn(std::string_view text) {
  CheckBreak();
  terminal::Teletype(text, TextAttribute);
  terminal::Teletype("\r\n", TextAttribute);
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
