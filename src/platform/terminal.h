// The host terminal behind the PC console: whether there is one, its size,
// raw keyboard mode, buffered output and waiting for input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvald::platform {

bool StdoutIsTerminal();
bool StdinIsTerminal();
// Columns and rows of the terminal on stdout; false when unknown.
bool TerminalSize(int* columns, int* rows);
// The terminal type (TERM) and whether colour is wanted (NO_COLOR unset,
// and the terminal can show colour).
std::string TerminalType();
bool ColourWanted();

// Output to stdout is buffered here and sent in large writes.
void OutputBytes(std::string_view bytes);
void FlushOutput();
// Text in the locale's encoding for a UTF-8 string (identity in a UTF-8
// locale; transliterated otherwise).
std::string Utf8ToLocale(std::string_view utf8);

// Raw keyboard mode while it lives: no echo, no line editing; signals from
// the keyboard (Ctrl-C) stay on. The mode is also undone at every end.
class RawMode {
 public:
  RawMode();
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};
// Puts the terminal back as it was found, if raw mode is on (exit path).
void RestoreTerminalMode();

// Waits up to timeout_ms (-1 forever) for input on stdin and reads what is
// there. Returns the byte count, 0 on timeout, -1 when interrupted by a
// signal or at end of input.
long ReadInput(unsigned char* buffer, std::size_t capacity, int timeout_ms);

// Tests feed keyboard input and capture output through these. A hook left
// null means the real terminal. output receives each flushed run of bytes;
// is_terminal answers for fd 0 and 1 (StdinIsTerminal, StdoutIsTerminal);
// size answers TerminalSize.
struct TerminalHooks {
  long (*read_input)(unsigned char* buffer, std::size_t capacity, int timeout_ms) = nullptr;
  void (*output)(std::string_view bytes) = nullptr;
  bool (*is_terminal)(int fd) = nullptr;
  bool (*size)(int* columns, int* rows) = nullptr;
};
TerminalHooks& Terminal();
// Back to the real terminal: hooks cleared, buffered output dropped, mouse
// reporting taken as off.
void ResetTerminal();

}  // namespace korvald::platform

namespace korvald::platform {

// xterm mouse reporting (buttons and motion, SGR encoding 1006). It is
// switched off again by RestoreScreen at every end.
void SetMouseReporting(bool on);
bool MouseReporting();

}  // namespace korvald::platform
