// Captures what a screen of its own sends to the terminal, in a UTF-8
// locale, with the screen in the given output mode (an xterm's capabilities unless the
// test names others) and cleared in attribute 07h; fake_terminal says
// whether stdin and stdout count as a terminal.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"
#include "terminal/capabilities.h"
#include "terminal/screen.h"

namespace korvald::test {

inline std::string& Captured() {
  static std::string captured;
  return captured;
}

class TerminalCapture {
 public:
  explicit TerminalCapture(terminal::Output output, bool colour = true, bool fake_terminal = true)
      : TerminalCapture(output, terminal::XtermCapabilities(colour), fake_terminal) {}
  TerminalCapture(terminal::Output output, const terminal::Capabilities& caps,
                  bool fake_terminal = true) {
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::ResetTerminal();
    platform::Terminal().Output = [](std::string_view bytes) { Captured().append(bytes); };
    if (fake_terminal) {
      platform::Terminal().IsTerminal = [](int) { return true; };
    } else {
      platform::Terminal().IsTerminal = [](int) { return false; };
    }
    screen.SetOutput(output, caps);
    screen.Clear(0x07);
    screen.SetCursorShape(0x06, 0x07);
    screen.Present();
    Take();
  }
  ~TerminalCapture() {
    platform::FlushOutput();
    screen.SetOutput(terminal::Output::kNone, false);
    platform::ResetTerminal();
    Captured().clear();
  }
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;

  // The screen whose output is captured.
  terminal::Screen screen;

  // Everything sent since the last call (output is flushed first).
  std::string Take() {
    platform::FlushOutput();
    std::string out;
    out.swap(Captured());
    return out;
  }
};

// Occurrences of needle in text.
inline int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Length of the CSI sequence at out[at], or 0 when none starts there.
inline std::size_t CsiLength(const std::string& out, std::size_t at) {
  if (at + 1 >= out.size() || out[at] != '\x1b' || out[at + 1] != '[') return 0;
  std::size_t i = at + 2;
  while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x3F) ++i;
  if (i < out.size() && out[i] >= 0x40 && out[i] <= 0x7E) return i + 1 - at;
  return 0;
}

// The CSI sequences in terminal output, each from ESC to its final byte, and
// the output with them taken out.
inline std::vector<std::string> Sequences(const std::string& out) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (const std::size_t n = CsiLength(out, i)) {
      found.push_back(out.substr(i, n));
      i += n - 1;
    }
  }
  return found;
}

inline std::string TextOf(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (const std::size_t n = CsiLength(out, i)) {
      i += n - 1;
    } else {
      text += out[i];
    }
  }
  return text;
}

// The parameters of an SGR sequence ("\x1b[0;91;44m" gives 0, 91, 44).
inline std::vector<int> SgrParameters(const std::string& sequence) {
  std::vector<int> numbers;
  if (sequence.size() < 3 || sequence.back() != 'm') return numbers;
  int n = 0;
  for (std::size_t i = 2; i + 1 < sequence.size(); ++i) {
    if (sequence[i] == ';') {
      numbers.push_back(n);
      n = 0;
    } else {
      n = n * 10 + (sequence[i] - '0');
    }
  }
  numbers.push_back(n);
  return numbers;
}

}  // namespace korvald::test
