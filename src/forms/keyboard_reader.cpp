#include "forms/keyboard_reader.h"

#include <string>
#include <string_view>

#include "console/exit.h"
#include "platform/terminal.h"
#include "terminal/capabilities.h"
#include "terminal/key_decoder.h"
#include "terminal/locale_input.h"
#include "terminal/screen.h"

namespace korvald::forms {

KeyboardState Keyboard;

namespace {

namespace scan = terminal::scan;

// Extended keys land at 128 + their scan code, up to scan code 127; the
// scan codes above that (Alt-Tab, the Alt arrows, F11 and F12 with their
// modifiers) come out 6 higher, so that they fit a byte.
constexpr int kFold = 128;
constexpr int kHighFold = 6;
constexpr std::uint8_t kLastFolded = 255 - kFold;
struct ScanRange {
  std::uint8_t First, Last;
  int Shift;
};
// Which extended keys the form kit knows, and where they land.
constexpr ScanRange kScanRanges[] = {
    {scan::kShiftTab, scan::kShiftTab, kFold},
    {scan::kAltQ, scan::kAltP, kFold},
    {scan::kAltA, scan::kAltL, kFold},
    {scan::kAltZ, scan::kAltM, kFold},
    {scan::kF1, scan::kF10, kFold},
    {scan::kHome, scan::kPgUp, kFold},
    {scan::kLeft, scan::kLeft, kFold},
    {scan::kRight, scan::kRight, kFold},
    {scan::kEnd, kLastFolded, kFold},
    {kLastFolded + 1, scan::kAltF12, kHighFold},
};

constexpr terminal::PcKey kCtrlL{12, 0};
constexpr terminal::PcKey kCtrlC{3, 0};

// A terminal sends a paste, end marker included, in one burst: what comes
// this soon after the end marker was sent with it.
constexpr int kPasteTailMs = 15;
// A paste that stops short of its end marker for this long has lost it.
constexpr int kPasteLostMs = 500;

std::string pending;
int escape_delay_ms = 100;
bool bell_rung_in_paste = false;  // while the window is too small

// Waits up to timeout_ms for input and adds it to pending; false when
// nothing came in time. The screen is brought up to date first unless
// present is false.
bool WaitForInput(int timeout_ms, bool present = true) {
  for (;;) {
    unsigned char buffer[256];
    const platform::InputRead read = terminal::ReadKeyboard(buffer, sizeof buffer, timeout_ms, present);
    switch (read.Event) {
      case platform::InputEvent::kBytes:
        pending.append(reinterpret_cast<const char*>(buffer), read.Length);
        return true;
      case platform::InputEvent::kTimeout:
        return false;
      case platform::InputEvent::kInterrupted:
      case platform::InputEvent::kResized:
      case platform::InputEvent::kStop:
      case platform::InputEvent::kContinued:
        console::CheckBreak();
        continue;  // a signal that is not ours
      case platform::InputEvent::kEnd:
        console::CheckBreak();
        console::EndProgram(255);
    }
  }
}

// The next input, waiting up to timeout_ms (-1 forever) for it to begin;
// nullopt when nothing came in time.
std::optional<terminal::DecodedInput> NextInput(int timeout_ms = -1) {
  for (;;) {
    if (pending.empty()) {
      if (!WaitForInput(timeout_ms)) return std::nullopt;
      continue;
    }
    const auto mode = Keyboard.InPaste ? terminal::DecodeMode::kPaste : terminal::DecodeMode::kKeys;
    terminal::DecodedInput in = terminal::DecodeInput(pending, false, mode, Keyboard.LineDrawing);
    if (in.Kind == terminal::InputKind::kIncomplete) {
      if (WaitForInput(escape_delay_ms)) continue;
      in = terminal::DecodeInput(pending, true, mode, Keyboard.LineDrawing);
    }
    if (in.Length == 0) in.Length = 1;
    pending.erase(0, in.Length);
    return in;
  }
}

// An end marker inside the pasted text (tmux passes one through) would let
// the rest of the text act as keys; so what came in the same burst as the
// marker is still the paste. The paste is shown once it is over, so that
// a key pressed on seeing its end comes after the look for more.
bool PasteGoesOn() { return !pending.empty() || WaitForInput(kPasteTailMs, false); }

// Paste brackets and designations change how what follows is read; true
// when in was one of them.
bool TookReadingChange(const terminal::DecodedInput& in) {
  switch (in.Kind) {
    case terminal::InputKind::kPasteStart:
      Keyboard.InPaste = true;
      bell_rung_in_paste = false;
      return true;
    case terminal::InputKind::kPasteEnd:
      Keyboard.InPaste = PasteGoesOn();
      return true;
    case terminal::InputKind::kIgnored:
      if (in.Charset != terminal::Designation::kNone) {
        Keyboard.LineDrawing = in.Charset == terminal::Designation::kLineDrawing;
      }
      return true;
    default:
      return false;
  }
}

struct Origin {
  bool Known = false;
  int Column = 0, Row = 0;
};

std::optional<std::uint8_t> MouseCode(const terminal::MouseReport& report, Origin* origin) {
  Keyboard.PointerKnown = true;
  Keyboard.PointerColumn = report.Column;
  Keyboard.PointerRow = report.Row;
  if (!origin->Known) *origin = Origin{true, report.Column, report.Row};

  std::optional<std::uint8_t> code;
  const bool left = report.Button == terminal::MouseButton::kLeft;
  const bool right = report.Button == terminal::MouseButton::kRight;
  if (report.Action == terminal::MouseAction::kPress) {
    if (left) Keyboard.LeftDown = true;
    if (right) Keyboard.RightDown = true;
    // Both buttons held give no button code.
    if (left && !Keyboard.RightDown) code = key::kMouseLeftButton;
    if (right && !Keyboard.LeftDown) code = key::kMouseRightButton;
  } else if (report.Action == terminal::MouseAction::kRelease) {
    if (left || report.Button == terminal::MouseButton::kNone) Keyboard.LeftDown = false;
    if (right || report.Button == terminal::MouseButton::kNone) Keyboard.RightDown = false;
  }

  // A movement beyond the thresholds replaces a button code.
  const int down = report.Row - origin->Row;
  const int across = report.Column - origin->Column;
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

std::uint8_t Deliver(std::uint8_t code, bool extended, bool text) {
  Keyboard.LastKeyExtended = extended;
  Keyboard.LastKeyIsText = text;
  Keyboard.LastKeyPasted = Keyboard.InPaste;
  return code;
}

// Typed keys and characters ring the bell on a form nobody can see; a
// paste rings it once.
void RefuseWhileTooSmall(const terminal::DecodedInput& in) {
  if (in.Kind == terminal::InputKind::kMouse) return;
  if (Keyboard.InPaste && bell_rung_in_paste) return;
  bell_rung_in_paste = Keyboard.InPaste;
  terminal::Beep();
}

}  // namespace

std::optional<std::uint8_t> MapScanCode(std::uint8_t scan_code) {
  for (const ScanRange& range : kScanRanges) {
    if (scan_code >= range.First && scan_code <= range.Last) {
      return static_cast<std::uint8_t>(scan_code + range.Shift);
    }
  }
  return std::nullopt;
}

bool DetectMouse() {
  return terminal::Interactive() && terminal::CurrentCapabilities().Mouse;
}

void InitKeyboard() {
  Keyboard = KeyboardState{};
  const terminal::Capabilities& caps = terminal::CurrentCapabilities();
  terminal::SetKeyTable(caps.Keys, caps.Type);
  terminal::UseLocaleInput();
  escape_delay_ms = terminal::EscapeDelayMs();
  Keyboard.MousePresent = DetectMouse();
  if (Keyboard.MousePresent) {
    Keyboard.VerticalThreshold = 1;
    Keyboard.HorizontalThreshold = 1;
  }
}

std::uint8_t GetKey() {
  Origin origin{Keyboard.PointerKnown, Keyboard.PointerColumn, Keyboard.PointerRow};
  for (;;) {
    const terminal::DecodedInput in = *NextInput();
    if (TookReadingChange(in)) continue;
    if (in.Kind == terminal::InputKind::kKey && in.Key == kCtrlL) {
      terminal::Repaint();
      continue;
    }
    if (in.Kind == terminal::InputKind::kKey && in.Key == kCtrlC) {
      // The key the terminal no longer turns into a signal in the form:
      // it ends the run as the signal did.
      platform::RaiseInterrupt();
      console::CheckBreak();
      continue;
    }
    // Nothing is typed, let alone posted, on a form the user cannot see.
    if (terminal::WindowTooSmall()) {
      RefuseWhileTooSmall(in);
      continue;
    }
    switch (in.Kind) {
      case terminal::InputKind::kCharacter:
        return Deliver(in.Char, false, true);
      case terminal::InputKind::kKey:
        if (!in.Key.Extended()) return Deliver(in.Key.Ascii, false, false);
        if (const auto code = MapScanCode(in.Key.Scan)) return Deliver(*code, true, false);
        break;  // a key the form kit has no code for: read the next one
      case terminal::InputKind::kMouse:
        if (!Keyboard.MousePresent) break;
        if (const auto code = MouseCode(in.Mouse, &origin)) return Deliver(*code, true, false);
        break;
      case terminal::InputKind::kRefused:
      case terminal::InputKind::kUnknownKey:
        terminal::Beep();
        break;
      default:
        break;
    }
  }
}

bool DiscardRestOfPaste() {
  bool dropped = false;
  while (Keyboard.InPaste) {
    const std::optional<terminal::DecodedInput> in = NextInput(kPasteLostMs);
    if (!in.has_value()) {
      Keyboard.InPaste = false;
      break;
    }
    if (TookReadingChange(*in)) continue;
    dropped = true;
  }
  return dropped;
}

void ResetKeyboardForTest() {
  pending.clear();
  escape_delay_ms = terminal::EscapeDelayMs();
  bell_rung_in_paste = false;
  Keyboard.InPaste = false;
  Keyboard.LineDrawing = false;
  Keyboard.LastKeyPasted = false;
  Keyboard.PointerKnown = false;
  Keyboard.LeftDown = false;
  Keyboard.RightDown = false;
  Keyboard.LastKeyExtended = false;
  Keyboard.LastKeyIsText = false;
}

}  // namespace korvald::forms
