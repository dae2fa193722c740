#include "forms/keyboard_reader.h"

#include <string>
#include <string_view>

#include "console/exit.h"
#include "forms/form_kit.h"
#include "platform/terminal.h"
#include "terminal/capabilities.h"
#include "terminal/key_decoder.h"
#include "terminal/locale_input.h"
#include "terminal/screen.h"

namespace korvald::forms {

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

// Waits up to timeout_ms for input and adds it to pending; false when
// nothing came in time. The screen is brought up to date first unless
// present is false.
bool WaitForInput(FormKit& kit, int timeout_ms, bool present = true) {
  for (;;) {
    unsigned char buffer[256];
    const platform::InputRead read =
        kit.Console.Screen.ReadKeyboard(buffer, sizeof buffer, timeout_ms, present);
    switch (read.Event) {
      case platform::InputEvent::kBytes:
        kit.Input.Pending.append(reinterpret_cast<const char*>(buffer), read.Length);
        return true;
      case platform::InputEvent::kTimeout:
        return false;
      case platform::InputEvent::kInterrupted:
      case platform::InputEvent::kResized:
      case platform::InputEvent::kStop:
      case platform::InputEvent::kContinued:
        console::CheckBreak(kit.Console);
        continue;  // a signal that is not ours
      case platform::InputEvent::kEnd:
        console::CheckBreak(kit.Console);
        console::EndProgram(255);
    }
  }
}

// The next input, waiting up to timeout_ms (-1 forever) for it to begin;
// nullopt when nothing came in time.
std::optional<terminal::DecodedInput> NextInput(FormKit& kit, int timeout_ms = -1) {
  for (;;) {
    std::string& pending = kit.Input.Pending;
    if (pending.empty()) {
      if (!WaitForInput(kit, timeout_ms)) return std::nullopt;
      continue;
    }
    const auto mode = kit.Keyboard.InPaste ? terminal::DecodeMode::kPaste : terminal::DecodeMode::kKeys;
    const terminal::KeyDecoder& decoder = kit.Input.Decoder;
    terminal::DecodedInput in = terminal::DecodeInput(decoder, pending, false, mode, kit.Keyboard.LineDrawing);
    if (in.Kind == terminal::InputKind::kIncomplete) {
      if (WaitForInput(kit, kit.Input.EscapeDelayMs)) continue;
      in = terminal::DecodeInput(decoder, pending, true, mode, kit.Keyboard.LineDrawing);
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
bool PasteGoesOn(FormKit& kit) {
  return !kit.Input.Pending.empty() || WaitForInput(kit, kPasteTailMs, false);
}

// Paste brackets and designations change how what follows is read; true
// when in was one of them.
bool TookReadingChange(FormKit& kit, const terminal::DecodedInput& in) {
  switch (in.Kind) {
    case terminal::InputKind::kPasteStart:
      kit.Keyboard.InPaste = true;
      kit.Input.BellRungInPaste = false;
      return true;
    case terminal::InputKind::kPasteEnd:
      kit.Keyboard.InPaste = PasteGoesOn(kit);
      return true;
    case terminal::InputKind::kIgnored:
      if (in.Charset != terminal::Designation::kNone) {
        kit.Keyboard.LineDrawing = in.Charset == terminal::Designation::kLineDrawing;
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

std::optional<std::uint8_t> MouseCode(KeyboardState& keyboard, const terminal::MouseReport& report,
                                      Origin* origin) {
  keyboard.PointerKnown = true;
  keyboard.PointerColumn = report.Column;
  keyboard.PointerRow = report.Row;
  if (!origin->Known) *origin = Origin{true, report.Column, report.Row};

  std::optional<std::uint8_t> code;
  const bool left = report.Button == terminal::MouseButton::kLeft;
  const bool right = report.Button == terminal::MouseButton::kRight;
  if (report.Action == terminal::MouseAction::kPress) {
    if (left) keyboard.LeftDown = true;
    if (right) keyboard.RightDown = true;
    // Both buttons held give no button code.
    if (left && !keyboard.RightDown) code = key::kMouseLeftButton;
    if (right && !keyboard.LeftDown) code = key::kMouseRightButton;
  } else if (report.Action == terminal::MouseAction::kRelease) {
    if (left || report.Button == terminal::MouseButton::kNone) keyboard.LeftDown = false;
    if (right || report.Button == terminal::MouseButton::kNone) keyboard.RightDown = false;
  }

  // A movement beyond the thresholds replaces a button code.
  const int down = report.Row - origin->Row;
  const int across = report.Column - origin->Column;
  if (down > keyboard.VerticalThreshold) {
    code = key::kMouseDown;
  } else if (-down > keyboard.VerticalThreshold) {
    code = key::kMouseUp;
  } else if (across > keyboard.HorizontalThreshold) {
    code = key::kMouseRight;
  } else if (-across > keyboard.HorizontalThreshold) {
    code = key::kMouseLeft;
  }
  return code;
}

std::uint8_t Deliver(KeyboardState& keyboard, std::uint8_t code, bool extended, bool text) {
  keyboard.LastKeyExtended = extended;
  keyboard.LastKeyIsText = text;
  keyboard.LastKeyPasted = keyboard.InPaste;
  return code;
}

// Typed keys and characters ring the bell on a form nobody can see; a
// paste rings it once.
void RefuseWhileTooSmall(FormKit& kit, const terminal::DecodedInput& in) {
  if (in.Kind == terminal::InputKind::kMouse) return;
  if (kit.Keyboard.InPaste && kit.Input.BellRungInPaste) return;
  kit.Input.BellRungInPaste = kit.Keyboard.InPaste;
  kit.Console.Screen.Beep();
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

bool DetectMouse(const FormKit& kit) {
  return terminal::Interactive() && kit.Console.Screen.CurrentCapabilities().Mouse;
}

void InitKeyboard(FormKit& kit) {
  KeyboardState& keyboard = kit.Keyboard;
  keyboard = KeyboardState{};
  const terminal::Capabilities& caps = kit.Console.Screen.CurrentCapabilities();
  terminal::SetKeyTable(kit.Input.Decoder, caps.Keys, caps.Type);
  terminal::UseLocaleInput(kit.Input.Decoder);
  kit.Input.EscapeDelayMs = terminal::EscapeDelayMs();
  keyboard.MousePresent = DetectMouse(kit);
  if (keyboard.MousePresent) {
    keyboard.VerticalThreshold = 1;
    keyboard.HorizontalThreshold = 1;
  }
}

std::uint8_t GetKey(FormKit& kit) {
  KeyboardState& keyboard = kit.Keyboard;
  Origin origin{keyboard.PointerKnown, keyboard.PointerColumn, keyboard.PointerRow};
  for (;;) {
    const terminal::DecodedInput in = *NextInput(kit);
    if (TookReadingChange(kit, in)) continue;
    if (in.Kind == terminal::InputKind::kKey && in.Key == kCtrlL) {
      kit.Console.Screen.Repaint();
      continue;
    }
    if (in.Kind == terminal::InputKind::kKey && in.Key == kCtrlC) {
      // The key the terminal no longer turns into a signal in the form:
      // it ends the run as the signal did.
      platform::RaiseInterrupt();
      console::CheckBreak(kit.Console);
      continue;
    }
    // Nothing is typed, let alone posted, on a form the user cannot see.
    if (kit.Console.Screen.WindowTooSmall()) {
      RefuseWhileTooSmall(kit, in);
      continue;
    }
    switch (in.Kind) {
      case terminal::InputKind::kCharacter:
        return Deliver(keyboard, in.Char, false, true);
      case terminal::InputKind::kKey:
        if (!in.Key.Extended()) return Deliver(keyboard, in.Key.Ascii, false, false);
        if (const auto code = MapScanCode(in.Key.Scan)) return Deliver(keyboard, *code, true, false);
        break;  // a key the form kit has no code for: read the next one
      case terminal::InputKind::kMouse:
        if (!keyboard.MousePresent) break;
        if (const auto code = MouseCode(keyboard, in.Mouse, &origin)) return Deliver(keyboard, *code, true, false);
        break;
      case terminal::InputKind::kRefused:
      case terminal::InputKind::kUnknownKey:
        kit.Console.Screen.Beep();
        break;
      default:
        break;
    }
  }
}

bool DiscardRestOfPaste(FormKit& kit) {
  bool dropped = false;
  while (kit.Keyboard.InPaste) {
    const std::optional<terminal::DecodedInput> in = NextInput(kit, kPasteLostMs);
    if (!in.has_value()) {
      kit.Keyboard.InPaste = false;
      break;
    }
    if (TookReadingChange(kit, *in)) continue;
    dropped = true;
  }
  return dropped;
}

void ResetKeyboardForTest(FormKit& kit) {
  kit.Input = KeyboardInput{};
  kit.Input.EscapeDelayMs = terminal::EscapeDelayMs();
  KeyboardState& keyboard = kit.Keyboard;
  keyboard.InPaste = false;
  keyboard.LineDrawing = false;
  keyboard.LastKeyPasted = false;
  keyboard.PointerKnown = false;
  keyboard.LeftDown = false;
  keyboard.RightDown = false;
  keyboard.LastKeyExtended = false;
  keyboard.LastKeyIsText = false;
}

}  // namespace korvald::forms
