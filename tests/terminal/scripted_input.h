// The terminal's input scripted for the keyboard reader and everything
// above it: one entry per read, each some bytes, a timeout, an interruption
// by a signal, a resize or the end of input. Keys are what a terminal sends
// for them, so the whole way from bytes to codes is the one a sysop uses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace korvald::test {

struct Read {
  platform::InputEvent Event = platform::InputEvent::kBytes;
  std::string Bytes;
  platform::BreakKind Signal = platform::BreakKind::kNone;  // raised by an interruption
};
inline Read Bytes(std::string bytes) { return Read{platform::InputEvent::kBytes, std::move(bytes)}; }
inline Read Timeout() { return Read{platform::InputEvent::kTimeout, {}}; }
inline Read Interrupted(platform::BreakKind signal = platform::BreakKind::kNone) {
  return Read{platform::InputEvent::kInterrupted, {}, signal};
}
inline Read Resized() { return Read{platform::InputEvent::kResized, {}}; }
inline Read End() { return Read{platform::InputEvent::kEnd, {}}; }

// What a terminal sends for the keys the form knows.
namespace keys {
inline const std::string kEnter = "\r";
inline const std::string kBackspace = "\x7f";
inline const std::string kF1 = "\x1bOP";
inline const std::string kF10 = "\x1b[21~";
inline const std::string kUp = "\x1b[A";
inline const std::string kDown = "\x1b[B";
inline const std::string kRight = "\x1b[C";
inline const std::string kLeft = "\x1b[D";
inline const std::string kHome = "\x1b[H";
inline const std::string kEnd = "\x1b[F";
inline const std::string kIns = "\x1b[2~";
inline const std::string kDel = "\x1b[3~";
inline const std::string kAltD = "\x1b" "d";
inline const std::string kShiftTab = "\x1b[Z";
inline const std::string kPasteStart = "\x1b[200~";
inline const std::string kPasteEnd = "\x1b[201~";
// The glyph of a CP437 code, as a terminal sends it when it is typed.
inline std::string Typed(std::uint8_t code) {
  std::string utf8;
  AppendUtf8(&utf8, Cp437Glyph(code));
  return utf8;
}
}  // namespace keys

// Esc alone: the ESC byte, then nothing within the wait.
inline std::vector<Read> EscKey() { return {Bytes("\x1b"), Timeout()}; }

struct Script {
  std::vector<Read> Reads;
  std::size_t Next = 0;
  std::vector<int> Timeouts;        // of every read
  std::function<void()> AtKeyWait;  // called at each read that waits for a key
  bool EndWhenDry = false;          // past the script: the end of input
};
inline Script& TheScript() {
  static Script script;
  return script;
}

inline platform::InputRead ScriptedRead(unsigned char* buffer, std::size_t capacity, int timeout_ms) {
  Script& script = TheScript();
  script.Timeouts.push_back(timeout_ms);
  if (timeout_ms < 0 && script.AtKeyWait) script.AtKeyWait();
  if (script.Next == script.Reads.size()) {
    if (timeout_ms >= 0) return {platform::InputEvent::kTimeout, 0};
    if (!script.EndWhenDry) ADD_FAILURE() << "the reader waited for more than the script holds";
    return {platform::InputEvent::kEnd, 0};
  }
  Read& read = script.Reads[script.Next];
  if (read.Event != platform::InputEvent::kBytes) {
    ++script.Next;
    if (read.Signal != platform::BreakKind::kNone) platform::RaiseBreakForTest(read.Signal);
    return {read.Event, 0};
  }
  const std::size_t n = std::min(capacity, read.Bytes.size());
  std::copy_n(read.Bytes.data(), n, buffer);
  read.Bytes.erase(0, n);
  if (read.Bytes.empty()) ++script.Next;
  return {platform::InputEvent::kBytes, n};
}

// Starts a script: the terminal's input comes from it from now on.
inline void UseScript(std::vector<Read> reads) {
  TheScript() = Script{};
  TheScript().Reads = std::move(reads);
  platform::Terminal().Input = &ScriptedRead;
}

}  // namespace korvald::test
