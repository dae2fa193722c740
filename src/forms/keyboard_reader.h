// The keyboard reader: one key at a time as one byte. Ordinary characters
// come as they are; extended keys (function keys, cursor keys, Alt with a
// key) are folded into 128..255; where the terminal reports the mouse, its
// movement and buttons become the codes 128..133. The last-key-extended flag
// tells a special key from a character of the same code, and the text flag
// tells a character typed or pasted (always text, whatever its code) from a
// key of the keyboard.
#pragma once

#include <cstdint>
#include <optional>

namespace korvald::forms {

// Codes GetKey returns with the extended flag set.
namespace key {
inline constexpr std::uint8_t kMouseUp = 128;
inline constexpr std::uint8_t kMouseDown = 129;
inline constexpr std::uint8_t kMouseLeft = 130;
inline constexpr std::uint8_t kMouseRight = 131;
inline constexpr std::uint8_t kMouseRightButton = 132;
inline constexpr std::uint8_t kMouseLeftButton = 133;
inline constexpr std::uint8_t kAltD = 160;
inline constexpr std::uint8_t kF10 = 196;
inline constexpr std::uint8_t kHome = 199;
inline constexpr std::uint8_t kUp = 200;
inline constexpr std::uint8_t kLeft = 203;
inline constexpr std::uint8_t kRight = 205;
inline constexpr std::uint8_t kEnd = 207;
inline constexpr std::uint8_t kDown = 208;
inline constexpr std::uint8_t kIns = 210;
inline constexpr std::uint8_t kDel = 211;
}  // namespace key

struct KeyboardState {
  bool MousePresent = false;
  std::int16_t VerticalThreshold = 0;
  std::int16_t HorizontalThreshold = 0;
  bool LastKeyExtended = false;
  // The last key is a character typed or pasted, never a key that acts.
  bool LastKeyIsText = false;
  // The last key came from a paste: its text, or one of its line ends as
  // Enter.
  bool LastKeyPasted = false;
  // Between the brackets of a paste: a line end in it is Enter, everything
  // else text.
  bool InPaste = false;
  // The terminal has designated the line-drawing set (GNU screen, around a
  // box character its window's encoding lacks).
  bool LineDrawing = false;

  // Where the terminal last reported the pointer, and which buttons it
  // holds down; each GetKey measures movement from where the pointer was
  // when it began.
  bool PointerKnown = false;
  int PointerColumn = 0, PointerRow = 0;
  bool LeftDown = false, RightDown = false;
};
extern KeyboardState Keyboard;

// Start-up: learns the terminal's keys and its Esc delay and detects the
// mouse; with a mouse both thresholds are 1.
void InitKeyboard();
// A mouse is present when stdin and stdout are a terminal that reports it
// (a terminfo entry with kmous, or an xterm, screen, tmux or rxvt).
bool DetectMouse();

// Waits for the next key, character or mouse event and returns its code;
// sets Keyboard.LastKeyExtended, LastKeyIsText and LastKeyPasted. A
// character that cannot be text (CP437 lacks it, or its code is a control)
// and a key the PC has no code for (Alt with most punctuation) ring the
// bell and are dropped. Ctrl-L repaints the screen; Ctrl-C typed ends the
// run as a break does; a resized window is followed; while the window is
// too small for the form, typing rings the bell and is dropped. Bytes that
// come in the same burst as the end of a paste belong to the paste.
std::uint8_t GetKey();

// Drops what is left of the paste under way, up to its end; true when that
// was anything but the end.
bool DiscardRestOfPaste();

// The code GetKey returns for an extended key's scan code, or nullopt when
// the key is dropped.
std::optional<std::uint8_t> MapScanCode(std::uint8_t scan_code);

// Forgets pending input, a paste under way, the pointer and the buttons,
// and reads the Esc delay again (tests).
void ResetKeyboardForTest();

}  // namespace korvald::forms
