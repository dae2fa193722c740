/*
 * Collects the bytes sent to the terminal in one process-wide string and takes them apart for the
 * tests. The constructor hooks the terminal's output, sets up a cleared screen and discards what
 * that sent; Take then flushes and empties the string. Captures alive at the same time would share
 * that string. Sequences and TextOf both rely on CsiLength, so together they account for every
 * byte.
 */
#include "console/capture.h"

#include <cstdlib>
#include <string_view>

#include "platform/terminal.h"

namespace korvald::test {
namespace {

std::string& Captured() {
  static std::string captured;
  return captured;
}

void Capture(std::string_view bytes) { Captured().append(bytes); }
bool AlwaysTerminal(int) { return true; }
bool NeverTerminal(int) { return false; }

}  // namespace

TerminalCapture::TerminalCapture(platform::video::Output output, bool colour, bool fake_terminal) {
  setenv("LC_ALL", "C.UTF-8", 1);
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::string(term) != "linux") setenv("TERM", "xterm-256color", 1);
  platform::ResetTerminal();
  // The hooks go in before SetOutput, so that whatever the mode change sends is collected too.
  platform::Terminal().output = &Capture;
  platform::Terminal().is_terminal = fake_terminal ? &AlwaysTerminal : &NeverTerminal;
  platform::video::SetOutput(output, colour);
  platform::video::Clear(0x07);
  platform::video::SetCursorShape(0x06, 0x07);
  platform::video::Present();
  // Drops the bytes of the setup; a test's first Take holds only its own output.
  Take();
}

TerminalCapture::~TerminalCapture() {
  // Flushed while the hook is still in place, so pending bytes end in the string.
  platform::FlushOutput();
  platform::video::SetOutput(platform::video::Output::kNone, false);
  platform::ResetTerminal();
  Captured().clear();
}

std::string TerminalCapture::Take() {
  platform::FlushOutput();
  std::string out;
  out.swap(Captured());
  return out;
}

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

namespace {

// Length of the CSI sequence at out[at], or 0 when none starts there.
std::size_t CsiLength(const std::string& out, std::size_t at) {
  if (at + 1 >= out.size() || out[at] != '\x1b' || out[at + 1] != '[') return 0;
  // For ESC [ 0 m at 0, i passes the '0', stops at the 'm' in 3 and the length is 4. A sequence
  // cut off before its final byte gives 0 and so counts as text.
  std::size_t i = at + 2;
  while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x3F) ++i;
  if (i < out.size() && out[i] >= 0x40 && out[i] <= 0x7E) return i + 1 - at;
  return 0;
}

}  // namespace

std::vector<std::string> Sequences(const std::string& out) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (const std::size_t n = CsiLength(out, i)) {
      found.push_back(out.substr(i, n));
      i += n - 1;
    }
  }
  return found;
}

std::string TextOf(const std::string& out) {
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

}  // namespace korvald::test
