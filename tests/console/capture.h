// Captures what the program sends to the terminal, in a UTF-8 locale, with
// the screen in the given output mode and cleared in attribute 07h. TERM is
// xterm unless the test set "linux"; fake_terminal says whether stdout
// counts as a terminal.
#pragma once

#include <string>
#include <vector>

#include "platform/video.h"

namespace korvald::test {

class TerminalCapture {
 public:
  explicit TerminalCapture(platform::video::Output output, bool colour = true,
                           bool fake_terminal = true);
  ~TerminalCapture();
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;

  // Everything sent since the last call (output is flushed first).
  std::string Take();
};

// Occurrences of needle in text.
int Count(const std::string& text, const std::string& needle);

// The CSI sequences in terminal output, each from ESC to its final byte, and
// the output with them taken out.
std::vector<std::string> Sequences(const std::string& out);
std::string TextOf(const std::string& out);

}  // namespace korvald::test
