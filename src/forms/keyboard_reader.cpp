#include "forms/keyboard_reader.h"

#include <string>
#include <string_view>

#include "console/exit.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace korvald::forms {

KeyboardState Keyboard;

namespace {

// How long the rest of a sequence may take to follow its ESC: a terminal
// sends a sequence in one go, a person does not type that fast.
constexpr int kSequenceWaitMs = 50;

// A read that keeps failing at once, with no signal behind it, means the
// terminal is gone.
constexpr int kEndOfInputProbes = 3;

struct ScanRange {
  std::uint8_t first, last;
  int shift;
};
// Which extended keys the form kit knows, and where they land.
constexpr ScanRange kScanRanges[] = {
    {15, 15, 128},  {16, 25, 128},  {30, 38, 128}, {44, 50, 128}, {59, 68, 128},
    {71, 73, 128},  {75, 75, 128},  {77, 77, 128}, {79, 127, 128}, {128, 140, 6},
};

constexpr std::string_view kMouseTerminals[] = {"xterm", "screen", "tmux", "rxvt"};

std::string pending;
KeySource key_source = nullptr;

struct TerminalFacts {
  bool loaded = false;
  platform::TerminalKeyInfo info;
};
TerminalFacts terminal;

void LearnTerminal() {
  if (terminal.loaded) return;
  terminal.info = platform::LoadTerminalKeys(platform::TerminalType());
  terminal.loaded = true;
}

void Bell() {
  if (platform::StdoutIsTerminal()) platform::video::Beep();
}

// Reads what the terminal has within timeout_ms into pending. Returns false
// when nothing came.
bool ReadMore(int timeout_ms) {
  unsigned char buffer[256];
  long got = platform::ReadInput(buffer, sizeof buffer, timeout_ms);
  for (int probe = 0; got < 0; ++probe) {
    console::CheckBreak();
    if (probe == kEndOfInputProbes) console::EndProgram(255);
    got = platform::ReadInput(buffer, sizeof buffer, 0);
    if (got == 0) return false;  // only a signal that is not ours
  }
  if (got == 0) return false;
  pending.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
  return true;
}

platform::DecodedInput NextInput() {
  for (;;) {
    if (pending.empty()) {
      ReadMore(-1);
      continue;
    }
    platform::DecodedInput in = platform::DecodeInput(pending, false);
    if (in.kind == platform::InputKind::kIncomplete) {
      if (ReadMore(kSequenceWaitMs)) continue;
      in = platform::DecodeInput(pending, true);
    }
    if (in.length == 0) in.length = 1;
    pending.erase(0, in.length);
    return in;
  }
}

struct Origin {
  bool known = false;
  int column = 0, row = 0;
};

std::optional<std::uint8_t> MouseCode(const platform::MouseReport& report, Origin* origin) {
  Keyboard.PointerKnown = true;
  Keyboard.PointerColumn = report.column;
  Keyboard.PointerRow = report.row;
  if (!origin->known) *origin = Origin{true, report.column, report.row};

  std::optional<std::uint8_t> code;
  const bool left = report.button == platform::MouseButton::kLeft;
  const bool right = report.button == platform::MouseButton::kRight;
  if (report.action == platform::MouseAction::kPress) {
    if (left) Keyboard.LeftDown = true;
    if (right) Keyboard.RightDown = true;
    // Both buttons held give no button code.
    if (left && !Keyboard.RightDown) code = key::kMouseLeftButton;
    if (right && !Keyboard.LeftDown) code = key::kMouseRightButton;
  } else if (report.action == platform::MouseAction::kRelease) {
    if (left || report.button == platform::MouseButton::kNone) Keyboard.LeftDown = false;
    if (right || report.button == platform::MouseButton::kNone) Keyboard.RightDown = false;
  }

  // A movement beyond the thresholds replaces a button code.
  const int down = report.row - origin->row;
  const int across = report.column - origin->column;
  if (down > Keyboard.VerticalThreshold) {
    code = key::kMouseDown;
  } else if (-down > Keyboard.VerticalThreshold) {
    code = key::kMouseUp;
  } else if (across > Keyboard.HorizontalThreshold) {
    code = key::kMouseRight;
  } else if (-across > Keyboard.HorizontalThreshold) {
    code = key::kMouseLeft;
  }
  return code;
}

}  // namespace

std::optional<std::uint8_t> MapScanCode(std::uint8_t scan_code) {
  for (const ScanRange& range : kScanRanges) {
    if (scan_code >= range.first && scan_code <= range.last) {
      return static_cast<std::uint8_t>(scan_code + range.shift);
    }
  }
  return std::nullopt;
}

bool DetectMouse() {
  if (!platform::StdinIsTerminal() || !platform::StdoutIsTerminal()) return false;
  const std::string term = platform::TerminalType();
  for (std::string_view family : kMouseTerminals) {
    if (std::string_view(term).substr(0, family.size()) == family) return true;
  }
  LearnTerminal();
  return terminal.info.terminfo_mouse;
}

void InitKeyboard() {
  Keyboard = KeyboardState{};
  if (platform::StdinIsTerminal()) LearnTerminal();
  Keyboard.MousePresent = DetectMouse();
  if (Keyboard.MousePresent) {
    Keyboard.VerticalThreshold = 1;
    Keyboard.HorizontalThreshold = 1;
  }
}

void StartMouseReporting() {
  if (!Keyboard.MousePresent) return;
  if (!platform::StdinIsTerminal() || !platform::StdoutIsTerminal()) return;
  Keyboard.PointerKnown = false;
  platform::SetMouseReporting(true);
}

std::uint8_t GetKey() {
  if (key_source != nullptr) {
    std::uint8_t code = 0;
    bool extended = false;
    key_source(&code, &extended);
    Keyboard.LastKeyExtended = extended;
    return code;
  }

  platform::video::Present();
  platform::FlushOutput();
  Origin origin{Keyboard.PointerKnown, Keyboard.PointerColumn, Keyboard.PointerRow};
  for (;;) {
    const platform::DecodedInput in = NextInput();
    switch (in.kind) {
      case platform::InputKind::kKey:
        if (!in.key.Extended()) {
          Keyboard.LastKeyExtended = false;
          return in.key.ascii;
        }
        if (const auto code = MapScanCode(in.key.scan)) {
          Keyboard.LastKeyExtended = true;
          return *code;
        }
        break;  // a key the form kit has no code for: read the next one
      case platform::InputKind::kMouse:
        if (!Keyboard.MousePresent) break;
        if (const auto code = MouseCode(in.mouse, &origin)) {
          Keyboard.LastKeyExtended = true;
          return *code;
        }
        break;
      case platform::InputKind::kNoCp437:
        Bell();
        break;
      case platform::InputKind::kIgnored:
      case platform::InputKind::kIncomplete:
        break;
    }
  }
}

void SetKeySourceForTest(KeySource source) { key_source = source; }

void ResetKeyboardForTest() {
  pending.clear();
  terminal = TerminalFacts{};
  Keyboard.PointerKnown = false;
  Keyboard.LeftDown = false;
  Keyboard.RightDown = false;
  Keyboard.LastKeyExtended = false;
}

}  // namespace korvald::forms
