// The PC keyboard as a terminal sends it: byte sequences from xterm, VT220,
// rxvt, the Linux console, tmux and screen, plus the current terminal's own
// sequences from its terminfo entry, decoded into the keys a PC BIOS
// reports (an ASCII code, or 0 and a scan code for an extended key), typed
// UTF-8 characters into code page 437, and xterm mouse reports.
//
// Decoding is OS-neutral; only finding and reading the compiled terminfo
// file touches the host (terminfo_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvald::platform {

// A key as INT 16h gives it: an ASCII code, or ASCII 0 and the scan code of
// an extended key (F1 is 0/59, Up is 0/72, Alt-D is 0/32).
struct PcKey {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  bool Extended() const { return ascii == 0; }
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// BIOS scan codes of the extended keys the decoder produces.
namespace scan {
inline constexpr std::uint8_t kCtrlAt = 3;
inline constexpr std::uint8_t kAltBackspace = 14;
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kAltEnter = 28;
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kCentre = 76;  // keypad 5 without NumLock
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kShiftF1 = 84;   // ..93
inline constexpr std::uint8_t kCtrlF1 = 94;    // ..103
inline constexpr std::uint8_t kAltF1 = 104;    // ..113
inline constexpr std::uint8_t kAlt1 = 120;     // Alt-1..Alt-9, Alt-0, Alt--, Alt-= : 120..131
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
}  // namespace scan

enum class MouseAction { kPress, kRelease, kMotion, kWheel };
enum class MouseButton { kLeft, kMiddle, kRight, kNone };

// One xterm mouse report; column and row count from 1.
struct MouseReport {
  MouseAction action = MouseAction::kMotion;
  MouseButton button = MouseButton::kNone;
  int column = 0;
  int row = 0;
};

enum class InputKind {
  kIncomplete,  // the bytes may begin a longer sequence: wait for more
  kKey,         // key holds the key
  kMouse,       // mouse holds the report
  kNoCp437,     // a typed character the PC character set has no code for
  kIgnored,     // a sequence with no PC key (focus report, unknown CSI ...)
};

struct DecodedInput {
  InputKind kind = InputKind::kIncomplete;
  std::size_t length = 0;  // bytes consumed (0 for kIncomplete)
  PcKey key;
  MouseReport mouse;
};

// Decodes the first key, report or character at the start of bytes. While
// more bytes may still arrive (final false), a prefix of a sequence is
// kIncomplete; once the short wait after it has passed (final true) it is
// decided: a lone ESC is the Esc key, ESC and a character is Alt with it.
// bytes must not be empty.
DecodedInput DecodeInput(std::string_view bytes, bool final);

// One terminal sequence and the key it stands for.
struct KeySequence {
  std::string bytes;
  PcKey key;
};

// The built-in sequences for a terminal type. They are the same for every
// terminal except the Linux console's shifted function keys (CSI 25~ is
// Shift-F1 there and Shift-F3 in rxvt).
std::vector<KeySequence> BuiltInKeys(std::string_view term);

// A compiled terminfo entry's string capabilities, by their standard index;
// an absent or cancelled capability is empty.
struct TerminfoEntry {
  std::vector<std::string> strings;
  const std::string& String(std::size_t index) const;
};
// Reads the legacy (magic 0432) and the extended-number (magic 01036)
// formats; nullopt when the data is neither or is cut short.
std::optional<TerminfoEntry> ParseTerminfo(std::string_view data);
// The keys the entry names (kf1..kf10, khome, kend, kich1, kdch1, kpp,
// knp, kcuu1, kcud1, kcub1, kcuf1, kcbt).
std::vector<KeySequence> TerminfoKeys(const TerminfoEntry& entry);
// Whether the entry declares mouse reporting (kmous).
bool TerminfoReportsMouse(const TerminfoEntry& entry);

// The compiled terminfo file for a terminal type, searched in $TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo; nullopt when none is found.
std::optional<std::string> ReadTerminfoFile(std::string_view term);

struct TerminalKeyInfo {
  bool terminfo_found = false;
  bool terminfo_mouse = false;
};
// Sets the table DecodeInput uses: the terminal's own sequences from its
// terminfo entry first, then the built-in ones for the type. Until this is
// called the built-in table for an xterm is used.
TerminalKeyInfo LoadTerminalKeys(std::string_view term);
// Sets the table directly (tests).
void SetKeyTable(std::vector<KeySequence> own, std::string_view term);

}  // namespace korvald::platform
